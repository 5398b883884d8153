// A device opened through WinUSB.
//
// Pipes: every bulk endpoint of alternate setting 0 of the first interface
// and of its associated interfaces. OUT pipes carry only synchronous
// transfers and get WinUSB's PIPE_TRANSFER_TIMEOUT of 10,000 ms. IN pipes
// keep WinUSB's default (no time-out), because the reader's queued transfers
// may wait for a slow stream far longer; a synchronous IN transfer bounds
// itself by waiting 10,000 ms and cancelling its one request.
//
// Power: selective suspend (AUTO_SUSPEND) is switched off at open; a device
// that only streams bulk IN looks idle to WinUSB between acquisitions.
//
// Reset: WinUSB offers no port reset to applications. reset() does what it
// can on the device's side of the port: it aborts every pipe's pending
// transfers, clears halt and data toggle on both ends (WinUsb_ResetPipe,
// CLEAR_FEATURE ENDPOINT_HALT) and drops what WinUSB buffered for IN pipes;
// but only while nothing uses the pipes: with a queue open or a transfer
// under way it does nothing.
#include "transport/winusb/winusb_device.h"

#include <cstring>
#include <utility>
#include <vector>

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
    : file_(file), interfaces_{first}, shared_(std::make_shared<DeviceShared>()) {}

WinusbDevice::~WinusbDevice() {
  // A parked request may still be written by the stack through these
  // handles: they stay open, with it.
  if (shared_->parked.load(std::memory_order_acquire)) return;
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

  UCHAR suspend = FALSE;
  WinUsb_SetPowerPolicy(interfaces_[0], AUTO_SUSPEND, sizeof(suspend), &suspend);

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
  // Held throughout, so that no transfer or queue starts beside the reset.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->queueOpen || shared_->transfersUnderWay != 0) return;
  if (shared_->parked.load(std::memory_order_acquire)) return;
  for (const Pipe& p : pipes_) {
    WinUsb_AbortPipe(p.interface, p.info.address);
    WinUsb_ResetPipe(p.interface, p.info.address);
    if ((p.info.address & 0x80) != 0) WinUsb_FlushPipe(p.interface, p.info.address);
  }
}

namespace {

// One synchronous request: what the stack writes while it has it, kept
// together so that a request that never comes back can be parked whole.
struct SyncRequest {
  OVERLAPPED overlapped{};
  HANDLE event = nullptr;
  std::vector<uint8_t> bytes;
  ~SyncRequest() {
    if (event != nullptr) CloseHandle(event);
  }
};

}  // namespace

int32_t WinusbDevice::transfer(uint8_t address, uint8_t* buffer, int32_t length) {
  const Pipe* p = pipe(address);
  if (p == nullptr || length < 0 || (buffer == nullptr && length > 0)) return -1;
  if (shared_->parked.load(std::memory_order_acquire)) return -1;

  // One request with its own event and buffer, so that transfers on the
  // caller's thread never touch the reader's slots, and the caller's buffer
  // is never written after this returns.
  auto request = std::make_unique<SyncRequest>();
  request->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (request->event == nullptr) return -1;
  request->bytes.assign(static_cast<size_t>(length) + 1, 0);
  const bool in = (address & 0x80) != 0;
  if (!in && length > 0) std::memcpy(request->bytes.data(), buffer, static_cast<size_t>(length));
  request->overlapped.hEvent = request->event;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->transfersUnderWay;
  }
  const ULONG bytesAsked = static_cast<ULONG>(length);
  const BOOL started = in ? WinUsb_ReadPipe(p->interface, address, request->bytes.data(), bytesAsked, nullptr,
                                            &request->overlapped)
                          : WinUsb_WritePipe(p->interface, address, request->bytes.data(), bytesAsked,
                                             nullptr, &request->overlapped);
  bool done = started || GetLastError() == ERROR_IO_PENDING;
  bool parked = false;
  if (done && WaitForSingleObject(request->event, kSyncTimeoutMs) != WAIT_OBJECT_0) {
    // Not done in time: cancel this request only (the reader's transfers on
    // the same pipe go on) and collect it before its buffer goes. A
    // cancelled request reports failure; one that finished just before the
    // cancel keeps its result. One that does not come back is parked.
    CancelIoEx(file_, &request->overlapped);
    parked = WaitForSingleObject(request->event, kDrainLimitMs) != WAIT_OBJECT_0;
  }
  if (parked) {
    shared_->parked.store(true, std::memory_order_release);
    request.release();  // intentional leak: the stack may still write it
    return -1;          // transfersUnderWay stays raised: no reset runs on this handle again
  }
  DWORD got = 0;
  const BOOL ok = done && WinUsb_GetOverlappedResult(p->interface, &request->overlapped, &got, FALSE);
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    --shared_->transfersUnderWay;
  }
  if (!ok) return -1;
  if (got > bytesAsked) got = bytesAsked;
  if (in && got > 0) std::memcpy(buffer, request->bytes.data(), got);
  return static_cast<int32_t>(got);
}

std::unique_ptr<InQueue> WinusbDevice::openInQueue(uint8_t address, int32_t transferBytes) {
  const Pipe* p = pipe(address);
  if (p == nullptr || (address & 0x80) == 0 || transferBytes <= 0) return nullptr;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->queueOpen || shared_->parked.load(std::memory_order_acquire)) return nullptr;
    shared_->queueOpen = true;
  }
  std::unique_ptr<WinusbInQueue> queue =
      WinusbInQueue::create(file_, p->interface, address, p->info.maxPacketSize, transferBytes, shared_);
  if (!queue) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->queueOpen = false;
    return nullptr;
  }
  return queue;
}

}  // namespace tamrak::transport::winusb
