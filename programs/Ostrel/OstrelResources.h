// Ostrel's resources: control ids, the main dialog template, its texts.
#pragma once

#include "dialog_template.h"
#include "program_info.h"

namespace ostrel {

inline constexpr int IDC_VOLTAGE = 1001;
inline constexpr int IDC_DA_CHANNEL = 1002;
inline constexpr int IDC_SET = 1003;

const frame::ProgramInfo& programInfo();
frame::DialogTemplate mainDialogTemplate();

}  // namespace ostrel
