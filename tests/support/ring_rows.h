// Puts rows into a sample ring through its writer interface, for tests that
// need unread rows at a chosen place without a device streaming them.
#pragma once

#include <cstdint>

#include "ring/sample_ring.h"

namespace tamrak::testing {

// Stores `rows` rows at the ring's write position; the row that lands on
// ring row r holds volts(c, r) in channel c, and code (int16_t)r.
template <typename Volts>
uint32_t storeRows(ring::SampleRing& ring, uint32_t rows, Volts&& volts) {
  const uint32_t start = ring.writePos();
  return ring.store(rows, [&](uint32_t first, uint32_t count, int16_t* const* codes, float* const* out) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t row = (start + first + i) % ring.capacity();
      for (int c = 0; c < ring::kRingChannels; ++c) {
        codes[c][i] = static_cast<int16_t>(row);
        out[c][i] = volts(c, row);
      }
    }
  });
}

}  // namespace tamrak::testing
