// The ring's row accounting on small rings: overruns drop the oldest unread
// rows so that reads go on in order with exact row numbers; a read never
// holds values of two device rows while the writer overruns it; the full
// scale of each row and the gaps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "ring/sample_ring.h"
#include "ring_rows.h"

namespace tamrak::testing {
namespace {

constexpr uint32_t kRows = 1000;
using SmallRing = ring::SampleRingOf<kRows>;

// Stores `rows` rows whose every channel holds the low 16 bits of the row's
// sequence number (counted by the caller in `next`).
void storeSequence(ring::SampleRing& ring, uint32_t rows, uint64_t& next, float fullScale = 10.0f) {
  const uint64_t first = next;
  ring.store(rows, fullScale, [&](uint32_t from, uint32_t count, int16_t* const* codes) {
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < ring::kRingChannels; ++c) codes[c][i] = static_cast<int16_t>(first + from + i);
  });
  next += rows;
}

struct Read {
  bool ok;
  uint64_t firstRow;
  std::vector<int16_t> codes;  // channel 0's
};

Read readCodes(ring::SampleRing& ring, uint32_t count) {
  Read r{false, 0, std::vector<int16_t>(count)};
  const ring::SampleRing::Taken t =
      ring.take(count, [&](uint32_t offset, uint32_t n, const int16_t* runs, float) {
        for (uint32_t i = 0; i < n; ++i) r.codes[offset + i] = runs[i];
      });
  r.ok = t.ok;
  r.firstRow = t.firstRow;
  return r;
}

// Steps of a script: store rows, or read rows.
struct Step {
  bool store;
  uint32_t rows;
};
struct OrderCase {
  const char* name;
  uint32_t startPlace;  // where the ring's positions start
  std::vector<Step> steps;
};

class RingOrder : public ::testing::TestWithParam<OrderCase> {};

// Whatever the stores and reads, every read gives consecutive rows with the
// numbers they were stored with, rising from read to read, never a row twice;
// the rows never handed out are exactly those counted as overrun, and each
// jump between reads is an overrun gap of that size.
TEST_P(RingOrder, ReadsGoOnInOrderAndTheLossIsExact) {
  const OrderCase& c = GetParam();
  auto ring = std::make_unique<SmallRing>();
  ring->resetAt(c.startPlace);
  uint64_t stored = 0;
  uint64_t expectNext = 0;  // the row number the next read must start at, or later
  uint64_t delivered = 0;
  uint64_t skipped = 0;
  for (const Step& s : c.steps) {
    if (s.store) {
      storeSequence(*ring, s.rows, stored);
      continue;
    }
    const uint64_t unread = ring->unread();
    const Read r = readCodes(*ring, s.rows);
    ASSERT_EQ(r.ok, unread >= s.rows) << c.name;
    if (!r.ok) continue;
    ASSERT_GE(r.firstRow, expectNext) << c.name << ": went back";
    const uint64_t jump = r.firstRow - expectNext;
    if (jump != 0) {
      TamrakGap gap{};
      ASSERT_EQ(ring->gaps().copy(r.firstRow, &gap, 1), 1u) << c.name;
      EXPECT_EQ(gap.firstRow, r.firstRow) << c.name;
      EXPECT_EQ(gap.rows, jump) << c.name;
      EXPECT_EQ(gap.cause, TAMRAK_GAP_OVERRUN) << c.name;
    }
    skipped += jump;
    for (uint32_t i = 0; i < s.rows; ++i)
      ASSERT_EQ(r.codes[i], static_cast<int16_t>(r.firstRow + i)) << c.name << " row " << i;
    expectNext = r.firstRow + s.rows;
    delivered += s.rows;
    EXPECT_EQ(ring->nextRow(), expectNext) << c.name;
  }
  EXPECT_EQ(ring->overrunRows(), skipped + (ring->nextRow() - expectNext)) << c.name;
  EXPECT_EQ(delivered + ring->overrunRows() + ring->unread(), stored) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RingOrder,
    ::testing::Values(
        OrderCase{"no overrun", 0, {{true, 600}, {false, 400}, {true, 700}, {false, 900}}},
        // The shape: a read, a long stall, reads again.
        OrderCase{
            "stall of three rings", 0, {{true, 300}, {false, 300}, {true, 3000}, {false, 500}, {false, 500}}},
        OrderCase{"overrun by one row", 990, {{true, 1000}, {true, 1}, {false, 999}}},
        OrderCase{
            "overrun across the wrap in pieces",
            500,
            {{true, 450}, {false, 100}, {true, 450}, {true, 450}, {false, 200}, {true, 15}, {false, 800}}},
        OrderCase{"overruns between every read",
                  7,
                  {{true, 960},
                   {false, 15},
                   {true, 960},
                   {false, 15},
                   {true, 960},
                   {false, 960},
                   {true, 960},
                   {false, 1}}},
        OrderCase{"a batch larger than the ring", 3, {{true, 100}, {true, 1920}, {false, 1000}}}),
    [](const auto& tc) {
      std::string name = tc.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Two consecutive overruns without a read between them are one gap.
TEST(RingGaps, OverrunsWithoutAReadBetweenThemAreOneGap) {
  auto ring = std::make_unique<SmallRing>();
  uint64_t stored = 0;
  storeSequence(*ring, 1000, stored);
  storeSequence(*ring, 100, stored);
  storeSequence(*ring, 100, stored);
  TamrakGap gaps[4] = {};
  ASSERT_EQ(ring->gaps().copy(0, gaps, 4), 1u);
  EXPECT_EQ(gaps[0].firstRow, 200u);
  EXPECT_EQ(gaps[0].rows, 200u);
  ASSERT_TRUE(readCodes(*ring, 10).ok);
  storeSequence(*ring, 15, stored);  // 10 places free: 5 rows dropped
  ASSERT_EQ(ring->gaps().copy(0, gaps, 4), 2u);
  EXPECT_EQ(gaps[1].firstRow, 215u);
  EXPECT_EQ(gaps[1].rows, 5u);
  // From a row number on: only the later gap.
  ASSERT_EQ(ring->gaps().copy(201, gaps, 4), 1u);
  EXPECT_EQ(gaps[0].firstRow, 215u);
}

// A device gap keeps the numbers of the rows the device could not send: the
// rows after it are numbered past them, inside one read too.
TEST(RingGaps, DeviceGapNumbersTheRowsAfterIt) {
  auto ring = std::make_unique<SmallRing>();
  uint64_t stored = 0;
  storeSequence(*ring, 30, stored);
  ring->noteMissed(1234);
  storeSequence(*ring, 30, stored);
  EXPECT_EQ(ring->missedRows(), 1234u);
  const Read r = readCodes(*ring, 60);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.firstRow, 0u);
  EXPECT_EQ(ring->nextRow(), 60u + 1234u);
  TamrakGap gap{};
  ASSERT_EQ(ring->gaps().copy(0, &gap, 1), 1u);
  EXPECT_EQ(gap.firstRow, 30u + 1234u);
  EXPECT_EQ(gap.rows, 1234u);
  EXPECT_EQ(gap.cause, TAMRAK_GAP_DEVICE);
  // Rows held back while a gap is told are not readable, and not free.
  ring->reset();
  storeSequence(*ring, 30, stored);
  ring->holdFrom(ring->endSeq() - 10);
  EXPECT_EQ(ring->unread(), 20u);
  EXPECT_EQ(ring->freeRows(), ring->capacity() - 30);
  ring->releaseHold();
  EXPECT_EQ(ring->unread(), 30u);
  // A gap before anything was stored numbers the first row.
  ring->reset();
  ring->noteMissed(7);
  storeSequence(*ring, 15, stored);
  EXPECT_EQ(readCodes(*ring, 15).firstRow, 7u);
}

// The full scale of each row, by row number, and where it changes.
TEST(RingScale, MarksGiveEachRowItsFullScale) {
  auto ring = std::make_unique<SmallRing>();
  uint64_t stored = 0;
  storeSequence(*ring, 100, stored, 10.24f);
  storeSequence(*ring, 50, stored, 10.24f);
  storeSequence(*ring, 20, stored, 5.12f);
  ring->noteMissed(1000);
  storeSequence(*ring, 20, stored, 5.12f);
  storeSequence(*ring, 10, stored, 0.64f);
  struct Want {
    uint64_t row;
    float scale;
    uint64_t until;
  } wants[] = {{0, 10.24f, 150},    {149, 10.24f, 150},  {150, 5.12f, 1190},
               {1169, 5.12f, 1190}, {1189, 5.12f, 1190}, {1190, 0.64f, UINT64_MAX}};
  for (const Want& w : wants) {
    float scale = 0;
    uint64_t until = 0;
    ASSERT_TRUE(ring->scaleAt(w.row, scale, until)) << w.row;
    EXPECT_EQ(scale, w.scale) << w.row;
    EXPECT_EQ(until, w.until) << w.row;
  }
  // The runs a read is handed carry their own full scale.
  std::vector<std::pair<uint32_t, float>> runs;
  ASSERT_TRUE(ring->take(200, [&](uint32_t offset, uint32_t, const int16_t*,
                                  float fs) { runs.emplace_back(offset, fs); })
                  .ok);
  // (The device gap's mark starts a run of its own.)
  EXPECT_EQ(runs,
            (std::vector<std::pair<uint32_t, float>>{{0, 10.24f}, {150, 5.12f}, {170, 5.12f}, {190, 0.64f}}));
}

// Range changes on every transfer fill the mark table: marks of rows already
// read go first, and rows are dropped only when every mark still covers
// unread rows; every row read keeps its own full scale.
TEST(RingScale, AFullMarkTableNeverGivesARowAnotherScale) {
  auto ring = std::make_unique<ring::SampleRingOf<20000>>();
  uint64_t stored = 0;
  const uint32_t changes = 2 * ring::SampleRing::kMarks;
  for (uint32_t t = 0; t < changes; ++t) {
    storeSequence(*ring, 1, stored, static_cast<float>(1 + t % 2));
    if (t % 4 == 0) {
      const uint32_t n = 1;
      ASSERT_TRUE(ring->take(n,
                             [&](uint32_t offset, uint32_t count, const int16_t* runs, float fs) {
                               for (uint32_t i = 0; i < count; ++i)
                                 ASSERT_EQ(fs, static_cast<float>(1 + static_cast<uint16_t>(runs[i]) % 2))
                                     << offset;
                             })
                      .ok);
    }
  }
  EXPECT_GT(ring->overrunRows(), 0u);
  const uint32_t left = ring->unread();
  ASSERT_TRUE(ring->take(left,
                         [&](uint32_t, uint32_t count, const int16_t* runs, float fs) {
                           for (uint32_t i = 0; i < count; ++i)
                             ASSERT_EQ(fs, static_cast<float>(1 + static_cast<uint16_t>(runs[i]) % 2));
                         })
                  .ok);
}

// A writer that overruns the ring without pause and a reader that copies
// large blocks: every row read has the same value in all 16 channels (one
// device row, not two) and the rows of a read are consecutive. Under
// ThreadSanitizer this also shows that the writer never stores into rows
// being copied.
TEST(RingTornRows, ReadsDuringOverrunsHoldWholeRows) {
  constexpr uint32_t kRing = 4096;
  auto ring = std::make_unique<ring::SampleRingOf<kRing>>();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    uint64_t next = 0;
    for (int t = 0; t < 4000; ++t) storeSequence(*ring, 960, next);
    done.store(true);
  });
  uint64_t reads = 0;
  uint64_t lastEnd = 0;
  std::vector<int16_t> block(static_cast<size_t>(16) * 3000);
  while (!done.load() || ring->unread() >= 3000) {
    const ring::SampleRing::Taken t =
        ring->take(3000, [&](uint32_t offset, uint32_t n, const int16_t* runs, float) {
          for (int c = 0; c < 16; ++c)
            for (uint32_t i = 0; i < n; ++i)
              block[static_cast<size_t>(c) * 3000 + offset + i] = runs[c * kRing + i];
        });
    if (!t.ok) {
      std::this_thread::yield();
      continue;
    }
    ++reads;
    ASSERT_GE(t.firstRow, lastEnd);
    lastEnd = t.firstRow + 3000;
    for (uint32_t i = 0; i < 3000; ++i) {
      ASSERT_EQ(block[i], static_cast<int16_t>(t.firstRow + i)) << "row " << i << " of a read";
      for (int c = 1; c < 16; ++c)
        ASSERT_EQ(block[static_cast<size_t>(c) * 3000 + i], block[i]) << "channel " << c;
    }
  }
  writer.join();
  EXPECT_GT(reads, 0u);
  EXPECT_GT(ring->overrunRows(), 0u);
}

}  // namespace
}  // namespace tamrak::testing
