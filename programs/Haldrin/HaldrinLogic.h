// What Haldrin does with the device, apart from the widgets: one finite
// acquisition as the sequence of library calls.
#pragma once

#include <cstdint>

struct HaldrinSettings {
  float aiRange = 10.0f;
  uint32_t sampleRate = 100000;
  int32_t chanMode = 1;  // 0 "DIFF", 1 "RSE"
  uint16_t chanMask = 0x0003;
  uint8_t trigSource = 0;
  uint32_t pointsPerChan = 1000;
};

struct HaldrinLogic {
  // The acquired block: 500,000 floats.
  static constexpr uint32_t kBlockSamples = 500000;
  static constexpr int32_t kReadTimeoutMs = 1000;

  // The most points per channel the block (and the list) takes with
  // `chanCount` channels; with none, the list's rows are held to the
  // block's size all the same.
  static uint32_t maxPointsPerChan(int32_t chanCount);

  // Opens the device and, when it opened, configures it, starts the
  // acquisition, reads `pointsPerChan` samples of every channel of the mask
  // into `block` in one read, stops it, clears its buffers (with the
  // digital-input reporting on for the clear) and closes it again. Returns
  // GetAiChans's result (free ring rows, or a negative status when the read
  // copied nothing), or OpenDevice's status when it failed and nothing else
  // was sent. `block` has room for settings.pointsPerChan × channels.
  static int32_t acquire(int32_t deviceIndex, const HaldrinSettings& settings, float* block);
};
