// The rows of an acquired block as the result list shows them, for either
// frame's list: column 0 is the row number ("%d"), column j + 1 sample
// `row` of the j-th channel of the block ("%f"). The cells are formatted
// when a list asks for them, so that 500,000 samples cost one copy of the
// block instead of a string per cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace haldrin {

class BlockRows {
 public:
  // Replaces the rows by `points` rows of a block of `channels` channels,
  // channel after channel (`points` samples each). Copies the block.
  void assign(const float* block, uint32_t points, int channels);
  void clear();

  int rows() const { return rows_; }
  // The cell's text; empty outside the rows or the block's channels.
  std::string text(int row, int column) const;

 private:
  std::vector<float> block_;
  int rows_ = 0;
  int channels_ = 0;
};

}  // namespace haldrin
