// The triggered sweep: a window of `windowRows` rows with the trigger row at
// its middle (half the window before the trigger, as a bench scope shows
// it at the centre), decimated into columns once the window is complete.
// After a sweep the trigger is armed again from the end of that window, so
// every row is decimated at most once. In auto mode a window without a
// trigger is shown anyway once two window lengths passed without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Envelope.h"
#include "Trigger.h"

namespace scope {

class SweepBuilder {
 public:
  // `triggerChannel` is the position of the trigger's channel among the
  // block's channels.
  void reset(int channels, int columns, uint64_t windowRows, int triggerChannel, float level, Edge edge,
             bool autoMode);
  // A block as GetAiChans gives it. True when at least one sweep completed;
  // sweep() is the newest.
  bool push(const float* block, size_t rows);

  // out[channel * columns + column] of the newest complete sweep.
  const std::vector<Span>& sweep() const { return sweep_; }
  // Absolute row (since reset) of its trigger, and whether it was one
  // (false: an auto sweep, whose window ends at the newest row).
  uint64_t triggerRow() const { return triggerRow_; }
  bool triggered() const { return triggered_; }
  uint64_t sweeps() const { return sweeps_; }
  uint64_t preRows() const { return window_ / 2; }
  uint64_t windowRows() const { return window_; }

 private:
  void append(const float* block, size_t rows, size_t from, size_t count);
  void scan();
  void build(uint64_t start);
  float at(int channel, uint64_t row) const;

  int channels_ = 0;
  int columns_ = 1;
  uint64_t window_ = 2;
  int trigger_ = 0;
  bool auto_ = false;
  TriggerFinder finder_;
  uint64_t capacity_ = 0;       // rows the history keeps
  std::vector<float> history_;  // channel * capacity + row % capacity
  uint64_t total_ = 0;          // rows appended since reset
  uint64_t scanned_ = 0;        // rows the finder has looked at
  bool pending_ = false;        // a trigger waits for its window to fill
  uint64_t pendingRow_ = 0;
  uint64_t armedFrom_ = 0;  // end of the last sweep
  std::vector<float> scratch_;
  std::vector<Span> sweep_;
  uint64_t triggerRow_ = 0;
  bool triggered_ = false;
  uint64_t sweeps_ = 0;
};

}  // namespace scope
