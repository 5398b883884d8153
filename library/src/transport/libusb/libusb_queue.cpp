// Up to 256 asynchronous bulk IN transfers over libusb.
//
// Events: the device's event thread (UsbContext, running while the handle
// is open) runs every completion callback. A callback only records the
// outcome under the queue's mutex and wakes the waiter, so wait() sleeps on
// a condition variable and returns as soon as its slot completes.
#include "transport/libusb/libusb_queue.h"

#include <libusb.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tamrak::transport::usb {
namespace {

constexpr int kSlots = 256;
// How long the destructor waits for cancelled transfers to come back. The
// kernel returns a discarded URB within milliseconds; this bound only keeps
// a broken stack from hanging the caller.
constexpr auto kDrainLimit = std::chrono::seconds(5);

enum class SlotState { Idle, Pending, Done };

// Everything a completion callback touches. It lives apart from the queue
// object so that, should cancelled transfers never come back, it can be
// leaked with them instead of freed under them.
struct Core {
  struct Slot {
    Core* core = nullptr;
    int index = 0;
    libusb_transfer* transfer = nullptr;
    SlotState state = SlotState::Idle;
    int status = LIBUSB_TRANSFER_ERROR;
    int actual = 0;
  };

  std::shared_ptr<DeviceState> device;
  std::shared_ptr<OpenHandle> handle;
  uint8_t endpoint = 0;
  int32_t maxLength = 0;

  std::mutex mutex;  // guards every Slot's state, status, actual; inFlight; waitSlot; draining
  std::condition_variable cv;
  std::array<Slot, kSlots> slots{};
  int inFlight = 0;
  int waitSlot = -1;      // the slot wait() sleeps on, or -1
  bool draining = false;  // the destructor waits for inFlight to reach 0
  // Bumped by every abort(), so that a submit racing with an abort cancels
  // its own transfer rather than slip past the abort.
  std::atomic<uint32_t> abortGeneration{0};

  ~Core() {
    for (Slot& s : slots) {
      if (s.transfer != nullptr) libusb_free_transfer(s.transfer);
    }
  }
};

// Why libusb_submit_transfer refused a transfer.
Cause submitCause(int error) {
  switch (error) {
    case LIBUSB_ERROR_NO_MEM:
      return Cause::NoMemory;
    case LIBUSB_ERROR_NO_DEVICE:
      return Cause::Gone;
    case LIBUSB_ERROR_PIPE:
      return Cause::Stall;
    default:
      return Cause::Other;
  }
}

// Why a completed transfer failed.
Cause transferCause(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_NO_DEVICE:
      return Cause::Gone;
    case LIBUSB_TRANSFER_STALL:
      return Cause::Stall;
    default:
      return Cause::Other;
  }
}

void LIBUSB_CALL onTransferDone(libusb_transfer* transfer) {
  auto* slot = static_cast<Core::Slot*>(transfer->user_data);
  Core& core = *slot->core;
  std::lock_guard<std::mutex> lock(core.mutex);
  slot->status = transfer->status;
  slot->actual = transfer->actual_length;
  slot->state = SlotState::Done;
  // Gone from the bus: later submissions fail at once, without a system call.
  if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE) core.handle->dead.store(true, std::memory_order_release);
  --core.inFlight;
  // Notified under the lock: once the destructor sees inFlight reach 0 it
  // may free the condition variable.
  if (core.waitSlot == slot->index || core.draining) core.cv.notify_all();
}

class LibusbInQueue final : public InQueue {
 public:
  explicit LibusbInQueue(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  ~LibusbInQueue() override {
    Core& c = *core_;
    abort();
    bool drained = false;
    {
      std::unique_lock<std::mutex> lock(c.mutex);
      c.draining = true;
      drained = c.cv.wait_for(lock, kDrainLimit, [&] { return c.inFlight == 0; });
    }
    if (!drained) {
      // The stack kept a cancelled transfer. Freeing it, or closing the
      // handle, could let a late completion write freed memory. Poison the
      // handle so that nothing submits on it again, stop its event thread
      // (so nothing is reaped into the caller's buffers), and leak the
      // transfers with the handle and context.
      OpenHandle& h = *c.handle;
      h.dead.store(true, std::memory_order_release);
      h.stopEvents();
      new std::shared_ptr<Core>(core_);  // intentional leak
    }
    {
      std::lock_guard<std::mutex> lock(c.device->mutex);
      c.device->queueOpen = false;
    }
  }

  Submitted submit(int slot, uint8_t* buffer, int32_t length) override {
    if (slot < 0 || slot >= kSlots || buffer == nullptr || length <= 0) return {Cause::Other};
    Core& c = *core_;
    if (c.handle->dead.load(std::memory_order_acquire)) return {Cause::Gone};
    if (length > c.maxLength) return {Cause::Other};
    Core::Slot& s = c.slots[static_cast<size_t>(slot)];
    // Read before the slot turns pending: an abort that begins after this
    // point either sees the slot pending or changes the generation.
    const uint32_t generation = c.abortGeneration.load(std::memory_order_acquire);
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      if (s.state != SlotState::Idle) return {Cause::Other};
      s.state = SlotState::Pending;
      s.status = LIBUSB_TRANSFER_ERROR;
      s.actual = 0;
      ++c.inFlight;
    }
    // The slot is Pending and not yet submitted: no callback can touch the
    // transfer while it is filled.
    libusb_fill_bulk_transfer(s.transfer, c.handle->handle, c.endpoint, buffer, length, onTransferDone, &s,
                              0);
    const int r = libusb_submit_transfer(s.transfer);
    if (r != LIBUSB_SUCCESS) {
      // NO_MEM here is usually the kernel's usbfs memory budget; NO_DEVICE
      // an unplug; PIPE a halted endpoint.
      if (r == LIBUSB_ERROR_NO_DEVICE) c.handle->dead.store(true, std::memory_order_release);
      std::lock_guard<std::mutex> lock(c.mutex);
      s.state = SlotState::Idle;
      --c.inFlight;
      if (c.draining) c.cv.notify_all();
      return {submitCause(r)};
    }
    if (c.abortGeneration.load(std::memory_order_acquire) != generation)
      (void)libusb_cancel_transfer(s.transfer);
    return {};
  }

