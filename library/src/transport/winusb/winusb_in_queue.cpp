// The reader's queue of bulk IN transfers over WinUSB.
//
// Every slot has its own OVERLAPPED and manual-reset event; the event is
// reset when the slot is queued and set by the system when the transfer
// completes, so wait() and finish() can look at it as often as they like.
// Only the reader thread queues and collects; abort() may come from any
// thread and only asks WinUSB to cancel the pipe's pending transfers.
#include "transport/winusb/winusb_in_queue.h"

#include <utility>

namespace tamrak::transport::winusb {
namespace {

// Bounds for collecting transfers in the destructor: first after the pipe
// abort, then after cancelling the single request.
constexpr DWORD kAbortGraceMs = 1000;

// Why a request failed, from the system's error code. WinUSB reports a
// halted pipe as a general failure; a removed device as not connected (or
// as a bad command on an open handle).
Cause causeOf(DWORD error) {
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NOT_ENOUGH_QUOTA:
      return Cause::NoMemory;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
      return Cause::Gone;
    case ERROR_GEN_FAILURE:
      return Cause::Stall;
    default:
      return Cause::Other;
  }
}

}  // namespace

std::unique_ptr<WinusbInQueue> WinusbInQueue::create(HANDLE file, WINUSB_INTERFACE_HANDLE interface,
                                                     uint8_t pipe, std::shared_ptr<std::atomic<bool>> inUse) {
  std::unique_ptr<WinusbInQueue> queue(new WinusbInQueue(file, interface, pipe, std::move(inUse)));
  for (Slot& s : queue->slots_) {
    s.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (s.event == nullptr) return nullptr;  // the destructor closes those made so far
  }
  return queue;
}

WinusbInQueue::WinusbInQueue(HANDLE file, WINUSB_INTERFACE_HANDLE interface, uint8_t pipe,
                             std::shared_ptr<std::atomic<bool>> inUse)
    : file_(file), interface_(interface), pipe_(pipe), inUse_(std::move(inUse)) {}

WinusbInQueue::~WinusbInQueue() {
  bool anyPending = false;
  for (const Slot& s : slots_) anyPending = anyPending || s.submitted;
  if (anyPending) WinUsb_AbortPipe(interface_, pipe_);
  for (Slot& s : slots_) {
    if (s.submitted) {
      if (WaitForSingleObject(s.event, kAbortGraceMs) != WAIT_OBJECT_0) {
        // The abort has not reached this request yet: cancel it by itself.
        CancelIoEx(file_, &s.overlapped);
        WinUsb_AbortPipe(interface_, pipe_);
      }
      // Blocks until the request has really completed: its buffer belongs to
      // the caller again only then.
      DWORD bytes = 0;
      WinUsb_GetOverlappedResult(interface_, &s.overlapped, &bytes, TRUE);
      s.submitted = false;
    }
    if (s.event != nullptr) CloseHandle(s.event);
    s.event = nullptr;
  }
  if (inUse_) inUse_->store(false, std::memory_order_release);
}

bool WinusbInQueue::completed(const Slot& s) const {
  return WaitForSingleObject(s.event, 0) == WAIT_OBJECT_0;
}

Submitted WinusbInQueue::submit(int slot, uint8_t* buffer, int32_t length) {
  if (!validSlot(slot) || buffer == nullptr || length <= 0) return {Cause::Other};
  Slot& s = slots_[static_cast<size_t>(slot)];
  if (s.submitted) return {Cause::Other};
  ResetEvent(s.event);
  s.overlapped = OVERLAPPED{};
  s.overlapped.hEvent = s.event;
  if (!WinUsb_ReadPipe(interface_, pipe_, buffer, static_cast<ULONG>(length), nullptr, &s.overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return {causeOf(error)};
  }
  // Queued, or already done (the event is then set and finish() collects it).
  s.submitted = true;
  return {};
}

bool WinusbInQueue::wait(int slot, uint32_t timeoutMs) {
  if (!validSlot(slot)) return true;
  const Slot& s = slots_[static_cast<size_t>(slot)];
  if (!s.submitted) return true;
  // INFINITE is 0xFFFFFFFF: an unbounded wait only when asked for exactly that.
  return WaitForSingleObject(s.event, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

Completion WinusbInQueue::finish(int slot) {
  if (!validSlot(slot)) return failed(Cause::Other);
  Slot& s = slots_[static_cast<size_t>(slot)];
  if (!s.submitted || !completed(s)) return failed(Cause::Other);
  DWORD bytes = 0;
  const bool ok = WinUsb_GetOverlappedResult(interface_, &s.overlapped, &bytes, FALSE) != FALSE;
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  s.submitted = false;
  if (!ok) return failed(causeOf(error));
  return succeeded(static_cast<int32_t>(bytes));
}

void WinusbInQueue::abort() { WinUsb_AbortPipe(interface_, pipe_); }

bool WinusbInQueue::pending(int slot) {
  if (!validSlot(slot)) return false;
  const Slot& s = slots_[static_cast<size_t>(slot)];
  return s.submitted && !completed(s);
}

}  // namespace tamrak::transport::winusb
