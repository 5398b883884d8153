// Rows the device sampled but could not send. The device samples on its own
// clock whatever the host does; when the host takes nothing for longer than
// the device's FIFO holds at the rate set (the process stopped, a slow raw
// tap), the FIFO overflows and the device drops whole packets. Nothing in
// the data says so, so the reader tells it from time: the rows the rate says
// were sampled since the run began, against the rows that came.
//
// Per transfer the reader gives the time, the rows and whether it had to
// wait for the transfer (it was caught up: little is in flight). The lag,
// rows sampled minus rows received, is steady while rows flow (its least
// value, the baseline, is what is in flight). After a silence longer than
// the FIFO holds, the rows already on their way when it began (the
// transfers with the USB stack, then the full FIFO) were sampled before any
// gap, so a gap can only lie that many rows after the silence began: the
// rows from there on are held back from readers (SampleRing::holdFrom)
// until the lag of caught-up transfers tells. A lag above the baseline
// over several of them is a loss: its least excess, in whole packets, is
// the gap, noted where it lies; a lag back at the baseline releases the
// rows with no gap.
//
// Any command that changes sampling (rate, trigger) starts the count anew:
// a device that waits for a trigger or pauses is not losing rows.
// Pure: no clock, no device. One instance per reader run.
#pragma once

#include <cstdint>

namespace tamrak::core {

class DeviceGaps {
 public:
  struct Action {
    uint64_t holdFrom = UINT64_MAX;  // hold rows from this ring sequence on (UINT64_MAX: no new hold)
    bool release = false;            // release the hold (after noting the gap, if any)
    uint64_t gapRows = 0;            // a gap of this many rows ...
    uint64_t gapSeq = 0;             // ... before this ring sequence
  };

  // `transfers`: how many the USB stack holds at once; `limited`: whether
  // that is a limit the queue keeps (else every slot but the one the reader
  // is on); `rowsEach`: rows per full transfer; `fifoRows`: the device's.
  void start(uint32_t transfers, bool limited, uint64_t rowsEach, uint64_t fifoRows);

  // For each transfer of `rows` rows (> 0) about to be stored from ring
  // sequence `firstSeq` on, completed by `nowUs`, after `waitUs` in the
  // reader's wait for it; `waited`: it was not complete when the reader came
  // to it. `rate` and `epoch`: the rate set and the count of sampling
  // commands sent.
  Action onTransfer(uint64_t nowUs, uint64_t waitUs, uint32_t rows, uint64_t firstSeq, bool waited,
                    uint32_t rate, uint64_t epoch);

  // Whether rows are held now (for the reader's stop).
  bool holding() const { return holding_; }

  static constexpr uint64_t kPacketRows = 15;

 private:
  void restart(uint32_t rate, uint64_t epoch, uint64_t nowUs);

  uint32_t transfers_ = 0;
  bool limited_ = false;
  uint64_t rowsEach_ = 0;
  uint64_t fifoRows_ = 0;

  uint32_t rate_ = 0;
  uint64_t epoch_ = 0;
  bool anchored_ = false;
  uint64_t anchorUs_ = 0;
  uint64_t received_ = 0;  // rows since the anchor, the missed ones included
  uint64_t lastUs_ = 0;
  // The lags of the last kWindow caught-up transfers: their least is the
  // baseline (a window, so that it follows the clocks' drift).
  static constexpr int kWindow = 64;
  int64_t lags_[kWindow] = {};
  int lagCount_ = 0;
  int64_t base_ = 0;
  bool holding_ = false;
  uint64_t holdSeq_ = 0;
  int confirmed_ = 0;
  int needed_ = 0;
  int64_t minExcess_ = 0;
};

}  // namespace tamrak::core
