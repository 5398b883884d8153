// Wendral's resources: control ids, the main dialog template, its texts.
#pragma once

#include "dialog_template.h"
#include "program_info.h"

namespace wendral {

inline constexpr int IDC_DA_CHANNEL = 1001;
inline constexpr int IDC_DOWNLOAD = 1002;
inline constexpr int IDC_WAVE_LIST = 1003;
inline constexpr int IDC_WAVE_RATE = 1004;

const frame::ProgramInfo& programInfo();
frame::DialogTemplate mainDialogTemplate();

}  // namespace wendral
