// The templates' and the frame's UTF-8 texts as Qt strings.
#pragma once

#include <QString>
#include <string>

namespace frame {

inline QString qtText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace frame
