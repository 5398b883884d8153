/*
 * Repeats the platform's write call until the whole buffer has gone out, since one call may take
 * only part of it.
 */
#include "fd_io.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "writer.h"

namespace tamrak::writers {

void writeAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
#if defined(_WIN32)
    // _write returns its count as an int, so a call is capped at 1 GiB; 3 GiB takes three or more.
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    const int n = ::_write(fd, at, static_cast<unsigned>(chunk));
#else
    const ssize_t n = ::write(fd, at, size);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      throw WriteError(std::string("writing the output failed: ") + std::strerror(errno));
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace tamrak::writers
