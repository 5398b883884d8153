#include "transport/winusb/winusb_environment.h"

#include <cstdlib>
#include <cstring>

namespace tamrak::transport::winusb {

bool rawIoAllowed() {
  static const bool allowed = [] {
    const char* value = std::getenv("TAMRAK_WINUSB_RAW_IO");
    return value == nullptr || std::strcmp(value, "0") != 0;
  }();
  return allowed;
}

}  // namespace tamrak::transport::winusb
