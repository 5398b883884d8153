// Streaming at 1,000,000 rows/s, 16 channels, through the virtual device in
// real time, with a consumer that stalls: it reads 0.1 s blocks of all 16
// channels for `--read-ms`, then reads nothing for `--stall-ms` (longer than
// the rings' 2 s, so that they overrun), and again, for `--seconds` in all.
//
//   bench_stall [--seconds S] [--read-ms R] [--stall-ms T] [--runs N]
//
// Prints per run: reader_cpu_ms/s (the library's reader thread: transfers,
// decode, the rings' overrun handling), caller_cpu_ms/s (the thread in
// GetAiChans: its wait and its copy and scaling), rows read, rows lost to
// overruns, and resident memory: before OpenDevice, with the device
// streaming (the peak), and what the device added. With `--breakdown 1`
// also what that memory is: the record's rings, transfer slots, decode
// scratch and the rest of it (resident pages by mincore), and each mapping of
// the process whose resident size grew (/proc/self/smaps), so that thread
// stacks, the virtual device's buffers and the allocator's arenas show.
// Only exports and the virtual bus are used (and the reader thread's handle,
// for its CPU time), so the same source builds against older libraries.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"
#include "cpu_time.h"
#include "resident.h"
#include "tamrak.h"
#include "transport/sim/sim_transport.h"

namespace {

using tamrak::measure::threadCpuMs;

// Resets the peak resident figure (Linux 4.0 on), so that VmHWM is this run's.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Bytes of [p, p + n) that are resident.
size_t residentBytes(const void* p, size_t n) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n + page - 1) / page * page;
  std::vector<unsigned char> in((end - begin) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return 0;
  size_t pages = 0;
  for (unsigned char c : in) pages += c & 1;
  return pages * page;
}

struct Mapping {
  uintptr_t end = 0;
  std::string name;
  long rssKb = 0;
  long hugeKb = 0;
};

// The process's mappings by start address, with their resident kB.
std::map<uintptr_t, Mapping> mappings() {
  std::map<uintptr_t, Mapping> out;
  std::ifstream in("/proc/self/smaps");
  std::string line;
  Mapping* current = nullptr;
  while (std::getline(in, line)) {
    unsigned long begin = 0, end = 0;
    char perms[8] = {};
    unsigned long offset = 0;
    char dev[16] = {};
    unsigned long inode = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %15s %lu %n", &begin, &end, perms, &offset, dev, &inode,
                    &used) >= 6 &&
        line.find(':') > line.find(' ')) {
      current = &out[begin];
      current->end = end;
      current->name = used > 0 && static_cast<size_t>(used) <= line.size()
                          ? line.substr(static_cast<size_t>(used))
                          : std::string();
    } else if (current != nullptr && line.compare(0, 4, "Rss:") == 0) {
      current->rssKb = std::atol(line.c_str() + 4);
    } else if (current != nullptr && line.compare(0, 14, "AnonHugePages:") == 0) {
      current->hugeKb = std::atol(line.c_str() + 14);
    }
  }
  return out;
}

// What the streaming device's resident memory is made of.
void printBreakdown(const std::map<uintptr_t, Mapping>& before, pthread_t reader) {
  const tamrak::DeviceRecord* record = tamrak::openRecord(0);
  if (record == nullptr) return;
  const auto mib = [](size_t bytes) { return static_cast<double>(bytes) / 1048576.0; };
  const size_t ring = residentBytes(&record->ring, sizeof record->ring);
  const size_t slots =
      residentBytes(record->transferSlots, sizeof(uint8_t[tamrak::kTransferSlots][tamrak::kSlotBytes]));
  const size_t scratch = residentBytes(&record->decodeScratch, sizeof record->decodeScratch);
  const size_t whole = residentBytes(record, sizeof *record);
  std::printf(
      "  record %.2f MiB resident of %.2f: ring %.2f (of %.2f), transfer slots %.2f (of %.2f), "
      "decode scratch %.3f, the rest %.3f\n",
      mib(whole), mib(sizeof *record), mib(ring), mib(sizeof record->ring), mib(slots),
      mib(sizeof(uint8_t[tamrak::kTransferSlots][tamrak::kSlotBytes])), mib(scratch),
      mib(whole - ring - slots - scratch));
  pthread_attr_t attr;
  void* stack = nullptr;
  size_t stackSize = 0;
  if (pthread_getattr_np(reader, &attr) == 0) {
    pthread_attr_getstack(&attr, &stack, &stackSize);
    pthread_attr_destroy(&attr);
  }
  long grewKb = 0;
  for (const auto& [begin, m] : mappings()) {
    const auto was = before.find(begin);
    const long grew = m.rssKb - (was != before.end() ? was->second.rssKb : 0);
    if (grew == 0) continue;
    grewKb += grew;
    if (grew < 8 && grew > -8) continue;
    // Plain copies: clang before 16 cannot capture structured bindings.
    const uintptr_t lo = begin;
    const uintptr_t hi = m.end;
    const auto addr = [lo, hi](const void* p) {
      const auto a = reinterpret_cast<uintptr_t>(p);
      return a >= lo && a < hi;
    };
    const char* what = addr(record) ? " (the record)" : addr(stack) ? " (the reader's stack)" : "";
    std::printf("  mapping %lx-%lx %8.2f MiB: resident %+ld kB (now %ld, huge %ld) %s%s\n",
                static_cast<unsigned long>(begin), static_cast<unsigned long>(m.end), mib(m.end - begin),
                grew, m.rssKb, m.hugeKb, m.name.c_str(), what);
  }
  std::printf("  mappings grew by %.2f MiB in all\n", static_cast<double>(grewKb) / 1024.0);
}

