#include "CorvaneLogic.h"

#include "tamrak.h"

uint32_t CorvaneLogic::pointsPerTick(uint32_t sampleRate, int32_t chanCount) {
  if (chanCount <= 0) return 0;
  const auto channels = static_cast<uint32_t>(chanCount);
  const uint32_t points = (sampleRate / channels) / 10;
  // Above 5,000,000 per second the tenth would not fit the block.
  const uint32_t fit = kBlockSamples / channels;
  return points < fit ? points : fit;
}

bool CorvaneLogic::start(int32_t deviceIndex, const CorvaneSettings& settings) {
  if (OpenDevice(deviceIndex) != TAMRAK_OK) return false;
  SetPenwickAiRange(deviceIndex, settings.aiRange);
  SetSampleRate(deviceIndex, settings.sampleRate);
  SetChanMode(deviceIndex, static_cast<uint8_t>(settings.chanMode & 0xFF));
  SetChanSel(deviceIndex, settings.chanMask);
  SetTrigSource(deviceIndex, settings.trigSource);
  SetCounter(deviceIndex, 15, 0, 1);  // all four counters
  StartCounter(deviceIndex, 15, 1);
  TransDioIn(deviceIndex, 1);
  StartRead(deviceIndex);
  SetSoftTrig(deviceIndex, 1);
  return true;
}

CorvaneReadings CorvaneLogic::tick(int32_t deviceIndex, uint8_t outputByte, uint32_t points, uint16_t mask,
                                   float* block) {
  CorvaneReadings readings;
  SetDioOut(deviceIndex, 0xFF, outputByte);
  readings.digitalIn = GetDioIn(deviceIndex);
  for (int n = 0; n < 4; ++n)
    readings.counters[n] = static_cast<uint32_t>(GetCounter(deviceIndex, static_cast<uint8_t>(n)));
  readings.fifoFree = GetAiChans(deviceIndex, points, mask, block, kReadTimeoutMs);
  return readings;
}

void CorvaneLogic::stop(int32_t deviceIndex) {
  StopRead(deviceIndex);
  SetSoftTrig(deviceIndex, 0);
  ClearBufs(deviceIndex);
  StartCounter(deviceIndex, 15, 0);
  CloseDevice(deviceIndex);
}
