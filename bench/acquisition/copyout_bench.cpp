// GetAiChans's copy out of the rings, which now scales codes into volts on
// the way, beside a memcpy of the same floats (what a copy out of rings of
// volts cost), in the same run; and GetAiCodesAt, which copies the codes.
// Reads of 100,000 rows of all 16 channels (6.4 MB of floats) from a
// device's rings holding random codes of several full scales.
//
//   bench_copyout [--benchmark_repetitions=3] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/device.h"
#include "tamrak.h"
#include "transport/sim/sim_transport.h"

namespace {

constexpr uint32_t kRows = 100000;

struct Opened {
  Opened() {
    auto& world = tamrak::sim::World::instance();
    world.useVirtualClock(true);
    world.reset(1);
    tamrak::transport::overrideBackend(&world);
    OpenDevice(0);
    record = tamrak::openRecord(0);
  }
  ~Opened() {
    CloseDevice(0);
    tamrak::transport::overrideBackend(nullptr);
  }
  // Refills the rings with random codes, a full scale per 960-row transfer
  // out of three (range changes are rare: one change in a whole ring here).
  void refill() {
    static const std::vector<int16_t> random = [] {
      std::vector<int16_t> v(static_cast<size_t>(16) * 960);
      std::mt19937 generator(7);
      for (int16_t& code : v) code = static_cast<int16_t>(generator());
      return v;
    }();
    record->ring.reset();
    for (uint32_t t = 0; t < tamrak::kRingRows / 960; ++t) {
      const float fullScale = t < 1000 ? 10.24f : 5.12f;
      record->ring.store(960, fullScale, [&](uint32_t first, uint32_t count, int16_t* const* codes) {
        for (int c = 0; c < 16; ++c)
          std::memcpy(codes[c], random.data() + static_cast<size_t>(c) * 960 + first,
                      count * sizeof(int16_t));
      });
    }
  }
  tamrak::DeviceRecord* record = nullptr;
};

void setRate(benchmark::State& state) {
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}

void BM_GetAiChans(benchmark::State& state) {
  Opened device;
  std::vector<float> out(static_cast<size_t>(kRows) * 16);
  device.refill();
  for (auto _ : state) {
    if (device.record->ring.unread() < kRows) {
      state.PauseTiming();
      device.refill();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(GetAiChans(0, kRows, 0xFFFF, out.data(), 0));
    benchmark::ClobberMemory();
  }
  setRate(state);
}
BENCHMARK(BM_GetAiChans)->Unit(benchmark::kMillisecond);

void BM_GetAiCodesAt(benchmark::State& state) {
  Opened device;
  std::vector<int16_t> out(static_cast<size_t>(kRows) * 16);
  device.refill();
  uint64_t first = 0;
  for (auto _ : state) {
    if (device.record->ring.unread() < kRows) {
      state.PauseTiming();
      device.refill();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(GetAiCodesAt(0, kRows, 0xFFFF, out.data(), 0, &first));
    benchmark::ClobberMemory();
  }
  setRate(state);
}
BENCHMARK(BM_GetAiCodesAt)->Unit(benchmark::kMillisecond);

// The same 16 x 100,000 floats copied with memcpy from rings of floats (a
// 2,000,000-row source, read on as the rings are).
void BM_MemcpyFloats(benchmark::State& state) {
  std::vector<float> rings(static_cast<size_t>(tamrak::kRingRows) * 16, 1.5f);
  std::vector<float> out(static_cast<size_t>(kRows) * 16);
  uint32_t at = 0;
  for (auto _ : state) {
    for (int c = 0; c < 16; ++c)
      std::memcpy(out.data() + static_cast<size_t>(c) * kRows,
                  rings.data() + static_cast<size_t>(c) * tamrak::kRingRows + at, kRows * sizeof(float));
    at = at + 2 * kRows > tamrak::kRingRows ? 0 : at + kRows;
    benchmark::ClobberMemory();
  }
  setRate(state);
}
BENCHMARK(BM_MemcpyFloats)->Unit(benchmark::kMillisecond);

}  // namespace
