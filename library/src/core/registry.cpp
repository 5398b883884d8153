// The device table and the registry: FindUSBDAQ, OpenDevice, CloseDevice.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/registry.h"

#include "core/acquisition.h"
#include "core/device.h"
#include "tamrak.h"
#include "transport/trace.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tamrak {
namespace {

// Never destroyed: a program may end without StopRead, and destroying a
// slot whose reader thread still runs would end the process in
// std::terminate at exit.
DeviceSlot* const g_slots = new DeviceSlot[kMaxDevices];

void* defaultAllocate(std::size_t bytes) { return std::malloc(bytes); }
RecordAllocator g_allocate = defaultAllocate;

// The library's one message: the record of over 200 MB could not be had.
void reportOutOfMemory() {
#if defined(_WIN32)
  MessageBoxA(nullptr, "Memory is not enough.", "ERROR", MB_OK);
#else
  // No window system to put a box on: the caption and text go to stderr.
  std::fputs("ERROR: Memory is not enough.\n", stderr);
  std::fflush(stderr);
#endif
}

// Constructs the record in place. Only the members with initialisers are
// written: the rings and transfer slots stay untouched, so their pages are
// not committed until rows and transfers land in them.
DaqDevice* allocateRecord() {
  void* memory = g_allocate(sizeof(DaqDevice));
  if (memory == nullptr) return nullptr;
  return new (memory) DaqDevice;
}

void freeRecord(DaqDevice* record) {
  record->~DaqDevice();
  std::free(record);
}

struct RecordDeleter {
  void operator()(DaqDevice* record) const { freeRecord(record); }
};
using RecordPtr = std::unique_ptr<DaqDevice, RecordDeleter>;

}  // namespace

DeviceSlot& slot(int index) { return g_slots[index]; }

DaqDevice* openRecord(int32_t index) {
  if (index < 0 || index >= kMaxDevices) return nullptr;
  DeviceSlot& s = g_slots[index];
  return s.opened.load(std::memory_order_acquire) != 0 ? s.device : nullptr;
}

void setRecordAllocator(RecordAllocator allocator) {
  g_allocate = allocator != nullptr ? allocator : defaultAllocate;
}

namespace core {

int32_t countDevices() { return transport::activeBackend().countDevices(); }

int32_t openDevice(int32_t index) {
  transport::Backend& backend = transport::activeBackend();
  const int count = backend.countDevices();
  if (count == 0) return TAMRAK_E_NO_DEVICE;
  if (index < 0 || index >= kMaxDevices || index > count - 1) return TAMRAK_E_BAD_INDEX;

  DeviceSlot& s = g_slots[index];
  if (s.opened.load(std::memory_order_acquire) == 0) {
    RecordPtr record(allocateRecord());
    if (!record) {
      reportOutOfMemory();
      return TAMRAK_E_NO_MEMORY;
    }
    std::unique_ptr<transport::Device> device = backend.open(index);
    if (!device || device->vendorId() != model::kVendorId || device->productId() != model::kProductId) {
      return TAMRAK_E_NOT_USABLE;
    }
    const auto data = device->endpoint(model::kDataEndpoint);
    const auto command = device->endpoint(model::kCommandEndpoint);
    if (!data || !command) return TAMRAK_E_NOT_USABLE;
    record->usbDevice = transport::traced(std::move(device), index);
    s.device = record.release();
    s.dataEndpoint = *data;
    s.commandEndpoint = *command;
    s.opened.store(1, std::memory_order_release);
  }

  DaqDevice& record = *s.device;
  record.slotIndex = index;
  record.aiFullScale.store(kDefaultFullScale, std::memory_order_relaxed);
  record.packetsPerTransfer = kDefaultPacketsPerTransfer;
  record.usbDevice->reset();
  return TAMRAK_OK;
}

void closeDevice(int32_t index) {
  if (index < 0 || index >= kMaxDevices) return;
  DeviceSlot& s = g_slots[index];
  if (s.opened.load(std::memory_order_acquire) == 0) return;
  // A running acquisition is ended first: the reader and its transfers use
  // the record until then.
  endReader(s);
  s.opened.store(0, std::memory_order_release);
  DaqDevice* record = s.device;
  s.device = nullptr;
  s.dataEndpoint = {};
  s.commandEndpoint = {};
  record->usbDevice.reset();
  freeRecord(record);
}

}  // namespace core
}  // namespace tamrak
