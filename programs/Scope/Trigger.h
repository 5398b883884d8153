// The host-side trigger: the first row at which one channel crosses a level
// on the chosen edge. Rising: the previous row below the level, this row at
// or above it; falling: the previous row above, this row at or below. The
// finder keeps the last value it saw, so a crossing between two blocks is
// found in the second.
#pragma once

#include <cstddef>

namespace scope {

enum class Edge { Rising, Falling };

class TriggerFinder {
 public:
  TriggerFinder() = default;
  TriggerFinder(float level, Edge edge) : level_(level), edge_(edge) {}

  // Forgets the previous value: the next row cannot complete a crossing.
  void reset() { havePrevious_ = false; }
  // Takes `value` as the row before the next one fed.
  void prime(float value) {
    previous_ = value;
    havePrevious_ = true;
  }
  // The index in values[0..n) of the first row completing a crossing, or n.
  // Every row up to the returned one (or all n) counts as seen.
  size_t find(const float* values, size_t n);

  float level() const { return level_; }
  Edge edge() const { return edge_; }

 private:
  float level_ = 0.0f;
  Edge edge_ = Edge::Rising;
  float previous_ = 0.0f;
  bool havePrevious_ = false;
};

}  // namespace scope
