// The raw tap (SetRawTap): every completed transfer's bytes, as they came
// from the data endpoint, on the reader thread before they are decoded;
// once cleared, never called again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "eventually.h"
#include "tamrak.h"
#include "tamrak/model/device_facts.h"
#include "virtual_bus.h"

namespace {

namespace model = tamrak::model;
using tamrak::testing::eventually;

constexpr uint32_t kRate = 100000;  // 64 packets, 960 rows per transfer
// 64 packets of model::kRowsPerPacket (15) rows. The rate decides how many packets a transfer
// holds, so this must change together with kRate.
constexpr uint32_t kTransferRows = 960;

// What a tap has seen, shared between the reader thread that fills it and the test thread. The
// lock guards only transfers; the other fields are atomic so that a test can poll them without
// holding it.
struct Collected {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> transfers;
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> slow{false};
};

// Copies the bytes, so a test can examine them after the call has returned. inside is true for the
// whole body, sleep included.
void TAMRAK_CALL collect(void* context, const uint8_t* bytes, uint32_t length) {
  auto& c = *static_cast<Collected*>(context);
  c.inside = true;
  {
    std::lock_guard<std::mutex> held(c.lock);
    c.transfers.emplace_back(bytes, bytes + length);
  }
  if (c.slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Counted after the copy and before inside drops: once calls reads n, n transfers are stored.
  ++c.calls;
  c.inside = false;
}

// Each byte is widened before its shift, so a first byte of 0x80 or more never lands in the sign
// bit of an int. 00 00 01 02 gives 258.
uint32_t be32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
         static_cast<uint32_t>(b[2]) << 8 | b[3];
}

class RawTap : public tamrak::testing::VirtualBus {
 protected:
  // Two tests set their tap on an open device and then call this, so the second OpenDevice must
  // leave the tap in place.
  void start(int index = 0) {
    ASSERT_EQ(OpenDevice(index), TAMRAK_OK);
    ASSERT_EQ(SetSampleRate(index, kRate), TAMRAK_OK);
    ASSERT_EQ(StartRead(index), TAMRAK_OK);
    ASSERT_EQ(SetSoftTrig(index, 1), TAMRAK_OK);
  }
};

TEST_F(RawTap, EachTransferWholeInOrderAndAsDecoded) {
  Collected c;
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  // Set before StartRead, so that transfers[0] holds the same samples as the first 960 values in
  // rows.
  ASSERT_EQ(SetRawTap(0, collect, &c), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, kRate), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  // Input 15 carries the row's sequence number as its code.
  std::vector<float> rows(3 * kTransferRows);
  ASSERT_GE(GetAiChans(0, 3 * kTransferRows, 0x8000, rows.data(), 5000), 0);
  ASSERT_EQ(StopRead(0), TAMRAK_OK);
  ASSERT_EQ(SetRawTap(0, nullptr, nullptr), TAMRAK_OK);

  std::lock_guard<std::mutex> held(c.lock);
  // More than three may have completed by the time the read stopped; only those that cover rows
  // are compared.
  ASSERT_GE(c.transfers.size(), 3u);
  // The starting number is taken from the data. The counter lives outside both loops, so a packet
  // lost or swapped between two transfers shows as well.
  uint32_t packetNumber = be32(c.transfers[0].data());
  size_t row = 0;
  for (size_t t = 0; t < 3; ++t) {
    const auto& bytes = c.transfers[t];
    ASSERT_EQ(bytes.size(), 64 * model::kPacketBytes) << "transfer " << t;
    for (size_t p = 0; p < 64; ++p) {
      const uint8_t* packet = bytes.data() + p * model::kPacketBytes;
      // Bytes 0-3 as the device sent them: consecutive packet numbers.
      EXPECT_EQ(be32(packet), packetNumber++) << "transfer " << t << " packet " << p;
      ASSERT_EQ(packet[model::header::kSampleFlag], 1);
      // r starts at 1 because the header takes the place of row 0. Input 15 is the last 2-byte
      // code of a row, 30 bytes in.
      for (int r = 1; r <= model::kRowsPerPacket; ++r, ++row) {
        const uint8_t* code = packet + model::kRowBytes * static_cast<size_t>(r) + 2 * 15;
        // The cast restores the sign: FF FF becomes -1, and 40 00 is 16384, which gives 5.0 V. The
        // product fits a float's 24 bits and the divisor is a power of two, so exact comparison
        // holds.
        const auto value = static_cast<int16_t>(code[0] << 8 | code[1]);
        ASSERT_EQ(rows[row], static_cast<float>(value) * 10.0f / 32768.0f) << "row " << row;
      }
    }
  }
}

TEST_F(RawTap, AfterClearingItIsNotRunningAndNeverCalledAgain) {
  Collected c;
  c.slow = true;  // widens the window in which a clear meets a running call
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(SetRawTap(0, collect, &c), TAMRAK_OK);
  start();
  std::atomic<bool> reading{true};
  // Keeps taking rows while the test thread polls and clears. Results are ignored, and the short
  // wait lets the loop notice soon that reading has turned false.
  std::thread reader([&] {
    std::vector<float> block(kTransferRows);
    while (reading) GetAiChans(0, kTransferRows, 0x0001, block.data(), 100);
  });
  ASSERT_TRUE(eventually([&] { return c.calls.load() >= 3; }));
  ASSERT_EQ(SetRawTap(0, nullptr, nullptr), TAMRAK_OK);
  // True here would mean that SetRawTap returned while the reader thread was still inside the tap,
  // when a caller could already be freeing its context.
  EXPECT_FALSE(c.inside.load());
  const int calls = c.calls.load();
  // More transfers complete; none reaches the cleared tap.
  TamrakAcqStatus s{};
  s.size = sizeof s;
  ASSERT_EQ(GetAcqStatus(0, &s), TAMRAK_OK);
  const uint64_t doneBefore = s.transfersDone;
  // Without this wait, an unchanged call count could simply mean that no transfer had arrived
  // since the clear.
  ASSERT_TRUE(eventually([&] {
    GetAcqStatus(0, &s);
    return s.transfersDone >= doneBefore + 3;
  }));
  reading = false;
  reader.join();
  EXPECT_EQ(c.calls.load(), calls);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

// Runs on the reader thread, so this clear cannot wait for the running call to end as one from
// another thread does.
void TAMRAK_CALL clearsItself(void* context, const uint8_t* bytes, uint32_t length) {
  collect(context, bytes, length);
  EXPECT_EQ(SetRawTap(0, nullptr, nullptr), TAMRAK_OK);  // from inside: no deadlock
}

TEST_F(RawTap, ATapMayClearItselfAndAnotherMayReplaceIt) {
  Collected first, second;
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(SetRawTap(0, clearsItself, &first), TAMRAK_OK);
  start();
  std::vector<float> block(3 * kTransferRows);
  ASSERT_GE(GetAiChans(0, 3 * kTransferRows, 0x0001, block.data(), 5000), 0);
  // Three transfers' worth of rows were read, yet the tap saw only the first.
  EXPECT_EQ(first.calls.load(), 1);
  ASSERT_EQ(SetRawTap(0, collect, &second), TAMRAK_OK);
  ASSERT_GE(GetAiChans(0, 2 * kTransferRows, 0x0001, block.data(), 5000), 0);
  EXPECT_EQ(first.calls.load(), 1);
  EXPECT_GE(second.calls.load(), 2);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

TEST_F(RawTap, NotOpenAndCloseDeviceEndIt) {
  Collected c;
  EXPECT_EQ(SetRawTap(0, collect, &c), TAMRAK_E_NOT_OPEN);
  // Indexes outside the table get the same status as a closed device, not TAMRAK_E_BAD_INDEX.
  EXPECT_EQ(SetRawTap(-1, collect, &c), TAMRAK_E_NOT_OPEN);
  EXPECT_EQ(SetRawTap(TAMRAK_MAX_DEVICES, collect, &c), TAMRAK_E_NOT_OPEN);
  ASSERT_EQ(OpenDevice(1), TAMRAK_OK);
  ASSERT_EQ(SetRawTap(1, collect, &c), TAMRAK_OK);
  // Closed with the tap still set, on purpose: the close itself has to end it.
  CloseDevice(1);
  // A device opened afresh has no tap: the old one belonged to the closed record.
  start(1);
  std::vector<float> block(2 * kTransferRows);
  ASSERT_GE(GetAiChans(1, 2 * kTransferRows, 0x0001, block.data(), 5000), 0);
  EXPECT_EQ(c.calls.load(), 0);
  EXPECT_EQ(StopRead(1), TAMRAK_OK);
}

}  // namespace
