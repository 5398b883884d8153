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

// Makes the pages around [start, start + bytes) resident for writing
// without changing any value in them. False where the system cannot (before
// Linux 5.14, other systems) or would not now (no memory).
bool populatePages(void* start, size_t bytes) {
  if (bytes == 0) return true;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Whole pages around the range: the populate changes no value, so the
  // parts of the first and last page outside it are left as they are.
  const auto first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t from = first & ~(kPage - 1);
  const uintptr_t to = (first + bytes + kPage - 1) & ~(kPage - 1);
  return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
  (void)start;
  return false;
#endif
}

// Makes the pages of [start, start + bytes) resident: populated where the
// system can, else by writing a zero byte to each page, only inside the
// range (places nobody reads).
void preparePages(void* start, size_t bytes) {
  if (populatePages(start, bytes)) return;
  const auto first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t end = first + bytes;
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

void SampleRing::prepareAhead(uint32_t leadRows) {
  const uint32_t prepared = preparedTo_.load(std::memory_order_acquire);
  if (prepared >= capacity_) return;
  if (pagesMode() == Pages::Lazy) {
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

bool SampleRing::canPrepareInBackground() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (pagesMode() == Pages::Lazy) return false;
  // One page of a throwaway mapping tells whether the kernel has the advice.
  static const bool works = [] {
    void* page = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    const bool ok = madvise(page, kPage, MADV_POPULATE_WRITE) == 0;
    munmap(page, kPage);
    return ok;
  }();
  return works;
#else
  return false;
#endif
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
  return room();
}

void SampleRing::resetAt(uint32_t position) {
  writePos_.store(position, std::memory_order_relaxed);
  readPos_ = position;
  std::lock_guard<std::mutex> lock(lock_);
  free_.store(capacity_, std::memory_order_release);
}

}  // namespace tamrak::core
