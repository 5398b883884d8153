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
      return static_cast<int>(std::min(winusb::listDevicePaths().size(), kMaxCount));
    } catch (...) {
      return 0;
    }
  }

  std::unique_ptr<Device> open(int position) override {
    try {
      const std::vector<std::wstring> paths = winusb::listDevicePaths();
      if (position < 0 || static_cast<size_t>(position) >= std::min(paths.size(), kMaxCount)) return nullptr;
      return winusb::WinusbDevice::open(paths[static_cast<size_t>(position)]);
    } catch (...) {
      return nullptr;
    }
  }

  Clock& clock() override { return realClock(); }
};

}  // namespace

std::unique_ptr<Backend> makeWinusbBackend() { return std::make_unique<WinusbBackend>(); }

}  // namespace tamrak::transport
