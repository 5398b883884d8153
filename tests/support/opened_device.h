// The virtual-bus fixture with device 0 open, and the library's record of
// it for tests that look at the reader's counters and rings.
#pragma once

#include <gtest/gtest.h>

#include "core/device.h"
#include "tamrak.h"
#include "virtual_bus.h"

namespace tamrak::testing {

class OpenedDevice : public VirtualBus {
 protected:
  void SetUp() override {
    VirtualBus::SetUp();
    ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
    record = openRecord(0);
    ASSERT_NE(record, nullptr);
  }

  // The device's counts now (GetAcqStatus).
  TamrakAcqStatus status() {
    TamrakAcqStatus s{};
    s.size = sizeof s;
    EXPECT_EQ(GetAcqStatus(0, &s), TAMRAK_OK);
    return s;
  }
  // Lets virtual time run with nobody reading until `rows` more were stored.
  void stall(uint64_t rows) {
    const uint64_t until = status().rowsStored + rows;
    for (int i = 0; i < 20000 && status().rowsStored < until; ++i)
      world().clock().waitForProgress(record->arrivals.sequence, record->arrivals.sequence.load(), 1);
  }

  // After a run read to its end in which one stall overran the rings:
  // `next` is the number after the last row read, `delivered` the rows read,
  // `jumps` the reads that did not start at the previous one's end. The rows
  // never handed out are exactly the rows overwritten, in one overrun gap.
  void expectOneOverrun(uint64_t next, uint64_t delivered, uint64_t jumps) {
    const TamrakAcqStatus s = status();
    EXPECT_EQ(jumps, 1u);
    EXPECT_GT(s.rowsOverwritten, 900000u);
    EXPECT_EQ(s.rowsUnread, 0u);
    EXPECT_EQ(s.nextRow, next);
    EXPECT_EQ(s.rowsMissed, 0u);
    EXPECT_EQ(next - delivered, s.rowsOverwritten) << "rows never handed out";
    EXPECT_EQ(s.rowsStored, delivered + s.rowsOverwritten);
    TamrakGap gaps[4] = {};
    ASSERT_EQ(GetAiGaps(0, 0, gaps, 4), 1);
    EXPECT_EQ(gaps[0].cause, TAMRAK_GAP_OVERRUN);
    EXPECT_EQ(gaps[0].rows, s.rowsOverwritten);
  }

  DeviceRecord* record = nullptr;
};

}  // namespace tamrak::testing
