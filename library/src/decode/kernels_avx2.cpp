// The decoder's inner loops with AVX2, for CPUs that have it (chosen at run
// time: see kernels_dispatch.cpp). A row of 16 codes is one 256-bit load;
// the lane-wise unpacks transpose channels 0-7 (low lane) and 8-15 (high
// lane) of 8 rows at once, and each channel's 8 volts are one 8-wide
// convert-and-multiply store. Compiled for AVX2 by function attribute only,
// so nothing in this file is ever run on a CPU without it unless chosen.
#include "decode/kernels.h"

#if defined(TAMRAK_DECODE_AVX2)

#include <immintrin.h>

#define TAMRAK_AVX2 __attribute__((target("avx2")))

namespace tamrak::decoder {
namespace {

TAMRAK_AVX2 inline void transpose8x8Lanes(__m256i a[8]) {
  const __m256i t0 = _mm256_unpacklo_epi16(a[0], a[1]);
  const __m256i t1 = _mm256_unpackhi_epi16(a[0], a[1]);
  const __m256i t2 = _mm256_unpacklo_epi16(a[2], a[3]);
  const __m256i t3 = _mm256_unpackhi_epi16(a[2], a[3]);
  const __m256i t4 = _mm256_unpacklo_epi16(a[4], a[5]);
  const __m256i t5 = _mm256_unpackhi_epi16(a[4], a[5]);
  const __m256i t6 = _mm256_unpacklo_epi16(a[6], a[7]);
  const __m256i t7 = _mm256_unpackhi_epi16(a[6], a[7]);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi32(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi32(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi32(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi32(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi32(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi32(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi32(t5, t7);
  a[0] = _mm256_unpacklo_epi64(u0, u4);
  a[1] = _mm256_unpackhi_epi64(u0, u4);
  a[2] = _mm256_unpacklo_epi64(u1, u5);
  a[3] = _mm256_unpackhi_epi64(u1, u5);
  a[4] = _mm256_unpacklo_epi64(u2, u6);
  a[5] = _mm256_unpackhi_epi64(u2, u6);
  a[6] = _mm256_unpacklo_epi64(u3, u7);
  a[7] = _mm256_unpackhi_epi64(u3, u7);
}

// 8 rows at `src` into channel order: a[c] holds the codes of channel c in
// its low lane and of channel c + 8 in its high lane.
TAMRAK_AVX2 inline void loadBlock(const uint8_t* src, __m256i a[8]) {
  // Swaps the two bytes of every 16-bit code, in each lane.
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  for (int r = 0; r < 8; ++r) {
    a[r] = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + kKernelRowBytes * r)), swap);
  }
  transpose8x8Lanes(a);
}

// 8 rows at `src` into channel-major codes, channel c at out + c * stride.
TAMRAK_AVX2 inline void transposeBlock(const uint8_t* src, int16_t* out, uint32_t stride) {
  __m256i a[8];
  loadBlock(src, a);
  for (int c = 0; c < 8; ++c) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<uint64_t>(c) * stride),
                     _mm256_castsi256_si128(a[c]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<uint64_t>(c + 8) * stride),
                     _mm256_extracti128_si256(a[c], 1));
  }
}

TAMRAK_AVX2 inline void scaleBlock(const int16_t* codes, float* volts, __m256 scale) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes));
  _mm256_storeu_ps(volts, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(x)), scale));
}

}  // namespace

TAMRAK_AVX2 void transposeRowsAvx2(const uint8_t* const* rows, int count, int rowsEach, int16_t* codes,
                                   uint32_t stride) {
  if (rowsEach < 8) {
    transposeRowsScalar(rows, count, rowsEach, codes, stride);
    return;
  }
  for (int p = 0; p < count; ++p) {
    int16_t* out = codes + static_cast<uint64_t>(rowsEach) * p;
    // Rows 0..7, then the last 8 rows: an overlap stores the same codes twice.
    transposeBlock(rows[p], out, stride);
    if (rowsEach > 8)
      transposeBlock(rows[p] + kKernelRowBytes * (rowsEach - 8), out + (rowsEach - 8), stride);
  }
}

TAMRAK_AVX2 void scaleCodesAvx2(const int16_t* codes, uint32_t n, float* volts, float scale) {
  if (n < 8) {
    scaleCodesScalar(codes, n, volts, scale);
    return;
  }
  const __m256 scaleV = _mm256_set1_ps(scale);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) scaleBlock(codes + i, volts + i, scaleV);
  // The last 8, overlapping the block before: the same values again.
  if (i < n) scaleBlock(codes + (n - 8), volts + (n - 8), scaleV);
}

}  // namespace tamrak::decoder

#endif
