#include "run.h"

#include <algorithm>

namespace tamrak::run {

size_t Run::channels() const {
  size_t n = 0;
  for (int c = 0; c < TAMRAK_CHANNELS; ++c) n += (s_.mask >> c) & 1u;
  return n;
}

int32_t Run::configure() {
  const int d = s_.device;
  int32_t status = SetPenwickAiRange(d, s_.range);
  if (status == TAMRAK_OK) status = SetSampleRate(d, s_.rate);
  if (status == TAMRAK_OK) status = SetChanMode(d, s_.mode);
  if (status == TAMRAK_OK) status = SetChanSel(d, s_.mask);
  if (status == TAMRAK_OK) status = SetTrigSource(d, s_.externalTrigger ? 1 : 0);
  if (status != TAMRAK_OK) return fail("configuring the device", status);
  if (!s_.daLevels.empty()) {
    status = InitDA(d);
    for (size_t i = 0; status == TAMRAK_OK && i < s_.daLevels.size(); ++i)
      status = SetDA(d, static_cast<uint8_t>(s_.daLevels[i].first), s_.daLevels[i].second);
    if (status != TAMRAK_OK) return fail("setting the DA outputs", status);
  }
  return TAMRAK_OK;
}

// ClearBufs ends with a read of the data endpoint that lasts its whole
// time-out when the device sends nothing: with digital-input reporting on
// the device sends a packet a millisecond, and the read ends at once. What
// that read took is discarded with the rings.
int32_t Run::emptyQueue() {
  const int d = s_.device;
  int32_t status = TransDioIn(d, 1);
  if (status == TAMRAK_OK) status = ClearBufs(d);
  const int32_t off = s_.keepReporting ? TAMRAK_OK : TransDioIn(d, 0);
  return status == TAMRAK_OK ? off : status;
}

int32_t Run::start() {
  if (s_.emptyQueueFirst) {
    const int32_t status = emptyQueue();
    if (status != TAMRAK_OK) return fail("emptying the device's queue", status);
  }
  const int32_t status = StartRead(s_.device);
  if (status != TAMRAK_OK) return fail("starting the acquisition", status);
  next_ = read_ = lost_ = 0;
  return TAMRAK_OK;
}

int32_t Run::trigger() {
  const int32_t status = SetSoftTrig(s_.device, 1);
  return status == TAMRAK_OK ? status : fail("triggering the acquisition", status);
}

// The gaps the library reports after next_ up to this read's last row: first
// those between the previous read and this one, then those inside it. A jump
// the library no longer explains (it keeps the last 4,096 gaps) is a gap of
// unknown cause.
void Run::collectGaps(uint64_t firstRow, uint32_t rows, Block& block) {
  block.gaps.clear();
  uint64_t at = next_;  // the number the next row has if no gap comes first
  uint64_t placed = 0;  // rows of the block before `at`
  bool inside = false;
  const auto closeBetween = [&] {
    if (at < firstRow) block.gaps.push_back(Gap{at, firstRow - at, 0});
    at = std::max(at, firstRow);
    inside = true;
  };
  if (scratch_.empty()) scratch_.resize(256);
  uint64_t from = next_ + 1;
  for (bool more = true, past = false; more && !past;) {
    const int32_t n = GetAiGaps(s_.device, from, scratch_.data(), static_cast<uint32_t>(scratch_.size()));
    if (n <= 0) break;
    more = n == static_cast<int32_t>(scratch_.size());
    for (int32_t i = 0; i < n && !past; ++i) {
      const TamrakGap& g = scratch_[static_cast<size_t>(i)];
      from = g.firstRow + 1;
      const uint64_t lostFrom = std::max(at, g.firstRow - std::min(g.rows, g.firstRow));
      if (g.firstRow <= at) continue;
      if (g.firstRow > firstRow && !inside) closeBetween();
      if (!inside && lostFrom > at) block.gaps.push_back(Gap{at, lostFrom - at, 0});
      if (inside) {
        if (placed + (lostFrom - at) >= rows) {
          past = true;  // after this read's last row: the next read's
          break;
        }
        placed += lostFrom - at;
      }
      block.gaps.push_back(Gap{lostFrom, g.firstRow - lostFrom, g.cause});
      at = g.firstRow;
    }
  }
  if (!inside) closeBetween();
}

int32_t Run::read(uint32_t count, float* destination, int32_t timeoutMs, Block& block) {
  const uint16_t mask = destination != nullptr ? s_.mask : uint16_t{0};
  return readWith(count, block, [&](uint32_t n, uint64_t* firstRow) {
    return GetAiChansAt(s_.device, n, mask, destination, timeoutMs, firstRow);
  });
}

int32_t Run::readCodes(uint32_t count, int16_t* destination, int32_t timeoutMs, Block& block) {
  return readWith(count, block, [&](uint32_t n, uint64_t* firstRow) {
    return GetAiCodesAt(s_.device, n, s_.mask, destination, timeoutMs, firstRow);
  });
}

int32_t Run::fullScaleAt(uint64_t row, float& fullScale, uint64_t& untilRow) const {
  return GetAiScaleAt(s_.device, row, &fullScale, &untilRow);
}

template <class Take>
int32_t Run::readWith(uint32_t count, Block& block, Take take) {
  block = Block{};
  if (done()) return 0;
  if (s_.rows != 0) count = static_cast<uint32_t>(std::min<uint64_t>(count, s_.rows - next_));
  uint64_t firstRow = 0;
  const int32_t got = take(count, &firstRow);
  if (got < 0) return got;
  collectGaps(firstRow, count, block);
  block.firstRow = firstRow;
  block.stride = count;
  // The row numbers this block covers: its rows and the gaps inside it.
  uint64_t last = firstRow + count;
  for (const Gap& g : block.gaps)
    if (g.firstLost >= firstRow) last += g.rows;
  uint32_t keep = count;
  if (s_.rows != 0 && last > s_.rows) {
    // A gap inside the block took it past the run's last row: those rows
    // are not the run's, and neither are gaps after that row.
    uint64_t row = firstRow;
    uint32_t k = 0;
    size_t g = 0;
    while (g < block.gaps.size() && block.gaps[g].firstLost < firstRow) ++g;
    while (k < count && row < s_.rows) {
      if (g < block.gaps.size() && block.gaps[g].firstLost == row) {
        row += block.gaps[g].rows;
        ++g;
        continue;
      }
      ++k;
      ++row;
    }
    keep = k;
    block.gaps.resize(g);
    if (!block.gaps.empty() && block.gaps.back().firstLost + block.gaps.back().rows > s_.rows)
      block.gaps.back().rows = s_.rows - block.gaps.back().firstLost;
    last = std::min<uint64_t>(row, s_.rows);
  }
  for (const Gap& g : block.gaps) lost_ += g.rows;
  block.rows = keep;
  read_ += keep;
  next_ = last;
  return static_cast<int32_t>(keep);
}

void Run::stop() { StopRead(s_.device); }

uint64_t Run::unread() const {
  TamrakAcqStatus s{};
  s.size = sizeof s;
  if (GetAcqStatus(s_.device, &s) != TAMRAK_OK) return 0;
  uint64_t n = s.rowsUnread;
  if (s_.rows != 0) n = std::min<uint64_t>(n, s_.rows > next_ ? s_.rows - next_ : 0);
  return n;
}

TamrakAcqStatus Run::finish() {
  SetSoftTrig(s_.device, 0);
  TamrakAcqStatus s{};
  s.size = sizeof s;
  GetAcqStatus(s_.device, &s);
  // After the status: ClearBufs keeps the counts, but this is the run's end.
  emptyQueue();
  return s;
}

}  // namespace tamrak::run
