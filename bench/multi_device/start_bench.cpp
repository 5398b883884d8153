// Many devices started one after another, each streaming from its start
// while the next ones start, then read: StartRead's time for each device, and
// the rows lost once all are read, counted from input 15's row sequence
// (which holds every row's index since sampling started).
//
//   bench_start [--devices 16] [--rate 1000000] [--seconds 5]
//
// Prints one line per device: its StartRead time in ms, the rows it read,
// the breaks and rows missing in its sequence; then the first and last
// StartRead times side by side, and the process's resident memory
// (/proc/self/status): before OpenDevice, with all devices open, after all
// StartReads and at its peak while they were read, and the peak's growth per
// device. Only the public interface is used, so the
// same source builds against older libraries. TAMRAK_SIMULATE is set to
// the device count when it is not set.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "resident.h"
#include "tamrak.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  double startMs = 0;
  uint64_t rows = 0;
  uint64_t breaks = 0;
  uint64_t missing = 0;
  int timeouts = 0;
};

void readDevice(int index, uint64_t total, Result& r) {
  constexpr uint32_t kBlock = 100000;
  std::vector<float> seq(kBlock);
  uint16_t expected = 0;
  while (r.rows < total) {
    if (GetAiChans(index, kBlock, 0x8000, seq.data(), 5000) < 0) {
      if (++r.timeouts > 3) break;
      continue;
    }
    for (uint32_t i = 0; i < kBlock; ++i) {
      const auto code =
          static_cast<uint16_t>(static_cast<int32_t>(std::lround(seq[i] / 10.24f * 32768.0f)) & 0xFFFF);
      if (code != expected) {
        ++r.breaks;
        r.missing += static_cast<uint16_t>(code - expected);
      }
      expected = static_cast<uint16_t>(code + 1);
    }
    r.rows += kBlock;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int devices = 16;
  uint32_t rate = 1000000;
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--devices") == 0) devices = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rate") == 0) rate = static_cast<uint32_t>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  if (std::getenv("TAMRAK_SIMULATE") == nullptr)
    setenv("TAMRAK_SIMULATE", std::to_string(devices).c_str(), 1);
  const double rssBefore = tamrak::measure::statusMib("VmRSS");
  for (int i = 0; i < devices; ++i) {
    if (OpenDevice(i) != TAMRAK_OK) {
      std::fprintf(stderr, "bench_start: cannot open device %d\n", i);
      return 1;
    }
    SetPenwickAiRange(i, 10.0f);
    SetSampleRate(i, rate);
    SetChanSel(i, 0xFFFF);
    SetTrigSource(i, 0);
  }
  const double rssOpen = tamrak::measure::statusMib("VmRSS");
  std::vector<Result> results(static_cast<size_t>(devices));
  for (int i = 0; i < devices; ++i) {
    const auto t0 = Clock::now();
    if (StartRead(i) != TAMRAK_OK) {
      std::fprintf(stderr, "bench_start: StartRead(%d) failed\n", i);
      return 1;
    }
    results[static_cast<size_t>(i)].startMs =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    SetSoftTrig(i, 1);
  }
  const double rssStarted = tamrak::measure::statusMib("VmRSS");
  const auto total = static_cast<uint64_t>(seconds * rate);
  std::vector<std::thread> readers;
  for (int i = 0; i < devices; ++i)
    readers.emplace_back(readDevice, i, total, std::ref(results[static_cast<size_t>(i)]));
  for (std::thread& t : readers) t.join();
  const double rssPeak = tamrak::measure::statusMib("VmHWM");
  uint64_t lost = 0;
  for (int i = 0; i < devices; ++i) {
    const Result& r = results[static_cast<size_t>(i)];
    std::printf("device %2d: StartRead %7.1f ms, rows %llu, breaks %llu, missing %llu%s\n", i, r.startMs,
                static_cast<unsigned long long>(r.rows), static_cast<unsigned long long>(r.breaks),
                static_cast<unsigned long long>(r.missing), r.timeouts != 0 ? ", time-outs" : "");
    lost += r.missing;
    StopRead(i);
    SetSoftTrig(i, 0);
  }
  std::printf("first %.1f ms, last %.1f ms (%.2fx), rows missing in all %llu\n", results.front().startMs,
              results.back().startMs, results.back().startMs / results.front().startMs,
              static_cast<unsigned long long>(lost));
  std::printf(
      "resident MiB: before OpenDevice %.1f, all open %.1f, all started %.1f, peak %.1f; "
      "%.2f MiB (%.2f MB) a device\n",
      rssBefore, rssOpen, rssStarted, rssPeak, (rssPeak - rssBefore) / devices,
      (rssPeak - rssBefore) * 1.048576 / devices);
  for (int i = 0; i < devices; ++i) CloseDevice(i);
  return 0;
}
