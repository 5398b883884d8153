// CPU per byte of `tamrak acquire --format raw` on a virtual device, beside
// a plain writer of the same bytes in the same chunks to the same directory
// (one write of a transfer's 32,768 bytes each, fsync at the end, as the
// capture's writer does). Each run is a child process measured by wait4():
// user and system CPU of the whole process, so the capture's figure holds
// the virtual device's producer thread too. Binaries given with --binary
// (an older build beside a newer one) take turns with the plain writer,
// round by round; min / median / max come at the end. The child's threads
// are sampled from /proc every 20 ms while it runs: the one with the most
// user time is the virtual device's producer (it computes every sample of
// 16 inputs), and the capture's figure without it is given beside.
//
//   bench_raw_capture --binary new=build/default/tools/cli/tamrak
//       [--binary old=/path/tamrak:/path/libdir] [--runs 3] [--seconds 5]
//       [--rate 1560000] [--dir /tmp] [--chunk 32768] [--span BYTES]
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Binary {
  std::string name;
  std::string path;
  std::string libDir;  // LD_LIBRARY_PATH for it, or empty
};

struct Cpu {
  double user = 0;
  double system = 0;
  double total() const { return user + system; }
};

// CPU of each thread of `pid` (fields 14 and 15 of /proc/PID/task/TID/stat),
// merged into `threads` by thread id.
void sampleThreads(pid_t pid, std::map<long, Cpu>& threads) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(dir + "/" + e->d_name + "/stat");
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos || close + 2 > all.size()) continue;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) user = std::strtod(field.c_str(), nullptr) / hz;
      if (i == 15) system = std::strtod(field.c_str(), nullptr) / hz;
    }
    threads[std::strtol(e->d_name, nullptr, 10)] = {user, system};
  }
  closedir(d);
}

Cpu cpuOf(const rusage& u) {
  return {static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6,
          static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6};
}

// Runs `argv` with `env` added to this process's environment; its CPU, or
// false when it could not run or failed.
bool runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, Cpu& cpu,
              std::map<long, Cpu>& threads) {
  std::vector<std::string> environment(env);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  for (const auto& s : environment) e.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  e.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return false;
  int status = 0;
  rusage u{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &u);
    if (done == pid) break;
    if (done < 0) return false;
    sampleThreads(pid, threads);
    usleep(20000);
  }
  cpu = cpuOf(u);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a child of its own, so that its figure is a process's as the capture's
// is. The chunks come in turn from `source` (filled before the fork, so the
// child pays no page faults for it): one chunk stays in the cache, a source
// of tens of MB does not, as the capture's queue does not.
bool plainWrite(const std::string& path, uint64_t bytes, size_t chunk,
                const std::vector<unsigned char>& source, Cpu& cpu) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(1);
    size_t at = 0;
    for (uint64_t done = 0; done < bytes;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, bytes - done));
      if (at + n > source.size()) at = 0;
      const ssize_t w = ::write(fd, source.data() + at, n);
      if (w <= 0) _exit(1);
      done += static_cast<uint64_t>(w);
      at += static_cast<size_t>(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) _exit(1);
    _exit(0);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return false;
  cpu = cpuOf(u);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

struct Series {
  std::string name;
  std::vector<double> nsPerByte;
  std::vector<double> cpuSeconds;
  std::vector<double> ratio;  // against the plain write that followed it
  std::vector<double> ratioWithoutDevice;
};

double at(std::vector<double> v, size_t i) {
  std::sort(v.begin(), v.end());
  return v[std::min(i, v.size() - 1)];
}

