#include "Envelope.h"

#include <algorithm>

namespace scope {

void decimate(const float* values, size_t rows, int columns, Span* out) {
  if (columns <= 0) return;
  std::fill(out, out + columns, Span{});
  if (rows == 0) return;
  // Walk the columns and give each its run of rows in one tight loop.
  size_t row = 0;
  for (int c = 0; c < columns && row < rows; ++c) {
    // First row of the next column: the smallest r with r*columns >= (c+1)*rows.
    const uint64_t next =
        (static_cast<uint64_t>(c + 1) * rows + columns - 1) / static_cast<uint64_t>(columns);
    const size_t end = std::min<size_t>(rows, static_cast<size_t>(next));
    if (row >= end) continue;
    float lo = values[row];
    float hi = values[row];
    for (size_t r = row + 1; r < end; ++r) {
      const float v = values[r];
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    out[c].min = lo;
    out[c].max = hi;
    row = end;
  }
}

void RollEnvelope::reset(int channels, int columns, uint64_t windowRows) {
  channels_ = std::max(0, channels);
  columns_ = std::max(1, columns);
  window_ = std::max<uint64_t>(1, windowRows);
  rows_ = 0;
  newest_ = -1;
  ring_.assign(static_cast<size_t>(channels_) * static_cast<size_t>(columns_), Span{});
}

void RollEnvelope::push(const float* block, size_t rows) {
  if (rows == 0 || channels_ == 0) {
    rows_ += rows;
    return;
  }
  const auto cols = static_cast<uint64_t>(columns_);
  size_t done = 0;
  while (done < rows) {
    const uint64_t abs = rows_ + done;
    const int64_t column = columnOf(abs, window_, columns_);
    // Rows up to the end of this column, or of the block.
    const uint64_t next = ((static_cast<uint64_t>(column) + 1) * window_ + cols - 1) / cols;
    const size_t end = static_cast<size_t>(std::min<uint64_t>(rows, next - rows_));
    const size_t slot = static_cast<size_t>(static_cast<uint64_t>(column) % cols);
    const bool fresh = column > newest_;
    for (int ch = 0; ch < channels_; ++ch) {
      Span& span = ring_[static_cast<size_t>(ch) * cols + slot];
      if (fresh) span = Span{};
      const float* v = block + static_cast<size_t>(ch) * rows;
      float lo = span.min;
      float hi = span.max;
      for (size_t r = done; r < end; ++r) {
        lo = v[r] < lo ? v[r] : lo;
        hi = v[r] > hi ? v[r] : hi;
      }
      span.min = lo;
      span.max = hi;
    }
    // Columns passed over (only with fewer rows than columns) hold no row.
    if (fresh) {
      for (int64_t skipped = newest_ + 1; skipped < column; ++skipped) {
        const size_t s = static_cast<size_t>(static_cast<uint64_t>(skipped) % cols);
        for (int ch = 0; ch < channels_; ++ch) ring_[static_cast<size_t>(ch) * cols + s] = Span{};
      }
      newest_ = column;
    }
    done = end;
  }
  rows_ += rows;
}

void RollEnvelope::snapshot(std::vector<Span>& out) const {
  const size_t cols = static_cast<size_t>(columns_);
  out.assign(static_cast<size_t>(channels_) * cols, Span{});
  if (newest_ < 0) return;
  // The right edge is "now": the boundary after the newest row. With fewer
  // rows than columns the columns up to it hold no row yet.
  const auto end = static_cast<int64_t>((rows_ * cols + window_ - 1) / window_);
  for (int64_t column = std::max<int64_t>(0, end - columns_); column <= newest_; ++column) {
    const size_t slot = static_cast<size_t>(static_cast<uint64_t>(column) % cols);
    const size_t x = cols - static_cast<size_t>(end - column);
    for (int ch = 0; ch < channels_; ++ch)
      out[static_cast<size_t>(ch) * cols + x] = ring_[static_cast<size_t>(ch) * cols + slot];
  }
}

}  // namespace scope
