// Whole writes to a file descriptor, retried on interruption.
#pragma once

#include <cstddef>

namespace tamrak::writers {

// Writes all `size` bytes or throws WriteError naming the cause.
void writeAll(int fd, const void* data, size_t size);

}  // namespace tamrak::writers
