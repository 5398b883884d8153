// What Wendral does with the device, apart from the widgets.
#pragma once

#include <cstdint>

struct WendralLogic {
  // The waveform table: a ramp of ten levels, 0 V to 4.5 V in 0.5 V steps.
  static constexpr int kPoints = 10;
  static double pointLevel(int i) { return i / 2.0; }

  // One complete download: open the device, initialise its DA outputs, stop
  // the waveform output, clear the stored points, load the ten points into
  // `channel`, set the point rate, start the output and close the device;
  // the device goes on playing. The library's results are dropped.
  // A rate of 0 has no clock divider: refused, nothing is called (false).
  static bool download(int32_t deviceIndex, uint8_t channel, uint32_t pointsPerSecond);
};
