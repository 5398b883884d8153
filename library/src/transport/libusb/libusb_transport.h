// Real devices of the family through libusb-1.0 (Linux, macOS, BSD).
//
// Enumeration order, threading and event handling, the usbfs memory budget,
// unplug and reset behaviour are described in docs/libusb.md.
#pragma once

#include <memory>

#include "transport/transport.h"

namespace tamrak::transport {

// A backend over libusb-1.0. Creating it touches no USB state; the bus is
// scanned on the first countDevices() or open(). Its clock is realClock().
std::unique_ptr<Backend> makeLibusbBackend();

}  // namespace tamrak::transport
