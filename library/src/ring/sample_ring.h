// The sample rings: 16 channels of rows in volts and in raw codes, with the
// count of free row places, the write and read positions, the lock that
// guards the count, and the count of rows lost to overrun. Nothing outside
// this class touches those fields.
//
// One writer (the decoder, on the device's reader thread) and one reader
// (GetAiChans, on the caller's thread) share the ring:
//   - store() writes rows at the write position, then lowers the free count
//     once for the whole batch, under the lock, with release order; take()
//     reads the count with acquire. So a reader never counts a row whose 16
//     values are not all stored.
//   - When every place holds an unread row, the newest rows overwrite the
//     oldest unread ones; the read position is not moved and the free count
//     stays 0. Such rows are counted in overrunRows().
//   - reset() and resetAt() run while no writer runs (the reader thread is
//     not started, or has been joined).
//
// Memory: SampleRingOf<Rows> holds the rows inline and never writes them on
// construction, so a ring inside a record allocated with malloc costs memory
// only where rows land (an open device that never streams commits none of
// its >190 MB of ring pages). Do not value-initialise an object that
// contains one (`new T()` would zero it all).
//
// Page faults: a fresh page costs the writer a fault on its first row, which
// in the first pass over the rings was a third of the reader's time. So the
// ring asks for huge pages where the system has them (Linux: MADV_HUGEPAGE on
// its 2 MiB-aligned part, at construction, which makes nothing resident), and
// the writer makes the pages ahead of the write position resident in chunks
// (prepareAhead(), called from store() and by StartRead before the reader
// starts). How a page is made resident is ring/ring_pages.h's.
// Only places at or past the write position are touched, and only before
// the first wrap after they were prepared, so no unread row is touched.
// Where the system can populate pages without writing them (Linux 5.14 on),
// a thread of the acquisition's (RingPreparer, ring/ring_pages.h) runs
// prepareBackground() beside the writer from StartRead on, so that the
// first pass over the rings costs the writer nothing; the writer's own
// prepareAhead() then finds the pages prepared and returns at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "tamrak.h"

namespace tamrak::ring {

inline constexpr int kRingChannels = TAMRAK_CHANNELS;

class SampleRing {
 public:
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;

  uint32_t capacity() const { return capacity_; }
  // Free row places: rows that can be stored before unread ones are
  // overwritten. Any thread (acquire: rows counted as unread are stored).
  uint32_t freeRows() const { return free_.load(std::memory_order_acquire); }
  uint32_t unread() const { return capacity_ - freeRows(); }
  // Rows stored over unread rows since the last clearOverrun(). Any thread.
  uint64_t overrunRows() const { return overrun_.load(std::memory_order_relaxed); }
  // The positions, for the side that owns each (and for tests once the
  // writer has stopped).
  uint32_t writePos() const { return writePos_.load(std::memory_order_relaxed); }
  uint32_t readPos() const { return readPos_; }

  // Writer side. Stores `rows` rows at the write position: calls
  // fill(first, count, codes, volts) for consecutive pieces of the batch, each
  // contiguous in the ring (a piece ends at the end of the ring), where
  // codes[c] and volts[c] are channel c's places for rows first..first+count-1
  // of the batch. Then counts the batch in one step. Returns how many of the
  // rows were stored over unread rows.
  template <typename Fill>
  uint32_t store(uint32_t rows, Fill&& fill) {
    uint32_t write = writePos_.load(std::memory_order_relaxed);
    const uint32_t prepared = preparedTo_.load(std::memory_order_acquire);
    if (prepared < capacity_ && write + (kPrepareLead - kPrepareChunk) > prepared) prepareAhead();
    uint32_t done = 0;
    while (done < rows) {
      const uint32_t toEnd = capacity_ - write;
      const uint32_t count = rows - done < toEnd ? rows - done : toEnd;
      int16_t* codes[kRingChannels];
      float* volts[kRingChannels];
      for (int c = 0; c < kRingChannels; ++c) {
        codes[c] = codeRow(c, write);
        volts[c] = voltRow(c, write);
      }
      fill(done, count, codes, volts);
      done += count;
      write = write + count == capacity_ ? 0 : write + count;
      writePos_.store(write, std::memory_order_relaxed);
    }
    return commit(rows);
  }

