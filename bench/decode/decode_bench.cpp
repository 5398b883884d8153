// The decoder on 64-packet transfers (960 rows), beside a memcpy of the same
// output bytes (960 rows x 16 channels of floats and codes) into the same
// ring places, wrapping the same way, in the same run.
//
//   bench_decode [--load-threads=N] [benchmark flags]
//
// Everything writes into a full-size record whose write position walks the
// whole 2,000,000-row rings, as the reader's does: the rings are far larger
// than the caches, so both sides pay for memory.
//
//   decodeTransfer            the library's whole decode (headers, flags, the
//                             two passes through its scratch, the ring's
//                             count) with the kernels it chose (TAMRAK_DECODER
//                             picks others)
//   decodeTransfer/<variant>  the same with each variant's kernels
//   kernel/reference          the earlier order: the per-packet reference
//                             (tests/support/reference_rows.h) straight into
//                             the rings (two calls where they wrap)
//   via_scratch/reference     the per-packet reference into a channel-major
//                             scratch of codes and volts, then memcpy of each
//                             channel's runs
//   memcpy                    32 channel runs of the same bytes
//
// With --benchmark_repetitions=N the summary at the end gives, per
// benchmark, the min / median / max of rows/s and of the ratio to the memcpy
// repetition of the same index, and the median against the USB 2.0
// high-speed line rate of 1.56 M rows/s
// (--benchmark_enable_random_interleaving=true spreads the repetitions, so
// that each pair ran under the same conditions).
//
// ring_pass/fresh and ring_pass/touched: a whole pass of the rings decoded
// into a new record (first-touch page faults) and into a touched one;
// touch_rings: writing a new record's rings once (what touching them ahead
// of streaming costs).
//
// --load-threads=N runs N threads that spin on their own for the whole run,
// to measure the decoder with other cores busy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "decode/kernels.h"
#include "core/device.h"
#include "decode/decoder.h"
#include "reference_rows.h"

