// The asynchronous bulk IN queue of a libusb device.
#pragma once

#include <cstdint>
#include <memory>

#include "transport/libusb/libusb_device.h"
#include "transport/transport.h"

namespace tamrak::transport::usb {

// The queue on bulk IN endpoint `address` of `handle`, or nullptr if the
// endpoint is absent or not IN, `transferBytes` is not positive, or the
// transfers cannot be allocated. submit() accepts lengths up
// to `transferBytes` rounded up to whole packets. While the queue lives it
// holds `state` and `handle`, and clears state->queueOpen when destroyed.
std::unique_ptr<InQueue> makeLibusbInQueue(std::shared_ptr<DeviceState> state,
                                           std::shared_ptr<OpenHandle> handle, uint8_t address,
                                           int32_t transferBytes);

}  // namespace tamrak::transport::usb
