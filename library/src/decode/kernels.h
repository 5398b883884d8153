// The decoder's inner loop: one packet's sample rows into the per-channel
// rings. Kept apart from the packet rules (which packets count, the header,
// the ring's positions) so that it can have vectorised variants that are
// tested bit for bit against the scalar one.
#pragma once

#include <cstdint>

namespace tamrak::decoder {

inline constexpr int kKernelChannels = 16;
inline constexpr int kKernelRowBytes = 32;

// Stores `rows` consecutive sample rows starting at `src` (one row every 32
// bytes, 16 big-endian signed 16-bit codes per row) into the channels'
// destinations: codes[c][r] = the code of channel c in row r, and
// volts[c][r] = float(code) * scale, one rounding of a float product. The
// destinations have room for `rows` values each and do not overlap `src`.
// 0 <= rows <= 15.
using StoreRowsFn = void (*)(const uint8_t* src, int rows, int16_t* const codes[kKernelChannels],
                             float* const volts[kKernelChannels], float scale);

// The reference: plain C++, any target.
void storeRowsScalar(const uint8_t* src, int rows, int16_t* const codes[kKernelChannels],
                     float* const volts[kKernelChannels], float scale);

// The variant the decoder uses on this machine: chosen once, at first use.
StoreRowsFn storeRowsKernel();

// x86-64 only (not on other targets, nor in the 32-bit Windows build):
// SSE2, the x86-64 baseline, and AVX2, which only a CPU that has it may
// call (see storeRowsVariants). Both transpose blocks of 8 rows into
// channel order in registers; 8 to 15 rows are two blocks, the second
// overlapping the first, fewer than 8 go through a zero-padded copy.
#if defined(__x86_64__) || defined(_M_X64)
#define TAMRAK_DECODE_X86_64 1
void storeRowsSse2(const uint8_t* src, int rows, int16_t* const codes[kKernelChannels],
                   float* const volts[kKernelChannels], float scale);
// Not on Windows: GCC cannot keep 32-byte stack slots aligned under the
// Windows x64 ABI, so spilled AVX registers would fault there.
#if !defined(_WIN32)
#define TAMRAK_DECODE_AVX2 1
void storeRowsAvx2(const uint8_t* src, int rows, int16_t* const codes[kKernelChannels],
                   float* const volts[kKernelChannels], float scale);
#endif
#endif

struct StoreRowsVariant {
  const char* name;  // "scalar", "sse2", "avx2"
  StoreRowsFn fn;
};

// The variants this build has and this CPU can run, the reference first and
// the fastest last. `count` receives their number (at least 1).
const StoreRowsVariant* storeRowsVariants(int& count);

// The variant for a choice by name: "scalar", "sse2" or "avx2" give that
// variant when this machine can run it; nullptr, "", "auto" or a variant
// this machine cannot run give the fastest one. storeRowsKernel() applies
// it once to the environment variable TAMRAK_DECODER.
const StoreRowsVariant& chooseStoreRows(const char* choice);

// The name of the variant storeRowsKernel() gives.
const char* storeRowsKernelName();

}  // namespace tamrak::decoder
