// The wall-time clock of real devices: the steady clock in milliseconds,
// real sleeps, and waits per sequence for waitForProgress/notify. Shared
// by every backend that drives real hardware.
#pragma once

#include "transport/transport.h"

namespace tamrak::transport {

// The one process-wide real clock. Never destroyed, so it stays usable from
// threads that outlive static destruction.
Clock& realClock();

}  // namespace tamrak::transport
