// The two clocks of the virtual backend. Real: the steady clock, and
// waitForProgress as a wait per sequence (transport/progress_waiters.h). Virtual: time moves only when
// someone sleeps, waits for progress, makes a synchronous transfer wait or a
// test advances it; data due in that time is generated on the moving thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transport/progress_waiters.h"
#include "transport/sim/sim_world.h"

namespace tamrak::sim {

namespace {

// Waits until `sequence` moves, for at most `timeout`. The decoder notifies
// only when a waiter's rows are there, not once per transfer, so the wait
// looks at the sequence itself: a few yields first (a decode takes
// microseconds), then short sleeps, which a notify still ends at once.
void awaitMove(transport::ProgressWaiters& waiters, const std::atomic<uint32_t>& sequence, uint32_t seen,
               std::chrono::milliseconds timeout) {
  for (int i = 0; i < 64; ++i) {
    if (sequence.load(std::memory_order_acquire) != seen) return;
    std::this_thread::yield();
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (sequence.load(std::memory_order_acquire) == seen) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    waiters.waitUntil(sequence, seen, std::min(deadline, now + std::chrono::microseconds(100)));
  }
}

class VirtualClock final : public transport::Clock {
 public:
  VirtualClock(Bus& bus, transport::ProgressWaiters& waiters) : bus_(bus), waiters_(waiters) {}

  uint32_t tickMs() override {
    return static_cast<uint32_t>(bus_.virtualNs.load(std::memory_order_acquire) / 1'000'000);
  }
  uint64_t nowUs() override {
    return static_cast<uint64_t>(bus_.virtualNs.load(std::memory_order_acquire) / 1'000);
  }

  void sleepMs(uint32_t ms) override { bus_.advanceVirtual(ms); }

  // Advances up to a millisecond, stopping at the first transfer that
  // completes: its reader then reads the time the transfer filled, within a
  // few microseconds, as with real hardware (a reader that saw only whole
  // milliseconds would misjudge the rows the device sent by up to a
  // millisecond's worth).
  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t) override {
    if (sequence.load(std::memory_order_acquire) != seen) return;
    for (uint64_t left = 1'000'000; left > 0;) {
      // Transfers that completed and wait for their reader (a backlog
      // after a stall, a reader kept from its core) are collected and
      // queued again before time moves on: else the device would find no
      // transfer to fill and drop rows that no host would have lost.
      bus_.waitForReaders();
      const uint64_t before = bus_.queueCompletions.load(std::memory_order_acquire);
      const uint64_t step = bus_.untilCompletionNs(left);
      bus_.advanceVirtualNs(step);
      left -= step;
      if (bus_.queueCompletions.load(std::memory_order_acquire) != before) {
        // A transfer completed: give the device's reader the (real) time to
        // decode it, so that the caller sees its rows, and let every reader
        // collect what completed, so that no reader falls behind virtual
        // time however slow its thread.
        awaitMove(waiters_, sequence, seen, std::chrono::milliseconds(1000));
        bus_.waitForReaders();
        return;
      }
    }
  }

  void notify(const std::atomic<uint32_t>& sequence) override { waiters_.notify(sequence); }

 private:
  Bus& bus_;
  transport::ProgressWaiters& waiters_;
};

class RealClock final : public transport::Clock {
 public:
  RealClock(Bus& bus, transport::ProgressWaiters& waiters) : bus_(bus), waiters_(waiters) {}

  uint32_t tickMs() override { return static_cast<uint32_t>(bus_.nowNs() / 1'000'000); }
  uint64_t nowUs() override { return static_cast<uint64_t>(bus_.nowNs() / 1'000); }

  void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t maxMs) override {
    waiters_.waitUntil(sequence, seen, std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs));
  }

  void notify(const std::atomic<uint32_t>& sequence) override { waiters_.notify(sequence); }

 private:
  Bus& bus_;
  transport::ProgressWaiters& waiters_;
};

// Dispatches to the clock of the current mode.
class BusClock final : public transport::Clock {
 public:
  explicit BusClock(Bus& bus) : bus_(bus), virtual_(bus, waiters_), real_(bus, waiters_) {}
  uint32_t tickMs() override { return current().tickMs(); }
  uint64_t nowUs() override { return current().nowUs(); }
  void sleepMs(uint32_t ms) override { current().sleepMs(ms); }
  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t maxMs) override {
    current().waitForProgress(sequence, seen, maxMs);
  }
  // One table for both modes: a waiter that entered under the other mode
  // is woken too.
  void notify(const std::atomic<uint32_t>& sequence) override { waiters_.notify(sequence); }

 private:
  transport::Clock& current() {
    if (bus_.virtualMode.load(std::memory_order_acquire)) return virtual_;
    return real_;
  }
  Bus& bus_;
  // Per sequence, so that devices do not share one lock (declared before
  // the clocks that refer to it).
  transport::ProgressWaiters waiters_;
  VirtualClock virtual_;
  RealClock real_;
};

}  // namespace

std::unique_ptr<transport::Clock> makeBusClock(Bus& bus) { return std::make_unique<BusClock>(bus); }

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Bus::Bus() : realOriginNs(steadyNs()), clock(makeBusClock(*this)) {}

Bus::~Bus() {
  std::unique_lock<std::mutex> held(lock);
  stopping = true;
  pumpWake.notify_all();
  pumpEnded.wait(held, [this] { return !pumpRunning; });
}

}  // namespace tamrak::sim
