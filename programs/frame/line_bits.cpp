#include "line_bits.h"

namespace frame {

uint16_t channelMask(const std::array<int32_t, kAnalogChannels>& chanSel) {
  uint16_t mask = 0;
  for (int c = 0; c < kAnalogChannels; ++c)
    if (chanSel[c] == 1) mask = static_cast<uint16_t>(mask | (1u << c));
  return mask;
}

int32_t channelCount(const std::array<int32_t, kAnalogChannels>& chanSel) {
  int32_t count = 0;
  for (int32_t entry : chanSel) count += entry == 1 ? 1 : 0;
  return count;
}

uint8_t outputByte(const std::array<int32_t, kDigitalLines>& doBits) {
  uint8_t byte = 0;
  for (int k = 0; k < kDigitalLines; ++k)
    if (doBits[k] == 1) byte = static_cast<uint8_t>(byte | (1u << k));
  return byte;
}

void inputBits(uint8_t byte, std::array<int32_t, kDigitalLines>& diBits) {
  for (int k = 0; k < kDigitalLines; ++k) diBits[k] = (byte >> k) & 1;
}

}  // namespace frame
