// The command exports end to end: the bytes the virtual device received, the
// record updates, pauses, failing transfers and closed slots.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/device.h"
#include "opened_device.h"

namespace tamrak::testing {
namespace {

// Calls the command exports on device 0 and compares the return code with the packets the virtual
// device received, the fields of the open record and the virtual clock. The base set-up opens the
// device, and the receive log is then cleared so that nothing sent while opening is counted. One
// table of calls feeds the tests for success, closed slots and failed transfers, so an export
// added there gets all three checks. Device 1 is attached but stays closed, which makes slot 1 the
// closed slot.
class Commands : public OpenedDevice {
 protected:
  void SetUp() override {
    OpenedDevice::SetUp();
    world().clearReceived(0);
  }
  // Reads virtual time, so a pause inside an export shows up in full without slowing the test.
  uint32_t now() { return world().clock().tickMs(); }
};

// The call takes its slot as an argument, so one entry serves open and closed slots alike. The
// packets are listed in sending order as upper-case hex; the text in call only labels failures.
struct Case {
  const char* call;
  std::function<int32_t(int32_t)> run;
  std::vector<std::string> packets;
};

// Every export, with the bytes it must put on the wire.
const std::vector<Case>& allCommands() {
  static const std::vector<Case> cases = {
      {"SetSampleRate(100000)", [](int32_t i) { return SetSampleRate(i, 100000); }, {"02 01 86 A0"}},
      {"SetMarletAiRange(2)", [](int32_t i) { return SetMarletAiRange(i, 2.0f); }, {"03 A1 A8 81 9A 03"}},
      {"SetPenwickAiRange(24)", [](int32_t i) { return SetPenwickAiRange(i, 24.0f); }, {"03 A1 A8 80 CC 00"}},
      {"SetChanSel(0x8001)", [](int32_t i) { return SetChanSel(i, 0x8001); }, {"04 80 01"}},
      {"SetChanMode(1)", [](int32_t i) { return SetChanMode(i, 1); }, {"09 01"}},
      {"SetTrigSource(2)", [](int32_t i) { return SetTrigSource(i, 2); }, {"07 02"}},
      {"SetSoftTrig(1)", [](int32_t i) { return SetSoftTrig(i, 1); }, {"01 01"}},
      {"SetTrigEdge(0)", [](int32_t i) { return SetTrigEdge(i, 0); }, {"12 02"}},
      {"ClearTrigger", [](int32_t i) { return ClearTrigger(i); }, {"13 00"}},
      {"SetDioOut(FF,81)", [](int32_t i) { return SetDioOut(i, 0xFF, 0x81); }, {"06 FF 81"}},
      {"TransDioIn(1)", [](int32_t i) { return TransDioIn(i, 1); }, {"08 01"}},
      {"SetCounter(15,0,1)", [](int32_t i) { return SetCounter(i, 15, 0, 1); }, {"0B F0 F1"}},
      {"StartCounter(15,1)", [](int32_t i) { return StartCounter(i, 15, 1); }, {"0C F1"}},
      {"ClearCounter(2)", [](int32_t i) { return ClearCounter(i, 2); }, {"0D 21"}},
      {"InitDA", [](int32_t i) { return InitDA(i); }, {"0A 38 00 01", "0A 20 00 0F"}},
      {"SetDA(3,2.5)", [](int32_t i) { return SetDA(i, 3, 2.5f); }, {"0A 18 3F FF"}},
      {"SetDA(0,-1)", [](int32_t i) { return SetDA(i, 0, -1.0f); }, {"0A 1B E6 67"}},
      {"SetWavePt(0,4.5)", [](int32_t i) { return SetWavePt(i, 0, 4.5f); }, {"0E 00 73 32"}},
      {"ClrWavePt(FF)", [](int32_t i) { return ClrWavePt(i, 0xFF); }, {"0F FF"}},
      {"SetWaveSampleRate(1000)", [](int32_t i) { return SetWaveSampleRate(i, 1000); }, {"10 00 00 C3 4F"}},
      {"WaveOutput(FF)", [](int32_t i) { return WaveOutput(i, 0xFF); }, {"11 FF"}},
  };
  return cases;
}

TEST_F(Commands, EachExportSendsItsPacket) {
  for (const Case& c : allCommands()) {
    // Cleared for each entry, so the comparison sees the packets of one call only, and a surplus
    // packet fails as surely as a missing one.
    world().clearReceived(0);
    EXPECT_EQ(c.run(0), TAMRAK_OK) << c.call;
    EXPECT_EQ(received(0), c.packets) << c.call;
  }
  EXPECT_TRUE(received(1).empty());  // nothing strays to the other device
}

TEST_F(Commands, ClosedOrOutOfRangeSlotSendsNothing) {
  for (const Case& c : allCommands()) {
    // Slot 1 has a device that was never opened; the other values cover a negative index, one too
    // large and the largest possible.
    for (int32_t index : {1, -1, 128, INT32_MAX})
      EXPECT_EQ(c.run(index), TAMRAK_E_NOT_OPEN) << c.call << " " << index;
  }
  // A rate of 0 is a bad argument on an open slot, but the closed slot is reported first.
  EXPECT_EQ(SetWaveSampleRate(1, 0), TAMRAK_E_NOT_OPEN);
  EXPECT_TRUE(received(0).empty());
  EXPECT_TRUE(received(1).empty());
}

TEST_F(Commands, FailedTransferIsReported) {
  for (const Case& c : allCommands()) {
    // The fault has to be endless: InitDA sends two packets and returns OK if only the first
    // fails, so a count of 1 would break its entry.
    world().failTransfers(0, sim::Direction::Out, -1);
    EXPECT_EQ(c.run(0), TAMRAK_E_TRANSFER) << c.call;
    world().clearFaults(0);
  }
}

TEST_F(Commands, SampleRateRecordsRateAndTransferSize) {
  const struct {
    uint32_t rate, packets;
  } cases[] = {{100000, 64}, {1000, 4}, {150, 1}, {299, 1}, {300, 2}, {9599, 32}, {9600, 64}, {16777217, 64}};
  for (const auto& c : cases) {
    ASSERT_EQ(SetSampleRate(0, c.rate), TAMRAK_OK);
    EXPECT_EQ(record->sampleRate, c.rate);
    // The size goes up in powers of two from 1 and stops at 64: 299 gives 1, 300 gives 2, 9599
    // gives 32 and 9600 gives 64.
    EXPECT_EQ(record->packetsPerTransfer, c.packets) << c.rate;
  }
  EXPECT_EQ(received(0).back(), "02 00 00 01");  // 16,777,217 keeps only 24 bits on the wire

  world().failTransfers(0, sim::Direction::Out, 1);
  EXPECT_EQ(SetSampleRate(0, 1000), TAMRAK_E_TRANSFER);
  // The record changes only after the packet went out, so a failed send leaves the rate and size
  // of the last success.
  EXPECT_EQ(record->sampleRate, 16777217u);
  EXPECT_EQ(record->packetsPerTransfer, 64u);
}

TEST_F(Commands, RangeSetsFullScaleOnlyOnSuccess) {
  ASSERT_EQ(SetMarletAiRange(0, 3.0f), TAMRAK_OK);
  // 3.0 is not a Marlet range, so the 10 V setting is sent and its full scale recorded, not the
  // value asked for.
  EXPECT_EQ(record->aiFullScale.load(), 10.0f);
  ASSERT_EQ(SetPenwickAiRange(0, 24.0f), TAMRAK_OK);
  EXPECT_EQ(record->aiFullScale.load(), 24.576f);
  ASSERT_EQ(SetPenwickAiRange(0, 7.5f), TAMRAK_OK);
  EXPECT_EQ(record->aiFullScale.load(), 10.24f);
  EXPECT_EQ(received(0).back(), "03 A0 00 83 FF 01");

  world().failTransfers(0, sim::Direction::Out, 1);
  EXPECT_EQ(SetMarletAiRange(0, 1.0f), TAMRAK_E_TRANSFER);
  EXPECT_EQ(record->aiFullScale.load(), 10.24f);
}

TEST_F(Commands, TriggerSourceIsRecordedBeforeSending) {
  ASSERT_EQ(SetTrigSource(0, 3), TAMRAK_OK);
  world().failTransfers(0, sim::Direction::Out, 1);
  EXPECT_EQ(SetTrigSource(0, 5), TAMRAK_E_TRANSFER);
  // Unlike the rate and the range, the source keeps the new value although sending failed: it is 5
  // here, not the earlier 3.
  EXPECT_EQ(record->trigSource, 5);
  EXPECT_EQ(SetTrigSource(1, 7), TAMRAK_E_NOT_OPEN);
  EXPECT_EQ(record->trigSource, 5);
}

TEST_F(Commands, InitDaReportsOnlyItsSecondPacket) {
  // With a count of 1 the second packet gets through, and its result alone is returned.
  world().failTransfers(0, sim::Direction::Out, 1);  // the first packet
  EXPECT_EQ(InitDA(0), TAMRAK_OK);
  world().failTransfers(0, sim::Direction::Out, 2);  // both
  EXPECT_EQ(InitDA(0), TAMRAK_E_TRANSFER);
}

TEST_F(Commands, PausesHoldAlsoForClosedSlots) {
  const struct {
    const char* call;
    std::function<int32_t(int32_t)> run;
    uint32_t ms;
  } cases[] = {
      {"ClearTrigger", [](int32_t i) { return ClearTrigger(i); }, 10},
      {"SetDA", [](int32_t i) { return SetDA(i, 0, 1.0f); }, 1},
      {"SetWavePt", [](int32_t i) { return SetWavePt(i, 0, 1.0f); }, 1},
      {"InitDA", [](int32_t i) { return InitDA(i); }, 1},
  };
  for (const auto& c : cases) {
    // Slot 1 is closed and sends nothing, yet the call must take as long as on slot 0.
    for (int32_t index : {0, 1}) {
      const uint32_t before = now();
      c.run(index);
      EXPECT_GE(now() - before, c.ms) << c.call << " on " << index;
    }
  }
}

TEST_F(Commands, WaveRateZeroIsRefusedUnsent) {
  EXPECT_EQ(SetWaveSampleRate(0, 0), TAMRAK_E_BAD_ARGUMENT);
  EXPECT_TRUE(received(0).empty());
  EXPECT_EQ(SetWaveSampleRate(0, 50000001), TAMRAK_OK);
  // The divisor on the wire fits 50,000,000 / rate - 1 in whole numbers: 1000 gives 49,999. One
  // above 50,000,000 the quotient is 0, and taking 1 off wraps to all ones.
  EXPECT_EQ(received(0).back(), "10 FF FF FF FF");
}

}  // namespace
}  // namespace tamrak::testing
