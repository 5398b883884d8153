// The sample rings. See sample_ring.h for the rules.
#include "ring/sample_ring.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ring/ring_pages.h"

namespace tamrak::ring {

void SampleRing::adviseHugePages() {
  ring::adviseHugePages(volts_, size_t{capacity_} * kRingChannels * sizeof(float));
  ring::adviseHugePages(codes_, size_t{capacity_} * kRingChannels * sizeof(int16_t));
}

void SampleRing::prepareAhead(uint32_t leadRows) {
  const uint32_t prepared = preparedTo_.load(std::memory_order_acquire);
  if (prepared >= capacity_) return;
  if (pagesMode() == PagesMode::Lazy) {
    raisePrepared(capacity_);
    return;
  }
  const uint32_t write = writePos_.load(std::memory_order_relaxed);
  const uint32_t from = std::max(prepared, write);
  const uint64_t lead = std::max<uint64_t>(uint64_t{write} + leadRows, uint64_t{from} + kPrepareChunk);
  const auto to = static_cast<uint32_t>(std::min<uint64_t>(capacity_, lead));
  if (to > from) preparePlaces(from, to);
  raisePrepared(to);
}

void SampleRing::preparePlaces(uint32_t from, uint32_t to) {
  const size_t rows = to - from;
  for (int c = 0; c < kRingChannels; ++c) {
    preparePages(voltRow(c, from), rows * sizeof(float));
    preparePages(codeRow(c, from), rows * sizeof(int16_t));
  }
}

// Both the writer and the background preparer raise it; neither lowers it.
void SampleRing::raisePrepared(uint32_t to) {
  uint32_t seen = preparedTo_.load(std::memory_order_relaxed);
  while (seen < to && !preparedTo_.compare_exchange_weak(seen, to, std::memory_order_release)) {
  }
}

SampleRing::Background SampleRing::prepareBackground(uint32_t leadRows, const std::atomic<bool>& stop) {
  const uint32_t prepared = preparedTo_.load(std::memory_order_acquire);
  if (prepared >= capacity_) return Background::Done;
  // Past the write position, so that the piece is one the writer has not
  // made resident itself; after a wrap that is past the prepared part.
  const uint32_t write = writePos_.load(std::memory_order_relaxed);
  const uint32_t from = std::max(prepared, write);
  if (uint64_t{from} >= uint64_t{write} + leadRows) return Background::Ahead;
  const auto to = static_cast<uint32_t>(std::min<uint64_t>(capacity_, uint64_t{from} + kBackgroundPiece));
  const size_t rows = to - from;
  // One channel's run at a time, so that a stop waits for one piece of one
  // run (at most one huge page made) and not for the whole step.
  for (int c = 0; c < kRingChannels; ++c) {
    if (stop.load(std::memory_order_relaxed)) return Background::Done;
    if (!populatePages(voltRow(c, from), rows * sizeof(float)) ||
        !populatePages(codeRow(c, from), rows * sizeof(int16_t)))
      return Background::Done;  // leaves the rest to the writer
  }
  raisePrepared(to);
  return Background::Worked;
}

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
  return freeRows();
}

void SampleRing::resetAt(uint32_t position) {
  writePos_.store(position, std::memory_order_relaxed);
  readPos_ = position;
  std::lock_guard<std::mutex> lock(lock_);
  free_.store(capacity_, std::memory_order_release);
}

}  // namespace tamrak::ring
