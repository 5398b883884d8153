// Finding the family's devices through SetupAPI, in the backend's fixed
// order (see winusb_transport.h).
#pragma once

#include <string>
#include <vector>

namespace tamrak::transport::winusb {

// Device interface paths to open with CreateFile, in enumeration order,
// each device once. Empty when SetupAPI finds nothing or fails.
std::vector<std::wstring> listDevicePaths();

}  // namespace tamrak::transport::winusb
