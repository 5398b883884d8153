// The decoder's per-packet reference: one packet's sample rows straight into
// per-channel destinations, the plainest statement of what the two-pass
// decode (transpose, then scale) must give bit for bit.
#pragma once

#include <cstdint>

#include "decode/kernels.h"
#include "tamrak/model/byte_order.h"

namespace tamrak::testing {

// Stores `rows` consecutive sample rows starting at `src` (one row every 32
// bytes, 16 big-endian signed 16-bit codes per row): codes[c][r] = the code
// of channel c in row r, and volts[c][r] = float(code) * scale, one rounding
// of a float product. 0 <= rows <= 15.
inline void referenceStoreRows(const uint8_t* src, int rows, int16_t* const codes[decoder::kKernelChannels],
                               float* const volts[decoder::kKernelChannels], float scale) {
  for (int c = 0; c < decoder::kKernelChannels; ++c) {
    const uint8_t* p = src + 2 * c;
    for (int r = 0; r < rows; ++r) {
      const auto code = static_cast<int16_t>(bytes::getBe16(p + decoder::kKernelRowBytes * r));
      codes[c][r] = code;
      volts[c][r] = static_cast<float>(code) * scale;
    }
  }
}

}  // namespace tamrak::testing
