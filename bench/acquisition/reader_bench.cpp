// The library's reader thread without a device model: prebuilt packets at
// the line rate (packet_backend.h), read by GetAiChans in blocks of 0.1 s
// through the C interface.
//
//   bench_reader [--rates 1000000,1560000] [--seconds 5] [--runs 3] [--batch N]
//
// --batch N completes the transfers N at a time (packet_backend.h), so that
// the reader wakes once per N transfers: what the wake-ups cost it.
//
// Each run opens the device, streams one first pass on the fresh record
// ("first": the rings' pages are new) and a second one on the same open
// device ("again": the pages are there), and prints per pass:
//   reader_ms/s     CPU time of the reader thread per second of streaming
//   faults          minor page faults of the whole process in the pass (the
//                   reader's; the caller's buffer and the packets are
//                   touched before)
//   wakes/read      GetAiChans wake-ups by the reader per read
//   lost            rows missing from input 15's sequence, overrun or
//                   dropped for want of a queued transfer
// and, once per run, the process's resident memory before OpenDevice, with
// the device open and idle, and after the first StartRead, and how much of
// the process's memory was in transparent huge pages after the first pass.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/device.h"
#include "packet_backend.h"
#include "cpu_time.h"
#include "tamrak.h"

namespace {

using tamrak::measure::threadCpuMs;

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double residentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The process's anonymous memory in transparent huge pages, MB.
double hugeMb() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/smaps_rollup", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::sscanf(line, "AnonHugePages: %lf kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1e3;
}

struct Pass {
  double readerMsPerS = 0;
  long faults = 0;
  double wakesPerRead = 0;
  uint64_t lost = 0;
};

Pass stream(bench::PacketBackend& backend, double rate, double seconds, std::vector<float>& out) {
  Pass pass;
  const auto block = static_cast<uint32_t>(rate / 10);
  const auto reads = static_cast<uint64_t>(seconds * 10);
  tamrak::DeviceRecord* record = tamrak::openRecord(0);
  backend.rowsPerSecond = rate;
  backend.droppedRows.store(0);
  const uint64_t wakes0 = record->arrivals.wakes.load();
  const long faults0 = minorFaults();
  // The rate, so that StartRead prepares the rings' pages for it.
  if (SetSampleRate(0, static_cast<uint32_t>(rate)) != TAMRAK_OK || StartRead(0) != TAMRAK_OK) {
    std::fprintf(stderr, "StartRead failed\n");
    std::exit(1);
  }
  const pthread_t reader = tamrak::slot(0).readerThread.native_handle();
  const double cpu0 = threadCpuMs(reader);
  const auto wall0 = std::chrono::steady_clock::now();
  uint64_t expected = 0;
  for (uint64_t r = 0; r < reads; ++r) {
    if (GetAiChans(0, block, 0x8000, out.data(), 5000) < 0) {
      std::fprintf(stderr, "time-out while streaming\n");
      std::exit(1);
    }
    for (uint32_t i = 0; i < block; ++i) {
      const auto code = static_cast<uint16_t>(std::lround(out[i] / 10.0 * 32768.0));
      if (code != static_cast<uint16_t>(expected)) pass.lost += static_cast<uint16_t>(code - expected);
      expected = static_cast<uint64_t>(code) + 1;
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  pass.readerMsPerS = (threadCpuMs(reader) - cpu0) / wall;
  pass.faults = minorFaults() - faults0;
  pass.wakesPerRead =
      static_cast<double>(record->arrivals.wakes.load() - wakes0) / static_cast<double>(reads);
  pass.lost += record->ring.overrunRows() + backend.droppedRows.load();
  StopRead(0);
  return pass;
}

std::vector<double> parseList(const char* text) {
  std::vector<double> values;
  std::string s(text);
  size_t at = 0;
  while (at < s.size()) {
    const size_t comma = s.find(',', at);
    values.push_back(std::atof(s.substr(at, comma - at).c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return values;
}

void printRange(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("  %-18s %10.2f / %10.2f / %10.2f\n", name, v.front(), v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> rates{1000000, 1560000};
  double seconds = 5;
  int runs = 3;
  int batch = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rates") == 0)
      rates = parseList(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--batch") == 0)
      batch = std::atoi(argv[i + 1]);
  }
  bench::PacketBackend backend;
  backend.batch = batch;
  tamrak::transport::overrideBackend(&backend);
  std::vector<float> out(static_cast<size_t>(*std::max_element(rates.begin(), rates.end()) / 10) + 1, 0.0f);

  std::printf(
      "reader without a device model, %g s per pass, %d runs, transfers completed %d at a time; "
      "min / median / max\n",
      seconds, runs, batch);
  for (double rate : rates) {
    std::vector<double> cpuFirst, cpuAgain, faultsFirst, faultsAgain, wakes, lost, rssBefore, rssIdle,
        rssStarted, huge, startMs;
    for (int run = 0; run < runs; ++run) {
      rssBefore.push_back(residentMb());
      if (OpenDevice(0) != TAMRAK_OK) {
        std::fprintf(stderr, "OpenDevice failed\n");
        return 1;
      }
      rssIdle.push_back(residentMb());
      // The resident size right after StartRead, before rows land.
      backend.rowsPerSecond = rate;
      SetSampleRate(0, static_cast<uint32_t>(rate));
      const auto start0 = std::chrono::steady_clock::now();
      StartRead(0);
      startMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start0).count());
      rssStarted.push_back(residentMb());
      StopRead(0);
      CloseDevice(0);
      OpenDevice(0);
      const Pass first = stream(backend, rate, seconds, out);
      huge.push_back(hugeMb());
      const Pass again = stream(backend, rate, seconds, out);
      CloseDevice(0);
      cpuFirst.push_back(first.readerMsPerS);
      cpuAgain.push_back(again.readerMsPerS);
      faultsFirst.push_back(static_cast<double>(first.faults));
      faultsAgain.push_back(static_cast<double>(again.faults));
      wakes.push_back(first.wakesPerRead);
      wakes.push_back(again.wakesPerRead);
      lost.push_back(static_cast<double>(first.lost + again.lost));
    }
    std::printf("%.0f rows/s\n", rate);
    printRange("reader_ms/s first", cpuFirst);
    printRange("reader_ms/s again", cpuAgain);
    printRange("faults first", faultsFirst);
    printRange("faults again", faultsAgain);
    printRange("wakes/read", wakes);
    printRange("rows lost", lost);
    printRange("RSS MB before open", rssBefore);
    printRange("RSS MB open, idle", rssIdle);
    printRange("RSS MB StartRead", rssStarted);
    printRange("StartRead ms", startMs);
    printRange("huge pages MB", huge);
  }
  tamrak::transport::overrideBackend(nullptr);
  return 0;
}
