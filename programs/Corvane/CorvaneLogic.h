// What Corvane does with the device, apart from the widgets: the start,
// tick and stop sequences as library calls (the channel mask and the
// digital lines' byte are the frame's, line_bits.h).
#pragma once

#include <array>
#include <cstdint>

struct CorvaneSettings {
  float aiRange = 10.0f;
  uint32_t sampleRate = 100000;
  int32_t chanMode = 1;
  uint16_t chanMask = 0x000F;
  uint8_t trigSource = 0;
};

// What one tick read from the device.
struct CorvaneReadings {
  uint8_t digitalIn = 0;
  std::array<uint32_t, 4> counters{};
  int32_t fifoFree = 0;  // GetAiChans's result: free ring rows, or a negative status
};

struct CorvaneLogic {
  // The tick's sample block: 500,000 floats.
  static constexpr uint32_t kBlockSamples = 500000;
  static constexpr int32_t kReadTimeoutMs = 2000;

  // Samples per channel and tick: a tenth of a second's share of each
  // channel, (rate / channels) / 10, limited so that channels × points
  // never exceeds the block. 0 for no channel.
  static uint32_t pointsPerTick(uint32_t sampleRate, int32_t chanCount);

  // Opens the device and, when it opened, configures it (range, rate,
  // mode, mask, trigger source), sets up and starts the four counters,
  // switches digital-input reporting on, starts the acquisition and sets
  // the software trigger. False when OpenDevice failed: nothing else was
  // sent. The configuration commands' results are dropped.
  static bool start(int32_t deviceIndex, const CorvaneSettings& settings);

  // One tick: writes the output byte, reads the input byte and the
  // counters, then reads `points` samples of each channel of `mask` into
  // `block` (room for kBlockSamples), waiting at most kReadTimeoutMs.
  static CorvaneReadings tick(int32_t deviceIndex, uint8_t outputByte, uint32_t points, uint16_t mask,
                              float* block);

  // Stops the acquisition, clears the software trigger and the buffers,
  // stops the counters and closes the device. The digital-input reporting
  // is left as it is.
  static void stop(int32_t deviceIndex);
};
