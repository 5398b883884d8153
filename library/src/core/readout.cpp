// Readout of acquired data: GetAiChans, GetDioIn, GetCounter, GetCtrTime.
#include "core/readout.h"

#include <mutex>

#include "core/device.h"
#include "tamrak.h"
#include "transport/transport.h"

namespace tamrak::core {
namespace {

enum class Wait { Ready, TimedOut, Closed };

// Waits until `count` rows are unread. Availability is tested before the
// time, so rows already there are read whatever the time-out; the time-out is
// exceeded when the signed 32-bit tick difference is greater than it. Between
// tests the caller sleeps on the decoder's sequence; the decoder notifies
// only once `count` rows (or the smallest count another waiter needs) are
// there, because the wait registers its count first (core/row_targets.h has
// why no wake-up is lost).
// A close ends the wait: CloseDevice sets `closing`, bumps the sequence,
// then notifies.
Wait waitForRows(DeviceRecord& device, uint32_t count, int32_t timeoutMs, uint32_t t0) {
  transport::Clock& clock = transport::activeBackend().clock();
  const RowTargets::Entry target(device.arrivals.targets, count);
  for (;;) {
    // Read the sequence before the count: a wake-up made after the test
    // moves the sequence on first, so the wait below returns at once.
    const uint32_t seen = device.arrivals.sequence.load(std::memory_order_acquire);
    if (device.closing.load(std::memory_order_acquire)) return Wait::Closed;
    if (device.ring.unread() >= count) return Wait::Ready;
    const int32_t elapsed = static_cast<int32_t>(clock.tickMs() - t0);
    if (elapsed > timeoutMs) return Wait::TimedOut;
    // One tick past the time-out, so that the next test of the time fails.
    const int64_t left = static_cast<int64_t>(timeoutMs) - elapsed + 1;
    clock.waitForProgress(device.arrivals.sequence, seen, static_cast<uint32_t>(left));
  }
}

}  // namespace

int32_t getAiChans(int32_t index, uint32_t count, uint16_t mask, float* destination, int32_t timeoutMs) {
  const RecordRef device = useRecord(index);
  if (!device) return TAMRAK_E_NOT_OPEN;
  if (count > 0 && mask != 0 && destination == nullptr) return TAMRAK_E_BAD_ARGUMENT;
  // More rows than the rings hold can never be there: say so now rather
  // than at the end of the time-out.
  if (count > device->ring.capacity()) return TAMRAK_E_BAD_ARGUMENT;
  if (count == 0) return static_cast<int32_t>(device->ring.freeRows());
  // Readers on several threads take turns at the ring; the wait is outside
  // the turn, so one reader's long time-out does not hold another's rows.
  const uint32_t t0 = transport::activeBackend().clock().tickMs();
  std::unique_lock<std::mutex> turn(device->readLock, std::defer_lock);
  for (;;) {
    const Wait waited = waitForRows(*device, count, timeoutMs, t0);
    if (waited == Wait::Closed) return TAMRAK_E_NOT_OPEN;
    if (waited == Wait::TimedOut) return TAMRAK_E_TIMEOUT;
    turn.lock();
    if (device->ring.unread() >= count) break;
    turn.unlock();  // another reader took them first
  }
  return static_cast<int32_t>(device->ring.take(count, mask, destination));
}

uint8_t getDioIn(int32_t index) {
  const RecordRef device = useRecord(index);
  return device ? device->snapshot.digitalIn.load(std::memory_order_relaxed) : uint8_t{0};
}

int32_t getCounter(int32_t index, uint8_t counter) {
  const RecordRef device = useRecord(index);
  if (!device || counter >= decoder::kCounters) return 0;
  return static_cast<int32_t>(device->snapshot.counterValues[counter].load(std::memory_order_relaxed));
}

double getCtrTime(int32_t index, uint8_t counter) {
  const RecordRef device = useRecord(index);
  if (!device || counter >= decoder::kCounters) return 0.0;
  // Counts of the 50 MHz time base, 20 ns each, in microseconds.
  return static_cast<double>(device->snapshot.counterValues[counter].load(std::memory_order_relaxed)) * 0.02;
}

}  // namespace tamrak::core
