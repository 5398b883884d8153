// The sample rings. See sample_ring.h for the rules.
#include "core/sample_ring.h"

#include <cstring>

namespace tamrak::core {

uint32_t SampleRing::commit(uint32_t rows) {
  uint32_t taken;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const uint32_t free = free_.load(std::memory_order_relaxed);
    taken = free < rows ? free : rows;
    free_.store(free - taken, std::memory_order_release);
  }
  const uint32_t overwritten = rows - taken;
  if (overwritten != 0) overrun_.fetch_add(overwritten, std::memory_order_relaxed);
  return overwritten;
}

uint32_t SampleRing::take(uint32_t count, uint16_t mask, float* destination) {
  uint32_t done = 0;
  while (done < count) {
    const uint32_t toEnd = capacity_ - readPos_;
    const uint32_t piece = count - done < toEnd ? count - done : toEnd;
    float* out = destination;
    for (int c = 0; c < kRingChannels; ++c) {
      if ((mask & (1u << c)) == 0) continue;
      std::memcpy(out + done, voltRow(c, readPos_), piece * sizeof(float));
      out += count;
    }
    done += piece;
    readPos_ = readPos_ + piece == capacity_ ? 0 : readPos_ + piece;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    free_.store(free_.load(std::memory_order_relaxed) + count, std::memory_order_release);
  }
  return room();
}

void SampleRing::resetAt(uint32_t position) {
  writePos_ = position;
  readPos_ = position;
  std::lock_guard<std::mutex> lock(lock_);
  free_.store(capacity_, std::memory_order_release);
}

}  // namespace tamrak::core
