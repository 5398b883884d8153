// Opening, resetting and synchronous transfers of a real device.
#include "transport/libusb/libusb_device.h"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transport/libusb/libusb_queue.h"

namespace tamrak::transport::usb {
namespace {

constexpr int kInterface = 0;
// A device that re-enumerates after a reset reappears within a few hundred
// milliseconds; look for it this long before declaring it gone.
constexpr int kReopenAttempts = 20;
constexpr auto kReopenInterval = std::chrono::milliseconds(100);
// Beyond a synchronous transfer's own time-out: how long to wait for the
// stack to return it, before and after an explicit cancel.
constexpr auto kSyncGrace = std::chrono::seconds(3);

void readEndpoints(libusb_device* device, std::vector<EndpointInfo>& out) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS || config == nullptr) return;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& itf = config->interface[i];
    if (itf.num_altsetting < 1) continue;
    const libusb_interface_descriptor& alt = itf.altsetting[0];
    if (alt.bInterfaceNumber != kInterface) continue;
    for (int e = 0; e < alt.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& ep = alt.endpoint[e];
      if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      // Bits 11 and 12 carry extra transactions for high-bandwidth
      // periodic endpoints; for bulk only the size counts.
      out.push_back(EndpointInfo{ep.bEndpointAddress, static_cast<uint16_t>(ep.wMaxPacketSize & 0x07FF)});
    }
  }
  libusb_free_config_descriptor(config);
}

void LIBUSB_CALL onSyncDone(libusb_transfer* transfer) {
  auto* w = static_cast<OpenHandle::SyncWait*>(transfer->user_data);
  std::lock_guard<std::mutex> lock(w->mutex);
  w->status = transfer->status;
  w->actual = transfer->actual_length;
  w->done = true;
  w->cv.notify_all();  // under the lock: the waiter may reuse w once it sees done
}

class LibusbDevice final : public Device {
 public:
  explicit LibusbDevice(std::shared_ptr<OpenHandle> handle)
      : vendorId_(handle->vendorId), productId_(handle->productId), state_(std::make_shared<DeviceState>()) {
    state_->current = std::move(handle);
  }

  ~LibusbDevice() override {
    // Destroying the device before its queue breaks the interface's
    // contract. It stays memory-safe: the queue holds the handle and the
    // state, and the handle closes when the queue has collected its
    // transfers.
    std::lock_guard<std::mutex> lock(state_->mutex);
    assert(!state_->queueOpen && "InQueue must be destroyed before its Device");
  }

  uint16_t vendorId() const override { return vendorId_; }
  uint16_t productId() const override { return productId_; }
  // Bus and port path: what stays the same across a re-enumeration.
  std::string identity() const override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->current) return {};
    const BusLocation& at = state_->current->location;
    std::string text = "usb:" + std::to_string(at.bus) + "-";
    for (size_t i = 0; i < at.ports.size(); ++i) text += (i != 0 ? "." : "") + std::to_string(at.ports[i]);
    return text;
  }

  std::optional<EndpointInfo> endpoint(uint8_t address) override {
    return state_->snapshot()->endpoint(address);
  }

  void reset() override {
    std::shared_ptr<OpenHandle> h = state_->snapshot();
    if (!h->dead.load(std::memory_order_acquire)) {
      const int r = libusb_reset_device(h->handle);
      if (r == LIBUSB_SUCCESS) return;
      if (r != LIBUSB_ERROR_NOT_FOUND) {
        // Gone from the bus (NO_DEVICE) or a reset that failed on a
        // handle that still works (IO, BUSY): nothing to repair here.
        if (r == LIBUSB_ERROR_NO_DEVICE) h->dead.store(true, std::memory_order_release);
        return;
      }
      // The device re-enumerated with a new address: this handle is dead.
      h->dead.store(true, std::memory_order_release);
    }
    reopen(h);
  }

  int32_t transfer(uint8_t address, uint8_t* buffer, int32_t length) override {
    if (length < 0 || (buffer == nullptr && length > 0)) return -1;
    std::shared_ptr<OpenHandle> h = state_->snapshot();
    if (h->dead.load(std::memory_order_acquire)) return -1;
    return h->transfer(address, buffer, length);
  }

  std::unique_ptr<InQueue> openInQueue(uint8_t address, int32_t transferBytes) override {
    std::shared_ptr<OpenHandle> h;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->queueOpen) return nullptr;  // one queue per device
      h = state_->current;
      state_->queueOpen = true;
    }
    std::unique_ptr<InQueue> queue = makeLibusbInQueue(state_, h, address, transferBytes);
    if (!queue) {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->queueOpen = false;
    }
    return queue;
  }

 private:
  // After a re-enumeration: find the device at the same bus and port path
  // on a fresh context (the old context's device list does not follow the
  // change without a udev daemon), open and claim it, and make it current.
  // Not while a queue is open: its transfers belong to the old handle and
  // keep failing until it is closed; the next reset then repairs the device.
  void reopen(const std::shared_ptr<OpenHandle>& old) {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->queueOpen) return;
    }
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(kReopenInterval);
      std::shared_ptr<UsbContext> ctx = UsbContext::create();
      if (!ctx) continue;
      std::shared_ptr<OpenHandle> fresh;
      {
        DeviceScan scan(ctx->get(), vendorId_, productId_);
        const int at = scan.ok() ? scan.find(old->location) : -1;
        if (at < 0) continue;
        fresh = OpenHandle::open(ctx, scan.device(at), scan.location(at));
      }
      if (!fresh) continue;
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->current == old && !state_->queueOpen) state_->current = std::move(fresh);
      return;
    }
  }

  const uint16_t vendorId_;
  const uint16_t productId_;
  const std::shared_ptr<DeviceState> state_;
};

}  // namespace

