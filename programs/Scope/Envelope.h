// Envelope decimation: many rows of one channel become one minimum and one
// maximum per pixel column, so that drawing costs the width of the plot,
// not the number of rows. Row r of n rows falls into column
// floor(r * columns / n); with fewer rows than columns some columns hold
// no row and stay empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace scope {

struct Span {
  float min = std::numeric_limits<float>::infinity();
  float max = -std::numeric_limits<float>::infinity();
  bool empty() const { return min > max; }
  void add(float v) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
};

// The column of row `row` when `rows` rows share `columns` columns.
inline int64_t columnOf(uint64_t row, uint64_t rows, int columns) {
  return static_cast<int64_t>((row * static_cast<uint64_t>(columns)) / rows);
}

// Decimates `rows` values into `columns` spans (out[0..columns-1]).
void decimate(const float* values, size_t rows, int columns, Span* out);

// Roll mode: rows arrive in blocks and the newest `windowRows` rows are
// kept as `columns` spans per channel, column by column, so that no row is
// looked at twice however often the picture is taken. Column boundaries
// follow the absolute row count, so a window fed with exactly windowRows
// rows from the start equals decimate() of those rows.
class RollEnvelope {
 public:
  void reset(int channels, int columns, uint64_t windowRows);
  // A block as GetAiChans gives it: `rows` values of each channel in turn.
  void push(const float* block, size_t rows);
  // The picture, oldest column first: out[channel * columns + column].
  // Columns not yet reached (the start of a run) are empty.
  void snapshot(std::vector<Span>& out) const;
  uint64_t rowsSeen() const { return rows_; }
  int columns() const { return columns_; }
  int channels() const { return channels_; }

 private:
  int channels_ = 0;
  int columns_ = 0;
  uint64_t window_ = 1;
  uint64_t rows_ = 0;       // rows pushed since reset
  int64_t newest_ = -1;     // absolute column of the newest row
  std::vector<Span> ring_;  // channel * columns + (absolute column % columns)
};

}  // namespace scope
