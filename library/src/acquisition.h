// The acquisition engine's entry points for the rest of the library.
#pragma once

#include "device.h"

namespace tamrak {

// Ends the slot's reader thread if one runs and waits until it has collected
// every transfer it queued, in bounded time, also when the device has gone or
// never answers. Sends no command. CloseDevice calls it before it frees the
// record; afterwards nothing refers to the record's transfer slots.
void endReader(DeviceSlot& slot);

}  // namespace tamrak
