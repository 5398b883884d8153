#include "transport/winusb/winusb_environment.h"

#include <cstring>

#include "base/environment.h"

namespace tamrak::transport::winusb {

bool rawIoAllowed() {
  static const bool allowed = [] {
    const char* value = env::value(env::Switch::WinusbRawIo);
    return value == nullptr || std::strcmp(value, "0") != 0;
  }();
  return allowed;
}

}  // namespace tamrak::transport::winusb
