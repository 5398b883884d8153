// One picture's worth of data, as the acquisition worker publishes it and
// the plot draws it: per channel one span per pixel column.
#pragma once

#include <cstdint>
#include <vector>

#include "Envelope.h"

namespace scope {

enum class SweepMode { Roll, Auto, Normal };

struct Frame {
  std::vector<int> channels;  // device input numbers, ascending
  int columns = 0;
  std::vector<Span> spans;  // channel position * columns + column
  double secondsPerColumn = 0.0;
  double firstColumnTime =
      0.0;  // seconds at column 0's left edge (0 = trigger, or the newest row in roll mode)
  SweepMode mode = SweepMode::Roll;
  bool triggered = false;
  uint64_t serial = 0;  // counts published frames

  const Span* channel(int position) const { return spans.data() + static_cast<size_t>(position) * columns; }
  double timeOfColumn(double column) const { return firstColumnTime + column * secondsPerColumn; }
};

}  // namespace scope
