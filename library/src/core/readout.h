// Readout of acquired data: GetAiChans, GetDioIn, GetCounter, GetCtrTime
// (core/readout.cpp).
#pragma once

#include <cstdint>

namespace tamrak::core {

int32_t getAiChans(int32_t index, uint32_t count, uint16_t mask, float* destination, int32_t timeoutMs);
uint8_t getDioIn(int32_t index);
int32_t getCounter(int32_t index, uint8_t counter);
double getCtrTime(int32_t index, uint8_t counter);

}  // namespace tamrak::core