  bool wait(int slot, uint32_t timeoutMs) override {
    if (slot < 0 || slot >= kSlots) return true;  // never pending; finish() reports the misuse
    Core& c = *core_;
    const Core::Slot& s = c.slots[static_cast<size_t>(slot)];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(c.mutex);
    if (s.state != SlotState::Pending) return true;
    c.waitSlot = slot;
    const bool done = c.cv.wait_until(lock, deadline, [&] { return s.state != SlotState::Pending; });
    c.waitSlot = -1;
    return done;
  }

  Completion finish(int slot) override {
    if (slot < 0 || slot >= kSlots) return failed(Cause::Other);
    Core& c = *core_;
    Core::Slot& s = c.slots[static_cast<size_t>(slot)];
    std::lock_guard<std::mutex> lock(c.mutex);
    if (s.state != SlotState::Done) return failed(Cause::Other);  // idle, or pending (which stays pending)
    s.state = SlotState::Idle;
    // A short transfer is a success; cancelled, stalled, timed out,
    // overflowed, failed or device gone are not, whatever data came with it.
    if (s.status != LIBUSB_TRANSFER_COMPLETED) return failed(transferCause(s.status));
    return succeeded(s.actual);
  }

  void abort() override {
    Core& c = *core_;
    c.abortGeneration.fetch_add(1, std::memory_order_acq_rel);
    // Cancel outside the queue's lock. Transfers are freed only by the
    // destructor, so a transfer that completes (or is resubmitted) between
    // the snapshot and its cancel is still valid to cancel.
    std::vector<libusb_transfer*> pendingTransfers;
    pendingTransfers.reserve(kSlots);
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      for (const Core::Slot& s : c.slots) {
        if (s.state == SlotState::Pending) pendingTransfers.push_back(s.transfer);
      }
    }
    for (libusb_transfer* t : pendingTransfers) (void)libusb_cancel_transfer(t);
  }

  bool pending(int slot) override {
    if (slot < 0 || slot >= kSlots) return false;
    Core& c = *core_;
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.slots[static_cast<size_t>(slot)].state == SlotState::Pending;
  }

 private:
  const std::shared_ptr<Core> core_;
};

}  // namespace

std::unique_ptr<InQueue> makeLibusbInQueue(std::shared_ptr<DeviceState> state,
                                           std::shared_ptr<OpenHandle> handle, uint8_t address,
                                           int32_t transferBytes) {
  if ((address & LIBUSB_ENDPOINT_DIR_MASK) != LIBUSB_ENDPOINT_IN || transferBytes <= 0) return nullptr;
  const std::optional<EndpointInfo> ep = handle->endpoint(address);
  if (!ep || ep->maxPacketSize == 0) return nullptr;

  auto core = std::make_shared<Core>();
  core->device = std::move(state);
  core->handle = std::move(handle);
  core->endpoint = address;
  const int64_t packet = ep->maxPacketSize;
  const int64_t rounded = (transferBytes + packet - 1) / packet * packet;
  core->maxLength = static_cast<int32_t>(rounded > INT32_MAX ? INT32_MAX / packet * packet : rounded);
  for (int i = 0; i < kSlots; ++i) {
    Core::Slot& s = core->slots[static_cast<size_t>(i)];
    s.core = core.get();
    s.index = i;
    s.transfer = libusb_alloc_transfer(0);
    if (s.transfer == nullptr) return nullptr;  // ~Core frees the ones allocated
  }
  (void)core->handle->context->syncWithEventThread();
  return std::make_unique<LibusbInQueue>(std::move(core));
}

}  // namespace tamrak::transport::usb
