// The frame's standard messages: the only messages the programs show.
#pragma once

#include <string>

#include "conversions.h"

namespace frame {

// The text (UTF-8) of the message for a refused box or list.
std::string reportText(const Report& report);

}  // namespace frame
