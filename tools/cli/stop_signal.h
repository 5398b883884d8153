// Ctrl-C (SIGINT) and SIGTERM during an acquisition: the first asks the run
// to stop cleanly; the handler then steps aside, so a second one ends the
// process at once.
#pragma once

#include <atomic>

namespace tamrak::cli {

// Installs the handlers; the flag is set when a stop was asked for.
const std::atomic<bool>& installStopHandlers();

// A closed pipe on standard output becomes a write error, not a silent kill.
void ignoreBrokenPipe();

}  // namespace tamrak::cli
