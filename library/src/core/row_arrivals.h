// "Rows arrived, wake the waiters": the one place that moves the record's
// row sequence on and decides whether a waiting GetAiChans is woken.
//
// The reader calls arrived() after each decoded transfer (its rows already
// counted in the ring); CloseDevice calls endWaits() to end every wait.
// GetAiChans waits on `sequence` through the clock, having registered the
// count it needs in `targets` (core/row_targets.h has why no wake-up is
// lost).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/row_targets.h"
#include "transport/transport.h"

namespace tamrak::core {

struct RowArrivals {
  // Bumped once per decoded transfer, and by endWaits(), so that readers of
  // the ring can wait for rows without polling (Clock::waitForProgress).
  std::atomic<uint32_t> sequence{0};
  // The row counts waiting calls need: arrived() notifies the clock only
  // when one of them is met.
  RowTargets targets;
  // Wake-ups arrived() made (for tests and benchmarks).
  std::atomic<uint64_t> wakes{0};

  // The writer, with the ring's unread count after its rows were counted.
  void arrived(uint32_t unread, transport::Clock& clock) {
    sequence.fetch_add(1, std::memory_order_release);
    if (targets.metBy(unread)) {
      wakes.fetch_add(1, std::memory_order_relaxed);
      clock.notify(sequence);
    }
  }

  // Ends every wait (after `closing` is set): the bump makes a sleep end (a
  // clock's wait ends when the sequence has moved), the notify wakes it.
  void endWaits(transport::Clock& clock) {
    sequence.fetch_add(1, std::memory_order_acq_rel);
    clock.notify(sequence);
  }
  // Wakes once more, for a waiter that missed the first notice.
  void notifyAgain(transport::Clock& clock) { clock.notify(sequence); }
};

}  // namespace tamrak::core
