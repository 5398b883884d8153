// One libusb context, the bus scan over it, and the event thread that runs
// while a device is open on it.
#pragma once

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/transport.h"

namespace tamrak::transport::usb {

class UsbContext {
 public:
  // A fresh context, or nullptr when libusb cannot start (no usbfs, no
  // memory). A fresh context sees the bus as it is now: libusb keeps its
  // device list current only through hotplug events, which a system
  // without a udev daemon never delivers.
  static std::shared_ptr<UsbContext> create();
  ~UsbContext();
  UsbContext(const UsbContext&) = delete;
  UsbContext& operator=(const UsbContext&) = delete;

  libusb_context* get() const { return ctx_; }

  // Event handling: the first acquire starts the one thread that handles
  // this context's events and runs every completion callback; the last
  // release stops and joins it. acquire returns false if the thread cannot
  // be started.
  bool acquireEvents();
  void releaseEvents();

  // Returns once the event thread has passed a point after this call began
  // (false if it does not run, or after 2 s). A transfer handed to the
  // thread only through the kernel (submitted here, reaped there) is then
  // ordered after what this thread did before the call, in a way that
  // ThreadSanitizer can see; used once for newly allocated transfers.
  bool syncWithEventThread();

 private:
  explicit UsbContext(libusb_context* ctx) : ctx_(ctx) {}
  void run();

  libusb_context* const ctx_;
  std::mutex mutex_;  // guards users_ and thread_
  int users_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex loopMutex_;  // guards loops_; never held across libusb calls
  std::condition_variable loopCv_;
  uint64_t loops_ = 0;  // event-handling rounds completed
};

// Where a device sits on the bus; stable while it stays plugged into the
// same port (the address changes on every re-enumeration).
struct BusLocation {
  uint8_t bus = 0;
  std::vector<uint8_t> ports;  // port numbers from the root hub down
  uint8_t address = 0;
};

// Devices of one identity on a context, in the backend's fixed order: bus
// number, then port path (a shorter path before its extensions), then device
// address. Holds a reference on each listed device until destroyed.
class DeviceScan {
 public:
  DeviceScan(libusb_context* ctx, uint16_t vendorId, uint16_t productId);
  ~DeviceScan();
  DeviceScan(const DeviceScan&) = delete;
  DeviceScan& operator=(const DeviceScan&) = delete;

  bool ok() const { return ok_; }
  int size() const { return static_cast<int>(found_.size()); }
  libusb_device* device(int i) const { return found_[static_cast<size_t>(i)].device; }
  const BusLocation& location(int i) const { return found_[static_cast<size_t>(i)].location; }
  // The index of the device at `where` (bus and port path; the address is
  // ignored), or -1.
  int find(const BusLocation& where) const;

 private:
  struct Entry {
    BusLocation location;
    libusb_device* device;
  };
  bool ok_ = false;
  libusb_device** list_ = nullptr;
  std::vector<Entry> found_;
};

// The order of the scan, exposed for tests.
bool locationBefore(const BusLocation& a, const BusLocation& b);

}  // namespace tamrak::transport::usb
