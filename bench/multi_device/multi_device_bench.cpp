// N virtual devices streaming at once, through the public C interface only,
// one reading thread per device (GetAiChans in blocks of 0.1 s of rows).
//
//   bench_multi_device [--devices 1,2,4,8,16] [--rate 1000000] [--seconds 5]
//
// Runs with TAMRAK_SIMULATE set to the largest count (it sets it itself when
// it is not set). For each count it reports, per round:
//   rows/s per device   rows delivered / wall time, mean over the devices
//   wall_s              time to read `seconds` of rows from every device
//                       (more than `seconds`: the devices fell behind)
//   overwritten         rows overwritten in the rings (GetAcqStatus), all devices
//   missing, breaks     rows missing in input 15's row sequence (modulo 65536
//                       per break) and the breaks, all devices
//   1st_break           rows read before the earliest break (0: none)
//   t/o                 GetAiChans time-outs
//   cpu/dev             the process's CPU per second of wall time, per device
//   reader, caller      CPU ms/s of one library reader thread and of one
//                       reading thread, mean over the devices
//   other               CPU ms/s of the library's other threads (the virtual
//                       bus's pump), in all
//   sleeps/xfer         voluntary context switches of the reader threads per
//                       transfer they decoded: how often a reader went to
//                       sleep (on a lock or a wait) for each transfer
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.h"
#include "tamrak.h"

namespace {

using Clock = std::chrono::steady_clock;

// Voluntary context switches of one thread of this process (its sleeps).
long voluntarySwitches(long tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  }
  return 0;
}

using tamrak::measure::processCpu;
using tamrak::measure::threadCpu;
using tamrak::measure::threadCpuMs;

std::set<long> threadIds() {
  std::set<long> ids;
  for (const auto& [tid, cpu] : threadCpu()) ids.insert(tid);
  return ids;
}

struct DeviceResult {
  long tid = 0;
  uint64_t rows = 0;
  uint64_t breaks = 0;
  uint64_t missing = 0;
  int timeouts = 0;
  double seconds = 0;
  double cpuMs = 0;            // this reading thread's CPU
  uint64_t firstBreakRow = 0;  // row count at the first break (0: none)
};

