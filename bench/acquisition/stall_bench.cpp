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
// streaming (the peak), and what the device added.
// Only exports and the virtual bus are used (and the reader thread's handle,
// for its CPU time), so the same source builds against older libraries.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"
#include "cpu_time.h"
#include "tamrak.h"
#include "transport/sim/sim_transport.h"

namespace {

using tamrak::measure::threadCpuMs;

// A field of /proc/self/status in MB (VmRSS, VmHWM).
double statusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::strtod(line.c_str() + n + 1, nullptr) / 1024.0;
  }
  return 0.0;
}

// Resets the peak resident figure (Linux 4.0 on), so that VmHWM is this run's.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Args {
  double seconds = 10;
  int readMs = 2000;
  int stallMs = 3000;
  int runs = 1;
};

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") a.seconds = std::atof(argv[i + 1]);
    if (k == "--read-ms") a.readMs = std::atoi(argv[i + 1]);
    if (k == "--stall-ms") a.stallMs = std::atoi(argv[i + 1]);
    if (k == "--runs") a.runs = std::atoi(argv[i + 1]);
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
    const double rssBefore = statusMb("VmRSS");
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
    const double rssPeak = statusMb("VmHWM");
    StopRead(0);
    SetSoftTrig(0, 0);
    CloseDevice(0);
    std::printf(
        "run %d: reader_cpu_ms/s %.1f caller_cpu_ms/s %.1f rows_read %llu rows_overwritten %llu "
        "rss_before_MB %.1f rss_peak_MB %.1f device_MB %.1f%s\n",
        run, readerMs / (wallMs / 1000), callerMs / (wallMs / 1000), static_cast<unsigned long long>(read),
        static_cast<unsigned long long>(status.rowsOverwritten), rssBefore, rssPeak, rssPeak - rssBefore,
        failed ? " (a read timed out)" : "");
    std::fflush(stdout);
  }
  tamrak::transport::overrideBackend(nullptr);
  return 0;
}
