// Exports of the device registry (ordinals 1, 2, 30).
#include "core/registry.h"
#include "exports/facade.h"
#include "tamrak.h"

using tamrak::guarded;
namespace core = tamrak::core;

extern "C" {

// Forwards device counting, opening and closing to the core; a count that fails reads as no
// devices.
TAMRAK_API int32_t TAMRAK_CALL FindUSBDAQ(void) {
  return guarded<int32_t>(0, [] { return core::countDevices(); });
}

TAMRAK_API int32_t TAMRAK_CALL OpenDevice(int32_t index) {
  return guarded<int32_t>(TAMRAK_E_NOT_USABLE, [&] { return core::openDevice(index); });
}

// With no return value, an exception from the core is dropped unreported.
TAMRAK_API void TAMRAK_CALL CloseDevice(int32_t index) {
  tamrak::guardedVoid([&] { core::closeDevice(index); });
}

}  // extern "C"
