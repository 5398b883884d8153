#include "OstrelLogic.h"

#include "tamrak.h"

void OstrelLogic::setLevel(int32_t deviceIndex, uint8_t channel, float volts) {
  OpenDevice(deviceIndex);
  InitDA(deviceIndex);
  SetDA(deviceIndex, channel, volts);
  CloseDevice(deviceIndex);
}
