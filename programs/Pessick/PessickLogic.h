// What Pessick does with the device, apart from the widgets.
#pragma once

#include <cstdint>

struct PessickLogic {
  // Opens the device and, when it opened, starts the acquisition (which
  // carries the input byte to the host) and switches the digital-input
  // transfer on. False when OpenDevice failed: nothing else was sent.
  static bool start(int32_t deviceIndex);
  // Writes all eight outputs and returns the last input byte received.
  static uint8_t tick(int32_t deviceIndex, uint8_t outputByte);
  // Switches the digital-input transfer off, stops the acquisition and
  // closes the device.
  static void stop(int32_t deviceIndex);
};
