// Device gaps from time. See device_gaps.h.
#include "core/device_gaps.h"

#include <algorithm>

namespace tamrak::core {

void DeviceGaps::start(uint32_t transfers, bool limited, uint64_t rowsEach, uint64_t fifoRows) {
  *this = DeviceGaps{};
  transfers_ = transfers;
  limited_ = limited;
  rowsEach_ = rowsEach;
  fifoRows_ = fifoRows;
}

void DeviceGaps::restart(uint32_t rate, uint64_t epoch, uint64_t nowUs) {
  rate_ = rate;
  epoch_ = epoch;
  anchored_ = true;
  anchorUs_ = nowUs;
  lastUs_ = nowUs;
  received_ = 0;
  lagCount_ = 0;
}

DeviceGaps::Action DeviceGaps::onTransfer(uint64_t nowUs, uint64_t waitUs, uint32_t rows, uint64_t firstSeq,
                                          bool waited, uint32_t rate, uint64_t epoch) {
  Action act;
  if (rate == 0 || !anchored_ || rate != rate_ || epoch != epoch_ || nowUs < lastUs_) {
    // A new count from the end of this transfer on; held rows go out as
    // they are (nothing can be told about them any more).
    if (holding_) act.release = true;
    holding_ = false;
    if (rate != 0) restart(rate, epoch, nowUs);
    return act;
  }
  const uint64_t silenceUs = nowUs - lastUs_;
  const uint64_t fifoUs = fifoRows_ * 1000000ull / rate;
  lastUs_ = nowUs;
  received_ += rows;
  if (silenceUs > fifoUs && !holding_) {
    // Held in the wait (the whole process stopped): every slot was with the
    // stack; held elsewhere (a slow tap): all but the reader's own.
    const bool inWait = waitUs * 2 >= silenceUs;
    const uint64_t before = limited_ ? transfers_ : (inWait ? transfers_ : transfers_ - 1);
    holding_ = true;
    holdSeq_ = firstSeq + before * rowsEach_ + fifoRows_;
    confirmed_ = 0;
    // Enough caught-up transfers that their phases against the clock's
    // tick cover one another: about 120 ms of them, 16 to 128.
    needed_ =
        static_cast<int>(std::clamp<uint64_t>(rate * 12 / 100 / std::max<uint64_t>(rowsEach_, 1), 16, 128));
    act.holdFrom = holdSeq_;
    return act;
  }
  const auto sampled = static_cast<int64_t>((nowUs - anchorUs_) * rate / 1000000ull);
  const int64_t lag = sampled - static_cast<int64_t>(received_);
  if (!waited) {
    // A backlog: the lag tells nothing yet. Rows held for long (the reader
    // never catches up) go out with what is known.
    if (holding_ && firstSeq > holdSeq_ + rate / 4) {
      holding_ = false;
      act.release = true;
      if (confirmed_ > needed_ / 2) {
        act.gapRows = static_cast<uint64_t>(minExcess_) / kPacketRows * kPacketRows;
        act.gapSeq = holdSeq_;
        received_ += act.gapRows;
      }
    }
    return act;
  }
  if (lagCount_ == 0) {
    lags_[lagCount_++] = lag;
    base_ = lag;
    return act;
  }
  const int64_t excess = lag - base_;
  // A tick of the clock and two packets: less is jitter.
  const auto threshold = static_cast<int64_t>(rate / 1000 + 2 * kPacketRows);
  if (holding_) {
    if (excess > threshold) {
      // The least excess of the later half: packets the device dropped as
      // the stream came back are in it too.
      if (confirmed_ == needed_ / 2) minExcess_ = excess;
      if (confirmed_ > needed_ / 2) minExcess_ = std::min(minExcess_, excess);
      if (++confirmed_ < needed_) return act;
      holding_ = false;
      act.release = true;
      act.gapRows = static_cast<uint64_t>(minExcess_) / kPacketRows * kPacketRows;
      act.gapSeq = holdSeq_;
      received_ += act.gapRows;
      return act;
    }
    holding_ = false;  // the rows were only late
    act.release = true;
  }
  lags_[lagCount_++ % kWindow] = lag;
  base_ = *std::min_element(lags_, lags_ + std::min(lagCount_, kWindow));
  return act;
}

}  // namespace tamrak::core
