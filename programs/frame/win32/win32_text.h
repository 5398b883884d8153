// The templates' UTF-8 texts as the system's UTF-16 strings, and back.
#pragma once

#include <string>

namespace frame {

std::wstring wideText(const std::string& utf8);
std::string utf8Text(const std::wstring& wide);

}  // namespace frame
