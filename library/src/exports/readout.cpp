// Exports of the readout (ordinals 26 to 29, 35 to 38).
#include "core/readout.h"
#include "exports/facade.h"
#include "tamrak.h"

using tamrak::guarded;
namespace core = tamrak::core;

extern "C" {

TAMRAK_API int32_t TAMRAK_CALL GetAiChans(int32_t index, uint32_t count, uint16_t channelMask,
                                          float* destination, int32_t timeoutMs) {
  return guarded<int32_t>(
      TAMRAK_E_INTERNAL, [&] { return core::getAiChans(index, count, channelMask, destination, timeoutMs); });
}

TAMRAK_API int32_t TAMRAK_CALL GetAiChansAt(int32_t index, uint32_t count, uint16_t channelMask,
                                            float* destination, int32_t timeoutMs, uint64_t* firstRow) {
  return guarded<int32_t>(TAMRAK_E_INTERNAL, [&] {
    return core::getAiChansAt(index, count, channelMask, destination, timeoutMs, firstRow);
  });
}

TAMRAK_API int32_t TAMRAK_CALL GetAiCodesAt(int32_t index, uint32_t count, uint16_t channelMask,
                                            int16_t* destination, int32_t timeoutMs, uint64_t* firstRow) {
  return guarded<int32_t>(TAMRAK_E_INTERNAL, [&] {
    return core::getAiCodesAt(index, count, channelMask, destination, timeoutMs, firstRow);
  });
}

TAMRAK_API int32_t TAMRAK_CALL GetAiGaps(int32_t index, uint64_t fromRow, TamrakGap* gaps, uint32_t maxGaps) {
  return guarded<int32_t>(TAMRAK_E_INTERNAL, [&] { return core::getAiGaps(index, fromRow, gaps, maxGaps); });
}

TAMRAK_API int32_t TAMRAK_CALL GetAiScaleAt(int32_t index, uint64_t row, float* fullScale,
                                            uint64_t* untilRow) {
  return guarded<int32_t>(TAMRAK_E_INTERNAL,
                          [&] { return core::getAiScaleAt(index, row, fullScale, untilRow); });
}

TAMRAK_API uint8_t TAMRAK_CALL GetDioIn(int32_t index) {
  return guarded<uint8_t>(0, [&] { return core::getDioIn(index); });
}

TAMRAK_API int32_t TAMRAK_CALL GetCounter(int32_t index, uint8_t counter) {
  return guarded<int32_t>(0, [&] { return core::getCounter(index, counter); });
}

TAMRAK_API double TAMRAK_CALL GetCtrTime(int32_t index, uint8_t counter) {
  return guarded<double>(0.0, [&] { return core::getCtrTime(index, counter); });
}

}  // extern "C"
