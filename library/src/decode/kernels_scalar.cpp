// The scalar references of the decoder's inner loops: every other variant
// must give their bits exactly.
#include "decode/kernels.h"
#include "tamrak/model/byte_order.h"

namespace tamrak::decoder {
namespace {

inline int16_t codeAt(const uint8_t* p) { return static_cast<int16_t>(bytes::getBe16(p)); }

}  // namespace

void transposeRowsScalar(const uint8_t* const* rows, int count, int rowsEach, int16_t* codes,
                         uint32_t stride) {
  for (int p = 0; p < count; ++p) {
    for (int c = 0; c < kKernelChannels; ++c) {
      const uint8_t* src = rows[p] + 2 * c;
      // Packets follow each other without gaps within a channel: with stride 960 and 15 rows each,
      // channel 2 of packet 3 starts at 1920 + 45 = 1965.
      int16_t* out = codes + static_cast<uint64_t>(c) * stride + static_cast<uint64_t>(rowsEach) * p;
      for (int r = 0; r < rowsEach; ++r) out[r] = codeAt(src + kKernelRowBytes * r);
    }
  }
}

// The SSE2 and AVX2 versions call this for runs under 8 codes, too short for their overlapping
// last block.
void scaleCodesScalar(const int16_t* codes, uint32_t n, float* volts, float scale) {
  for (uint32_t i = 0; i < n; ++i) volts[i] = static_cast<float>(codes[i]) * scale;
}

}  // namespace tamrak::decoder
