// The check boxes' states as the bits the library takes and gives: the
// analog channel mask and the digital lines' byte. A state is the data
// exchange's check-box value (1 ticked, 0 clear).
#pragma once

#include <array>
#include <cstdint>

namespace frame {

inline constexpr int kAnalogChannels = 16;
inline constexpr int kDigitalLines = 8;

// Bit c set when chanSel entry c is 1 ("ai 0" is bit 0).
uint16_t channelMask(const std::array<int32_t, kAnalogChannels>& chanSel);
// The number of entries equal to 1.
int32_t channelCount(const std::array<int32_t, kAnalogChannels>& chanSel);

// Bit k set when doBits entry k is 1.
uint8_t outputByte(const std::array<int32_t, kDigitalLines>& doBits);
// diBits entry k becomes bit k of `byte`.
void inputBits(uint8_t byte, std::array<int32_t, kDigitalLines>& diBits);

}  // namespace frame
