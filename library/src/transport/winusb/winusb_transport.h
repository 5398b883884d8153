// The Windows backend: real devices through SetupAPI and WinUSB.
//
// Devices are found through two device interface classes, in this order:
//   1. the family driver's own interface class
//      {D13E24B5-0A1D-459D-A63D-6FD823C91F83}, which an INF binding WinUSB to
//      the device registers as its DeviceInterfaceGUIDs entry;
//   2. the generic USB device interface class, keeping only devices whose
//      hardware id names vendor 0x04B4 and product 0x1004 and whose driver is
//      WinUSB (a device bound by a generic tool without the family's GUID).
// A device seen under both is counted once, at its first place. Within one
// class the order is SetupAPI's enumeration order, which is stable while the
// set of attached devices does not change.
#pragma once

#include <memory>

#include "transport/transport.h"

namespace tamrak::transport {

// A backend over WinUSB. Never fails to construct: without devices, or where
// SetupAPI finds nothing (under Wine, say), it counts zero devices.
std::unique_ptr<Backend> makeWinusbBackend();

}  // namespace tamrak::transport
