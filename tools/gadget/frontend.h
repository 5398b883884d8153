// The two ways the gadget presents itself to the kernel's USB device stack.
// Both run the control endpoint (ep0) on the calling thread until `stop`
// becomes true (set from a signal handler) and hand the bulk endpoint files
// to the streamer whenever the host has configured the device.
#pragma once

#include <atomic>
#include <string>

#include "streamer.h"

namespace tamrak::gadget {

struct FrontendOptions {
  std::string udc;         // USB device controller, e.g. "dummy_udc.0" or "fe980000.usb"
  std::string mountPoint;  // where gadgetfs or functionfs is mounted (made if needed)
  std::string name;        // FunctionFS instance and configfs gadget name
  std::string serial;      // serial-number string (FunctionFS; gadgetfs shows none)
  bool verbose = false;
};

// gadgetfs: one gadget per system, on the first free controller; the
// endpoint files are chosen by name (ep2out-bulk, ep6in-bulk), which gives
// exactly the addresses 0x02 and 0x86. Returns the process exit status.
int runGadgetfs(const FrontendOptions& options, Streamer& streamer, const std::atomic<bool>& stop);

// FunctionFS through configfs: any number of gadgets, one per controller.
int runFunctionfs(const FrontendOptions& options, Streamer& streamer, const std::atomic<bool>& stop);

}  // namespace tamrak::gadget
