#include "BlockRows.h"

#include <algorithm>

#include "conversions.h"

namespace haldrin {

void BlockRows::assign(const float* block, uint32_t points, int channels) {
  clear();
  if (points == 0) return;
  channels_ = std::max(channels, 0);
  const size_t samples = static_cast<size_t>(points) * static_cast<size_t>(channels_);
  block_.assign(block, block + samples);
  rows_ = static_cast<int>(points);
}

void BlockRows::clear() {
  block_.clear();
  rows_ = 0;
  channels_ = 0;
}

std::string BlockRows::text(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0) return {};
  if (column == 0) return frame::formatInt(row);
  const int channel = column - 1;
  if (channel >= channels_) return {};
  const size_t at = static_cast<size_t>(channel) * static_cast<size_t>(rows_) + static_cast<size_t>(row);
  return frame::formatFixed(static_cast<double>(block_[at]));
}

}  // namespace haldrin