namespace {

using tamrak::DeviceRecord;
using tamrak::kChannels;
using tamrak::kRingRows;
namespace decoder = tamrak::decoder;
using StoreRowsFn = void (*)(const uint8_t* src, int rows, int16_t* const codes[decoder::kKernelChannels],
                             float* const volts[decoder::kKernelChannels], float scale);

constexpr int kPackets = 64;
constexpr int kTransferBytes = kPackets * decoder::kPacketBytes;
constexpr uint32_t kRowsPerTransfer = kPackets * decoder::kRowsPerPacket;
constexpr double kLineRate = 1.56e6;

struct RecordDeleter {
  void operator()(DeviceRecord* record) const {
    record->~DeviceRecord();
    std::free(record);
  }
};
using Record = std::unique_ptr<DeviceRecord, RecordDeleter>;

// Writes every place of the ring once (its pages mapped), then empties it.
void touch(tamrak::ring::SampleRing& ring) {
  ring.store(ring.capacity(), 10.0f, [](uint32_t, uint32_t count, int16_t* const* codes) {
    for (int c = 0; c < kChannels; ++c) std::memset(codes[c], 0, count * sizeof(int16_t));
  });
  ring.reset();
}

// One record for every benchmark, its rings touched once so that no pass
// measures first-touch page faults.
DeviceRecord& record() {
  static Record r = [] {
    void* memory = std::malloc(sizeof(DeviceRecord));
    if (memory == nullptr) throw std::bad_alloc();
    Record made(new (memory) DeviceRecord);
    touch(made->ring);
    return made;
  }();
  return *r;
}

std::vector<uint8_t> transfer() {
  std::vector<uint8_t> bytes(kTransferBytes);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  for (int p = 0; p < kPackets; ++p) bytes[static_cast<size_t>(p) * decoder::kPacketBytes + 6] = 1;
  return bytes;
}

void setCounters(benchmark::State& state) {
  const double rows = static_cast<double>(state.iterations()) * kRowsPerTransfer;
  state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
  state.counters["x_line_rate"] = benchmark::Counter(rows / kLineRate, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowsPerTransfer * kChannels * 2);
}

// The earlier packet loop with a given kernel, through the ring's writer:
// the codes into the ring, the volts (which the ring no longer keeps) into a
// transfer-sized buffer beside it.
void storeTransfer(DeviceRecord& r, const uint8_t* data, StoreRowsFn fn, float scale) {
  static std::vector<float> voltRuns(static_cast<size_t>(kChannels) * kRowsPerTransfer);
  float* volts[kChannels];
  for (int c = 0; c < kChannels; ++c) volts[c] = voltRuns.data() + static_cast<size_t>(c) * kRowsPerTransfer;
  r.ring.store(kRowsPerTransfer, 10.0f, [&](uint32_t first, uint32_t count, int16_t* const* codes) {
    uint32_t row = first;
    const uint32_t end = first + count;
    while (row < end) {
      const uint32_t inPacket = row % 15;
      const int rows = static_cast<int>(std::min<uint32_t>(15 - inPacket, end - row));
      const uint8_t* src =
          data + static_cast<size_t>(row / 15) * decoder::kPacketBytes + decoder::kRowBytes * (1 + inPacket);
      int16_t* codeOut[kChannels];
      float* voltOut[kChannels];
      for (int c = 0; c < kChannels; ++c) {
        codeOut[c] = codes[c] + (row - first);
        voltOut[c] = volts[c] + (row % kRowsPerTransfer);
      }
      fn(src, rows, codeOut, voltOut, scale);
      row += static_cast<uint32_t>(rows);
    }
  });
}

void BM_Kernel(benchmark::State& state, StoreRowsFn fn) {
  DeviceRecord& r = record();
  const std::vector<uint8_t> bytes = transfer();
  const float scale = 10.0f * 0x1p-15f;
  for (auto _ : state) {
    storeTransfer(r, bytes.data(), fn, scale);
    benchmark::ClobberMemory();
  }
  setCounters(state);
}

// Channel-major runs of a whole transfer into the ring, one contiguous copy
// per channel and kind (two where the ring wraps).
void copyRuns(DeviceRecord& r, const std::vector<float>& volts, const std::vector<int16_t>& codes) {
  (void)volts;  // the rings keep codes only
  r.ring.store(kRowsPerTransfer, 10.0f, [&](uint32_t first, uint32_t count, int16_t* const* codeOut) {
    for (int c = 0; c < kChannels; ++c) {
      const size_t from = static_cast<size_t>(c) * kRowsPerTransfer + first;
      std::memcpy(codeOut[c], &codes[from], count * sizeof(int16_t));
    }
  });
}

// The same kernel into a channel-major scratch of the whole transfer (16 x
// 960 codes and volts, 92 KB, cache-resident), then the runs copied.
void BM_KernelViaScratch(benchmark::State& state, StoreRowsFn fn) {
  DeviceRecord& r = record();
  const std::vector<uint8_t> bytes = transfer();
  std::vector<int16_t> codeScratch(static_cast<size_t>(kChannels) * kRowsPerTransfer);
  std::vector<float> voltScratch(codeScratch.size());
  const float scale = 10.0f * 0x1p-15f;
  for (auto _ : state) {
    for (int p = 0; p < kPackets; ++p) {
      const uint8_t* src = bytes.data() + static_cast<size_t>(p) * decoder::kPacketBytes + decoder::kRowBytes;
      int16_t* codes[kChannels];
      float* volts[kChannels];
      for (int c = 0; c < kChannels; ++c) {
        codes[c] = codeScratch.data() + static_cast<size_t>(c) * kRowsPerTransfer + 15 * p;
        volts[c] = voltScratch.data() + static_cast<size_t>(c) * kRowsPerTransfer + 15 * p;
      }
      fn(src, 15, codes, volts, scale);
    }
    copyRuns(r, voltScratch, codeScratch);
    benchmark::ClobberMemory();
  }
  setCounters(state);
}

// The library's decode; `kernels` null: the variant it chose itself.
void BM_DecodeTransfer(benchmark::State& state, const decoder::KernelVariant* kernels) {
  DeviceRecord& r = record();
  const std::vector<uint8_t> bytes = transfer();
  for (auto _ : state) {
    if (kernels == nullptr) {
      benchmark::DoNotOptimize(
          decoder::decodeTransfer(bytes.data(), kTransferBytes, 10.0f, r.ring, r.snapshot, r.decodeScratch));
    } else {
      benchmark::DoNotOptimize(decoder::decodeTransferWith(*kernels, bytes.data(), kTransferBytes, 10.0f,
                                                           r.ring, r.snapshot, r.decodeScratch));
    }
    benchmark::ClobberMemory();
  }
  setCounters(state);
}

void BM_Memcpy(benchmark::State& state) {
  DeviceRecord& r = record();
  std::vector<float> volts(static_cast<size_t>(kRowsPerTransfer) * kChannels, 1.5f);
  std::vector<int16_t> codes(static_cast<size_t>(kRowsPerTransfer) * kChannels, 7);
  for (auto _ : state) {
    copyRuns(r, volts, codes);
    benchmark::ClobberMemory();
  }
  setCounters(state);
}

// First touch: one whole pass of the rings (2,000,000 rows, 2,084 transfers)
// decoded into a freshly allocated record, whose pages the kernel maps on
// the first write, against the same pass into the touched record above; and
// what touching the rings up front costs (a record's rings, 192 MB, written
// once before streaming).
Record freshRecord() {
  void* memory = std::malloc(sizeof(DeviceRecord));
  if (memory == nullptr) throw std::bad_alloc();
  return Record(new (memory) DeviceRecord);
}

constexpr int kPassTransfers = (kRingRows + kRowsPerTransfer - 1) / kRowsPerTransfer;

void passOfTheRings(DeviceRecord& r, const std::vector<uint8_t>& bytes) {
  r.ring.reset();
  for (int t = 0; t < kPassTransfers; ++t) {
    benchmark::DoNotOptimize(
        decoder::decodeTransfer(bytes.data(), kTransferBytes, 10.0f, r.ring, r.snapshot, r.decodeScratch));
  }
  benchmark::ClobberMemory();
}

void setPassCounters(benchmark::State& state) {
  const double rows = static_cast<double>(state.iterations()) * kPassTransfers * kRowsPerTransfer;
  state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
}

void BM_PassFreshRings(benchmark::State& state) {
  const std::vector<uint8_t> bytes = transfer();
  for (auto _ : state) {
    state.PauseTiming();
    Record r = freshRecord();
    state.ResumeTiming();
    passOfTheRings(*r, bytes);
    state.PauseTiming();
    r.reset();
    state.ResumeTiming();
  }
  setPassCounters(state);
}

void BM_PassTouchedRings(benchmark::State& state) {
  const std::vector<uint8_t> bytes = transfer();
  for (auto _ : state) passOfTheRings(record(), bytes);
  setPassCounters(state);
}

void BM_TouchRings(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Record r = freshRecord();
    state.ResumeTiming();
    touch(r->ring);
    benchmark::ClobberMemory();
    state.PauseTiming();
    r.reset();
    state.ResumeTiming();
  }
}

