// Asynchronous bulk IN transfers over WinUSB: one OVERLAPPED and one
// manual-reset event per slot, WinUsb_ReadPipe to queue, the event to wait,
// WinUsb_GetOverlappedResult to finish, WinUsb_AbortPipe to cancel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "transport/transport.h"
#include "transport/winusb/winusb_win32.h"

namespace tamrak::transport::winusb {

class WinusbInQueue final : public InQueue {
 public:
  static constexpr int kSlots = 256;

  // `inUse` is the device's one-queue flag; it is set by the caller and
  // cleared when this queue is destroyed. Nothing if the events cannot be had.
  static std::unique_ptr<WinusbInQueue> create(HANDLE file, WINUSB_INTERFACE_HANDLE interface, uint8_t pipe,
                                               std::shared_ptr<std::atomic<bool>> inUse);
  // Cancels every pending transfer and waits until each has completed.
  ~WinusbInQueue() override;
  WinusbInQueue(const WinusbInQueue&) = delete;
  WinusbInQueue& operator=(const WinusbInQueue&) = delete;

  Submitted submit(int slot, uint8_t* buffer, int32_t length) override;
  bool wait(int slot, uint32_t timeoutMs) override;
  Completion finish(int slot) override;
  void abort() override;
  bool pending(int slot) override;

 private:
  struct Slot {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;
    bool submitted = false;  // queued and not yet collected by finish
  };

  WinusbInQueue(HANDLE file, WINUSB_INTERFACE_HANDLE interface, uint8_t pipe,
                std::shared_ptr<std::atomic<bool>> inUse);
  static bool validSlot(int slot) { return slot >= 0 && slot < kSlots; }
  bool completed(const Slot& s) const;

  HANDLE file_;
  WINUSB_INTERFACE_HANDLE interface_;
  uint8_t pipe_;
  std::shared_ptr<std::atomic<bool>> inUse_;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace tamrak::transport::winusb
