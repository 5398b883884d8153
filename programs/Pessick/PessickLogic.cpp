#include "PessickLogic.h"

#include "tamrak.h"

uint8_t PessickLogic::outputByte(const std::array<int32_t, 8>& doBits) {
  uint8_t byte = 0;
  for (int k = 0; k < 8; ++k)
    if (doBits[k] == 1) byte = static_cast<uint8_t>(byte | (1u << k));
  return byte;
}

void PessickLogic::inputBits(uint8_t byte, std::array<int32_t, 8>& diBits) {
  for (int k = 0; k < 8; ++k) diBits[k] = (byte >> k) & 1;
}

bool PessickLogic::start(int32_t deviceIndex) {
  if (OpenDevice(deviceIndex) != TAMRAK_OK) return false;
  StartRead(deviceIndex);
  TransDioIn(deviceIndex, 1);
  return true;
}

uint8_t PessickLogic::tick(int32_t deviceIndex, uint8_t outputByte) {
  SetDioOut(deviceIndex, 0xFF, outputByte);
  return GetDioIn(deviceIndex);
}

void PessickLogic::stop(int32_t deviceIndex) {
  TransDioIn(deviceIndex, 0);
  StopRead(deviceIndex);
  CloseDevice(deviceIndex);
}
