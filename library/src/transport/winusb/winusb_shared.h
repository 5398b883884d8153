// What a WinUSB device and its queue share: whether a queue is open, how
// many synchronous transfers are under way, and whether a request the stack
// never gave back made the handle unusable.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "transport/winusb/winusb_win32.h"

namespace tamrak::transport::winusb {

// How long a cancelled request may take to come back before it is given
// up: the stack returns a cancelled read within milliseconds; this bound
// only keeps a wedged driver from hanging the caller. The same bound as the
// libusb backend's.
inline constexpr DWORD kDrainLimitMs = 5000;

struct DeviceShared {
  std::mutex mutex;  // guards queueOpen and transfersUnderWay; held by a reset
  bool queueOpen = false;
  int transfersUnderWay = 0;
  // Set when a cancelled request did not come back within kDrainLimitMs: its
  // OVERLAPPED, event and buffer are leaked, the handle is kept open and
  // nothing is queued on it again.
  std::atomic<bool> parked{false};
};

}  // namespace tamrak::transport::winusb
