// Exports of the configuration and output commands (ordinals 3 to 22). An
// internal failure reads as a failed command transfer: nothing was sent.
#include "core/commands.h"
#include "exports/facade.h"
#include "tamrak.h"

using tamrak::guarded;
namespace core = tamrak::core;

extern "C" {

// Hands each configuration or output call to one core function, with the arguments unchanged, and
// returns the status that function gives. No state is kept here and no argument is checked, so an
// index or value out of range reaches the core as the caller gave it. The lambdas capture the
// parameters by reference, which works because guarded runs the body before it returns.
TAMRAK_API int32_t TAMRAK_CALL SetMarletAiRange(int32_t index, float range) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setMarletAiRange(index, range); });
}

// Takes the same arguments as SetMarletAiRange but reaches a different core function; nothing here
// checks which of the two suits the device at this index.
TAMRAK_API int32_t TAMRAK_CALL SetPenwickAiRange(int32_t index, float range) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setPenwickAiRange(index, range); });
}

TAMRAK_API int32_t TAMRAK_CALL SetSampleRate(int32_t index, uint32_t rate) {
  // Naming int32_t fixes the result type, so it does not depend on the type of the status
  // constant.
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setSampleRate(index, rate); });
}

// The mask has 16 bits, as many as there are analog channels; a wider value loses its upper bits
// in the call, so 0x10001 arrives as 1.
TAMRAK_API int32_t TAMRAK_CALL SetChanSel(int32_t index, uint16_t channelMask) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setChanSel(index, channelMask); });
}

TAMRAK_API int32_t TAMRAK_CALL SetChanMode(int32_t index, uint8_t mode) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setChanMode(index, mode); });
}

TAMRAK_API int32_t TAMRAK_CALL SetTrigSource(int32_t index, uint8_t source) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setTrigSource(index, source); });
}

TAMRAK_API int32_t TAMRAK_CALL SetSoftTrig(int32_t index, uint8_t level) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setSoftTrig(index, level); });
}

TAMRAK_API int32_t TAMRAK_CALL SetTrigEdge(int32_t index, uint8_t edge) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setTrigEdge(index, edge); });
}

TAMRAK_API int32_t TAMRAK_CALL ClearTrigger(int32_t index) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::clearTrigger(index); });
}

// Mask and value have the same type, so swapping them compiles without an error; the mask comes
// first.
TAMRAK_API int32_t TAMRAK_CALL SetDioOut(int32_t index, uint8_t mask, uint8_t value) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setDioOut(index, mask, value); });
}

TAMRAK_API int32_t TAMRAK_CALL TransDioIn(int32_t index, uint8_t enable) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::transDioIn(index, enable); });
}

// Both values are single bytes: a caller passing 256 hands over 0.
TAMRAK_API int32_t TAMRAK_CALL SetCounter(int32_t index, uint8_t counters, uint8_t value1, uint8_t value2) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return core::setCounter(index, counters, value1, value2); });
}

TAMRAK_API int32_t TAMRAK_CALL StartCounter(int32_t index, uint8_t counters, uint8_t run) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::startCounter(index, counters, run); });
}

TAMRAK_API int32_t TAMRAK_CALL ClearCounter(int32_t index, uint8_t counters) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::clearCounter(index, counters); });
}

TAMRAK_API int32_t TAMRAK_CALL InitDA(int32_t index) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::initDa(index); });
}

// The voltage goes on as given, with no clamping at this level.
TAMRAK_API int32_t TAMRAK_CALL SetDA(int32_t index, uint8_t channel, float volts) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setDa(index, channel, volts); });
}

TAMRAK_API int32_t TAMRAK_CALL SetWavePt(int32_t index, uint8_t channel, float volts) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setWavePt(index, channel, volts); });
}

TAMRAK_API int32_t TAMRAK_CALL ClrWavePt(int32_t index, uint8_t channels) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::clrWavePt(index, channels); });
}

// Separate from SetSampleRate, with its own core function. The rate is unsigned, so -1 arrives as
// 4294967295.
TAMRAK_API int32_t TAMRAK_CALL SetWaveSampleRate(int32_t index, uint32_t rate) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::setWaveSampleRate(index, rate); });
}

TAMRAK_API int32_t TAMRAK_CALL WaveOutput(int32_t index, uint8_t channels) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] { return core::waveOutput(index, channels); });
}

}  // extern "C"
