// Pessick's resources: control ids, the main dialog template, its texts.
#pragma once

#include "dialog_template.h"
#include "program_info.h"

namespace pessick {

inline constexpr int IDC_START = 1001;
inline constexpr int IDC_STOP = 1002;

inline constexpr int kLines = 8;
inline constexpr unsigned kTimerId = 1;
inline constexpr unsigned kTimerPeriodMs = 100;

int doBoxId(int k);  // 1003 + k
int diBoxId(int k);  // 1011, then 1016..1022

const frame::ProgramInfo& programInfo();
frame::DialogTemplate mainDialogTemplate();

}  // namespace pessick