struct Args {
  double seconds = 10;
  int readMs = 2000;
  int stallMs = 3000;
  int runs = 1;
  bool breakdown = false;
};

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") a.seconds = std::atof(argv[i + 1]);
    if (k == "--read-ms") a.readMs = std::atoi(argv[i + 1]);
    if (k == "--stall-ms") a.stallMs = std::atoi(argv[i + 1]);
    if (k == "--runs") a.runs = std::atoi(argv[i + 1]);
    if (k == "--breakdown") a.breakdown = std::atoi(argv[i + 1]) != 0;
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse(argc, argv);
  auto& world = tamrak::sim::World::instance();
  world.useVirtualClock(false);
  world.reset(1);
  tamrak::transport::overrideBackend(&world);
  constexpr uint32_t kBlock = 100000;
  std::vector<float> out(static_cast<size_t>(kBlock) * 16);

  for (int run = 0; run < args.runs; ++run) {
    resetPeak();
    const double rssBefore = tamrak::measure::statusMib("VmRSS");
    const std::map<uintptr_t, Mapping> before = args.breakdown ? mappings() : std::map<uintptr_t, Mapping>();
    if (OpenDevice(0) != TAMRAK_OK) {
      std::fprintf(stderr, "no virtual device\n");
      return 1;
    }
    SetPenwickAiRange(0, 10.0f);
    SetSampleRate(0, 1000000);
    SetChanSel(0, 0xFFFF);
    SetTrigSource(0, 0);
    StartRead(0);
    SetSoftTrig(0, 1);
    const pthread_t reader = tamrak::slot(0).readerThread.native_handle();
    const double reader0 = threadCpuMs(reader);
    const double caller0 = threadCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    };

    uint64_t read = 0;
    bool failed = false;
    double phaseStart = 0;
    while (!failed && elapsedMs() < args.seconds * 1000) {
      while (elapsedMs() - phaseStart < args.readMs) {
        if (GetAiChans(0, kBlock, 0xFFFF, out.data(), 5000) < 0) {
          failed = true;
          break;
        }
        read += kBlock;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(args.stallMs));
      phaseStart = elapsedMs();
    }
    const double wallMs = elapsedMs();
    const double readerMs = threadCpuMs(reader) - reader0;
    const double callerMs = threadCpuMs() - caller0;
    TamrakAcqStatus status{};
    status.size = sizeof status;
    GetAcqStatus(0, &status);
    const double rssPeak = tamrak::measure::statusMib("VmHWM");
    if (args.breakdown) printBreakdown(before, reader);
    StopRead(0);
    SetSoftTrig(0, 0);
    CloseDevice(0);
    std::printf(
        "run %d: reader_cpu_ms/s %.1f caller_cpu_ms/s %.1f rows_read %llu rows_overwritten %llu "
        "rss_before_MiB %.1f rss_peak_MiB %.1f device_MiB %.1f%s\n",
        run, readerMs / (wallMs / 1000), callerMs / (wallMs / 1000), static_cast<unsigned long long>(read),
        static_cast<unsigned long long>(status.rowsOverwritten), rssBefore, rssPeak, rssPeak - rssBefore,
        failed ? " (a read timed out)" : "");
    std::fflush(stdout);
  }
  tamrak::transport::overrideBackend(nullptr);
  return 0;
}
