// The rings' pages. See ring_pages.h.
#include "ring/ring_pages.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "base/environment.h"
#include "ring/sample_ring.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tamrak::ring {
namespace {

constexpr uintptr_t kPage = 4096;
#if defined(__linux__)
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
#endif

// How often a preparer that is far enough ahead looks at the writer again:
// at 1,000,000 rows/s the writer moves 10,000 rows meanwhile, against a
// lead of at least SampleRing::kPrepareLead.
constexpr auto kAheadPause = std::chrono::milliseconds(10);

}  // namespace

PagesMode pagesMode() {
  static const PagesMode mode = [] {
    const char* text = env::value(env::Switch::RingPages);
    if (text != nullptr && std::strcmp(text, "lazy") == 0) return PagesMode::Lazy;
    if (text != nullptr && std::strcmp(text, "small") == 0) return PagesMode::Small;
    return PagesMode::Huge;
  }();
  return mode;
}

void adviseHugePages(void* start, size_t bytes) {
#if defined(__linux__)
  if (pagesMode() != PagesMode::Huge) return;
  const auto first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t from = (first + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = (first + bytes) & ~(kHugePage - 1);
  // Advice only: where huge pages are off, the pages stay small.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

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

void preparePages(void* start, size_t bytes) {
  if (populatePages(start, bytes)) return;
  const auto first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t end = first + bytes;
  for (uintptr_t p = first; p < end; p = (p & ~(kPage - 1)) + kPage)
    *reinterpret_cast<volatile unsigned char*>(p) = 0;
}

bool canPopulateInBackground() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (pagesMode() == PagesMode::Lazy) return false;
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

void RingPreparer::start(SampleRing& ring, uint32_t leadRows) {
  stop();
  if (!canPopulateInBackground() || ring.preparedRows() >= ring.capacity()) return;
  stopping_.store(false, std::memory_order_relaxed);
  try {
    thread_ = std::thread([this, &ring, leadRows] { run(ring, leadRows); });
  } catch (const std::system_error&) {
    // No thread to be had: the writer prepares its own pages.
  }
}

void RingPreparer::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  thread_.join();
}

void RingPreparer::run(SampleRing& ring, uint32_t leadRows) {
  for (;;) {
    const SampleRing::Background step = ring.prepareBackground(leadRows, stopping_);
    if (step == SampleRing::Background::Done) {
      // Idle until stop(): a thread that ended here would stay unjoined
      // until the stream stops (and be reported as leaked by a process that
      // exits while it streams).
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_.load(std::memory_order_relaxed); });
      return;
    }
    if (step == SampleRing::Background::Worked) {
      if (stopping_.load(std::memory_order_relaxed)) return;
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, kAheadPause, [&] { return stopping_.load(std::memory_order_relaxed); })) return;
  }
}

}  // namespace tamrak::ring
