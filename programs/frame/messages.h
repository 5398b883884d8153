// The frame's standard messages: the only messages the programs show.
#pragma once

#include <QString>

#include "conversions.h"

namespace frame {

// The text of the message for a refused box or list.
QString reportText(const Report& report);

}  // namespace frame
