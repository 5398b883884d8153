// CPU time of this process, of each of its threads and of the machine
// (Linux: getrusage, /proc/self/task, /proc/stat), for the tools,
// benchmarks and tests that report where time goes. Header-only, and free
// of the tests' fixtures, so that tools may include it.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace tamrak::measure {

// CPU milliseconds of one thread of this process so far (0 if it has ended).
inline double threadCpuMs(pthread_t thread = pthread_self()) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0.0;
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// User plus system CPU seconds of the whole process so far.
inline double processCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds a thread spent in user space and in the kernel.
struct CpuSeconds {
  double user = 0;
  double system = 0;
  double total() const { return user + system; }
};

// CPU seconds of every thread of this process so far, by thread id (fields
// 14 and 15 of /proc/self/task/<tid>/stat, after the parenthesised name,
// which may itself hold spaces or parentheses).
inline std::map<long, CpuSeconds> threadTimes() {
  std::map<long, CpuSeconds> out;
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return out;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/stat");
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos || close + 2 > all.size()) continue;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
      if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    out[std::strtol(e->d_name, nullptr, 10)] = {static_cast<double>(utime) / hz,
                                                static_cast<double>(stime) / hz};
  }
  closedir(d);
  return out;
}

// User plus system CPU seconds of every thread of this process so far, by
// thread id.
inline std::map<long, double> threadCpu() {
  std::map<long, double> out;
  for (const auto& [tid, times] : threadTimes()) out[tid] = times.total();
  return out;
}

// CPU seconds of the whole machine so far, from the first line of
// /proc/stat: every CPU together, so a machine of N CPUs adds N seconds per
// second across the four.
struct MachineCpu {
  double user = 0;    // user and nice
  double system = 0;  // system
  double irq = 0;     // hard and soft interrupts
  double idle = 0;    // idle and waiting for I/O
};

inline MachineCpu machineCpu() {
  MachineCpu m;
  std::ifstream f("/proc/stat");
  std::string cpu;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
  if (!(f >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq) || cpu != "cpu") return m;
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  m.user = static_cast<double>(user + nice) / hz;
  m.system = static_cast<double>(system) / hz;
  m.irq = static_cast<double>(irq + softirq) / hz;
  m.idle = static_cast<double>(idle + iowait) / hz;
  return m;
}

// The name of thread `tid` of this process, empty if it has gone.
inline std::string threadName(long tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(f, name);
  return name;
}

}  // namespace tamrak::measure
