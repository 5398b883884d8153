// Sending command packets, for the exports of this library that talk to the
// device (the configuration exports, ClearBufs).
#pragma once

#include <cstdint>

#include "device.h"
#include "packets.h"

namespace tamrak {

// One synchronous transfer of exactly the packet's length on the command
// endpoint: TAMRAK_OK, or TAMRAK_E_TRANSFER if it failed or was short.
int32_t sendPacket(DaqDevice& device, const packets::Packet& packet);
// The same for an index: TAMRAK_E_NOT_OPEN when it is not open.
int32_t sendCommand(int32_t index, const packets::Packet& packet);

}  // namespace tamrak
