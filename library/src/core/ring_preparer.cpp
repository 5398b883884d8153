#include "core/ring_preparer.h"

#include <chrono>
#include <system_error>

namespace tamrak::core {
namespace {

// How often a preparer that is far enough ahead looks at the writer again:
// at 1,000,000 rows/s the writer moves 10,000 rows meanwhile, against a
// lead of at least kPrepareLead.
constexpr auto kAheadPause = std::chrono::milliseconds(10);

}  // namespace

void RingPreparer::start(SampleRing& ring, uint32_t leadRows) {
  stop();
  if (!SampleRing::canPrepareInBackground() || ring.preparedRows() >= ring.capacity()) return;
  stopping_.store(false, std::memory_order_relaxed);
  try {
    thread_ = std::thread([this, &ring, leadRows] { run(ring, leadRows); });
  } catch (const std::system_error&) {
    // No thread to be had: the writer prepares its own pages.
  }
}

void RingPreparer::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  thread_.join();
}

void RingPreparer::run(SampleRing& ring, uint32_t leadRows) {
  for (;;) {
    const SampleRing::Background step = ring.prepareBackground(leadRows, stopping_);
    if (step == SampleRing::Background::Done) return;
    if (step == SampleRing::Background::Worked) {
      if (stopping_.load(std::memory_order_relaxed)) return;
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, kAheadPause, [&] { return stopping_.load(std::memory_order_relaxed); })) return;
  }
}

}  // namespace tamrak::core