std::shared_ptr<OpenHandle> OpenHandle::open(std::shared_ptr<UsbContext> context, libusb_device* device,
                                             const BusLocation& location) {
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(device, &desc) != LIBUSB_SUCCESS) return nullptr;
  auto h = std::make_shared<OpenHandle>();  // first, so that nothing below can leak the handle
  h->context = std::move(context);
  libusb_device_handle* raw = nullptr;
  if (libusb_open(device, &raw) != LIBUSB_SUCCESS || raw == nullptr) return nullptr;
  h->handle = raw;
  h->location = location;
  h->vendorId = desc.idVendor;
  h->productId = desc.idProduct;
  // Unbinds a kernel driver for the claim and re-binds it on release; not
  // supported everywhere, and not needed where no driver is bound.
  (void)libusb_set_auto_detach_kernel_driver(raw, 1);
  if (libusb_claim_interface(raw, kInterface) != LIBUSB_SUCCESS) return nullptr;
  h->claimed = true;
  readEndpoints(device, h->endpoints);
  // Allocated before the event thread starts, so that its creation orders
  // the allocation before anything that thread does with the transfer.
  h->syncTransfer = libusb_alloc_transfer(0);
  h->syncWait = std::make_unique<SyncWait>();
  if (h->syncTransfer == nullptr) return nullptr;
  if (!h->context->acquireEvents()) return nullptr;
  h->eventsHeld.store(true);
  return h;
}

OpenHandle::~OpenHandle() {
  if (handle != nullptr) {
    if (claimed) (void)libusb_release_interface(handle, kInterface);
    libusb_close(handle);
  }
  stopEvents();
  if (syncTransfer != nullptr) libusb_free_transfer(syncTransfer);
}

// A synchronous transfer is an asynchronous one whose completion the
// caller's thread awaits on a condition variable while the event thread
// handles the events. libusb_bulk_transfer() is avoided on purpose: it
// handles events on the caller's thread, and in libusb 1.0.26 its
// completion flag is read without synchronisation when another thread (here
// the event thread) runs the callback, a race that can end in a
// use-after-free.
int32_t OpenHandle::transfer(uint8_t address, uint8_t* buffer, int32_t length) {
  std::lock_guard<std::mutex> serial(syncSerial);
  if (syncTransfer == nullptr || !eventsHeld.load()) return -1;
  SyncWait& w = *syncWait;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.done = false;
  }
  // libusb cancels the transfer when kSyncTimeoutMs have passed and then
  // completes it as TIMED_OUT, so the callback always comes.
  libusb_fill_bulk_transfer(syncTransfer, handle, address, buffer, length, onSyncDone, &w, kSyncTimeoutMs);
  const int r = libusb_submit_transfer(syncTransfer);
  if (r != LIBUSB_SUCCESS) {
    if (r == LIBUSB_ERROR_NO_DEVICE) dead.store(true, std::memory_order_release);
    return -1;
  }
  auto isDone = [&w] { return w.done; };
  std::unique_lock<std::mutex> lock(w.mutex);
  bool done = w.cv.wait_for(lock, std::chrono::milliseconds(kSyncTimeoutMs) + kSyncGrace, isDone);
  if (!done) {
    lock.unlock();
    (void)libusb_cancel_transfer(syncTransfer);
    lock.lock();
    done = w.cv.wait_for(lock, kSyncGrace, isDone);
  }
  if (!done) {
    // The stack never gave the transfer back. Stop handling events on this
    // handle so that nothing is reaped into the caller's buffer later, and
    // leak the transfer and its wait record rather than free them under
    // the stack.
    lock.unlock();
    dead.store(true, std::memory_order_release);
    stopEvents();
    syncTransfer = nullptr;
    (void)syncWait.release();
    return -1;
  }
  const int status = w.status;
  const int actual = w.actual;
  if (status == LIBUSB_TRANSFER_NO_DEVICE) dead.store(true, std::memory_order_release);
  return status == LIBUSB_TRANSFER_COMPLETED ? actual : -1;
}

std::optional<EndpointInfo> OpenHandle::endpoint(uint8_t address) const {
  for (const EndpointInfo& e : endpoints) {
    if (e.address == address) return e;
  }
  return std::nullopt;
}

std::unique_ptr<Device> openLibusbDevice(int position) {
  // Positions beyond what the backend reports are not opened.
  if (position < 0 || position >= kMaxCountedDevices) return nullptr;
  std::shared_ptr<UsbContext> ctx = UsbContext::create();
  if (!ctx) return nullptr;
  std::shared_ptr<OpenHandle> h;
  {
    DeviceScan scan(ctx->get(), kVendorId, kProductId);
    if (!scan.ok() || position >= scan.size()) return nullptr;
    h = OpenHandle::open(ctx, scan.device(position), scan.location(position));
  }
  if (!h) return nullptr;
  return makeLibusbDevice(std::move(h));
}

std::unique_ptr<Device> makeLibusbDevice(std::shared_ptr<OpenHandle> handle) {
  return std::make_unique<LibusbDevice>(std::move(handle));
}

}  // namespace tamrak::transport::usb
