// The gaps of one run in its row numbers: rows an overrun dropped before
// they were read, and rows the device sampled but could not send. The last
// kGaps of them are kept, oldest first, for GetAiGaps.
//
// Written by the ring's writer (under the ring's lock, which is taken
// before this one), read by any thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "tamrak.h"

namespace tamrak::ring {

class GapLog {
 public:
  static constexpr uint32_t kGaps = 4096;

  void clear() {
    std::lock_guard<std::mutex> lock(lock_);
    count_ = 0;
  }

  // An overrun that drops `rows` rows before row `firstRow`. When nothing
  // was read since the last overrun gap ended at `previousFirstRow`, this
  // one continues it: one gap, not one per transfer.
  void addOverrun(uint64_t firstRow, uint64_t rows, uint64_t previousFirstRow) {
    std::lock_guard<std::mutex> lock(lock_);
    if (count_ != 0) {
      TamrakGap& last = at(count_ - 1);
      if (last.cause == TAMRAK_GAP_OVERRUN && last.firstRow == previousFirstRow) {
        last.firstRow = firstRow;
        last.rows += rows;
        return;
      }
    }
    push(firstRow, rows, TAMRAK_GAP_OVERRUN);
  }

  void addDeviceGap(uint64_t firstRow, uint64_t rows) {
    std::lock_guard<std::mutex> lock(lock_);
    push(firstRow, rows, TAMRAK_GAP_DEVICE);
  }

  // Up to `max` gaps whose firstRow >= fromRow, oldest first; how many.
  uint32_t copy(uint64_t fromRow, TamrakGap* out, uint32_t max) const {
    std::lock_guard<std::mutex> lock(lock_);
    const uint64_t kept = count_ < kGaps ? count_ : kGaps;
    uint32_t n = 0;
    for (uint64_t i = count_ - kept; i < count_ && n < max; ++i) {
      const TamrakGap& g = gaps_[i % kGaps];
      if (g.firstRow >= fromRow) out[n++] = g;
    }
    return n;
  }

 private:
  TamrakGap& at(uint64_t i) { return gaps_[i % kGaps]; }
  void push(uint64_t firstRow, uint64_t rows, uint32_t cause) {
    TamrakGap& g = at(count_++);
    g.firstRow = firstRow;
    g.rows = rows;
    g.cause = cause;
    g.reserved = 0;
  }

  mutable std::mutex lock_;
  uint64_t count_ = 0;  // gaps since clear(); the last kGaps are in gaps_
  TamrakGap gaps_[kGaps];
};

}  // namespace tamrak::ring
