// The one environment switch of the WinUSB backend.
#pragma once

namespace tamrak::transport::winusb {

// Whether queued reads of the data pipe may use WinUSB's RAW_IO policy:
// yes unless TAMRAK_WINUSB_RAW_IO is 0 (for host controllers where raw
// reads misbehave). Read once, at the first call.
bool rawIoAllowed();

}  // namespace tamrak::transport::winusb
