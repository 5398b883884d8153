// libusb context lifetime, bus scan order and the event thread.
#include "transport/libusb/libusb_context.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <tuple>

namespace tamrak::transport::usb {

std::shared_ptr<UsbContext> UsbContext::create() {
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != LIBUSB_SUCCESS || ctx == nullptr) return nullptr;
  try {
    return std::shared_ptr<UsbContext>(new UsbContext(ctx));
  } catch (...) {
    libusb_exit(ctx);
    throw;
  }
}

UsbContext::~UsbContext() {
  // Every holder of an event lease also holds the context, so none is left.
  libusb_exit(ctx_);
}

bool UsbContext::acquireEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (users_ == 0) {
    stop_.store(false, std::memory_order_relaxed);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  ++users_;
  return true;
}

void UsbContext::releaseEvents() {
  // The join happens under the lock so that a new acquire cannot restart
  // the thread (and clear stop_) before the old one has seen the stop. The
  // event thread never takes this lock, so the join cannot deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  if (users_ == 0 || --users_ != 0) return;
  stop_.store(true, std::memory_order_release);
  libusb_interrupt_event_handler(ctx_);
  thread_.join();
}

void UsbContext::run() {
  while (!stop_.load(std::memory_order_acquire)) {
    // The time-out only bounds how long a stop can go unnoticed should the
    // interrupt be swallowed by another thread's event handling.
    timeval tv{1, 0};
    const int r = libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
    if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED && r != LIBUSB_ERROR_TIMEOUT) {
      // A failing poll would otherwise spin a core; back off briefly.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
      std::lock_guard<std::mutex> lock(loopMutex_);
      ++loops_;
    }
    loopCv_.notify_all();
  }
}

bool UsbContext::syncWithEventThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (users_ == 0) return false;
  }
  std::unique_lock<std::mutex> lock(loopMutex_);
  const uint64_t seen = loops_;
  libusb_interrupt_event_handler(ctx_);
  return loopCv_.wait_for(lock, std::chrono::seconds(2), [&] { return loops_ != seen; });
}

bool locationBefore(const BusLocation& a, const BusLocation& b) {
  return std::tie(a.bus, a.ports, a.address) < std::tie(b.bus, b.ports, b.address);
}

DeviceScan::DeviceScan(libusb_context* ctx, uint16_t vendorId, uint16_t productId) {
  const ssize_t n = libusb_get_device_list(ctx, &list_);
  if (n < 0 || list_ == nullptr) {
    list_ = nullptr;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device* dev = list_[i];
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(dev, &desc) != LIBUSB_SUCCESS) continue;
    if (desc.idVendor != vendorId || desc.idProduct != productId) continue;
    Entry e{};
    e.device = dev;
    e.location.bus = libusb_get_bus_number(dev);
    e.location.address = libusb_get_device_address(dev);
    uint8_t ports[8] = {};  // USB allows at most 7 tiers below the root
    const int depth = libusb_get_port_numbers(dev, ports, static_cast<int>(sizeof ports));
    if (depth > 0) e.location.ports.assign(ports, ports + depth);
    found_.push_back(std::move(e));
  }
  std::sort(found_.begin(), found_.end(),
            [](const Entry& a, const Entry& b) { return locationBefore(a.location, b.location); });
  ok_ = true;
}

DeviceScan::~DeviceScan() {
  if (list_ != nullptr) libusb_free_device_list(list_, 1);
}

int DeviceScan::find(const BusLocation& where) const {
  for (size_t i = 0; i < found_.size(); ++i) {
    const BusLocation& l = found_[i].location;
    if (l.bus == where.bus && l.ports == where.ports) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tamrak::transport::usb
