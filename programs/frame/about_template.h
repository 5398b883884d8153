// The About box every program shows (template 100) and the frame's other
// fixed texts, UTF-8.
#pragma once

#include "dialog_template.h"
#include "program_info.h"

namespace frame {

inline constexpr const char* kLegalNotice = TAMRAK_LEGAL_NOTICE;
inline constexpr const char* kOkText = "确定";          // the OK button of the About box and messages
inline constexpr const char* kCloseEntry = "关闭(&C)";  // the system menu's close entry

DialogTemplate aboutTemplate(const ProgramInfo& info);

}  // namespace frame
