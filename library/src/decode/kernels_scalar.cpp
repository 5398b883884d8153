// The scalar reference of the decoder's inner loop: every other variant must
// give its bits exactly.
#include "decode/kernels.h"

namespace tamrak::decoder {

void storeRowsScalar(const uint8_t* src, int rows, int16_t* const codes[kKernelChannels],
                     float* const volts[kKernelChannels], float scale) {
  for (int c = 0; c < kKernelChannels; ++c) {
    const uint8_t* p = src + 2 * c;
    int16_t* codeOut = codes[c];
    float* voltOut = volts[c];
    for (int r = 0; r < rows; ++r) {
      const int16_t code = static_cast<int16_t>(
          static_cast<uint16_t>((p[kKernelRowBytes * r] << 8) | p[kKernelRowBytes * r + 1]));
      codeOut[r] = code;
      voltOut[r] = static_cast<float>(code) * scale;
    }
  }
}

}  // namespace tamrak::decoder
