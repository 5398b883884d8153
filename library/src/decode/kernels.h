// The decoder's inner loops, kept apart from the packet rules (which packets
// count, the header, the ring's positions) so that they can have vectorised
// variants that are tested bit for bit against the scalar ones.
//
// A transfer is decoded in two passes (decoder.cpp): its sample rows are
// transposed into a channel-major scratch of codes that stays in the cache
// (TransposeRowsFn), then each channel's run is copied into the code ring and
// scaled into the volt ring (ScaleCodesFn), so that the rings, which are far
// larger than the caches, see 32 long contiguous streams per transfer instead
// of 32 short ones per packet.
#pragma once

#include <cstdint>

namespace tamrak::decoder {

inline constexpr int kKernelChannels = 16;
inline constexpr int kKernelRowBytes = 32;

// Transposes the rows of `count` packets into channel-major codes: the
// `rowsEach` rows (1 or 15) that start at rows[p] go to
// codes[c * stride + rowsEach * p + r], channel c, row r. Writes nothing
// else; reads only the rows given.
using TransposeRowsFn = void (*)(const uint8_t* const* rows, int count, int rowsEach, int16_t* codes,
                                 uint32_t stride);

// volts[i] = float(codes[i]) * scale for i < n, one rounding of a float
// product; writes nothing else. `volts` need not be aligned.
using ScaleCodesFn = void (*)(const int16_t* codes, uint32_t n, float* volts, float scale);

// The references: plain C++, any target.
void transposeRowsScalar(const uint8_t* const* rows, int count, int rowsEach, int16_t* codes,
                         uint32_t stride);
void scaleCodesScalar(const int16_t* codes, uint32_t n, float* volts, float scale);

// x86-64 only (not on other targets, nor in the 32-bit Windows build):
// SSE2, the x86-64 baseline, and AVX2, which only a CPU that has it may
// call (see kernelVariants). Both transpose blocks of 8 rows into channel
// order in registers; 8 to 15 rows are two blocks, the second overlapping
// the first, fewer than 8 go through the scalar loop.
#if defined(__x86_64__) || defined(_M_X64)
#define TAMRAK_DECODE_X86_64 1
void transposeRowsSse2(const uint8_t* const* rows, int count, int rowsEach, int16_t* codes, uint32_t stride);
void scaleCodesSse2(const int16_t* codes, uint32_t n, float* volts, float scale);
// Not on Windows: GCC cannot keep 32-byte stack slots aligned under the
// Windows x64 ABI, so spilled AVX registers would fault there.
#if !defined(_WIN32)
#define TAMRAK_DECODE_AVX2 1
void transposeRowsAvx2(const uint8_t* const* rows, int count, int rowsEach, int16_t* codes, uint32_t stride);
void scaleCodesAvx2(const int16_t* codes, uint32_t n, float* volts, float scale);
#endif
#endif

// One instruction set's kernels.
struct KernelVariant {
  const char* name;  // "scalar", "sse2", "avx2"
  TransposeRowsFn transposeRows;
  ScaleCodesFn scaleCodes;
};

// The variants this build has and this CPU can run, the reference first and
// the widest last. `count` receives their number (at least 1).
const KernelVariant* kernelVariants(int& count);

// The variant for a choice by name: "scalar", "sse2" or "avx2" give that
// variant when this machine can run it; nullptr, "", "auto" or a variant
// this machine cannot run give the fastest one, timed once on this machine
// (see kernels_dispatch.cpp). decodeKernels() applies it
// once to the environment variable TAMRAK_DECODER.
const KernelVariant& chooseKernels(const char* choice);

// The variant the decoder uses on this machine: chosen once, at first use.
const KernelVariant& decodeKernels();

}  // namespace tamrak::decoder
