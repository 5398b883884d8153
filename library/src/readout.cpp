// Readout of acquired data: GetAiChans, GetDioIn, GetCounter, GetCtrTime.
#include <cstring>
#include <mutex>

#include "device.h"
#include "facade.h"
#include "tamrak.h"
#include "transport/transport.h"

namespace tamrak {
namespace {

uint32_t unreadRows(const DaqDevice& device) {
  // Acquire pairs with the decoder's release: rows counted here are stored.
  return kRingRows - device.freeRows.load(std::memory_order_acquire);
}

// Waits until `count` rows are unread. Availability is tested before the
// time, so rows already there are read whatever the time-out; the time-out is
// exceeded when the signed 32-bit tick difference is greater than it. Between
// tests the caller sleeps on the decoder's sequence, which is bumped once per
// decoded transfer, instead of spinning.
bool waitForRows(DaqDevice& device, uint32_t count, int32_t timeoutMs) {
  transport::Clock& clock = transport::activeBackend().clock();
  const uint32_t t0 = clock.tickMs();
  for (;;) {
    // Read the sequence before the count: a transfer decoded after the test
    // moves the sequence on, so the wait below returns at once.
    const uint32_t seen = device.decodeSequence.load(std::memory_order_acquire);
    if (unreadRows(device) >= count) return true;
    const int32_t elapsed = static_cast<int32_t>(clock.tickMs() - t0);
    if (elapsed > timeoutMs) return false;
    // One tick past the time-out, so that the next test of the time fails.
    const int64_t left = static_cast<int64_t>(timeoutMs) - elapsed + 1;
    clock.waitForProgress(device.decodeSequence, seen, static_cast<uint32_t>(left));
  }
}

int32_t getAiChans(int32_t index, uint32_t count, uint16_t mask, float* destination,
                   int32_t timeoutMs) {
  DaqDevice* device = openRecord(index);
  if (device == nullptr) return TAMRAK_E_NOT_OPEN;
  if (count > 0 && mask != 0 && destination == nullptr) return TAMRAK_E_BAD_ARGUMENT;
  // More rows than the rings hold can never be there: say so now rather
  // than at the end of the time-out.
  if (count > kRingRows) return TAMRAK_E_BAD_ARGUMENT;
  if (count == 0) return static_cast<int32_t>(device->freeRows.load(std::memory_order_acquire));
  if (!waitForRows(*device, count, timeoutMs)) return TAMRAK_E_TIMEOUT;

  DeviceSlot& s = slot(index);
  const uint32_t readPos = s.readPos;
  const uint32_t toEnd = kRingRows - readPos;
  if (count <= toEnd) {
    float* out = destination;
    for (int c = 0; c < kChannels; ++c) {
      if ((mask & (1u << c)) == 0) continue;
      std::memcpy(out, &device->voltRings[c][readPos], count * sizeof(float));
      out += count;
    }
    s.readPos = readPos + count == kRingRows ? 0 : readPos + count;
  } else {
    const uint32_t rest = count - toEnd;
    float* out = destination;
    for (int c = 0; c < kChannels; ++c) {
      if ((mask & (1u << c)) == 0) continue;
      std::memcpy(out, &device->voltRings[c][readPos], toEnd * sizeof(float));
      std::memcpy(out + toEnd, &device->voltRings[c][0], rest * sizeof(float));
      out += count;
    }
    s.readPos = rest;
  }

  {
    std::lock_guard<std::mutex> lock(device->ringLock);
    device->freeRows.store(device->freeRows.load(std::memory_order_relaxed) + count,
                           std::memory_order_release);
  }
  return static_cast<int32_t>(device->freeRows.load(std::memory_order_acquire));
}

}  // namespace
}  // namespace tamrak

extern "C" {

TAMRAK_API int32_t TAMRAK_CALL GetAiChans(int32_t index, uint32_t count, uint16_t channelMask,
                                          float* destination, int32_t timeoutMs) {
  return tamrak::guarded<int32_t>(TAMRAK_E_NOT_OPEN, [&] {
    return tamrak::getAiChans(index, count, channelMask, destination, timeoutMs);
  });
}

TAMRAK_API uint8_t TAMRAK_CALL GetDioIn(int32_t index) {
  const tamrak::DaqDevice* device = tamrak::openRecord(index);
  return device != nullptr ? device->digitalIn.load(std::memory_order_relaxed) : uint8_t{0};
}

TAMRAK_API int32_t TAMRAK_CALL GetCounter(int32_t index, uint8_t counter) {
  const tamrak::DaqDevice* device = tamrak::openRecord(index);
  if (device == nullptr || counter > 3) return 0;
  return static_cast<int32_t>(device->counterValues[counter].load(std::memory_order_relaxed));
}

TAMRAK_API double TAMRAK_CALL GetCtrTime(int32_t index, uint8_t counter) {
  const tamrak::DaqDevice* device = tamrak::openRecord(index);
  if (device == nullptr || counter > 3) return 0.0;
  // Counts of the 50 MHz time base, 20 ns each, in microseconds.
  return static_cast<double>(device->counterValues[counter].load(std::memory_order_relaxed)) * 0.02;
}

}  // extern "C"
