// Raw-only runs (SetRawOnly): the rows are counted, not stored. On small
// rings, rows counted without codes keep the same numbers, overruns, device
// gaps and full scales as rows stored, and no read that needs codes gets
// them. Against the virtual device: every transfer reaches the raw tap, the
// mask-0 reads number the rows as a decoding run does (also across an
// overrun), a read that asks for values gets TAMRAK_E_BAD_ARGUMENT and
// nothing else, the rings' places are never written, and the switch changes
// only between runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/device.h"
#include "opened_device.h"
#include "ring/sample_ring.h"
#include "ring_rows.h"
#include "tamrak.h"
#include "tamrak/model/device_facts.h"

namespace tamrak::testing {
namespace {

namespace model = tamrak::model;

// --- the ring ---------------------------------------------------------------

constexpr uint32_t kSmall = 1000;
using SmallRing = ring::SampleRingOf<kSmall>;

// One step applied to both rings: rows in (stored or counted), a read, or
// rows the device could not send before ring sequence `at` (UINT64_MAX: the
// write end).
struct Op {
  enum Kind { Rows, Read, Missed } kind;
  uint32_t rows;
  float fullScale = 10.0f;
  uint64_t at = UINT64_MAX;
};

struct Seen {
  bool ok;
  uint64_t firstRow;
  uint32_t room;
  uint64_t nextRow;
  uint64_t overrun;
  uint32_t unread;
  bool operator==(const Seen&) const = default;
};

Seen apply(ring::SampleRing& ring, const Op& op, bool coded) {
  Seen s{};
  if (op.kind == Op::Rows) {
    if (coded) {
      storeRowsOf(
          ring, op.rows, [](int c, uint32_t place) { return static_cast<int16_t>(place * 7 + c); },
          op.fullScale);
    } else {
      ring.storeWithoutCodes(op.rows, op.fullScale);
    }
  } else if (op.kind == Op::Missed) {
    ring.noteMissedAt(op.at == UINT64_MAX ? UINT64_MAX : ring.endSeq() - op.at, op.rows);
  } else {
    bool nullRuns = true;
    const ring::SampleRing::Taken t = ring.take(
        op.rows,
        [&](uint32_t, uint32_t, const int16_t* runs, float) { nullRuns = nullRuns && runs == nullptr; },
        false);
    EXPECT_EQ(nullRuns, !coded || !t.ok) << "rows without codes come with no runs, and only they";
    s.ok = t.ok;
    s.firstRow = t.firstRow;
    s.room = t.room;
  }
  s.nextRow = ring.nextRow();
  s.overrun = ring.overrunRows();
  s.unread = ring.unread();
  return s;
}

// A script of overruns (more rows than the ring holds, unread), full-scale
// changes, device gaps at the write end and among stored unread rows, and
// reads across all of them: the ring that counts without codes sees exactly
// what the ring that stores sees, step by step, and holds the same gaps and
// full scales after.
TEST(RawOnlyRing, CountedRowsAccountLikeStoredOnes) {
  const std::vector<Op> script = {
      {Op::Rows, 300},
      {Op::Read, 120},
      {Op::Missed, 45},
      {Op::Rows, 400, 5.12f},
      {Op::Missed, 30, 10.0f, 100},  // before the last 100 rows stored
      {Op::Read, 500},
      {Op::Rows, 900, 5.12f},  // overruns the unread rows
      {Op::Rows, 700, 2.56f},  // and again, with nothing read between
      {Op::Read, 999},
      {Op::Read, 2},  // fewer are unread: nothing taken
      {Op::Rows, 60, 2.56f},
      {Op::Read, 60},
  };
  SmallRing stored;
  SmallRing counted;
  stored.resetAt(kSmall - 150);  // the wrap inside the script
  counted.resetAt(kSmall - 150);
  for (size_t i = 0; i < script.size(); ++i) {
    EXPECT_EQ(apply(counted, script[i], false), apply(stored, script[i], true)) << "step " << i;
  }
  TamrakGap a[16] = {};
  TamrakGap b[16] = {};
  const uint32_t n = stored.gaps().copy(0, a, 16);
  ASSERT_EQ(counted.gaps().copy(0, b, 16), n);
  ASSERT_GE(n, 3u);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(counted.missedRows(), stored.missedRows());
  for (uint64_t row = 0; row < 2600; row += 37) {
    float fsA = 0, fsB = 0;
    uint64_t untilA = 0, untilB = 0;
    ASSERT_EQ(counted.scaleAt(row, fsB, untilB), stored.scaleAt(row, fsA, untilA)) << row;
    EXPECT_EQ(fsB, fsA) << row;
    EXPECT_EQ(untilB, untilA) << row;
  }
}

// A read that needs codes over rows counted without them takes nothing; it
// may take the stored rows before them, and a read that does not need codes
// moves on over them.
TEST(RawOnlyRing, AReadThatNeedsCodesTakesNoneOfTheCountedRows) {
  SmallRing ring;
  storeRows(ring, 100);
  ring.storeWithoutCodes(50, 10.0f);
  storeRows(ring, 10);
  const auto needing = [&](uint32_t count) {
    return ring.take(count, [](uint32_t, uint32_t, const int16_t* runs, float) { ASSERT_NE(runs, nullptr); });
  };
  ring::SampleRing::Taken t = needing(101);
  EXPECT_FALSE(t.ok);
  EXPECT_TRUE(t.withoutCodes);
  EXPECT_EQ(ring.unread(), 160u) << "a refused read consumed rows";
  t = needing(100);
  EXPECT_TRUE(t.ok);
  EXPECT_TRUE(needing(1).withoutCodes);
  EXPECT_TRUE(ring.take(
                      50, [](uint32_t, uint32_t, const int16_t*, float) {}, false)
                  .ok);
  t = needing(10);
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.firstRow, 150u);
}

// --- against the virtual device ---------------------------------------------

struct TapCount {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> rows{0};  // of the packets whose sample flag is set
  std::atomic<int32_t> insideSet{0};
  std::atomic<int32_t> insideClear{0};
};

void TAMRAK_CALL countRows(void* context, const uint8_t* bytes, uint32_t length) {
  auto& t = *static_cast<TapCount*>(context);
  for (uint32_t p = 0; p + model::kPacketBytes <= length; p += model::kPacketBytes)
    if (bytes[p + model::header::kSampleFlag] == 1) t.rows += model::kRowsPerPacket;
  // From inside the tap the reader runs: the value in force is accepted,
  // a change is refused, and neither waits for the reader.
  if (t.calls++ == 0) {
    t.insideSet = SetRawOnly(0, 1);
    t.insideClear = SetRawOnly(0, 0);
  }
}

class RawOnlyRun : public OpenedDevice {
 protected:
  void start(uint32_t rate) {
    ASSERT_EQ(SetSampleRate(0, rate), TAMRAK_OK);
    ASSERT_EQ(SetChanSel(0, 0xFFFF), TAMRAK_OK);
    ASSERT_EQ(StartRead(0), TAMRAK_OK);
    ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  }
};

int16_t sentinel(int channel, uint32_t place) { return static_cast<int16_t>(place * 3 + channel * 11 + 5); }

// 1,000,000 rows/s read with mask 0 as a raw capture reads, with a stall of
// 3 s (the rings hold 2 s) between: the script of the decoding run's
// OverrunKeepsTheOrderAndTheNumbersFollowTheDevice, with the same outcome,
// while the rings' places keep what was there before the run.
TEST_F(RawOnlyRun, RowsAreCountedAndNumberedAndNoneIsStored) {
  ring::SampleRing& ring = record->ring;
  storeRowsOf(ring, kRingRows, sentinel);
  TapCount tap;
  ASSERT_EQ(SetRawOnly(0, 1), TAMRAK_OK);
  ASSERT_EQ(SetRawTap(0, countRows, &tap), TAMRAK_OK);
  start(1000000);

  constexpr uint32_t kBlock = 100000;
  uint64_t next = 0;
  uint64_t delivered = 0;
  uint64_t jumps = 0;
  const auto skipBlock = [&](uint32_t count, int32_t timeoutMs) {
    uint64_t first = 0;
    ASSERT_GE(GetAiChansAt(0, count, 0, nullptr, timeoutMs, &first), 0);
    ASSERT_GE(first, next) << "a read went back";
    if (first != next) ++jumps;
    next = first + count;
    delivered += count;
  };
  for (int i = 0; i < 5; ++i) skipBlock(kBlock, 5000);

  // Reads that ask for values: refused, nothing written or consumed.
  std::vector<float> volts(kBlock, -7.5f);
  std::vector<int16_t> codes(16 * kBlock, 1234);
  uint64_t first = 99;
  EXPECT_EQ(GetAiChans(0, kBlock, 0x8000, volts.data(), 5000), TAMRAK_E_BAD_ARGUMENT);
  EXPECT_EQ(GetAiChansAt(0, kBlock, 0x0001, volts.data(), 5000, &first), TAMRAK_E_BAD_ARGUMENT);
  EXPECT_EQ(GetAiCodesAt(0, kBlock, 0xFFFF, codes.data(), 5000, &first), TAMRAK_E_BAD_ARGUMENT);
  EXPECT_EQ(first, 99u);
  EXPECT_EQ(volts, std::vector<float>(kBlock, -7.5f));
  EXPECT_EQ(codes, std::vector<int16_t>(16 * kBlock, 1234));
  EXPECT_EQ(ring.nextRow(), next) << "a refused read consumed rows";
  // The run goes on as it began.
  EXPECT_EQ(SetRawOnly(0, 0), TAMRAK_E_BAD_ARGUMENT);
  EXPECT_EQ(SetRawOnly(0, 1), TAMRAK_OK);

  stall(3000000);
  for (int i = 0; i < 25; ++i) skipBlock(kBlock, 5000);
  ASSERT_EQ(StopRead(0), TAMRAK_OK);
  ASSERT_EQ(SetRawTap(0, nullptr, nullptr), TAMRAK_OK);
  const uint32_t left = static_cast<uint32_t>(status().rowsUnread);
  for (uint32_t done = 0; done < left; done += kBlock) skipBlock(std::min(kBlock, left - done), 0);

  expectOneOverrun(next, delivered, jumps);
  const TamrakAcqStatus s = status();
  EXPECT_EQ(tap.calls.load(), s.transfersDone) << "every transfer went to the tap";
  EXPECT_EQ(tap.rows.load(), s.rowsStored + s.rowsDiscarded);
  EXPECT_EQ(tap.insideSet.load(), TAMRAK_OK);
  EXPECT_EQ(tap.insideClear.load(), TAMRAK_E_BAD_ARGUMENT);
  float fullScale = 0;
  uint64_t until = 0;
  ASSERT_EQ(GetAiScaleAt(0, next - 1, &fullScale, &until), TAMRAK_OK);
  EXPECT_EQ(fullScale, 10.0f);

  // The run passed over every place several times and wrote none.
  for (uint32_t place = 0; place < kRingRows; place += 7)
    for (int c = 0; c < 16; ++c) ASSERT_EQ(ring.codeAt(c, place), sentinel(c, place)) << place;
}

// The switch stays set across runs until changed, and a device opened
// afresh stores its rows; not open is refused. A run started after it is
// cleared stores values again: input 15 carries each row's index, which the
// codes read give as the row number.
TEST_F(RawOnlyRun, TheSwitchLastsUntilChangedOrClosed) {
  for (int32_t index : {-1, 1, TAMRAK_MAX_DEVICES}) EXPECT_EQ(SetRawOnly(index, 1), TAMRAK_E_NOT_OPEN);
  ASSERT_EQ(SetRawOnly(0, 5), TAMRAK_OK);  // any nonzero value sets it
  std::vector<int16_t> codes(960);
  uint64_t first = 0;
  for (int runs = 0; runs < 2; ++runs) {
    start(100000);
    ASSERT_GE(GetAiChansAt(0, 960, 0, nullptr, 5000, &first), 0);
    EXPECT_EQ(GetAiCodesAt(0, 960, 0x8000, codes.data(), 5000, &first), TAMRAK_E_BAD_ARGUMENT) << runs;
    ASSERT_EQ(StopRead(0), TAMRAK_OK);
  }
  // Rows left from the raw-only run stay without values after the switch.
  ASSERT_EQ(SetRawOnly(0, 0), TAMRAK_OK);
  ASSERT_GT(status().rowsUnread, 0u);
  EXPECT_EQ(GetAiCodesAt(0, 1, 0x8000, codes.data(), 0, &first), TAMRAK_E_BAD_ARGUMENT);
  const auto decodes = [&] {
    start(100000);
    ASSERT_GE(GetAiCodesAt(0, 960, 0x8000, codes.data(), 5000, &first), 0);
    for (uint32_t i = 0; i < 960; ++i)
      ASSERT_EQ(static_cast<uint16_t>(codes[i]), static_cast<uint16_t>(first + i)) << i;
    ASSERT_EQ(StopRead(0), TAMRAK_OK);
  };
  decodes();
  ASSERT_EQ(SetRawOnly(0, 1), TAMRAK_OK);
  CloseDevice(0);
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  record = openRecord(0);
  decodes();
}

}  // namespace
}  // namespace tamrak::testing
