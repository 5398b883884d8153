#include "reporting.h"

#include <chrono>
#include <thread>

#include "cli.h"
#include "tamrak.h"

namespace tamrak::cli {

int withReporting(int device, const std::function<void()>& read) {
  int status = TransDioIn(device, 1);
  if (status != TAMRAK_OK) return statusError("switching digital-input reporting on", status);
  status = StartRead(device);
  if (status != TAMRAK_OK) {
    TransDioIn(device, 0);
    return statusError("starting the reader", status);
  }
  // Two transfers decoded: the second holds packets sent after reporting
  // was on, whatever the first held.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  TamrakAcqStatus acq{};
  acq.size = sizeof acq;
  bool fresh = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (GetAcqStatus(device, &acq) == TAMRAK_OK && acq.transfersDone >= 2) {
      fresh = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fresh) read();
  StopRead(device);
  TransDioIn(device, 0);
  if (!fresh) return failure("no data packet arrived within 3 s (device gone, or its transfers fail)");
  return kExitOk;
}

}  // namespace tamrak::cli
