// GetAiChans waiting for rows, on the clock that real devices use, beside a
// bare condition-variable wake-up in the same run.
//
// A producer thread plays the reader: every 1 ms it decodes one 64-packet
// transfer (960 rows) into an open virtual device's rings and tells the
// waiters as the reader does (RowArrivals::arrived: the sequence moves on every
// transfer, the clock is notified only once the rows a waiter asked for are
// there). The caller asks for 10 transfers' rows (9,600) at a time, so it is
// always waiting when the last of them lands. Rounds alternate with a bare
// wake-up: the same producer sets a flag under a mutex and notifies a
// condition variable that the caller waits on, after the same 10 sleeps.
//
// Figures (microseconds, from the decode of the last needed row, or the
// bare notify, to the caller's return):
//   wake_p50_us, wake_p99_us, wake_max_us   GetAiChans
//   bare_p50_us, bare_p99_us                the condition variable
//   p99_ratio                               wake_p99_us / bare_p99_us
//   wakes_per_read                          the reader's notifies per read
//   wait_cpu_pct                            the caller's CPU while it waits
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/device.h"
#include "core/readout.h"
#include "decode/decoder.h"
#include "cpu_time.h"
#include "tamrak.h"
#include "transport/real_clock.h"
#include "transport/sim/sim_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The virtual bus for the device, the real clock for time.
class RealClockBus final : public tamrak::transport::Backend {
 public:
  int countDevices() override { return tamrak::sim::World::instance().countDevices(); }
  std::unique_ptr<tamrak::transport::Device> open(int position) override {
    return tamrak::sim::World::instance().open(position);
  }
  tamrak::transport::Clock& clock() override { return tamrak::transport::realClock(); }
};

using tamrak::measure::threadCpuMs;

double toUs(int64_t ticks) {
  return static_cast<double>(std::max<int64_t>(0, ticks)) * Clock::period::num * 1e6 / Clock::period::den;
}

void BM_GetAiChansWait(benchmark::State& state) {
  auto& world = tamrak::sim::World::instance();
  world.useVirtualClock(false);
  world.reset(1);
  RealClockBus bus;
  tamrak::transport::overrideBackend(&bus);
  if (OpenDevice(0) != TAMRAK_OK) {
    state.SkipWithError("no virtual device");
    tamrak::transport::overrideBackend(nullptr);
    return;
  }
  tamrak::DeviceRecord& record = *tamrak::openRecord(0);
  record.ring.reset();

  std::vector<uint8_t> transfer(32768);
  for (int p = 0; p < 64; ++p) transfer[static_cast<size_t>(p) * 512 + 6] = 1;
  constexpr int kRounds = 1000;  // half GetAiChans, half bare
  constexpr int kTransfersPerRead = 10;
  constexpr uint32_t kRows = 960 * kTransfersPerRead;
  // Steady-clock ticks at the last decode (or the bare notify) of round i; 0 until then.
  std::vector<std::atomic<int64_t>> sentAt(kRounds);
  std::atomic<int> consumed{0};
  std::mutex bareLock;
  std::condition_variable bareCv;
  int bareRound = -1;  // guarded by bareLock

  for (auto _ : state) {
    const uint64_t wakes0 = record.arrivals.wakes.load();
    std::thread producer([&] {
      tamrak::transport::Clock& clock = tamrak::transport::realClock();
      for (int i = 0; i < kRounds; ++i) {
        // Wait until the caller has finished the previous round and waits again.
        while (consumed.load(std::memory_order_acquire) < i) std::this_thread::yield();
        for (int t = 0; t < kTransfersPerRead; ++t) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (i % 2 != 0) continue;
          tamrak::decoder::decodeTransfer(transfer.data(), 32768, 10.0f, record.ring, record.snapshot,
                                          record.decodeScratch);
          if (t == kTransfersPerRead - 1)
            sentAt[static_cast<size_t>(i)].store(Clock::now().time_since_epoch().count(),
                                                 std::memory_order_release);
          record.arrivals.arrived(record.ring.unread(), clock);
        }
        if (i % 2 != 0) {
          sentAt[static_cast<size_t>(i)].store(Clock::now().time_since_epoch().count(),
                                               std::memory_order_release);
          {
            std::lock_guard<std::mutex> held(bareLock);
            bareRound = i;
          }
          bareCv.notify_one();
        }
      }
    });

    std::vector<float> out(kRows);
    std::vector<double> wakeUs, bareUs;
    double waitCpuMs = 0, waitWallMs = 0;
    for (int i = 0; i < kRounds; ++i) {
      const auto wall0 = Clock::now();
      const double cpu0 = threadCpuMs();
      if (i % 2 == 0) {
        if (GetAiChans(0, kRows, 0x0001, out.data(), 1000) < 0) {
          state.SkipWithError("time-out");
          consumed.store(kRounds, std::memory_order_release);
          break;
        }
      } else {
        std::unique_lock<std::mutex> held(bareLock);
        bareCv.wait(held, [&] { return bareRound == i; });
      }
      const int64_t returned = Clock::now().time_since_epoch().count();
      if (i % 2 == 0) {
        waitCpuMs += threadCpuMs() - cpu0;
        waitWallMs += std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
      }
      // The rows are counted before the producer notes the time: wait for it.
      int64_t sent;
      while ((sent = sentAt[static_cast<size_t>(i)].load(std::memory_order_acquire)) == 0) {
      }
      (i % 2 == 0 ? wakeUs : bareUs).push_back(toUs(returned - sent));
      consumed.store(i + 1, std::memory_order_release);
    }
    producer.join();

    std::sort(wakeUs.begin(), wakeUs.end());
    std::sort(bareUs.begin(), bareUs.end());
    if (wakeUs.empty() || bareUs.empty()) break;
    const auto pct = [](const std::vector<double>& v, int p) {
      return v[v.size() * static_cast<size_t>(p) / 100];
    };
    state.counters["wake_p50_us"] = pct(wakeUs, 50);
    state.counters["wake_p99_us"] = pct(wakeUs, 99);
    state.counters["wake_max_us"] = wakeUs.back();
    state.counters["bare_p50_us"] = pct(bareUs, 50);
    state.counters["bare_p99_us"] = pct(bareUs, 99);
    state.counters["p99_ratio"] = pct(wakeUs, 99) / pct(bareUs, 99);
    state.counters["wakes_per_read"] =
        static_cast<double>(record.arrivals.wakes.load() - wakes0) / static_cast<double>(wakeUs.size());
    state.counters["wait_cpu_pct"] = 100.0 * waitCpuMs / waitWallMs;
  }
  CloseDevice(0);
  tamrak::transport::overrideBackend(nullptr);
}
BENCHMARK(BM_GetAiChansWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