void usage() {
  std::fprintf(
      stderr,
      "usage: bench_raw_capture --binary NAME=PATH[:LIBDIR] [--binary ...] [--runs N] [--seconds S]\n"
      "                         [--rate R] [--dir DIR] [--chunk BYTES] [--span BYTES]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Binary> binaries;
  int runs = 3;
  std::string seconds = "5";
  std::string rate = "1560000";
  std::string dir = "/tmp";
  size_t chunk = 32768;
  size_t span = 0;  // the plain writer's source: one chunk
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage();
    const std::string value = argv[++i];
    if (arg == "--binary") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos) usage();
      const size_t colon = value.find(':', eq);
      binaries.push_back({value.substr(0, eq), value.substr(eq + 1, colon - eq - 1),
                          colon == std::string::npos ? "" : value.substr(colon + 1)});
    } else if (arg == "--runs") {
      runs = std::atoi(value.c_str());
    } else if (arg == "--seconds") {
      seconds = value;
    } else if (arg == "--rate") {
      rate = value;
    } else if (arg == "--dir") {
      dir = value;
    } else if (arg == "--span") {
      span = static_cast<size_t>(std::strtoull(value.c_str(), nullptr, 10));
    } else if (arg == "--chunk") {
      chunk = static_cast<size_t>(std::strtoull(value.c_str(), nullptr, 10));
    } else {
      usage();
    }
  }
  if (binaries.empty() || runs < 1 || chunk == 0) usage();
  std::vector<unsigned char> source(std::max(span, chunk));
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 131 + 7);

  const std::string capture = dir + "/bench_raw_capture.raw";
  const std::string plain = dir + "/bench_raw_capture.plain";
  std::vector<Series> series;
  for (const Binary& b : binaries) series.push_back({b.name, {}, {}, {}, {}});
  series.push_back({"plain write", {}, {}, {}, {}});
  std::printf(
      "%s rows/s, 16 inputs, %s s, raw capture to %s; plain write in %zu-byte chunks from %zu bytes\n",
      rate.c_str(), seconds.c_str(), dir.c_str(), chunk, source.size());
  for (int r = 0; r < runs; ++r) {
    for (size_t k = 0; k < binaries.size(); ++k) {
      const Binary& b = binaries[k];
      std::vector<std::string> env = {"TAMRAK_SIMULATE=1"};
      if (!b.libDir.empty()) env.push_back("LD_LIBRARY_PATH=" + b.libDir);
      Cpu cpu;
      std::map<long, Cpu> threads;
      if (!runChild({b.path, "acquire", "--rate", rate, "--channels", "0-15", "--seconds", seconds,
                     "--format", "raw", "--out", capture},
                    env, cpu, threads)) {
        std::fprintf(stderr, "bench_raw_capture: %s failed\n", b.path.c_str());
        return 1;
      }
      const uint64_t bytes = fileSize(capture);
      Cpu write;
      if (!plainWrite(plain, bytes, chunk, source, write)) {
        std::fprintf(stderr, "bench_raw_capture: writing %s failed: %s\n", plain.c_str(),
                     std::strerror(errno));
        return 1;
      }
      const double ns = cpu.total() * 1e9 / static_cast<double>(bytes);
      const double plainNs = write.total() * 1e9 / static_cast<double>(bytes);
      series[k].nsPerByte.push_back(ns);
      series[k].cpuSeconds.push_back(cpu.total());
      series[k].ratio.push_back(ns / plainNs);
      Cpu device;
      std::string perThread;
      for (const auto& [tid, t] : threads) {
        if (t.user > device.user) device = t;
        char text[64];
        std::snprintf(text, sizeof text, " %.3f+%.3f", t.user, t.system);
        perThread += text;
      }
      const double withoutDevice = (cpu.total() - device.total()) / write.total();
      series[k].ratioWithoutDevice.push_back(withoutDevice);
      series.back().nsPerByte.push_back(plainNs);
      series.back().cpuSeconds.push_back(write.total());
      std::printf(
          "run %d %-8s %llu bytes: capture %.3f s CPU (user %.3f, system %.3f) = %.3f ns/byte; "
          "plain write %.3f s (user %.3f, system %.3f) = %.3f ns/byte; ratio %.2f, %.2f without the virtual "
          "device's thread (%.3f s)\n  threads (user+system s):%s\n",
          r + 1, b.name.c_str(), static_cast<unsigned long long>(bytes), cpu.total(), cpu.user, cpu.system,
          ns, write.total(), write.user, write.system, plainNs, ns / plainNs, withoutDevice, device.total(),
          perThread.c_str());
      std::fflush(stdout);
    }
  }
  ::unlink(capture.c_str());
  ::unlink(plain.c_str());
  for (const Series& s : series) {
    const size_t n = s.nsPerByte.size();
    std::printf("%-12s ns/byte min / median / max %.3f / %.3f / %.3f; CPU s %.3f / %.3f / %.3f (%zu runs)\n",
                s.name.c_str(), at(s.nsPerByte, 0), at(s.nsPerByte, n / 2), at(s.nsPerByte, n - 1),
                at(s.cpuSeconds, 0), at(s.cpuSeconds, n / 2), at(s.cpuSeconds, n - 1), n);
    if (!s.ratio.empty()) {
      std::printf("%-12s x plain write min / median / max %.2f / %.2f / %.2f\n", s.name.c_str(),
                  at(s.ratio, 0), at(s.ratio, n / 2), at(s.ratio, n - 1));
      const std::vector<double>& w = s.ratioWithoutDevice;
      std::printf("%-12s x plain write without the virtual device's thread %.2f / %.2f / %.2f\n",
                  s.name.c_str(), at(w, 0), at(w, n / 2), at(w, n - 1));
    }
  }
  return 0;
}
