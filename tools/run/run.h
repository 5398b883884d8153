// One acquisition as every client runs it: configure, empty the device's
// queue, start, trigger, read with row numbers and gaps, stop, take what was
// decoded before the stop, the final status. Row numbers count every row the
// device sampled since the start (rows lost keep theirs), so row / rate is
// the device's time; a read says where its rows are and which gaps came
// before or inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tamrak.h"

namespace tamrak::run {

struct Settings {
  int device = 0;
  uint32_t rate = 1000;
  uint16_t mask = 1;
  float range = 10.0f;
  uint8_t mode = 0;                             // SetChanMode: 0 DIFF, 1 RSE
  bool externalTrigger = false;                 // SetTrigSource 1 instead of 0
  uint64_t rows = 0;                            // row numbers 0..rows-1; 0: until stopped
  std::vector<std::pair<int, float>> daLevels;  // set while configuring
  // Empty the device's queue before the start. Off only for a replayed
  // capture, which holds no stale rows and whose first packets the
  // emptying's read would take.
  bool emptyQueueFirst = true;
  // Digital-input reporting stays on after the queue is emptied (a program
  // that shows the digital inputs between runs).
  bool keepReporting = false;
};

// Rows lost before the row numbered `firstLost + rows`.
struct Gap {
  uint64_t firstLost = 0;
  uint64_t rows = 0;
  uint32_t cause = 0;  // TAMRAK_GAP_OVERRUN, TAMRAK_GAP_DEVICE, or 0: not known (the library forgot it)
  bool operator==(const Gap&) const = default;
};

// What one read gave: `rows` rows (channel-major, as GetAiChans fills them)
// whose first is numbered `firstRow`; the gaps since the previous read and
// inside this one, oldest first. Row k of the block is numbered firstRow + k
// plus the rows of the gaps inside the block before it.
struct Block {
  uint32_t rows = 0;
  uint32_t stride = 0;  // the layout's rows per channel: channel j's row k is at [j * stride + k]
  uint64_t firstRow = 0;
  std::vector<Gap> gaps;
};

class Run {
 public:
  explicit Run(Settings settings) : s_(std::move(settings)) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // On an open device: range, rate, mode, channels, trigger source, DA levels.
  // TAMRAK_OK or the first failing status (step() names it).
  int32_t configure();
  // Empties the device's queue (rows a stopped run left in its FIFO would open
  // this one) and starts the reader.
  int32_t start();
  // The software trigger: with trigger source 0 the device starts sampling.
  int32_t trigger();
  // Reads up to `count` rows (fewer when the run's last row is reached) into
  // `destination` (count x channels floats; null: the rows are consumed and
  // numbered but not copied, as a raw capture counts them). Returns the rows stored in
  // `block` (0 once the run's rows are all read) or a negative status
  // (TAMRAK_E_TIMEOUT: nothing read, try again).
  int32_t read(uint32_t count, float* destination, int32_t timeoutMs, Block& block);
  // The same read giving the codes as the device sent them (GetAiCodesAt):
  // volts = code x 2^-15 x the row's full scale (fullScaleAt).
  int32_t readCodes(uint32_t count, int16_t* destination, int32_t timeoutMs, Block& block);
  // The full scale in force for row `row` and the first later row with
  // another (UINT64_MAX: none yet); a negative status when not known.
  int32_t fullScaleAt(uint64_t row, float& fullScale, uint64_t& untilRow) const;
  // StopRead: rows decoded before it stay readable (read with timeout 0);
  // the library discards the rest.
  void stop();
  // Rows still to read after stop() (within the run's rows).
  uint64_t unread() const;
  // Releases the trigger and empties the device's queue of the rows sampled
  // during the stop, so that they open no later run; the run's counts.
  TamrakAcqStatus finish();

  // The number the next row read will have; the rows read and lost so far.
  uint64_t nextRow() const { return next_; }
  uint64_t rowsRead() const { return read_; }
  uint64_t rowsLost() const { return lost_; }
  bool done() const { return s_.rows != 0 && next_ >= s_.rows; }
  const char* step() const { return step_; }
  const Settings& settings() const { return s_; }
  size_t channels() const;

 private:
  int32_t emptyQueue();
  template <class Take>
  int32_t readWith(uint32_t count, Block& block, Take take);
  void collectGaps(uint64_t firstRow, uint32_t rows, Block& block);
  int32_t fail(const char* step, int32_t status) {
    step_ = step;
    return status;
  }

  Settings s_;
  uint64_t next_ = 0;
  uint64_t read_ = 0;
  uint64_t lost_ = 0;
  const char* step_ = "";
  std::vector<TamrakGap> scratch_;
};

}  // namespace tamrak::run
