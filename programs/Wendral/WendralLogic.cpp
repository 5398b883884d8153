/*
 * Loads and starts the ramp in one run of library calls, blocking the calling thread for at least
 * the 10 ms sleep.
 */
#include "WendralLogic.h"

#include <chrono>
#include <thread>

#include "tamrak.h"

bool WendralLogic::download(int32_t deviceIndex, uint8_t channel, uint32_t pointsPerSecond) {
  if (pointsPerSecond == 0) return false;
  OpenDevice(deviceIndex);
  InitDA(deviceIndex);
  WaveOutput(deviceIndex, 0);   // stop the output before the points change
  ClrWavePt(deviceIndex, 255);  // forget the stored points
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // No index goes with a point, so the order of calls makes the ramp: i = 3 sends 1.5.
  for (int i = 0; i < kPoints; ++i) SetWavePt(deviceIndex, channel, static_cast<float>(pointLevel(i)));
  SetWaveSampleRate(deviceIndex, pointsPerSecond);
  WaveOutput(deviceIndex, 255);  // start
  CloseDevice(deviceIndex);
  return true;
}
