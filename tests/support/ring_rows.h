// Puts rows into a sample ring through its writer interface, for tests that
// need unread rows at a chosen place without a device streaming them.
#pragma once

#include <cstdint>

#include "ring/sample_ring.h"

namespace tamrak::testing {

// Stores `rows` rows at the ring's write position, decoded with full scale
// `fullScale`; the row that lands on ring row r holds code(c, r) in channel c.
template <typename Code>
uint32_t storeRowsOf(ring::SampleRing& ring, uint32_t rows, Code&& code, float fullScale = 10.0f) {
  const uint32_t start = ring.writePos();
  return ring.store(rows, fullScale, [&](uint32_t first, uint32_t count, int16_t* const* codes) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t row = (start + first + i) % ring.capacity();
      for (int c = 0; c < ring::kRingChannels; ++c) codes[c][i] = static_cast<int16_t>(code(c, row));
    }
  });
}

// The same with code (int16_t)r in every channel of ring row r.
inline uint32_t storeRows(ring::SampleRing& ring, uint32_t rows) {
  return storeRowsOf(ring, rows, [](int, uint32_t row) { return static_cast<int16_t>(row); });
}

// Reads `rows` unread rows and throws them away (a reader freeing places).
inline bool discardRows(ring::SampleRing& ring, uint32_t rows) {
  return ring.take(rows, [](uint32_t, uint32_t, const int16_t*, float) {}).ok;
}

}  // namespace tamrak::testing
