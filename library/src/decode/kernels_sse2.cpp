// The decoder's inner loops with SSE2, the x86-64 baseline: blocks of 8 rows
// are byte-swapped and transposed (8x8 16-bit, twice: channels 0-7 and 8-15)
// in registers, so that each channel's 8 codes are one contiguous store and
// its volts two 4-wide convert-and-multiply stores.
#include "decode/kernels.h"

#if defined(TAMRAK_DECODE_X86_64)

#include <emmintrin.h>

namespace tamrak::decoder {
namespace {

inline __m128i swapBytes(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }

// Rows a[0..7] of 8 codes each into channels: a[c] = codes of channel c in
// rows 0..7.
inline void transpose8x8(__m128i a[8]) {
  const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]);
  const __m128i t1 = _mm_unpackhi_epi16(a[0], a[1]);
  const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]);
  const __m128i t3 = _mm_unpackhi_epi16(a[2], a[3]);
  const __m128i t4 = _mm_unpacklo_epi16(a[4], a[5]);
  const __m128i t5 = _mm_unpackhi_epi16(a[4], a[5]);
  const __m128i t6 = _mm_unpacklo_epi16(a[6], a[7]);
  const __m128i t7 = _mm_unpackhi_epi16(a[6], a[7]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2);
  const __m128i u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3);
  const __m128i u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i u4 = _mm_unpacklo_epi32(t4, t6);
  const __m128i u5 = _mm_unpackhi_epi32(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi32(t5, t7);
  const __m128i u7 = _mm_unpackhi_epi32(t5, t7);
  a[0] = _mm_unpacklo_epi64(u0, u4);
  a[1] = _mm_unpackhi_epi64(u0, u4);
  a[2] = _mm_unpacklo_epi64(u1, u5);
  a[3] = _mm_unpackhi_epi64(u1, u5);
  a[4] = _mm_unpacklo_epi64(u2, u6);
  a[5] = _mm_unpackhi_epi64(u2, u6);
  a[6] = _mm_unpacklo_epi64(u3, u7);
  a[7] = _mm_unpackhi_epi64(u3, u7);
}

// 8 rows at `src` into channel order: lo[c] and hi[c] are the codes of
// channels c and c + 8.
inline void loadBlock(const uint8_t* src, __m128i lo[8], __m128i hi[8]) {
  for (int r = 0; r < 8; ++r) {
    lo[r] = swapBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + kKernelRowBytes * r)));
    hi[r] = swapBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + kKernelRowBytes * r + 16)));
  }
  transpose8x8(lo);
  transpose8x8(hi);
}

// 8 rows at `src` into channel-major codes, channel c at out + c * stride.
inline void transposeBlock(const uint8_t* src, int16_t* out, uint32_t stride) {
  __m128i lo[8];
  __m128i hi[8];
  loadBlock(src, lo, hi);
  for (int c = 0; c < 8; ++c) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<uint64_t>(c) * stride), lo[c]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<uint64_t>(c + 8) * stride), hi[c]);
  }
}

inline void scaleBlock(const int16_t* codes, float* volts, __m128 scale) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes));
  const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
  _mm_storeu_ps(volts, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
  _mm_storeu_ps(volts + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
}

}  // namespace

void transposeRowsSse2(const uint8_t* const* rows, int count, int rowsEach, int16_t* codes, uint32_t stride) {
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

void scaleCodesSse2(const int16_t* codes, uint32_t n, float* volts, float scale) {
  if (n < 8) {
    scaleCodesScalar(codes, n, volts, scale);
    return;
  }
  const __m128 scaleV = _mm_set1_ps(scale);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) scaleBlock(codes + i, volts + i, scaleV);
  // The last 8, overlapping the block before: the same values again.
  if (i < n) scaleBlock(codes + (n - 8), volts + (n - 8), scaleV);
}

}  // namespace tamrak::decoder

#endif
