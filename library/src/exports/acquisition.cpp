// Exports of continuous acquisition (ordinals 23 to 25, the raw tap, 34,
// and raw-only runs, 39). An internal failure reads as a failed transfer
// (StartRead: nothing streams).
#include "core/acquisition.h"
#include "core/raw_tap.h"
#include "exports/facade.h"
#include "tamrak.h"

using tamrak::guarded;
namespace core = tamrak::core;

extern "C" {

TAMRAK_API int32_t TAMRAK_CALL ClearBufs(int32_t index) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::clearBufs(index); });
}

TAMRAK_API int32_t TAMRAK_CALL StartRead(int32_t index) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::startRead(index); });
}

TAMRAK_API int32_t TAMRAK_CALL StopRead(int32_t index) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::stopRead(index); });
}

TAMRAK_API int32_t TAMRAK_CALL SetRawTap(int32_t index, TamrakRawTap tap, void* context) {
  return guarded<int32_t>(TAMRAK_E_INTERNAL, [&] { return core::setRawTap(index, tap, context); });
}

TAMRAK_API int32_t TAMRAK_CALL SetRawOnly(int32_t index, int32_t rawOnly) {
  return guarded<int32_t>(TAMRAK_E_INTERNAL, [&] { return core::setRawOnly(index, rawOnly); });
}

}  // extern "C"
