// An opened device of the family over libusb: the claimed handle, shared by
// the Device and its InQueue, and the Device itself.
#pragma once

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "transport/libusb/libusb_context.h"
#include "transport/transport.h"

namespace tamrak::transport::usb {

// A libusb handle with interface 0 claimed, and the context's event thread
// running for it. Destroying it releases the claim (the kernel driver, if
// one was detached, is re-attached), closes the handle, stops the event
// thread; the context goes last. Everything that submits transfers on
// the handle holds a reference, so the handle outlives its transfers.
struct OpenHandle {
  static std::shared_ptr<OpenHandle> open(std::shared_ptr<UsbContext> context, libusb_device* device,
                                          const BusLocation& location);
  ~OpenHandle();

  std::shared_ptr<UsbContext> context;  // declared first: released last
  libusb_device_handle* handle = nullptr;
  bool claimed = false;
  std::atomic<bool> eventsHeld{false};  // holds the context's event thread while open

  // The one transfer that synchronous calls reuse, and its completion.
  struct SyncWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    int status = LIBUSB_TRANSFER_ERROR;
    int actual = 0;
  };
  std::mutex syncSerial;  // one synchronous transfer at a time
  libusb_transfer* syncTransfer = nullptr;
  std::unique_ptr<SyncWait> syncWait;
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
  // A synchronous bulk transfer bounded by kSyncTimeoutMs: bytes moved, or
  // -1. Calls are serialised per handle.
  int32_t transfer(uint8_t address, uint8_t* buffer, int32_t length);
  // Gives up the event thread early (once), for a handle the stack has
  // broken: no completion is reaped on it afterwards.
  void stopEvents() {
    if (eventsHeld.exchange(false)) context->releaseEvents();
  }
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
