#include "base/environment.h"

#include <cstdlib>

namespace tamrak::env {

const char* name(Switch which) {
  for (const SwitchName& s : kSwitches)
    if (s.which == which) return s.name;
  return "";
}

const char* value(Switch which) {
  const char* text = std::getenv(name(which));
  return text != nullptr && *text != '\0' ? text : nullptr;
}

}  // namespace tamrak::env
