// One device opened through WinUSB: the file handle, the WinUSB interface
// handles and the bulk pipes of alternate setting 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/transport.h"
#include "transport/winusb/winusb_shared.h"
#include "transport/winusb/winusb_win32.h"

namespace tamrak::transport::winusb {

class WinusbDevice final : public Device {
 public:
  // Opens the device interface at `path`; nothing if CreateFile or
  // WinUsb_Initialize fails (not bound to WinUSB, in use, gone).
  static std::unique_ptr<WinusbDevice> open(const std::wstring& path);
  ~WinusbDevice() override;
  WinusbDevice(const WinusbDevice&) = delete;
  WinusbDevice& operator=(const WinusbDevice&) = delete;

  uint16_t vendorId() const override { return vendorId_; }
  uint16_t productId() const override { return productId_; }
  std::string identity() const override { return identity_; }
  std::optional<EndpointInfo> endpoint(uint8_t address) override;
  void reset() override;
  int32_t transfer(uint8_t address, uint8_t* buffer, int32_t length) override;
  std::unique_ptr<InQueue> openInQueue(uint8_t address, int32_t transferBytes) override;

 private:
  struct Pipe {
    WINUSB_INTERFACE_HANDLE interface;
    EndpointInfo info;
  };

  WinusbDevice(HANDLE file, WINUSB_INTERFACE_HANDLE first);
  void readDescriptorAndPipes();
  const Pipe* pipe(uint8_t address) const;

  HANDLE file_;
  // interfaces_[0] comes from WinUsb_Initialize, the rest are associated.
  std::vector<WINUSB_INTERFACE_HANDLE> interfaces_;
  std::vector<Pipe> pipes_;
  uint16_t vendorId_ = 0;
  uint16_t productId_ = 0;
  std::string identity_;  // the interface path, folded to ASCII
  std::shared_ptr<DeviceShared> shared_;
};

}  // namespace tamrak::transport::winusb
