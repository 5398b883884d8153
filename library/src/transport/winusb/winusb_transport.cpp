// The WinUSB backend: enumeration over SetupAPI, devices over WinUSB, the
// real clock.
#include "transport/winusb/winusb_transport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "transport/real_clock.h"
#include "transport/winusb/winusb_device.h"
#include "transport/winusb/winusb_device_list.h"

namespace tamrak::transport {
namespace {

// The device count is reported as 0 to 255.
constexpr size_t kMaxCount = static_cast<size_t>(kMaxCountedDevices);

class WinusbBackend final : public Backend {
 public:
  int countDevices() override {
    try {
      return static_cast<int>(std::min(winusb::listDevices().size(), kMaxCount));
    } catch (...) {
      return 0;
    }
  }

  std::unique_ptr<Device> open(int position) override {
    try {
      const std::vector<winusb::ListedDevice> devices = winusb::listDevices();
      if (position < 0 || static_cast<size_t>(position) >= std::min(devices.size(), kMaxCount))
        return nullptr;
      return winusb::WinusbDevice::open(devices[static_cast<size_t>(position)].path);
    } catch (...) {
      return nullptr;
    }
  }

  // From the scan's hardware id: opening the device would fail while
  // anyone holds it (WinUSB gives one handle at a time). A device whose
  // hardware id names no ids is asked by opening it.
  std::optional<DeviceIds> deviceIds(int position) override {
    try {
      const std::vector<winusb::ListedDevice> devices = winusb::listDevices();
      if (position < 0 || static_cast<size_t>(position) >= std::min(devices.size(), kMaxCount))
        return std::nullopt;
      const std::optional<DeviceIds> ids =
          winusb::idsFromHardwareIds(devices[static_cast<size_t>(position)].hardwareIds);
      if (ids) return ids;
    } catch (...) {
      return std::nullopt;
    }
    return Backend::deviceIds(position);
  }

  Clock& clock() override { return realClock(); }
};

}  // namespace

std::unique_ptr<Backend> makeWinusbBackend() { return std::make_unique<WinusbBackend>(); }

}  // namespace tamrak::transport
