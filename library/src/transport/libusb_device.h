// An opened device of the family over libusb: the claimed handle, shared by
// the Device and its InQueue, and the Device itself.
#pragma once

#include <libusb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "transport/libusb_context.h"
#include "transport/transport.h"

namespace tamrak::transport::usb {

// A libusb handle with interface 0 claimed. Destroying it releases the
// claim (the kernel driver, if one was detached, is re-attached) and closes
// the handle; the context goes last. Everything that submits transfers on
// the handle holds a reference, so the handle outlives its transfers.
struct OpenHandle {
  static std::shared_ptr<OpenHandle> open(std::shared_ptr<UsbContext> context, libusb_device* device,
                                          const BusLocation& location);
  ~OpenHandle();

  std::shared_ptr<UsbContext> context;  // declared first: released last
  libusb_device_handle* handle = nullptr;
  bool claimed = false;
  BusLocation location;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // The bulk endpoints of interface 0 in the active configuration, read
  // once at open so that endpoint() never touches the bus.
  std::vector<EndpointInfo> endpoints;
  // Set once the handle can no longer reach the device (it re-enumerated
  // after a reset, or a cancelled transfer never came back): every later
  // transfer on it fails at once.
  std::atomic<bool> dead{false};

  std::optional<EndpointInfo> endpoint(uint8_t address) const;
};

// What a Device and its InQueue share: the current handle (a reset that
// makes the device re-enumerate may replace it) and whether a queue is open.
struct DeviceState {
  std::mutex mutex;  // guards both fields
  std::shared_ptr<OpenHandle> current;
  bool queueOpen = false;

  std::shared_ptr<OpenHandle> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return current;
  }
};

// Opens the device at `position` in the scan order on a fresh context;
// nullptr if there is no such device, it cannot be opened or its interface
// cannot be claimed.
std::unique_ptr<Device> openLibusbDevice(int position);

// The Device over an already opened handle (what openLibusbDevice returns;
// tests use it to reach the device's own logic).
std::unique_ptr<Device> makeLibusbDevice(std::shared_ptr<OpenHandle> handle);

}  // namespace tamrak::transport::usb