// One device's reading thread: `total` rows in blocks, input 15 checked row
// by row (the row number modulo 65536 as the raw code; full scale 10.24 V).
void readDevice(int index, uint32_t block, uint64_t total, DeviceResult& r, std::atomic<int>& go) {
  r.tid = static_cast<long>(syscall(SYS_gettid));
  std::vector<float> seq(block);
  r.cpuMs = 0;
  while (go.load(std::memory_order_acquire) == 0) std::this_thread::yield();
  const auto t0 = Clock::now();
  const double cpu0 = threadCpuMs();
  uint16_t expected = 0;
  bool first = true;
  while (r.rows < total) {
    if (GetAiChans(index, block, 0x8000, seq.data(), 5000) < 0) {
      if (++r.timeouts > 3) break;
      continue;
    }
    for (uint32_t i = 0; i < block; ++i) {
      const auto code =
          static_cast<uint16_t>(static_cast<int32_t>(std::lround(seq[i] / 10.24f * 32768.0f)) & 0xFFFF);
      if (!first && code != expected) {
        if (r.breaks++ == 0) r.firstBreakRow = r.rows + i;
        r.missing += static_cast<uint16_t>(code - expected);
      }
      first = false;
      expected = static_cast<uint16_t>(code + 1);
    }
    r.rows += block;
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.cpuMs = threadCpuMs() - cpu0;
}

bool runRound(int devices, uint32_t rate, double seconds) {
  for (int i = 0; i < devices; ++i) {
    if (OpenDevice(i) != TAMRAK_OK) {
      std::fprintf(stderr, "bench_multi_device: cannot open virtual device %d\n", i);
      return false;
    }
    // From an empty device: sampling off and its FIFO cleared (digital-input
    // reporting on meanwhile, so that the clear's read has data to take), so
    // that nothing of an earlier round is read as this round's first rows.
    SetSoftTrig(i, 0);
    TransDioIn(i, 1);
    ClearBufs(i);
    TransDioIn(i, 0);
    SetPenwickAiRange(i, 10.0f);
    SetSampleRate(i, rate);
    SetChanSel(i, 0xFFFF);
    SetTrigSource(i, 0);
  }
  const std::set<long> before = threadIds();
  for (int i = 0; i < devices; ++i) {
    if (StartRead(i) != TAMRAK_OK) {
      std::fprintf(stderr, "bench_multi_device: StartRead(%d) failed\n", i);
      return false;
    }
  }
  std::set<long> readers = threadIds();
  for (long t : before) readers.erase(t);

  const uint32_t block = std::max<uint32_t>(1, rate / 10);
  const uint64_t total = static_cast<uint64_t>(seconds * rate) / block * block;
  std::vector<DeviceResult> results(static_cast<size_t>(devices));
  std::vector<std::thread> threads;
  std::atomic<int> go{0};
  for (int i = 0; i < devices; ++i) {
    threads.emplace_back(readDevice, i, block, total, std::ref(results[static_cast<size_t>(i)]),
                         std::ref(go));
  }
  const auto cpu0 = threadCpu();
  std::map<long, long> switches0;
  for (long t : readers) switches0[t] = voluntarySwitches(t);
  const double process0 = processCpu();
  const auto wall0 = Clock::now();
  for (int i = 0; i < devices; ++i) SetSoftTrig(i, 1);
  go.store(1, std::memory_order_release);
  for (auto& t : threads) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  const double processCpuS = processCpu() - process0;
  const auto cpu1 = threadCpu();
  double switches = 0;
  for (long t : readers) switches += static_cast<double>(voluntarySwitches(t) - switches0[t]);

  uint64_t transfers = 0, overwritten = 0, missing = 0, breaks = 0, rows = 0, firstBreak = 0;
  int timeouts = 0;
  double callerMs = 0;
  for (int i = 0; i < devices; ++i) {
    TamrakAcqStatus st{};
    st.size = sizeof st;
    if (GetAcqStatus(i, &st) == TAMRAK_OK) {
      overwritten += st.rowsOverwritten;
      transfers += st.transfersDone;
    }
    const DeviceResult& r = results[static_cast<size_t>(i)];
    missing += r.missing;
    callerMs += r.cpuMs / wall;
    if (r.breaks > 0 && (firstBreak == 0 || r.firstBreakRow < firstBreak)) firstBreak = r.firstBreakRow;
    breaks += r.breaks;
    rows += r.rows;
    timeouts += r.timeouts;
  }
  for (int i = 0; i < devices; ++i) {
    StopRead(i);
    SetSoftTrig(i, 0);
    CloseDevice(i);
  }

  std::set<long> callers;
  for (const auto& r : results) callers.insert(r.tid);
  double readerMs = 0, otherMs = 0;
  for (const auto& [tid, cpu] : cpu1) {
    const auto it = cpu0.find(tid);
    const double used = (cpu - (it == cpu0.end() ? 0.0 : it->second)) * 1e3 / wall;
    if (readers.count(tid))
      readerMs += used;
    else if (!callers.count(tid))
      otherMs += used;
  }
  std::printf("%7d %12.0f %7.2f %11llu %10llu %7llu %10llu %5d %8.0f %8.1f %8.1f %8.1f %9.2f\n", devices,
              static_cast<double>(rows) / devices / wall, wall, static_cast<unsigned long long>(overwritten),
              static_cast<unsigned long long>(missing), static_cast<unsigned long long>(breaks),
              static_cast<unsigned long long>(firstBreak), timeouts, processCpuS * 1e3 / wall / devices,
              readerMs / devices, callerMs / devices, otherMs,
              transfers > 0 ? switches / static_cast<double>(transfers) : 0.0);
  std::fflush(stdout);
  return true;
}

std::vector<int> parseCounts(const char* text) {
  std::vector<int> counts;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) {
    const int n = std::atoi(item.c_str());
    if (n >= 1 && n <= 128) counts.push_back(n);
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts{1, 2, 4, 8, 16};
  uint32_t rate = 1'000'000;
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--devices"))
      counts = parseCounts(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--rate"))
      rate = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--seconds"))
      seconds = std::strtod(argv[i + 1], nullptr);
    else {
      std::fprintf(stderr, "usage: bench_multi_device [--devices 1,2,4] [--rate R] [--seconds S]\n");
      return 2;
    }
  }
  if (counts.empty() || rate < 1000 || seconds <= 0) {
    std::fprintf(stderr, "bench_multi_device: bad arguments\n");
    return 2;
  }
  const int most = *std::max_element(counts.begin(), counts.end());
  if (std::getenv("TAMRAK_SIMULATE") == nullptr) setenv("TAMRAK_SIMULATE", std::to_string(most).c_str(), 1);
  if (FindUSBDAQ() < most) {
    std::fprintf(stderr, "bench_multi_device: %d devices needed, %d found (TAMRAK_SIMULATE)\n", most,
                 FindUSBDAQ());
    return 2;
  }
  std::printf("%u rows/s per device, %.1f s of rows each; CPU in ms per second of wall time\n", rate,
              seconds);
  std::printf("%7s %12s %7s %11s %10s %7s %10s %5s %8s %8s %8s %8s %9s\n", "devices", "rows/s/dev", "wall_s",
              "overwritten", "missing", "breaks", "1st_break", "t/o", "cpu/dev", "reader", "caller", "other",
              "sleeps/xfer");
  for (int n : counts) {
    if (!runRound(n, rate, seconds)) return 2;
  }
  return 0;
}
