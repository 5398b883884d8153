// GetAiChans waiting for rows, on the clock that real devices use.
//
// A producer thread plays the reader: every 2 ms it decodes one 64-packet
// transfer (960 rows) into an open virtual device's rings, bumps the decode
// sequence and notifies the clock, exactly as the reader does, and notes the
// time right after. The caller asks for exactly those 960 rows each time, so
// it is always waiting when they land.
//
// Figures:
//   wake_p50_us, wake_p99_us, wake_max_us   from the decode of the last
//                                           needed row to GetAiChans's return
//   wait_cpu_pct                            the caller's CPU while it waits, as
//                                           a share of one core
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "decode/decoder.h"
#include "core/device.h"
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

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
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
  tamrak::DaqDevice& record = *tamrak::openRecord(0);
  record.ring.reset();

  std::vector<uint8_t> transfer(32768);
  for (int p = 0; p < 64; ++p) transfer[static_cast<size_t>(p) * 512 + 6] = 1;
  constexpr int kRounds = 2000;
  // Steady-clock nanoseconds, set right after the decode; 0 until then.
  std::vector<std::atomic<int64_t>> decodedAt(kRounds);
  std::atomic<int> consumed{0};

  for (auto _ : state) {
    std::thread producer([&] {
      tamrak::transport::Clock& clock = tamrak::transport::realClock();
      for (int i = 0; i < kRounds; ++i) {
        // Wait until the caller has taken the previous block and is waiting again.
        while (consumed.load(std::memory_order_acquire) < i) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        tamrak::decoder::decodeTransfer(transfer.data(), 32768, 10.0f, record.ring, record.snapshot,
                                        record.decodeScratch);
        decodedAt[static_cast<size_t>(i)].store(Clock::now().time_since_epoch().count(),
                                                std::memory_order_release);
        record.decodeSequence.fetch_add(1, std::memory_order_release);
        clock.notify(record.decodeSequence);
      }
    });

    std::vector<float> out(960);
    std::vector<double> latencyUs(kRounds);
    const double cpu0 = threadCpuMs();
    const auto wall0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      if (GetAiChans(0, 960, 0x0001, out.data(), 1000) < 0) {
        state.SkipWithError("time-out");
        break;
      }
      const int64_t returned = Clock::now().time_since_epoch().count();
      // The rows are counted before the producer notes the time: wait for it.
      int64_t decoded;
      while ((decoded = decodedAt[static_cast<size_t>(i)].load(std::memory_order_acquire)) == 0) {
      }
      latencyUs[static_cast<size_t>(i)] = static_cast<double>(std::max<int64_t>(0, returned - decoded)) *
                                          Clock::period::num * 1e6 / Clock::period::den;
      consumed.store(i + 1, std::memory_order_release);
    }
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
    const double cpuMs = threadCpuMs() - cpu0;
    producer.join();

    std::sort(latencyUs.begin(), latencyUs.end());
    state.counters["wake_p50_us"] = latencyUs[kRounds / 2];
    state.counters["wake_p99_us"] = latencyUs[kRounds * 99 / 100];
    state.counters["wake_max_us"] = latencyUs.back();
    state.counters["wait_cpu_pct"] = 100.0 * cpuMs / wallMs;
  }
  CloseDevice(0);
  tamrak::transport::overrideBackend(nullptr);
}
BENCHMARK(BM_GetAiChansWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