  // Writer side, or while no writer runs: makes the pages of the places from
  // the write position up to `leadRows` rows on resident (at least one
  // chunk), once per place for the ring's life. Real time only; no value a
  // reader can see changes.
  static constexpr uint32_t kPrepareLead = 1u << 17;  // rows: 0.13 s at 1,000,000 rows/s
  static constexpr uint32_t kPrepareChunk = 1u << 15;
  void prepareAhead(uint32_t leadRows = kPrepareLead);
  // Rows from 0 whose places are prepared. Any thread.
  uint32_t preparedRows() const { return preparedTo_.load(std::memory_order_acquire); }

  // Any thread, beside the writer and the reader: prepares the next piece
  // of places past both the prepared ones and the write position, when that
  // is less than `leadRows` ahead of the write position, and only by
  // populating pages (no value is written). Stops early once `stop` is set.
  enum class Background { Worked, Ahead, Done };
  Background prepareBackground(uint32_t leadRows, const std::atomic<bool>& stop);
  static constexpr uint32_t kBackgroundPiece = 1u << 14;  // rows per step

  // Reader side. Copies `count` rows (count <= unread()) of the channels
  // selected in `mask` into `destination`, one block of `count` floats per
  // selected channel in ascending order, moves the read position on and
  // frees the places. Returns the free count afterwards.
  uint32_t take(uint32_t count, uint16_t mask, float* destination);

  // Empties the ring with both positions at 0; no writer may run.
  void reset() { resetAt(0); }
  // Empties the ring with both positions at `position` (< capacity), so
  // that a test can place the wrap without storing a ring's worth of rows.
  void resetAt(uint32_t position);
  void clearOverrun() { overrun_.store(0, std::memory_order_relaxed); }

  // A stored value, for tests and tools that inspect the ring.
  int16_t codeAt(int channel, uint32_t row) const { return codes_[index(channel, row)]; }
  float voltAt(int channel, uint32_t row) const { return volts_[index(channel, row)]; }

 protected:
  // `volts` and `codes` hold kRingChannels runs of `capacity` values each.
  SampleRing(uint32_t capacity, float* volts, int16_t* codes)
      : volts_(volts), codes_(codes), capacity_(capacity), free_(capacity) {
    adviseHugePages();
  }
  ~SampleRing() = default;

 private:
  uint64_t index(int channel, uint32_t row) const { return static_cast<uint64_t>(channel) * capacity_ + row; }
  int16_t* codeRow(int channel, uint32_t row) { return codes_ + index(channel, row); }
  float* voltRow(int channel, uint32_t row) { return volts_ + index(channel, row); }
  uint32_t commit(uint32_t rows);
  void adviseHugePages();
  void preparePlaces(uint32_t from, uint32_t to);
  void raisePrepared(uint32_t to);

  float* const volts_;
  int16_t* const codes_;
  const uint32_t capacity_;
  // Changed only holding lock_ (release), read without it (acquire). A new
  // ring counts as empty, so that nothing is read out before rows are stored.
  std::atomic<uint32_t> free_;
  std::mutex lock_;
  // The writer's; atomic only so that the background preparer can see how
  // far it is (relaxed: it orders nothing).
  std::atomic<uint32_t> writePos_{0};
  uint32_t readPos_ = 0;  // the reader's
  // [0, preparedTo_) is resident; it only grows, for the ring's life.
  std::atomic<uint32_t> preparedTo_{0};
  std::atomic<uint64_t> overrun_{0};
};

template <uint32_t Rows>
struct SampleRingStorage {
  // Left uninitialised on purpose: see the file comment.
  float voltStore[kRingChannels][Rows];
  int16_t codeStore[kRingChannels][Rows];
};

// A ring of `Rows` rows per channel, its rows held inline. The storage base
// comes first, so it exists before the ring refers to it.
template <uint32_t Rows>
class SampleRingOf : private SampleRingStorage<Rows>, public SampleRing {
 public:
  SampleRingOf() : SampleRing(Rows, this->voltStore[0], this->codeStore[0]) {}
};

}  // namespace tamrak::ring
