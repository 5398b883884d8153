// The acquisition engine on a scripted transport: statuses, transfer length,
// restart, StopRead's commands, ClearBufs, and the reader's fault paths
// (queueing failing part-way, an expired wait, transfers that never
// complete, every transfer failing), each ending in bounded time with every
// transfer collected.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"
#include "eventually.h"
#include "ring_rows.h"
#include "scripted_transport.h"
#include "tamrak.h"

namespace tamrak::testing {
namespace {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    transport::overrideBackend(&backend);
    ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
    record = openRecord(0);
    ASSERT_NE(record, nullptr);
  }
  void TearDown() override {
    CloseDevice(0);
    transport::overrideBackend(nullptr);
    // Whatever the test did, every queue was destroyed with nothing pending
    // and the reader kept to the queue's contract.
    EXPECT_EQ(script().queuesOpened.load(), script().queuesDestroyed.load());
    EXPECT_EQ(script().pendingAtDestroy.load(), 0);
    EXPECT_EQ(script().misuse.load(), 0);
  }

  Script& script() { return backend.script; }

  std::vector<std::string> commandsSent() {
    std::lock_guard<std::mutex> lock(script().outLock);
    std::vector<std::string> out;
    for (const auto& packet : script().outPackets) {
      std::string s;
      for (size_t i = 0; i < packet.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", packet[i]);
        s += b;
      }
      out.push_back(s);
    }
    return out;
  }
  void forgetCommands() {
    std::lock_guard<std::mutex> lock(script().outLock);
    script().outPackets.clear();
  }

  ScriptBackend backend;
  DeviceRecord* record = nullptr;
};

TEST_F(Engine, NotOpenOrOutOfRangeIsMinusFour) {
  for (int32_t index : {-1, 1, 127, 128, 100000}) {
    EXPECT_EQ(StartRead(index), TAMRAK_E_NOT_OPEN) << index;
    EXPECT_EQ(StopRead(index), TAMRAK_E_NOT_OPEN) << index;
    EXPECT_EQ(ClearBufs(index), TAMRAK_E_NOT_OPEN) << index;
  }
  CloseDevice(0);
  EXPECT_EQ(StartRead(0), TAMRAK_E_NOT_OPEN);
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_OPEN);
  EXPECT_EQ(ClearBufs(0), TAMRAK_E_NOT_OPEN);
  EXPECT_TRUE(commandsSent().empty());
}

TEST_F(Engine, StopReadWithoutAcquisitionIsMinusEightAndSendsNothing) {
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
  EXPECT_TRUE(commandsSent().empty());
  EXPECT_EQ(script().queuesOpened.load(), 0);
}

TEST_F(Engine, TransferLengthFollowsPacketsPerTransfer) {
  const struct {
    uint32_t packets;
    int32_t bytes;
  } cases[] = {{64, 32768}, {1, 512}, {8, 4096}, {0, 512}, {1000, kSlotBytes}};
  for (const auto& c : cases) {
    record->packetsPerTransfer = c.packets;
    ASSERT_EQ(StartRead(0), TAMRAK_OK);
    ASSERT_TRUE(eventually([&] { return script().submits.load() > 0 && script().lastLength.load() != 0; }));
    EXPECT_EQ(record->transferLength, c.bytes) << c.packets;
    EXPECT_EQ(script().openedBytes.load(), c.bytes);
    EXPECT_EQ(script().lastLength.load(), c.bytes);
    EXPECT_EQ(StopRead(0), TAMRAK_OK);
    script().lastLength.store(0);
    script().submits.store(0);
  }
}

TEST_F(Engine, SampleRateDuringAcquisitionKeepsTheRunningLength) {
  script().mode.store(Mode::Data);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, 100), TAMRAK_OK);  // one packet per transfer from the next start
  EXPECT_EQ(record->packetsPerTransfer, 1u);
  const int seen = script().submits.load();
  ASSERT_TRUE(eventually([&] { return script().submits.load() > seen + 512; }));
  EXPECT_EQ(script().lastLength.load(), 32768);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

TEST_F(Engine, RestartStopsTheFirstReaderAndEmptiesTheRings) {
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_TRUE(eventually([&] { return script().submits.load() == 256; }));
  record->ring.resetAt(777);
  storeRows(record->ring, 12345);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  EXPECT_EQ(script().queuesDestroyed.load(), 1);
  EXPECT_GE(script().aborts.load(), 1);
  EXPECT_EQ(record->ring.freeRows(), kRingRows);
  EXPECT_EQ(record->ring.readPos(), 0u);
  EXPECT_EQ(record->ring.writePos(), 0u);
  ASSERT_TRUE(eventually([&] { return script().queuesOpened.load() == 2; }));
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

TEST_F(Engine, StopReadSendsItsSequenceAndRestoresRateAndSource) {
  ASSERT_EQ(SetTrigSource(0, 2), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, 100000), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  forgetCommands();
  // The scripted transfers never complete: the reader is ended by abort.
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
  EXPECT_EQ(commandsSent(), (std::vector<std::string>{"07 00", "02 0F 42 40", "01 01", "07 02", "01 00",
                                                      "13 00", "02 01 86 A0"}));
  EXPECT_EQ(record->sampleRate, 100000u);
  EXPECT_EQ(record->trigSource, 2);
  EXPECT_EQ(slot(0).reading.load(), 0);
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
}

// A device that never completes a transfer: StopRead and CloseDevice both
// end the reader by cancelling its transfers, and collect them all.
TEST_F(Engine, StopReadEndsAReaderWhoseTransfersNeverComplete) {
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_TRUE(eventually([&] { return script().submits.load() == 256; }));
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
  EXPECT_GE(script().aborts.load(), 1);
  EXPECT_EQ(script().queuesDestroyed.load(), 1);
  EXPECT_FALSE(slot(0).readerThread.joinable());
}

TEST_F(Engine, CloseDeviceDuringAcquisitionEndsTheReaderFirst) {
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_TRUE(eventually([&] { return script().submits.load() == 256; }));
  CloseDevice(0);
  EXPECT_EQ(openRecord(0), nullptr);
  EXPECT_EQ(script().queuesDestroyed.load(), 1);
  EXPECT_FALSE(slot(0).readerThread.joinable());
  // The slot opens afresh.
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
}

TEST_F(Engine, CloseDeviceRightAfterStartRead) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(StartRead(0), TAMRAK_OK);
    CloseDevice(0);
    ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  }
  EXPECT_EQ(script().queuesOpened.load(), script().queuesDestroyed.load());
}

