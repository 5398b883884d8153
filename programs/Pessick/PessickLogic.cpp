#include "PessickLogic.h"

#include "tamrak.h"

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
