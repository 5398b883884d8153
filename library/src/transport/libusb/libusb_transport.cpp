// The libusb backend: counts and opens the devices of the family.
#include "transport/libusb/libusb_transport.h"

#include <algorithm>

#include "transport/libusb/libusb_context.h"
#include "transport/libusb/libusb_device.h"
#include "transport/real_clock.h"

namespace tamrak::transport {
namespace {

class LibusbBackend final : public Backend {
 public:
  // Each count scans on a fresh context: a long-lived context's device list
  // only changes through hotplug events, which never come on a system
  // without a udev daemon, so it would keep counting unplugged devices and
  // never see new ones.
  int countDevices() override {
    try {
      std::shared_ptr<usb::UsbContext> ctx = usb::UsbContext::create();
      if (!ctx) return 0;
      usb::DeviceScan scan(ctx->get(), kVendorId, kProductId);
      return scan.ok() ? std::min(scan.size(), kMaxCountedDevices) : 0;
    } catch (...) {
      return 0;
    }
  }

  std::unique_ptr<Device> open(int position) override {
    try {
      return usb::openLibusbDevice(position);
    } catch (...) {
      return nullptr;
    }
  }

  // The scan keeps only the family's ids, so a device it lists has them;
  // no open, so a device another index (or program) holds answers too.
  std::optional<DeviceIds> deviceIds(int position) override {
    try {
      std::shared_ptr<usb::UsbContext> ctx = usb::UsbContext::create();
      if (!ctx) return std::nullopt;
      usb::DeviceScan scan(ctx->get(), kVendorId, kProductId);
      if (!scan.ok() || position < 0 || position >= std::min(scan.size(), kMaxCountedDevices))
        return std::nullopt;
      return DeviceIds{kVendorId, kProductId};
    } catch (...) {
      return std::nullopt;
    }
  }

  Clock& clock() override { return realClock(); }
};

}  // namespace

std::unique_ptr<Backend> makeLibusbBackend() { return std::make_unique<LibusbBackend>(); }

}  // namespace tamrak::transport
