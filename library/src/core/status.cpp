// Reporting rather than acting: GetAcqStatus, GetStatusText,
// GetDeviceIds.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/status.h"

#include "core/device.h"
#include "tamrak.h"
#include "transport/transport.h"

namespace tamrak::core {
namespace {

// The size of the first version of TamrakAcqStatus: callers built against it
// must keep working when the struct grows, so only this much is required.
constexpr uint32_t kAcqStatusV1Size = offsetof(TamrakAcqStatus, transfersFailed) + sizeof(uint64_t);

}  // namespace

int32_t getAcqStatus(int32_t index, TamrakAcqStatus* status) {
  const RecordRef device = useRecord(index);
  if (!device) return TAMRAK_E_NOT_OPEN;
  if (status == nullptr) return TAMRAK_E_BAD_ARGUMENT;
  uint32_t size;
  std::memcpy(&size, &status->size, sizeof size);
  if (size < kAcqStatusV1Size) return TAMRAK_E_BAD_ARGUMENT;
  TamrakAcqStatus out{};
  // The caller's size stays as it set it: a first-version caller that calls
  // again with the same struct must not be told it has room for more.
  out.size = size;
  out.running = slot(index).reading.load(std::memory_order_acquire) != 0 ? 1u : 0u;
  out.rowsStored = device->rowsStored.load(std::memory_order_relaxed);
  out.rowsOverwritten = device->ring.overrunRows();
  out.transfersDone = device->transfersDone.load(std::memory_order_relaxed);
  out.transfersFailed = device->transfersFailed.load(std::memory_order_relaxed);
  out.lastCause = device->lastCause.load(std::memory_order_relaxed);
  out.rowsMissed = device->ring.missedRows();
  out.rowsDiscarded = device->discardedRows.load(std::memory_order_relaxed);
  out.rowsUnread = device->ring.unread();
  out.nextRow = device->ring.nextRow();
  // Only what the caller's struct has room for; a newer caller's extra
  // fields are left as it set them.
  std::memcpy(status, &out, size < sizeof out ? size : sizeof out);
  return TAMRAK_OK;
}

const char* statusText(int32_t status) {
  switch (status) {
    case TAMRAK_OK:
      return "success";
    case TAMRAK_E_NO_DEVICE:
      return "no device is present";
    case TAMRAK_E_BAD_INDEX:
      return "device index out of range";
    case TAMRAK_E_NOT_USABLE:
      return "device cannot be used (foreign identity, open failed, or an endpoint missing)";
    case TAMRAK_E_NOT_OPEN:
      return "device is not open";
    case TAMRAK_E_TRANSFER:
      return "USB transfer to the device failed";
    case TAMRAK_E_NO_MEMORY:
      return "not enough memory for the device record";
    case TAMRAK_E_TIMEOUT:
      return "timed out waiting for samples";
    case TAMRAK_E_NOT_READING:
      return "no acquisition is running";
    case TAMRAK_E_BAD_ARGUMENT:
      return "argument out of range";
    case TAMRAK_E_INTERNAL:
      return "internal library failure";
    default:
      return "unknown status";
  }
}

int32_t getDeviceIds(int32_t position, uint16_t* vendorId, uint16_t* productId) {
  if (vendorId == nullptr || productId == nullptr) return TAMRAK_E_BAD_ARGUMENT;
  transport::Backend& backend = transport::activeBackend();
  std::lock_guard<std::mutex> scan(backendLock());
  if (position < 0 || position >= backend.countDevices()) return TAMRAK_E_NO_DEVICE;
  const std::optional<transport::DeviceIds> ids = backend.deviceIds(position);
  if (!ids) return TAMRAK_E_NO_DEVICE;
  *vendorId = ids->vendorId;
  *productId = ids->productId;
  return TAMRAK_OK;
}

}  // namespace tamrak::core
