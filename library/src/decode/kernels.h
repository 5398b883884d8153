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

}  // namespace tamrak::decoder
