// Finding the family's devices through SetupAPI, in the backend's fixed
// order (see winusb_transport.h).
#pragma once

#include <string>
#include <vector>

namespace tamrak::transport::winusb {

// Device interface paths to open with CreateFile, in enumeration order,
// each device once. Empty when SetupAPI finds nothing or fails.
std::vector<std::wstring> listDevicePaths();

// Whether a device's hardware ids (a REG_MULTI_SZ: NUL-separated, ending in
// an empty string) name the family: an id that is USB\VID_04B4&PID_1004,
// alone or followed by "&..." (revision, interface), in any letter case.
bool namesFamilyDevice(const std::wstring& hardwareIds);

}  // namespace tamrak::transport::winusb
