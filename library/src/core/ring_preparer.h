// A thread that makes a sample ring's pages resident ahead of its writer,
// from StartRead on, so that the decoder's first pass over fresh pages does
// not pay for the kernel zeroing them (under emulation that alone exceeded
// one CPU at 1,000,000 rows/s). It only populates pages, so it runs beside
// the writer and the reader without a lock; where the system cannot
// populate, no thread starts and the writer prepares its own pages as
// before. It ends when the whole ring is prepared, or at stop().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/sample_ring.h"

namespace tamrak::core {

class RingPreparer {
 public:
  RingPreparer() = default;
  RingPreparer(const RingPreparer&) = delete;
  RingPreparer& operator=(const RingPreparer&) = delete;
  ~RingPreparer() { stop(); }

  // Prepares `ring` at most `leadRows` ahead of its write position until
  // all of it is prepared. Stops a previous run first. The ring must
  // outlive the run: stop() before it goes.
  void start(SampleRing& ring, uint32_t leadRows);
  // Ends the run and joins its thread; at most one piece of one channel's
  // pages is still made after it is asked. Safe when nothing runs.
  void stop();
  // Whether a thread was started and not yet joined (for tests).
  bool running() const { return thread_.joinable(); }

 private:
  void run(SampleRing& ring, uint32_t leadRows);

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
};

}  // namespace tamrak::core
