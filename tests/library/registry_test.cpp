// FindUSBDAQ, OpenDevice and CloseDevice on the virtual bus: every status
// code and what each leaves in the table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/device.h"
#include "virtual_bus.h"

namespace tamrak::testing {
namespace {

using Registry = VirtualBus;

TEST_F(Registry, CountsAndIndexesTwoDevices) {
  EXPECT_EQ(FindUSBDAQ(), 2);
  EXPECT_EQ(OpenDevice(2), TAMRAK_E_BAD_INDEX);
  EXPECT_EQ(OpenDevice(-1), TAMRAK_E_BAD_INDEX);
  EXPECT_EQ(OpenDevice(128), TAMRAK_E_BAD_INDEX);
  EXPECT_EQ(openRecord(2), nullptr);
  EXPECT_EQ(OpenDevice(1), TAMRAK_OK);
  ASSERT_NE(openRecord(1), nullptr);
  EXPECT_EQ(openRecord(1)->slotIndex, 1);
  EXPECT_EQ(openRecord(0), nullptr);
}

TEST_F(Registry, EmptyBusReportsNoDeviceBeforeIndex) {
  world().reset(0);
  EXPECT_EQ(FindUSBDAQ(), 0);
  for (int index : {0, -1, 128}) EXPECT_EQ(OpenDevice(index), TAMRAK_E_NO_DEVICE) << index;
}

TEST_F(Registry, UnusableDevicesAreCountedButNotOpened) {
  const struct {
    const char* what;
    sim::DeviceSpec spec;
  } cases[] = {
      {"foreign product", {.productId = 0x1005}},
      {"foreign vendor", {.vendorId = 0x1234}},
      {"no data endpoint", {.hasDataEndpoint = false}},
      {"no command endpoint", {.hasCommandEndpoint = false}},
      {"open fails", {.openFails = true}},
  };
  for (const auto& c : cases) {
    world().reset(1);
    const int position = world().attach(c.spec);
    EXPECT_EQ(FindUSBDAQ(), 2) << c.what;
    EXPECT_EQ(OpenDevice(position), TAMRAK_E_NOT_USABLE) << c.what;
    EXPECT_EQ(openRecord(position), nullptr) << c.what;
    EXPECT_EQ(SetChanSel(position, 1), TAMRAK_E_NOT_OPEN) << c.what;
    // The device of the family beside it is unaffected.
    EXPECT_EQ(OpenDevice(0), TAMRAK_OK) << c.what;
    CloseDevice(0);
  }
}

TEST_F(Registry, ReopenRestoresDefaultsAndKeepsTheRest) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  DeviceRecord* record = openRecord(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->aiFullScale.load(), 10.0f);
  EXPECT_EQ(record->packetsPerTransfer, 64u);
  EXPECT_EQ(record->snapshot.digitalIn.load(), 0);
  for (auto& counter : record->snapshot.counterValues) EXPECT_EQ(counter.load(), 0u);

  // Nothing has been acquired: the rings are empty, not full of whatever
  // the memory held.
  EXPECT_EQ(record->ring.freeRows(), kRingRows);
  float sample = 0.0f;
  EXPECT_EQ(GetAiChans(0, 1, 0x0001, &sample, 5), TAMRAK_E_TIMEOUT);

  ASSERT_EQ(SetPenwickAiRange(0, 5.0f), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, 1000), TAMRAK_OK);
  ASSERT_EQ(SetTrigSource(0, 3), TAMRAK_OK);
  EXPECT_EQ(record->aiFullScale.load(), 5.12f);
  EXPECT_EQ(record->packetsPerTransfer, 4u);

  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  EXPECT_EQ(openRecord(0), record);  // the same record, endpoints and lock
  EXPECT_EQ(record->aiFullScale.load(), 10.0f);
  EXPECT_EQ(record->packetsPerTransfer, 64u);
  EXPECT_EQ(record->sampleRate, 1000u);
  EXPECT_EQ(record->trigSource, 3);
}

TEST_F(Registry, OpenAndCloseSendNoCommand) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  CloseDevice(0);
  EXPECT_TRUE(received(0).empty());
}

TEST_F(Registry, CloseIsSafeInEveryState) {
  CloseDevice(1);  // never opened
  CloseDevice(-1);
  CloseDevice(128);
  CloseDevice(INT32_MIN);
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  CloseDevice(0);
  EXPECT_EQ(openRecord(0), nullptr);
  EXPECT_EQ(SetChanSel(0, 1), TAMRAK_E_NOT_OPEN);
  CloseDevice(0);                       // a second close does nothing
  EXPECT_EQ(OpenDevice(0), TAMRAK_OK);  // and the slot opens afresh
}

TEST_F(Registry, UnpluggedDeviceStillClosesAndLeavesTheCount) {
  ASSERT_EQ(OpenDevice(1), TAMRAK_OK);
  world().unplug(1);
  EXPECT_EQ(FindUSBDAQ(), 1);
  EXPECT_EQ(SetChanSel(1, 1), TAMRAK_E_TRANSFER);
  CloseDevice(1);
  EXPECT_EQ(openRecord(1), nullptr);
  EXPECT_EQ(OpenDevice(1), TAMRAK_E_BAD_INDEX);
}

void* failingAllocator(std::size_t) { return nullptr; }

TEST_F(Registry, OutOfMemoryShowsTheMessageAndLeavesTheSlot) {
  setRecordAllocator(failingAllocator);
  ::testing::internal::CaptureStderr();
  const int status = OpenDevice(0);
  const std::string message = ::testing::internal::GetCapturedStderr();
  setRecordAllocator(nullptr);
  EXPECT_EQ(status, TAMRAK_E_NO_MEMORY);
  EXPECT_EQ(message, "ERROR: Memory is not enough.\n");
  EXPECT_EQ(openRecord(0), nullptr);
  EXPECT_EQ(OpenDevice(0), TAMRAK_OK);
}

TEST_F(Registry, OutOfMemoryOnAnOpenSlotKeepsIt) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  DeviceRecord* record = openRecord(0);
  setRecordAllocator(failingAllocator);
  EXPECT_EQ(OpenDevice(0), TAMRAK_OK);  // an open slot needs no new record
  setRecordAllocator(nullptr);
  EXPECT_EQ(openRecord(0), record);
}

}  // namespace
}  // namespace tamrak::testing