// Console output as usual, and each benchmark's rows/s per repetition kept
// for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("rows/s");
      if (it == run.counters.end()) continue;
      const auto repetition = static_cast<size_t>(std::max<int64_t>(run.repetition_index, 0));
      std::vector<double>& rates = rates_[run.run_name.function_name];
      if (rates.size() <= repetition) rates.resize(repetition + 1, 0.0);
      rates[repetition] = it->second.value;
    }
  }
  void summary(const char* chosen, int loadThreads) const {
    const auto memcpyIt = rates_.find("memcpy");
    if (memcpyIt == rates_.end()) return;
    const std::vector<double>& base = memcpyIt->second;
    std::printf(
        "\nsummary (%d busy thread%s beside; the library chose %s; min / median / max of %zu run%s):\n",
        loadThreads, loadThreads == 1 ? "" : "s", chosen, base.size(), base.size() == 1 ? "" : "s");
    std::printf("  %-26s %-20s %-20s %10s\n", "", "M rows/s", "x memcpy", "x 1.56 M/s");
    for (const auto& [name, rates] : rates_) {
      std::vector<double> ratios;
      for (size_t i = 0; i < rates.size() && i < base.size(); ++i) {
        if (rates[i] > 0 && base[i] > 0) ratios.push_back(rates[i] / base[i]);
      }
      const Spread r = spread(rates, 1e-6);
      const Spread x = spread(ratios, 1.0);
      char rateText[64];
      char ratioText[64];
      std::snprintf(rateText, sizeof rateText, "%.1f/%.1f/%.1f", r.min, r.median, r.max);
      std::snprintf(ratioText, sizeof ratioText, "%.2f/%.2f/%.2f", x.min, x.median, x.max);
      std::printf("  %-26s %-20s %-20s %10.1f\n", name.c_str(), rateText, ratioText,
                  r.median * 1e6 / kLineRate);
    }
  }

 private:
  struct Spread {
    double min = 0, median = 0, max = 0;
  };
  static Spread spread(std::vector<double> v, double unit) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.min = v.front() * unit;
    s.max = v.back() * unit;
    s.median = (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2) * unit;
    return s;
  }
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  int loadThreads = 0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--load-threads=", 15) == 0) {
      loadThreads = std::atoi(argv[i] + 15);
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  int count = 0;
  const decoder::KernelVariant* variants = decoder::kernelVariants(count);
  for (int i = 0; i < count; ++i) {
    const std::string name = variants[i].name;
    benchmark::RegisterBenchmark(("decodeTransfer/" + name).c_str(), BM_DecodeTransfer, &variants[i]);
  }
  benchmark::RegisterBenchmark("kernel/reference", BM_Kernel, &tamrak::testing::referenceStoreRows);
  benchmark::RegisterBenchmark("via_scratch/reference", BM_KernelViaScratch,
                               &tamrak::testing::referenceStoreRows);
  benchmark::RegisterBenchmark("decodeTransfer", BM_DecodeTransfer, nullptr);
  benchmark::RegisterBenchmark("memcpy", BM_Memcpy);
  benchmark::RegisterBenchmark("ring_pass/fresh", BM_PassFreshRings)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("ring_pass/touched", BM_PassTouchedRings)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("touch_rings", BM_TouchRings)->Unit(benchmark::kMillisecond)->Iterations(5);

  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (int i = 0; i < loadThreads; ++i) {
    load.emplace_back([&stop] {
      volatile uint64_t x = 0;
      while (!stop.load(std::memory_order_relaxed)) x = x + 1;
    });
  }
  record();  // the rings' first touch before any timing, load running
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  stop.store(true);
  for (auto& t : load) t.join();
  reporter.summary(decoder::decodeKernels().name, loadThreads);
  benchmark::Shutdown();
  return 0;
}
