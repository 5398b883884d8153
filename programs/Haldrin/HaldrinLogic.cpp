#include "HaldrinLogic.h"

#include "tamrak.h"

uint32_t HaldrinLogic::maxPointsPerChan(int32_t chanCount) {
  return chanCount <= 1 ? kBlockSamples : kBlockSamples / static_cast<uint32_t>(chanCount);
}

int32_t HaldrinLogic::acquire(int32_t deviceIndex, const HaldrinSettings& settings, float* block) {
  const int32_t opened = OpenDevice(deviceIndex);
  if (opened != TAMRAK_OK) return opened;
  SetPenwickAiRange(deviceIndex, settings.aiRange);
  SetSampleRate(deviceIndex, settings.sampleRate);
  SetChanMode(deviceIndex, static_cast<uint8_t>(settings.chanMode & 0xFF));
  SetChanSel(deviceIndex, settings.chanMask);
  SetTrigSource(deviceIndex, settings.trigSource);
  StartRead(deviceIndex);
  SetSoftTrig(deviceIndex, 1);
  const int32_t read =
      GetAiChans(deviceIndex, settings.pointsPerChan, settings.chanMask, block, kReadTimeoutMs);
  StopRead(deviceIndex);
  SetSoftTrig(deviceIndex, 0);
  // ClearBufs discards what the data endpoint still delivers to one read,
  // which waits out the endpoint's 10 s time-out when the stopped device
  // has nothing to send. With digital-input reporting on for the moment of
  // the clear, the device sends header packets (no rows) and the read
  // returns at once.
  TransDioIn(deviceIndex, 1);
  ClearBufs(deviceIndex);
  TransDioIn(deviceIndex, 0);
  CloseDevice(deviceIndex);
  return read;
}
