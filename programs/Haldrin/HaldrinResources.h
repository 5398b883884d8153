// Haldrin's resources: control ids, the main dialog template, its texts.
#pragma once

#include "dialog_template.h"
#include "program_info.h"

namespace haldrin {

inline constexpr int IDC_SAMPLE_RATE = 1003;
inline constexpr int IDC_CHAN_MODE = 1004;
inline constexpr int IDC_POINTS_PER_CHAN = 1005;
inline constexpr int IDC_AI_FIRST = 1009;  // "ai 0" .. "ai 15": 1009 + c
inline constexpr int IDC_RESULT_LIST = 1025;
inline constexpr int IDC_START = 1026;
inline constexpr int IDC_AI_RANGE = 1029;
inline constexpr int IDC_TRIG_SOURCE = 1031;

inline constexpr int kChannels = 16;

int aiBoxId(int channel);

// The result list's place in the template (dialog units).
inline constexpr frame::UnitRect kResultListRect{143, 39, 269, 217};

const frame::ProgramInfo& programInfo();
// Every control of the main dialog, in template order.
frame::DialogTemplate mainDialogTemplate();

}  // namespace haldrin
