// The sample rings. See sample_ring.h for the rules.
#include "core/sample_ring.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tamrak::core {
namespace {

constexpr uintptr_t kPage = 4096;

// TAMRAK_RING_PAGES=lazy leaves the pages to the first write, as before
// they were prepared; =small prepares them without asking for huge pages.
// For benchmarks that compare the three. Read once.
enum class Pages { Huge, Small, Lazy };
Pages pagesMode() {
  static const Pages mode = [] {
    const char* text = std::getenv("TAMRAK_RING_PAGES");
    if (text != nullptr && std::strcmp(text, "lazy") == 0) return Pages::Lazy;
    if (text != nullptr && std::strcmp(text, "small") == 0) return Pages::Small;
    return Pages::Huge;
  }();
  return mode;
}

#if defined(__linux__)
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
#endif

// Makes the pages of [start, start + bytes) resident for writing without
// changing any value in them where the system can; else writes a zero byte
// to each page, only inside the range (places nobody reads).
void preparePages(void* start, size_t bytes) {
  if (bytes == 0) return;
  const auto first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t end = first + bytes;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Whole pages around the range: the populate changes no value, so the
  // parts of the first and last page outside it are left as they are. It
  // fails (EINVAL) before Linux 5.14: then the pages are touched instead.
  const uintptr_t from = first & ~(kPage - 1);
  const uintptr_t to = (end + kPage - 1) & ~(kPage - 1);
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0) return;
#endif
  for (uintptr_t p = first; p < end; p = (p & ~(kPage - 1)) + kPage)
    *reinterpret_cast<volatile unsigned char*>(p) = 0;
}

#if defined(__linux__)
void adviseHuge(void* start, size_t bytes) {
  const auto first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t from = (first + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = (first + bytes) & ~(kHugePage - 1);
  // Advice only: where huge pages are off, the pages stay small.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
#endif

}  // namespace

void SampleRing::adviseHugePages() {
#if defined(__linux__)
  if (pagesMode() != Pages::Huge) return;
  adviseHuge(volts_, size_t{capacity_} * kRingChannels * sizeof(float));
  adviseHuge(codes_, size_t{capacity_} * kRingChannels * sizeof(int16_t));
#endif
}

void SampleRing::prepareAhead() {
  if (preparedTo_ >= capacity_) return;
  if (pagesMode() == Pages::Lazy) {
    preparedTo_ = capacity_;
    return;
  }
  const uint32_t from = std::max(preparedTo_, writePos_);
  const uint64_t lead =
      std::max<uint64_t>(uint64_t{writePos_} + kPrepareLead, uint64_t{from} + kPrepareChunk);
  const auto to = static_cast<uint32_t>(std::min<uint64_t>(capacity_, lead));
  if (to > from) preparePlaces(from, to);
  preparedTo_ = to;
}

void SampleRing::preparePlaces(uint32_t from, uint32_t to) {
  const size_t rows = to - from;
  for (int c = 0; c < kRingChannels; ++c) {
    preparePages(voltRow(c, from), rows * sizeof(float));
    preparePages(codeRow(c, from), rows * sizeof(int16_t));
  }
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
  return room();
}

void SampleRing::resetAt(uint32_t position) {
  writePos_ = position;
  readPos_ = position;
  std::lock_guard<std::mutex> lock(lock_);
  free_.store(capacity_, std::memory_order_release);
}

}  // namespace tamrak::core
