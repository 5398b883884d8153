// Streaming throughput on the libusb path, for the tamrak-usb-vm guest:
// streams from one device at a given sample rate for a given time, drains
// the rings with GetAiChans and checks the row-sequence input (channel 15)
// for every row, then reports rows per second, rows lost, the process's CPU
// time per second of streaming (the library's reader and event threads and
// the readout), the machine's (user, system, interrupts, idle: the gadget
// and the USB stack's work show there) and each thread's.
//
//   usbvm_stream_bench [--rate ROWS_PER_S] [--seconds S] [--warmup S]
//                      [--device INDEX]
//
// --warmup streams that long before the timed part (its rows are checked
// but not counted), e.g. one pass of the rings, whose pages the first pass
// faults in.
//
// Exit status 0 when every row arrived, 1 when rows were lost, 2 on errors.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cpu_time.h"
#include "stream_args.h"
#include "tamrak.h"

using tamrak::measure::machineCpu;
using tamrak::measure::processCpu;
using tamrak::measure::threadName;
using tamrak::measure::threadTimes;

int main(int argc, char** argv) {
  tamrak::measure::StreamArgs args;
  int index = 0;
  if (!tamrak::measure::parseStreamArgs(argc, argv, args, {{"--device", &index}})) {
    std::fprintf(stderr, "usage: usbvm_stream_bench [--rate R] [--seconds S] [--warmup S] [--device I]\n");
    return 2;
  }
  const uint32_t rate = args.rate;
  const double seconds = args.seconds;
  const double warmup = args.warmup;
  if (rate < 1000 || seconds <= 0 || warmup < 0) {
    std::fprintf(stderr,
                 "usbvm_stream_bench: rate must be at least 1000, seconds positive, warmup not negative\n");
    return 2;
  }
  if (OpenDevice(index) != TAMRAK_OK) {
    std::fprintf(stderr, "usbvm_stream_bench: no device %d\n", index);
    return 2;
  }
  // Start from an empty device: sampling off and its buffers cleared (with
  // digital-input reporting on, so that the clear's read has data to take).
  SetSoftTrig(index, 0);
  TransDioIn(index, 1);
  ClearBufs(index);
  TransDioIn(index, 0);
  const double fullScale = 10.24;
  if (SetPenwickAiRange(index, 10.0f) != TAMRAK_OK || SetSampleRate(index, rate) != TAMRAK_OK ||
      SetTrigSource(index, 0) != TAMRAK_OK) {
    std::fprintf(stderr, "usbvm_stream_bench: configuring device %d failed\n", index);
    CloseDevice(index);
    return 2;
  }
  // StartRead prepares the rings' first seconds: how long that takes here.
  const auto startBegin = std::chrono::steady_clock::now();
  if (StartRead(index) != TAMRAK_OK) {
    std::fprintf(stderr, "usbvm_stream_bench: StartRead on device %d failed\n", index);
    CloseDevice(index);
    return 2;
  }
  const double startMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startBegin).count();
  const uint32_t chunk = rate / 20;  // 50 ms of rows per read
  std::vector<float> seq(chunk);
  uint16_t expected = 0;
  uint64_t rows = 0, breaks = 0, lostRows = 0;
  int timeouts = 0;
  SetSoftTrig(index, 1);
  // Time from the first rows on, so that start-up latency is not counted.
  if (GetAiChans(index, 1, 0x8000, seq.data(), 5000) < 0) {
    std::fprintf(stderr, "usbvm_stream_bench: no rows arrived\n");
    StopRead(index);
    CloseDevice(index);
    return 2;
  }
  expected = 1;
  int32_t minFree = TAMRAK_RING_ROWS;
  // The value the library stores for each code, as bits: a row is checked
  // with one integer compare, about what the raw reader's check costs, so
  // that in an emulated guest the check's float work is not counted against
  // the library. Only a row that differs is converted back to its code.
  std::vector<uint32_t> voltBits(65536);
  for (uint32_t code = 0; code < 65536; ++code) {
    const auto volts = static_cast<float>(static_cast<double>(static_cast<int16_t>(code)) / 32768.0 *
                                          static_cast<double>(static_cast<float>(fullScale)));
    std::memcpy(&voltBits[code], &volts, sizeof volts);
  }
  // One block of rows, input 15 checked row by row: false on a time-out.
  const auto readBlock = [&] {
    const int32_t free = GetAiChans(index, chunk, 0x8000, seq.data(), 2000);
    if (free < 0) return false;
    if (free < minFree) minFree = free;
    for (uint32_t r = 0; r < chunk; ++r) {
      uint32_t bits = 0;
      std::memcpy(&bits, &seq[r], sizeof bits);
      if (bits == voltBits[expected]) {
        expected = static_cast<uint16_t>(expected + 1);
        continue;
      }
      const auto code =
          static_cast<uint16_t>(static_cast<int32_t>(std::lround(seq[r] / fullScale * 32768.0)) & 0xFFFF);
      if (code != expected) {
        ++breaks;
        lostRows += static_cast<uint16_t>(code - expected);
      }
      expected = static_cast<uint16_t>(code + 1);
    }
    rows += chunk;
    return true;
  };
  const auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  const auto w0 = std::chrono::steady_clock::now();
  while (since(w0) < warmup) {
    if (!readBlock() && ++timeouts > 3) break;
  }
  const uint64_t warmupRows = rows, warmupBreaks = breaks, warmupLost = lostRows;
  rows = breaks = lostRows = 0;
  minFree = TAMRAK_RING_ROWS;

  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = processCpu();
  const auto machine0 = machineCpu();
  const auto threads0 = threadTimes();
  double elapsed = 0;
  while (elapsed < seconds && timeouts <= 3) {
    const bool ok = readBlock();
    elapsed = since(t0);
    if (!ok) ++timeouts;
  }
  const double cpu = processCpu() - cpu0;
  const auto machine1 = machineCpu();
  std::vector<std::pair<std::string, tamrak::measure::CpuSeconds>> perThread;
  for (const auto& [tid, times] : threadTimes()) {
    tamrak::measure::CpuSeconds spent = times;
    if (const auto before = threads0.find(tid); before != threads0.end()) {
      spent.user -= before->second.user;
      spent.system -= before->second.system;
    }
    perThread.emplace_back(std::to_string(tid) + " " + threadName(tid), spent);
  }
  StopRead(index);
  SetSoftTrig(index, 0);
  CloseDevice(index);

  std::printf("rate %u rows/s: %llu rows in %.2f s = %.0f rows/s (%.1f MB/s of packets)\n", rate,
              static_cast<unsigned long long>(rows), elapsed, static_cast<double>(rows) / elapsed,
              static_cast<double>(rows) / 15.0 * 512.0 / elapsed / 1e6);
  std::printf(
      "sequence breaks %llu, rows lost %llu (modulo 65536 per break), read time-outs %d, "
      "lowest free room %d rows\n",
      static_cast<unsigned long long>(breaks), static_cast<unsigned long long>(lostRows), timeouts, minFree);
  std::printf("cpu %.3f s per second of streaming; StartRead took %.0f ms\n", cpu / elapsed, startMs);
  std::printf("machine, s per second of streaming: user %.2f, system %.2f, interrupts %.2f, idle %.2f\n",
              (machine1.user - machine0.user) / elapsed, (machine1.system - machine0.system) / elapsed,
              (machine1.irq - machine0.irq) / elapsed, (machine1.idle - machine0.idle) / elapsed);
  for (const auto& [thread, times] : perThread)
    std::printf("  thread %s: %.2f s (user %.2f, system %.2f)\n", thread.c_str(), times.total(), times.user,
                times.system);
  if (warmup > 0)
    std::printf("warm-up before it: %llu rows in %.1f s, sequence breaks %llu, rows lost %llu\n",
                static_cast<unsigned long long>(warmupRows), warmup,
                static_cast<unsigned long long>(warmupBreaks), static_cast<unsigned long long>(warmupLost));
  return breaks == 0 && timeouts == 0 ? 0 : 1;
}
