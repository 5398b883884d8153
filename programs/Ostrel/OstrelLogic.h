// What Ostrel does with the device, apart from the widgets.
#pragma once

#include <cstdint>

struct OstrelLogic {
  // One complete "Set": open the device, initialise its DA outputs, set
  // `channel` to `volts`, close it again. The device holds the level after
  // it is closed. The library's results are dropped: a device that does
  // not open makes the following calls do nothing.
  static void setLevel(int32_t deviceIndex, uint8_t channel, float volts);
};
