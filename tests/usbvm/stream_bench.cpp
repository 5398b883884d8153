// Streaming throughput on the libusb path, for the tamrak-usb-vm guest:
// streams from one device at a given sample rate for a given time, drains
// the rings with GetAiChans and checks the row-sequence input (channel 15)
// for every row, then reports rows per second, rows lost and the process's
// CPU time per second of streaming (the library's reader and the readout).
//
//   usbvm_stream_bench [--rate ROWS_PER_S] [--seconds S] [--device INDEX]
//
// Exit status 0 when every row arrived, 1 when rows were lost, 2 on errors.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tamrak.h"

namespace {

// CPU seconds of each thread of this process, by thread id.
std::vector<std::pair<std::string, double>> threadCpu() {
  std::vector<std::pair<std::string, double>> out;
  const long hz = sysconf(_SC_CLK_TCK);
  DIR* d = opendir("/proc/self/task");
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) continue;
    const std::string name = all.substr(all.find('(') + 1, close - all.find('(') - 1);
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    out.emplace_back(std::string(e->d_name) + " " + name,
                     static_cast<double>(utime + stime) / static_cast<double>(hz));
  }
  closedir(d);
  return out;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rate = 1'000'000;
  double seconds = 5.0;
  int index = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rate"))
      rate = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--seconds"))
      seconds = std::strtod(argv[i + 1], nullptr);
    else if (!std::strcmp(argv[i], "--device"))
      index = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: usbvm_stream_bench [--rate R] [--seconds S] [--device I]\n");
      return 2;
    }
  }
  if (rate < 1000 || seconds <= 0) {
    std::fprintf(stderr, "usbvm_stream_bench: rate must be at least 1000 and seconds positive\n");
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
      SetTrigSource(index, 0) != TAMRAK_OK || StartRead(index) != TAMRAK_OK) {
    std::fprintf(stderr, "usbvm_stream_bench: configuring device %d failed\n", index);
    CloseDevice(index);
    return 2;
  }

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
  rows = 1;
  expected = 1;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpuSeconds();
  double elapsed = 0;
  int32_t minFree = TAMRAK_RING_ROWS;
  while (elapsed < seconds) {
    const int32_t free = GetAiChans(index, chunk, 0x8000, seq.data(), 2000);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (free < 0) {
      if (++timeouts > 3) break;
      continue;
    }
    if (free < minFree) minFree = free;
    for (uint32_t r = 0; r < chunk; ++r) {
      const auto code =
          static_cast<uint16_t>(static_cast<int32_t>(std::lround(seq[r] / fullScale * 32768.0)) & 0xFFFF);
      if (code != expected) {
        ++breaks;
        lostRows += static_cast<uint16_t>(code - expected);
      }
      expected = static_cast<uint16_t>(code + 1);
    }
    rows += chunk;
  }
  const double cpu = cpuSeconds() - cpu0;
  const auto perThread = threadCpu();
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
  std::printf("cpu %.3f s per second of streaming\n", cpu / elapsed);
  for (const auto& [thread, threadSeconds] : perThread)
    std::printf("  thread %s: %.2f s in all (since start)\n", thread.c_str(), threadSeconds);
  return breaks == 0 && timeouts == 0 ? 0 : 1;
}
