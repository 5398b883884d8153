/*
 * Cuts incoming sample blocks into display sweeps around a trigger. push() feeds a block in steps;
 * each step is appended to one ring per channel, then scan() runs the finder over the new rows and
 * has build() decimate a window once its last row has arrived. Rows are numbered from reset(), and
 * a row's place in the ring is its number modulo the capacity. Until reset() is called there are
 * no channels, and pushed rows are only counted.
 */
#include "Sweep.h"

#include <algorithm>

namespace scope {

void SweepBuilder::reset(int channels, int columns, uint64_t windowRows, int triggerChannel, float level,
                         Edge edge, bool autoMode) {
  channels_ = std::max(0, channels);
  columns_ = std::max(1, columns);
  window_ = std::max<uint64_t>(2, windowRows);
  // Without channels the inner max keeps the upper bound at 0, as std::clamp needs low <= high.
  trigger_ = std::clamp(triggerChannel, 0, std::max(0, channels_ - 1));
  auto_ = autoMode;
  finder_ = TriggerFinder(level, edge);
  // Blocks are taken a quarter window at a time, so a window and the rows
  // appended since its trigger always fit in one and a half windows.
  capacity_ = window_ + window_ / 2 + 1;
  history_.assign(static_cast<size_t>(channels_) * capacity_, 0.0f);
  total_ = scanned_ = armedFrom_ = 0;
  pending_ = false;
  sweep_.assign(static_cast<size_t>(channels_) * static_cast<size_t>(columns_), Span{});
  triggerRow_ = 0;
  triggered_ = false;
  sweeps_ = 0;
}

// `row` must be among the last capacity_ rows appended; older ones are overwritten.
float SweepBuilder::at(int channel, uint64_t row) const {
  return history_[static_cast<size_t>(channel) * capacity_ + row % capacity_];
}

void SweepBuilder::append(const float* block, size_t rows, size_t from, size_t count) {
  for (int ch = 0; ch < channels_; ++ch) {
    const float* src = block + static_cast<size_t>(ch) * rows + from;
    float* ring = history_.data() + static_cast<size_t>(ch) * capacity_;
    size_t done = 0;
    while (done < count) {
      const size_t pos = static_cast<size_t>((total_ + done) % capacity_);
      const size_t n = std::min(count - done, static_cast<size_t>(capacity_) - pos);
      std::copy(src + done, src + done + n, ring + pos);
      done += n;
    }
  }
  total_ += count;
}

// The window may wrap round the ring's end, but decimate() takes one contiguous run, so it is
// copied in two pieces. With a window of 1000 and a capacity of 1501, start 700 copies 801 rows,
// then 199 from the ring's front.
void SweepBuilder::build(uint64_t start) {
  scratch_.resize(static_cast<size_t>(window_));
  for (int ch = 0; ch < channels_; ++ch) {
    const float* ring = history_.data() + static_cast<size_t>(ch) * capacity_;
    const size_t pos = static_cast<size_t>(start % capacity_);
    const size_t first = std::min(static_cast<size_t>(window_), static_cast<size_t>(capacity_) - pos);
    std::copy(ring + pos, ring + pos + first, scratch_.begin());
    std::copy(ring, ring + (window_ - first), scratch_.begin() + static_cast<std::ptrdiff_t>(first));
    decimate(scratch_.data(), scratch_.size(), columns_, sweep_.data() + static_cast<size_t>(ch) * columns_);
  }
  ++sweeps_;
  armedFrom_ = start + window_;
}

void SweepBuilder::scan() {
  if (channels_ == 0) return;
  const uint64_t pre = window_ / 2;
  while (true) {
    // With a window of 1000 and a trigger at row 1200, rows 700 to 1699 are built once total_
    // reaches 1700, and the search resumes at row 1700.
    if (pending_) {
      const uint64_t start = pendingRow_ - pre;
      if (total_ < start + window_) return;
      build(start);
      triggerRow_ = pendingRow_;
      triggered_ = true;
      pending_ = false;
      // Armed again after the window: the row before it primes the edge.
      scanned_ = armedFrom_;
      finder_.reset();
      if (scanned_ > 0 && scanned_ <= total_) finder_.prime(at(trigger_, scanned_ - 1));
      continue;
    }
    if (scanned_ >= total_) break;
    // Rows not yet looked at, in the history's contiguous pieces.
    const float* ring = history_.data() + static_cast<size_t>(trigger_) * capacity_;
    const size_t pos = static_cast<size_t>(scanned_ % capacity_);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(total_ - scanned_, capacity_ - pos));
    const size_t hit = finder_.find(ring + pos, n);
    if (hit < n) {
      const uint64_t row = scanned_ + hit;
      scanned_ = row + 1;
      // A trigger needs half a window of rows before it.
      if (row >= pre) {
        pending_ = true;
        pendingRow_ = row;
      }
    } else {
      scanned_ += n;
    }
  }
  // With a window of 1000 and no trigger since reset, this fires once total_ reaches 2000, showing
  // rows 1000 to 1999 and reporting row 1500. A pending trigger holds it back.
  if (auto_ && !pending_ && total_ >= window_ && total_ - armedFrom_ >= 2 * window_) {
    build(total_ - window_);
    triggerRow_ = total_ - pre;
    triggered_ = false;
    scanned_ = total_;
    finder_.reset();
    finder_.prime(at(trigger_, total_ - 1));
  }
}

bool SweepBuilder::push(const float* block, size_t rows) {
  // Scanning after each quarter window keeps a long block from overwriting rows that a sweep still
  // needs.
  const uint64_t before = sweeps_;
  const size_t step = static_cast<size_t>(std::max<uint64_t>(1, window_ / 4));
  for (size_t from = 0; from < rows; from += step) {
    const size_t count = std::min(step, rows - from);
    append(block, rows, from, count);
    scan();
  }
  return sweeps_ != before;
}

}  // namespace scope
