// The steady clock behind real devices.
#include "transport/real_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "transport/progress_waiters.h"

namespace tamrak::transport {
namespace {

class RealClock final : public Clock {
 public:
  uint64_t nowUs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  uint32_t tickMs() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Truncation is the point: the tick counter wraps at 2^32 ms.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }

  void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t maxMs) override {
    waiters_.waitUntil(sequence, seen, std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs));
  }

  void notify(const std::atomic<uint32_t>& sequence) override { waiters_.notify(sequence); }

 private:
  // Per sequence, so that devices do not share one lock.
  ProgressWaiters waiters_;
};

}  // namespace

Clock& realClock() {
  // Deliberately never destroyed: reader threads and the programs' timers
  // may still use it while static objects are torn down at exit.
  static RealClock* const clock = new RealClock;
  return *clock;
}

}  // namespace tamrak::transport
