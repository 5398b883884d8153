// The steady clock of real devices: ticks, sleeps, and the progress wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "transport/real_clock.h"

namespace tamrak::transport {
namespace {

using Steady = std::chrono::steady_clock;

int64_t elapsedMs(Steady::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since).count();
}

TEST(RealClock, IsOneSharedInstance) { EXPECT_EQ(&realClock(), &realClock()); }

TEST(RealClock, TickIsSteadyMillisecondsTruncatedTo32Bits) {
  // Bracket the tick by the steady clock: it must be the millisecond count
  // cut to 32 bits (a wrapping counter), not saturated or rebased.
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto before = duration_cast<milliseconds>(Steady::now().time_since_epoch()).count();
  const uint32_t tick = realClock().tickMs();
  const auto after = duration_cast<milliseconds>(Steady::now().time_since_epoch()).count();
  const uint32_t low = static_cast<uint32_t>(before);
  EXPECT_LE(static_cast<uint32_t>(tick - low), static_cast<uint32_t>(after - before));
}

TEST(RealClock, SleepMovesTheTicksAtLeastThatFar) {
  const uint32_t t0 = realClock().tickMs();
  realClock().sleepMs(25);
  const uint32_t t1 = realClock().tickMs();
  EXPECT_GE(static_cast<uint32_t>(t1 - t0), 25u);  // unsigned difference survives a wrap
}

TEST(RealClock, WaitReturnsAtOnceWhenTheSequenceAlreadyMoved) {
  std::atomic<uint32_t> sequence{7};
  const auto start = Steady::now();
  realClock().waitForProgress(sequence, 6, 20000);
  EXPECT_LT(elapsedMs(start), 10000);
}

TEST(RealClock, WaitTimesOutWithoutProgress) {
  std::atomic<uint32_t> sequence{3};
  const auto start = Steady::now();
  realClock().waitForProgress(sequence, 3, 40);
  EXPECT_GE(elapsedMs(start), 40);
  EXPECT_EQ(sequence.load(), 3u);
}

TEST(RealClock, WaitWakesOnNotify) {
  std::atomic<uint32_t> sequence{0};
  std::thread decoder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sequence.fetch_add(1, std::memory_order_release);
    realClock().notify(sequence);
  });
  const auto start = Steady::now();
  while (sequence.load(std::memory_order_acquire) == 0 && elapsedMs(start) < 30000) {
    realClock().waitForProgress(sequence, 0, 30000);
  }
  const int64_t waited = elapsedMs(start);
  decoder.join();
  EXPECT_EQ(sequence.load(), 1u);
  EXPECT_LT(waited, 15000) << "the waiter slept through the notify";
}

// Two threads hand a token back and forth through two sequences. A lost
// wake-up shows as a wait that runs into its full time-out.
TEST(RealClock, NoWakeUpIsLostInAPingPong) {
  constexpr uint32_t kRounds = 2000;
  constexpr uint32_t kMaxMs = 3000;
  std::atomic<uint32_t> ping{0};
  std::atomic<uint32_t> pong{0};
  std::atomic<int> fullTimeouts{0};

  auto waitFor = [&](std::atomic<uint32_t>& seq, uint32_t target) {
    while (seq.load(std::memory_order_acquire) < target) {
      const uint32_t seen = seq.load(std::memory_order_acquire);
      if (seen >= target) break;
      const auto start = Steady::now();
      realClock().waitForProgress(seq, seen, kMaxMs);
      if (seq.load(std::memory_order_acquire) == seen && elapsedMs(start) >= kMaxMs) {
        fullTimeouts.fetch_add(1);
        return;  // give up rather than stall the suite
      }
    }
  };

  std::thread echo([&] {
    for (uint32_t i = 1; i <= kRounds; ++i) {
      waitFor(ping, i);
      pong.store(i, std::memory_order_release);
      realClock().notify(pong);
    }
  });
  for (uint32_t i = 1; i <= kRounds && fullTimeouts.load() == 0; ++i) {
    ping.store(i, std::memory_order_release);
    realClock().notify(ping);
    waitFor(pong, i);
  }
  if (fullTimeouts.load() != 0) {
    ping.store(kRounds, std::memory_order_release);  // release the echo thread
    realClock().notify(ping);
  }
  echo.join();
  EXPECT_EQ(fullTimeouts.load(), 0);
  EXPECT_EQ(pong.load(), kRounds);
}

}  // namespace
}  // namespace tamrak::transport
