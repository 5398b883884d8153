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

  DeviceRecord* record = nullptr;
};

}  // namespace tamrak::testing
