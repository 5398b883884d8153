// Exports that report rather than act (ordinals 31 to 33).
#include "core/status.h"
#include "exports/facade.h"
#include "tamrak.h"

using tamrak::guarded;
namespace core = tamrak::core;

extern "C" {

// Forwards queries for acquisition status, status text and device ids to the core, handing on the
// caller's output pointers without a null check.
TAMRAK_API int32_t TAMRAK_CALL GetAcqStatus(int32_t index, TamrakAcqStatus* status) {
  return guarded<int32_t>(TAMRAK_E_INTERNAL, [&] { return core::getAcqStatus(index, status); });
}

TAMRAK_API const char* TAMRAK_CALL GetStatusText(int32_t status) {
  // The fallback is a string literal, so its pointer stays valid after the call returns.
  return guarded<const char*>("unknown status", [&] { return core::statusText(status); });
}

TAMRAK_API int32_t TAMRAK_CALL GetDeviceIds(int32_t position, uint16_t* vendorId, uint16_t* productId) {
  return guarded<int32_t>(TAMRAK_E_INTERNAL,
                          [&] { return core::getDeviceIds(position, vendorId, productId); });
}

}  // extern "C"
