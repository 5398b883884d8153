// Readout of acquired data: GetAiChans, GetDioIn, GetCounter, GetCtrTime.
#include "core/readout.h"

#include "core/device.h"
#include "tamrak.h"
#include "transport/transport.h"

namespace tamrak::core {
namespace {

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
    if (device.ring.unread() >= count) return true;
    const int32_t elapsed = static_cast<int32_t>(clock.tickMs() - t0);
    if (elapsed > timeoutMs) return false;
    // One tick past the time-out, so that the next test of the time fails.
    const int64_t left = static_cast<int64_t>(timeoutMs) - elapsed + 1;
    clock.waitForProgress(device.decodeSequence, seen, static_cast<uint32_t>(left));
  }
}

}  // namespace

int32_t getAiChans(int32_t index, uint32_t count, uint16_t mask, float* destination, int32_t timeoutMs) {
  DaqDevice* device = openRecord(index);
  if (device == nullptr) return TAMRAK_E_NOT_OPEN;
  if (count > 0 && mask != 0 && destination == nullptr) return TAMRAK_E_BAD_ARGUMENT;
  // More rows than the rings hold can never be there: say so now rather
  // than at the end of the time-out.
  if (count > device->ring.capacity()) return TAMRAK_E_BAD_ARGUMENT;
  if (count == 0) return static_cast<int32_t>(device->ring.room());
  if (!waitForRows(*device, count, timeoutMs)) return TAMRAK_E_TIMEOUT;
  return static_cast<int32_t>(device->ring.take(count, mask, destination));
}

uint8_t getDioIn(int32_t index) {
  const DaqDevice* device = openRecord(index);
  return device != nullptr ? device->snapshot.digitalIn.load(std::memory_order_relaxed) : uint8_t{0};
}

int32_t getCounter(int32_t index, uint8_t counter) {
  const DaqDevice* device = openRecord(index);
  if (device == nullptr || counter >= decoder::kCounters) return 0;
  return static_cast<int32_t>(device->snapshot.counterValues[counter].load(std::memory_order_relaxed));
}

double getCtrTime(int32_t index, uint8_t counter) {
  const DaqDevice* device = openRecord(index);
  if (device == nullptr || counter >= decoder::kCounters) return 0.0;
  // Counts of the 50 MHz time base, 20 ns each, in microseconds.
  return static_cast<double>(device->snapshot.counterValues[counter].load(std::memory_order_relaxed)) * 0.02;
}

}  // namespace tamrak::core
