// The device registry: FindUSBDAQ, OpenDevice, CloseDevice
// (core/registry.cpp, which also holds the device table).
#pragma once

#include <cstdint>

namespace tamrak::core {

int32_t countDevices();
int32_t openDevice(int32_t index);
void closeDevice(int32_t index);

}  // namespace tamrak::core
