// Finding the family's devices through SetupAPI, in the backend's fixed
// order (see winusb_transport.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "transport/transport.h"

namespace tamrak::transport::winusb {

struct ListedDevice {
  std::wstring path;         // the device interface path to open with CreateFile
  std::wstring hardwareIds;  // its hardware ids, a REG_MULTI_SZ (empty when unknown)
};

// The devices in enumeration order, each once. Empty when SetupAPI finds
// nothing or fails.
std::vector<ListedDevice> listDevices();

// The vendor and product id named by the first id of a hardware id list
// that starts USB\VID_xxxx&PID_xxxx (four hex digits each, any case);
// nothing otherwise.
std::optional<DeviceIds> idsFromHardwareIds(const std::wstring& hardwareIds);

// Whether a device's hardware ids (a REG_MULTI_SZ: NUL-separated, ending in
// an empty string) name the family: an id that is USB\VID_04B4&PID_1004,
// alone or followed by "&..." (revision, interface), in any letter case.
bool namesFamilyDevice(const std::wstring& hardwareIds);

}  // namespace tamrak::transport::winusb
