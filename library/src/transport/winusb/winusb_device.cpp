// A device opened through WinUSB.
//
// Pipes: every bulk endpoint of alternate setting 0 of the first interface
// and of its associated interfaces. OUT pipes carry only synchronous
// transfers and get WinUSB's PIPE_TRANSFER_TIMEOUT of 10,000 ms. IN pipes
// keep WinUSB's default (no time-out), because the reader's queued transfers
// may wait for a slow stream far longer; a synchronous IN transfer bounds
// itself by waiting 10,000 ms and cancelling its one request.
//
// Reset: WinUSB offers no port reset to applications. reset() does what it
// can on the device's side of the port: it aborts every pipe's pending
// transfers, clears halt and data toggle on both ends (WinUsb_ResetPipe,
// CLEAR_FEATURE ENDPOINT_HALT) and drops what WinUSB buffered for IN pipes.
#include "transport/winusb/winusb_device.h"

#include <utility>

#include "transport/winusb/winusb_in_queue.h"

namespace tamrak::transport::winusb {

std::unique_ptr<WinusbDevice> WinusbDevice::open(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  WINUSB_INTERFACE_HANDLE first = nullptr;
  if (!WinUsb_Initialize(file, &first)) {
    CloseHandle(file);
    return nullptr;
  }
  std::unique_ptr<WinusbDevice> device(new WinusbDevice(file, first));
  // Interface paths differ only in case between enumerations; fold them.
  for (wchar_t c : path) {
    device->identity_ += (c < 0x80) ? static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) : '?';
  }
  device->readDescriptorAndPipes();
  return device;
}

WinusbDevice::WinusbDevice(HANDLE file, WINUSB_INTERFACE_HANDLE first)
    : file_(file), interfaces_{first}, queueOpen_(std::make_shared<std::atomic<bool>>(false)) {}

WinusbDevice::~WinusbDevice() {
  // Associated interfaces first, then the one they came from.
  for (size_t i = interfaces_.size(); i-- > 0;) WinUsb_Free(interfaces_[i]);
  CloseHandle(file_);
}

void WinusbDevice::readDescriptorAndPipes() {
  USB_DEVICE_DESCRIPTOR descriptor{};
  ULONG got = 0;
  if (WinUsb_GetDescriptor(interfaces_[0], USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                           reinterpret_cast<PUCHAR>(&descriptor), sizeof(descriptor), &got) &&
      got >= sizeof(descriptor)) {
    vendorId_ = descriptor.idVendor;
    productId_ = descriptor.idProduct;
  }
  // Identity 0:0 when the descriptor cannot be read: the caller then treats
  // the device as foreign.

  for (UCHAR index = 0;; ++index) {
    WINUSB_INTERFACE_HANDLE associated = nullptr;
    if (!WinUsb_GetAssociatedInterface(interfaces_[0], index, &associated)) break;
    interfaces_.push_back(associated);
    if (index == 0xFF) break;
  }

  for (WINUSB_INTERFACE_HANDLE interface : interfaces_) {
    USB_INTERFACE_DESCRIPTOR settings{};
    if (!WinUsb_QueryInterfaceSettings(interface, 0, &settings)) continue;
    for (UCHAR p = 0; p < settings.bNumEndpoints; ++p) {
      WINUSB_PIPE_INFORMATION info{};
      if (!WinUsb_QueryPipe(interface, 0, p, &info) || info.PipeType != UsbdPipeTypeBulk) continue;
      pipes_.push_back({interface, {info.PipeId, info.MaximumPacketSize}});
      if ((info.PipeId & 0x80) == 0) {
        ULONG timeout = kSyncTimeoutMs;
        WinUsb_SetPipePolicy(interface, info.PipeId, PIPE_TRANSFER_TIMEOUT, sizeof(timeout), &timeout);
      }
    }
  }
}

const WinusbDevice::Pipe* WinusbDevice::pipe(uint8_t address) const {
  for (const Pipe& p : pipes_) {
    if (p.info.address == address) return &p;
  }
  return nullptr;
}

std::optional<EndpointInfo> WinusbDevice::endpoint(uint8_t address) {
  const Pipe* p = pipe(address);
  if (p == nullptr) return std::nullopt;
  return p->info;
}

void WinusbDevice::reset() {
  for (const Pipe& p : pipes_) {
    WinUsb_AbortPipe(p.interface, p.info.address);
    WinUsb_ResetPipe(p.interface, p.info.address);
    if ((p.info.address & 0x80) != 0) WinUsb_FlushPipe(p.interface, p.info.address);
  }
}

int32_t WinusbDevice::transfer(uint8_t address, uint8_t* buffer, int32_t length) {
  const Pipe* p = pipe(address);
  if (p == nullptr || length < 0 || (buffer == nullptr && length > 0)) return -1;

  // One request with its own event, so that transfers on the caller's thread
  // never touch the reader's slots.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return -1;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  const ULONG bytesAsked = static_cast<ULONG>(length);
  const BOOL started =
      (address & 0x80) != 0
          ? WinUsb_ReadPipe(p->interface, address, buffer, bytesAsked, nullptr, &overlapped)
          : WinUsb_WritePipe(p->interface, address, buffer, bytesAsked, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    CloseHandle(event);
    return -1;
  }

  if (WaitForSingleObject(event, kSyncTimeoutMs) != WAIT_OBJECT_0) {
    // Not done in time: cancel this request only (the reader's transfers on
    // the same pipe go on) and collect it before its buffer is given back.
    // A cancelled request reports failure; one that finished just before the
    // cancel keeps its result.
    CancelIoEx(file_, &overlapped);
  }
  DWORD done = 0;
  const BOOL ok = WinUsb_GetOverlappedResult(p->interface, &overlapped, &done, TRUE);
  CloseHandle(event);
  if (!ok) return -1;
  return static_cast<int32_t>(done);
}

std::unique_ptr<InQueue> WinusbDevice::openInQueue(uint8_t address, int32_t transferBytes) {
  const Pipe* p = pipe(address);
  if (p == nullptr || (address & 0x80) == 0 || transferBytes <= 0) return nullptr;
  bool expected = false;
  if (!queueOpen_->compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return nullptr;
  // Transfer sizes are given per request; WinUSB needs no size set up front.
  std::unique_ptr<WinusbInQueue> queue = WinusbInQueue::create(file_, p->interface, address, queueOpen_);
  if (!queue) {
    queueOpen_->store(false, std::memory_order_release);
    return nullptr;
  }
  return queue;
}

}  // namespace tamrak::transport::winusb