// A program that exits with an acquisition running (no StopRead, no
// CloseDevice) exits normally, without std::terminate from a reader thread
// that is still joinable.
TEST(EngineExit, ExitWithAReaderRunningIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static ScriptBackend backend;
        transport::overrideBackend(&backend);
        if (OpenDevice(0) != TAMRAK_OK || StartRead(0) != TAMRAK_OK) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Engine, QueueingFailingPartWayCollectsWhatWasQueued) {
  script().failSubmitNumber.store(100);
  ASSERT_EQ(StartRead(0), TAMRAK_E_TRANSFER);
  EXPECT_EQ(slot(0).reading.load(), 0);  // already when StartRead returns
  ASSERT_TRUE(eventually([&] { return script().queuesDestroyed.load() == 1; }));
  EXPECT_EQ(slot(0).reading.load(), 0);
  EXPECT_EQ(script().submits.load(), 101);
  EXPECT_GE(script().aborts.load(), 1);
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
  EXPECT_FALSE(slot(0).readerThread.joinable());
}

TEST_F(Engine, FirstQueueingFailingDropsReading) {
  script().failSubmitNumber.store(0);
  ASSERT_EQ(StartRead(0), TAMRAK_E_TRANSFER);
  ASSERT_TRUE(eventually([&] { return slot(0).reading.load() == 0; }));
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
  // A new start works.
  script().failSubmitNumber.store(-1);
  script().submits.store(0);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_TRUE(eventually([&] { return script().submits.load() == 256; }));
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

TEST_F(Engine, NoQueueAtAllDropsReading) {
  script().refuseQueue.store(true);
  ASSERT_EQ(StartRead(0), TAMRAK_E_TRANSFER);
  EXPECT_EQ(slot(0).reading.load(), 0);  // already when StartRead returns
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
  EXPECT_EQ(script().submits.load(), 0);
}

// The wait for a slot expires while its transfer is pending: the reader
// neither finishes nor re-queues it (the queue counts any such misuse) and
// waits again on the same slot.
TEST_F(Engine, ExpiredWaitLeavesThePendingTransferAlone) {
  script().expiringWaits.store(5);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_TRUE(eventually([&] { return script().expiredWhilePending.load() == 5; }));
  EXPECT_EQ(script().submits.load(), 256);
  EXPECT_EQ(script().misuse.load(), 0);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

// Every transfer fails at once (the device has gone): the reader keeps going
// until StopRead, but pauses after each full round of failures instead of
// spinning.
TEST_F(Engine, AllTransfersFailingBacksOffAfterEachRound) {
  script().mode.store(Mode::FailAll);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_TRUE(eventually([&] { return backend.clockImpl.sleeps() >= 5; }));
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
  const int submits = script().submits.load();
  const uint32_t pauses = backend.clockImpl.sleeps();
  EXPECT_GT(record->transfersFailed.load(), 1000u);
  // One pause per 256 failures, give or take the round in progress.
  EXPECT_LE(submits, 256 * static_cast<int>(pauses + 2));
}

TEST_F(Engine, StreamingDecodesAndCounts) {
  script().mode.store(Mode::Data);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  // Over two million rows: several seconds under ThreadSanitizer on a busy machine.
  ASSERT_TRUE(eventually([&] { return record->arrivals.sequence.load() > 2200; }, std::chrono::seconds(60)));
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
  // Nobody read: the rings filled and then overran, and both are counted.
  EXPECT_EQ(record->ring.freeRows(), 0u);
  EXPECT_GT(record->ring.overrunRows(), 0u);
}

TEST_F(Engine, ClearBufsOnAFailingDeviceStillResetsTheRings) {
  record->ring.resetAt(10);
  storeRows(record->ring, 5);
  script().failOut.store(true);
  EXPECT_EQ(ClearBufs(0), TAMRAK_E_TRANSFER);
  EXPECT_EQ(record->ring.freeRows(), kRingRows);
  EXPECT_EQ(record->ring.readPos(), 0u);
  EXPECT_EQ(record->ring.writePos(), 0u);
  EXPECT_EQ(script().inReads.load(), 1);

  script().failOut.store(false);
  forgetCommands();
  EXPECT_EQ(ClearBufs(0), TAMRAK_OK);
  EXPECT_EQ(commandsSent(), std::vector<std::string>{"05 00"});
  EXPECT_EQ(script().inReads.load(), 2);
}

TEST_F(Engine, ClearBufsDuringAcquisitionEndsTheReaderFirst) {
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_TRUE(eventually([&] { return script().submits.load() == 256; }));
  EXPECT_EQ(ClearBufs(0), TAMRAK_OK);
  EXPECT_EQ(script().queuesDestroyed.load(), 1);
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
}

}  // namespace
}  // namespace tamrak::testing
