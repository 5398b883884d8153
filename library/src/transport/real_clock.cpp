// The steady clock behind real devices.
#include "transport/real_clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tamrak::transport {
namespace {

class RealClock final : public Clock {
 public:
  uint32_t tickMs() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Truncation is the point: the tick counter wraps at 2^32 ms.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }

  void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t maxMs) override {
    if (sequence.load(std::memory_order_acquire) != seen) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    std::unique_lock<std::mutex> lock(mutex_);
    // Announce the waiter before the last look at the sequence; notify()
    // reads the count with a read-modify-write after the bump. The two RMWs
    // on one variable are ordered: either notify() sees the waiter, or the
    // waiter's RMW reads notify()'s and so sees the bump. No wake-up is lost.
    waiters_.fetch_add(1, std::memory_order_acq_rel);
    cv_.wait_until(lock, deadline, [&] { return sequence.load(std::memory_order_acquire) != seen; });
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }

  void notify(const std::atomic<uint32_t>& /*sequence*/) override {
    if (waiters_.fetch_add(0, std::memory_order_acq_rel) == 0) return;  // the common case: nobody waits
    // Taking the lock orders this wake-up after a waiter's last check of
    // the sequence, so the waiter is either asleep (and woken) or sees it.
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<int> waiters_{0};
};

}  // namespace

Clock& realClock() {
  // Deliberately never destroyed: reader threads and the programs' timers
  // may still use it while static objects are torn down at exit.
  static RealClock* const clock = new RealClock;
  return *clock;
}

}  // namespace tamrak::transport
