// The two clocks of the virtual backend. Real: the steady clock, and
// waitForProgress as a condition-variable wait. Virtual: time moves only when
// someone sleeps, waits for progress, makes a synchronous transfer wait or a
// test advances it; data due in that time is generated on the moving thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transport/sim/sim_world.h"

namespace tamrak::sim {

namespace {

// Waiters for a decode sequence to move. notify() costs one atomic
// operation when nobody waits.
class Progress {
 public:
  void wait(const std::atomic<uint32_t>& sequence, uint32_t seen, std::chrono::milliseconds timeout) {
    if (sequence.load(std::memory_order_acquire) != seen) return;
    // Read-modify-writes on both sides (here and in notify) order the
    // waiter's registration against the decoder's bump without fences.
    waiters_.fetch_add(1, std::memory_order_acq_rel);
    {
      std::unique_lock<std::mutex> held(lock_);
      const auto deadline = std::chrono::steady_clock::now() + timeout;
      // Slices: a bump made without notify() (the contract allows early
      // returns, not late ones) still ends the wait soon.
      while (sequence.load(std::memory_order_acquire) == seen) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        wake_.wait_until(held, std::min(deadline, now + std::chrono::milliseconds(20)));
      }
    }
    waiters_.fetch_sub(1, std::memory_order_acq_rel);
  }

  void notify() {
    if (waiters_.fetch_add(0, std::memory_order_acq_rel) == 0) return;
    std::lock_guard<std::mutex> held(lock_);
    wake_.notify_all();
  }

 private:
  std::atomic<int> waiters_{0};
  std::mutex lock_;
  std::condition_variable wake_;
};

class VirtualClock final : public transport::Clock {
 public:
  explicit VirtualClock(Bus& bus) : bus_(bus) {}

  uint32_t tickMs() override {
    return static_cast<uint32_t>(bus_.virtualNs.load(std::memory_order_acquire) / 1'000'000);
  }

  void sleepMs(uint32_t ms) override { bus_.advanceVirtual(ms); }

  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t) override {
    if (sequence.load(std::memory_order_acquire) != seen) return;
    const uint64_t before = bus_.queueCompletions.load(std::memory_order_acquire);
    bus_.advanceVirtual(1);
    if (bus_.queueCompletions.load(std::memory_order_acquire) != before) {
      // A transfer completed: give the device's reader the (real) time to
      // decode it, so that the caller sees the rows of this millisecond, and
      // let every reader collect what completed, so that no reader falls
      // behind virtual time however slow its thread.
      progress_.wait(sequence, seen, std::chrono::milliseconds(1000));
      bus_.waitForReaders();
    }
  }

  void notify(const std::atomic<uint32_t>&) override { progress_.notify(); }

 private:
  Bus& bus_;
  Progress progress_;
};

class RealClock final : public transport::Clock {
 public:
  explicit RealClock(Bus& bus) : bus_(bus) {}

  uint32_t tickMs() override { return static_cast<uint32_t>(bus_.nowNs() / 1'000'000); }

  void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t maxMs) override {
    progress_.wait(sequence, seen, std::chrono::milliseconds(maxMs));
  }

  void notify(const std::atomic<uint32_t>&) override { progress_.notify(); }

 private:
  Bus& bus_;
  Progress progress_;
};

// Dispatches to the clock of the current mode.
class BusClock final : public transport::Clock {
 public:
  explicit BusClock(Bus& bus) : bus_(bus), virtual_(bus), real_(bus) {}
  uint32_t tickMs() override { return current().tickMs(); }
  void sleepMs(uint32_t ms) override { current().sleepMs(ms); }
  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t maxMs) override {
    current().waitForProgress(sequence, seen, maxMs);
  }
  void notify(const std::atomic<uint32_t>& sequence) override {
    // Both: a waiter may have entered under the other mode.
    virtual_.notify(sequence);
    real_.notify(sequence);
  }

 private:
  transport::Clock& current() {
    if (bus_.virtualMode.load(std::memory_order_acquire)) return virtual_;
    return real_;
  }
  Bus& bus_;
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
