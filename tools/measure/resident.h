// Resident memory of this process (Linux: /proc/self/status), for the
// benchmarks that report what streaming costs in memory. Header-only, and
// free of the library, so that benchmarks built against older libraries
// may include it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tamrak::measure {

// A field of /proc/self/status that is given in kB (VmRSS, VmHWM), in MiB;
// 0 where there is none.
inline double statusMib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::strtod(line.c_str() + n + 1, nullptr) / 1024.0;
  }
  return 0.0;
}

}  // namespace tamrak::measure
