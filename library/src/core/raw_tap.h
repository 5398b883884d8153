// The raw tap (SetRawTap): each completed transfer's bytes handed to the
// caller's function on the reader thread, before they are decoded.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/device.h"
#include "tamrak.h"

namespace tamrak::core {

int32_t setRawTap(int32_t index, TamrakRawTap tap, void* context);

// Called by the reader per transfer that completed with data; costs one
// atomic load when no tap is set.
void callRawTap(DeviceRecord& device, const uint8_t* bytes, int32_t length);
inline void tapTransfer(DeviceRecord& device, const uint8_t* bytes, int32_t length) {
  if (device.tapSet.load(std::memory_order_acquire)) callRawTap(device, bytes, length);
}

}  // namespace tamrak::core
