// The digital inputs and the counters reach the host only inside data
// packets. To read them, the tool switches digital-input reporting on
// (TransDioIn 1: the device then sends a header-only packet every
// millisecond while it does not sample), runs the reader until packets have
// been decoded, reads, and stops the reader again.
#pragma once

#include <functional>

namespace tamrak::cli {

// On an open device: runs `read` once fresh packets have been decoded.
// Returns the exit status (0, or 1 with a message on standard error).
int withReporting(int device, const std::function<void()>& read);

}  // namespace tamrak::cli
