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

  DeviceRecord* record = nullptr;
};

}  // namespace tamrak::testing
