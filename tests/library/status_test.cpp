// The reporting exports on the virtual bus: GetStatusText for every status,
// GetAcqStatus's argument rules and the life of its counts, and
// GetDeviceIds. The exact overrun count is the streaming tests' concern.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tamrak/model/signals.h"
#include "virtual_bus.h"

namespace tamrak::testing {
namespace {

// The layout every platform shares (the Windows tests pin the same one in
// both DLLs): no padding, the 64-bit counts at multiples of 8.
static_assert(offsetof(TamrakAcqStatus, size) == 0);
static_assert(offsetof(TamrakAcqStatus, running) == 4);
static_assert(offsetof(TamrakAcqStatus, rowsStored) == 8);
static_assert(offsetof(TamrakAcqStatus, rowsOverwritten) == 16);
static_assert(offsetof(TamrakAcqStatus, transfersDone) == 24);
static_assert(offsetof(TamrakAcqStatus, transfersFailed) == 32);
static_assert(offsetof(TamrakAcqStatus, lastCause) == 40);
static_assert(offsetof(TamrakAcqStatus, reserved) == 44);
static_assert(sizeof(TamrakAcqStatus) == 80);

// The first version of the struct ended after transfersFailed; callers
// built against it pass this size.
constexpr uint32_t kFirstVersionSize = 40;

constexpr int32_t kNotAStatus[] = {
    1, 2, 100, -11, -12, -100, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};

TEST(StatusText, EveryStatusHasItsOwnTextAndAnythingElseIsUnknown) {
  const struct {
    int32_t status;
    const char* text;
  } cases[] = {
      {TAMRAK_OK, "success"},
      {TAMRAK_E_NO_DEVICE, "no device is present"},
      {TAMRAK_E_BAD_INDEX, "device index out of range"},
      {TAMRAK_E_NOT_USABLE, "device cannot be used (foreign identity, open failed, or an endpoint missing)"},
      {TAMRAK_E_NOT_OPEN, "device is not open"},
      {TAMRAK_E_TRANSFER, "USB transfer to the device failed"},
      {TAMRAK_E_NO_MEMORY, "not enough memory for the device record"},
      {TAMRAK_E_TIMEOUT, "timed out waiting for samples"},
      {TAMRAK_E_NOT_READING, "no acquisition is running"},
      {TAMRAK_E_BAD_ARGUMENT, "argument out of range"},
      {TAMRAK_E_INTERNAL, "internal library failure"},
  };
  std::set<std::string> seen;
  for (const auto& c : cases) {
    const char* text = GetStatusText(c.status);
    ASSERT_NE(text, nullptr) << c.status;
    EXPECT_STREQ(text, c.text) << c.status;
    EXPECT_TRUE(seen.insert(text).second) << "two statuses share the text " << text;
    // Static: the same text every time, valid after the call.
    EXPECT_EQ(GetStatusText(c.status), text) << c.status;
  }
  for (int32_t status : kNotAStatus) {
    const char* text = GetStatusText(status);
    ASSERT_NE(text, nullptr) << status;
    EXPECT_STREQ(text, "unknown status") << status;
  }
}

class AcqStatus : public VirtualBus {
 protected:
  // A struct of `size` bytes inside a larger buffer full of a marker, so
  // that any byte written beyond what the caller allowed shows.
  static constexpr unsigned char kMarker = 0xA7;
  struct Buffer {
    alignas(TamrakAcqStatus) unsigned char bytes[96];
    explicit Buffer(uint32_t size) {
      std::memset(bytes, kMarker, sizeof bytes);
      std::memcpy(bytes, &size, sizeof size);
    }
    TamrakAcqStatus* status() { return reinterpret_cast<TamrakAcqStatus*>(bytes); }
    uint32_t u32(size_t offset) const {
      uint32_t v;
      std::memcpy(&v, bytes + offset, sizeof v);
      return v;
    }
    // Whether bytes [from, sizeof bytes) all still hold the marker.
    bool untouchedFrom(size_t from) const {
      for (size_t i = from; i < sizeof bytes; ++i) {
        if (bytes[i] != kMarker) return false;
      }
      return true;
    }
  };

  static TamrakAcqStatus read(int32_t index = 0) {
    TamrakAcqStatus s{};
    s.size = sizeof s;
    EXPECT_EQ(GetAcqStatus(index, &s), TAMRAK_OK);
    return s;
  }

  // Configures device 0 as the programs do and starts sampling.
  static void start(uint32_t rate) {
    ASSERT_EQ(SetSampleRate(0, rate), TAMRAK_OK);
    ASSERT_EQ(SetChanSel(0, 0xFFFF), TAMRAK_OK);
    ASSERT_EQ(SetTrigSource(0, 0), TAMRAK_OK);
    ASSERT_EQ(StartRead(0), TAMRAK_OK);
    ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  }

  // Reads `rows` rows of the row-sequence input and checks that they follow
  // on from `*next` without a gap.
  static void readInOrder(uint32_t rows, uint32_t* next) {
    std::vector<float> out(rows);
    ASSERT_GE(GetAiChans(0, rows, 1u << model::kSequenceInput, out.data(), 10000), 0);
    for (uint32_t i = 0; i < rows; ++i, ++*next) {
      const long code = std::lround(static_cast<double>(out[i]) / 10.0 * 32768.0);
      ASSERT_EQ(static_cast<uint16_t>(code), static_cast<uint16_t>(*next)) << "row " << *next;
    }
  }
};

TEST_F(AcqStatus, NotOpenIsMinusFourAndWritesNothing) {
  for (int32_t index : {0, 1, -1, 127, 128, std::numeric_limits<int32_t>::min()}) {
    Buffer b(sizeof(TamrakAcqStatus));
    EXPECT_EQ(GetAcqStatus(index, b.status()), TAMRAK_E_NOT_OPEN) << index;
    EXPECT_TRUE(b.untouchedFrom(4)) << index;
    EXPECT_EQ(GetAcqStatus(index, nullptr), TAMRAK_E_NOT_OPEN) << index;
  }
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  CloseDevice(0);
  Buffer b(sizeof(TamrakAcqStatus));
  EXPECT_EQ(GetAcqStatus(0, b.status()), TAMRAK_E_NOT_OPEN);
  EXPECT_TRUE(b.untouchedFrom(4));
}

TEST_F(AcqStatus, NullOrTooSmallIsRefusedAndNothingIsWritten) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  EXPECT_EQ(GetAcqStatus(0, nullptr), TAMRAK_E_BAD_ARGUMENT);
  for (uint32_t size : {0u, 1u, 4u, 8u, 32u, kFirstVersionSize - 1}) {
    Buffer b(size);
    EXPECT_EQ(GetAcqStatus(0, b.status()), TAMRAK_E_BAD_ARGUMENT) << size;
    EXPECT_EQ(b.u32(0), size);
    EXPECT_TRUE(b.untouchedFrom(4)) << size;
  }
}

// Every accepted size is filled up to itself and no further: the first
// version's 40 bytes, the current struct, and the larger struct of a newer
// caller, whose extra fields the library does not know and leaves alone.
TEST_F(AcqStatus, AcceptedSizesAreFilledUpToThemselves) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  for (uint32_t size :
       {kFirstVersionSize, kFirstVersionSize + 4, uint32_t{sizeof(TamrakAcqStatus)}, 56u, 96u}) {
    Buffer b(size);
    ASSERT_EQ(GetAcqStatus(0, b.status()), TAMRAK_OK) << size;
    EXPECT_TRUE(b.untouchedFrom(size)) << size;
    // Nothing has run: every count within reach is 0.
    for (size_t offset = 4; offset < std::min<size_t>(size, sizeof(TamrakAcqStatus)); offset += 4) {
      EXPECT_EQ(b.u32(offset), 0u) << "size " << size << ", offset " << offset;
    }
    if (size > sizeof(TamrakAcqStatus)) {
      EXPECT_EQ(b.u32(0), size);
    }
  }
}

// A first-version caller that keeps its struct and asks again, during a run
// whose counts move between the calls: each call fills its 40 bytes with the
// counts of the moment and nothing past them, and `size` stays 40, so the
// caller is never told its struct holds more than it does.
TEST_F(AcqStatus, AFirstVersionStructAskedTwiceStaysAFirstVersionStruct) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  start(100000);
  uint32_t next = 0;
  Buffer b(kFirstVersionSize);
  uint64_t stored[2] = {};
  for (uint64_t& rows : stored) {
    readInOrder(5000, &next);
    ASSERT_EQ(GetAcqStatus(0, b.status()), TAMRAK_OK);
    EXPECT_EQ(b.u32(0), kFirstVersionSize);
    EXPECT_EQ(b.u32(4), 1u);  // running
    EXPECT_TRUE(b.untouchedFrom(kFirstVersionSize));
    std::memcpy(&rows, b.bytes + offsetof(TamrakAcqStatus, rowsStored), sizeof rows);
  }
  EXPECT_GE(stored[0], 5000u);
  EXPECT_GT(stored[1], stored[0]);
  ASSERT_EQ(StopRead(0), TAMRAK_OK);
}

// ClearBufs ends a running reader by cancelling the transfers it has queued:
// those cancellations are the library's own doing, not failures, whether the
// device was only armed (every transfer still pending) or streaming.
TEST_F(AcqStatus, ClearBufsDoesNotCountItsOwnCancellationsAsFailures) {
  for (const bool triggered : {false, true}) {
    SCOPED_TRACE(triggered ? "streaming" : "armed");
    ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
    ASSERT_EQ(SetSampleRate(0, 100000), TAMRAK_OK);
    ASSERT_EQ(SetChanSel(0, 0xFFFF), TAMRAK_OK);
    ASSERT_EQ(SetTrigSource(0, 0), TAMRAK_OK);
    ASSERT_EQ(StartRead(0), TAMRAK_OK);
    if (triggered) {
      ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
      uint32_t next = 0;
      readInOrder(5000, &next);
    }
    ASSERT_EQ(read().running, 1u);
    ASSERT_EQ(ClearBufs(0), TAMRAK_OK);
    const TamrakAcqStatus s = read();
    EXPECT_EQ(s.running, 0u);
    EXPECT_EQ(s.transfersFailed, 0u);
    EXPECT_EQ(s.lastCause, TAMRAK_CAUSE_NONE);
    if (triggered) {
      EXPECT_GT(s.transfersDone, 0u);
    }
    EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
    CloseDevice(0);
  }
}

TEST_F(AcqStatus, StartReadResetsTheCountsAndStopReadKeepsThem) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  start(100000);  // 64 packets of 15 rows per transfer
  uint32_t next = 0;
  readInOrder(5000, &next);
  const TamrakAcqStatus running = read();
  EXPECT_EQ(running.running, 1u);
  EXPECT_GE(running.rowsStored, 5000u);
  EXPECT_EQ(running.rowsStored, running.transfersDone * 960);
  EXPECT_EQ(running.rowsOverwritten, 0u);
  EXPECT_EQ(running.transfersFailed, 0u);
  EXPECT_EQ(running.lastCause, TAMRAK_CAUSE_NONE);

  ASSERT_EQ(StopRead(0), TAMRAK_OK);
  const TamrakAcqStatus stopped = read();
  EXPECT_EQ(stopped.running, 0u);
  EXPECT_GE(stopped.rowsStored, running.rowsStored);
  EXPECT_GE(stopped.transfersDone, running.transfersDone);
  // Kept, also by the commands after the stop and by ClearBufs.
  ASSERT_EQ(SetSoftTrig(0, 0), TAMRAK_OK);
  ASSERT_EQ(ClearBufs(0), TAMRAK_OK);
  const TamrakAcqStatus later = read();
  EXPECT_EQ(later.rowsStored, stopped.rowsStored);
  EXPECT_EQ(later.transfersDone, stopped.transfersDone);
  EXPECT_EQ(later.transfersFailed, stopped.transfersFailed);

  // A new run counts from 0: the device is not triggered yet, so nothing
  // has arrived when StartRead returns.
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  const TamrakAcqStatus fresh = read();
  EXPECT_EQ(fresh.running, 1u);
  EXPECT_EQ(fresh.rowsStored, 0u);
  EXPECT_EQ(fresh.rowsOverwritten, 0u);
  EXPECT_EQ(fresh.transfersDone, 0u);
  EXPECT_EQ(fresh.transfersFailed, 0u);
  ASSERT_EQ(StopRead(0), TAMRAK_OK);

  // A device opened afresh has counted nothing.
  CloseDevice(0);
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  const TamrakAcqStatus reopened = read();
  EXPECT_EQ(reopened.running, 0u);
  EXPECT_EQ(reopened.rowsStored, 0u);
  EXPECT_EQ(reopened.transfersDone, 0u);
}

// The first transfers of a run fail (the bus's fault injection fails the next
// IN submissions at once): each is counted, once, and the stream goes on
// without losing a row, because a failed transfer carried none.
TEST_F(AcqStatus, FailedTransfersAreCountedExactly) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  world().failTransfers(0, sim::Direction::In, 5);
  start(100000);
  uint32_t next = 0;
  readInOrder(20000, &next);
  const TamrakAcqStatus s = read();
  EXPECT_EQ(s.transfersFailed, 5u);
  EXPECT_EQ(s.rowsStored, s.transfersDone * 960);
  EXPECT_EQ(s.rowsOverwritten, 0u);
  EXPECT_EQ(s.running, 1u);
  ASSERT_EQ(StopRead(0), TAMRAK_OK);
  EXPECT_EQ(read().transfersFailed, 5u);
}

// The same while streaming: the next three resubmissions fail. The reader
// meets them a round of the queue later, counts them and streams on.
TEST_F(AcqStatus, FailuresMidStreamAreCountedAndTheStreamGoesOn) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  start(100000);
  uint32_t next = 0;
  readInOrder(10000, &next);
  ASSERT_EQ(read().transfersFailed, 0u);
  world().failTransfers(0, sim::Direction::In, 3);
  // Two rounds of the 256 queued transfers, 960 rows each.
  for (int i = 0; i < 10; ++i) readInOrder(50000, &next);
  const TamrakAcqStatus s = read();
  EXPECT_EQ(s.transfersFailed, 3u);
  EXPECT_EQ(s.rowsStored, s.transfersDone * 960);
  EXPECT_EQ(s.running, 1u);
  ASSERT_EQ(StopRead(0), TAMRAK_OK);
}

class DeviceIds : public VirtualBus {};

TEST_F(DeviceIds, EveryPositionOnTheBusWithoutOpeningIt) {
  sim::DeviceSpec foreign;
  foreign.vendorId = 0x1234;
  foreign.productId = 0x5678;
  ASSERT_EQ(world().attach(foreign), 2);
  sim::DeviceSpec unopenable;
  unopenable.openFails = true;
  ASSERT_EQ(world().attach(unopenable), 3);

  const struct {
    int32_t position;
    int32_t status;
    uint16_t vendorId, productId;
  } cases[] = {
      {0, TAMRAK_OK, 0x04B4, 0x1004},
      {1, TAMRAK_OK, 0x04B4, 0x1004},
      {2, TAMRAK_OK, 0x1234, 0x5678},  // counted, but not one of the family
      {3, TAMRAK_E_NO_DEVICE, 0, 0},   // there, but it cannot be asked
      {4, TAMRAK_E_NO_DEVICE, 0, 0},   // past the count
      {-1, TAMRAK_E_NO_DEVICE, 0, 0},
      {127, TAMRAK_E_NO_DEVICE, 0, 0},
      {128, TAMRAK_E_NO_DEVICE, 0, 0},
      {std::numeric_limits<int32_t>::min(), TAMRAK_E_NO_DEVICE, 0, 0},
      {std::numeric_limits<int32_t>::max(), TAMRAK_E_NO_DEVICE, 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t ids[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    EXPECT_EQ(GetDeviceIds(c.position, &ids[0], &ids[2]), c.status) << c.position;
    if (c.status == TAMRAK_OK) {
      EXPECT_EQ(ids[0], c.vendorId) << c.position;
      EXPECT_EQ(ids[2], c.productId) << c.position;
    } else {
      EXPECT_EQ(ids[0], 0xEEEE) << c.position;
      EXPECT_EQ(ids[2], 0xEEEE) << c.position;
    }
    EXPECT_EQ(ids[1], 0xEEEE) << c.position;
    EXPECT_EQ(ids[3], 0xEEEE) << c.position;
  }
  // Asking opened nothing: the foreign device still answers OpenDevice with
  // -3 and the family's devices open as usual.
  EXPECT_EQ(OpenDevice(2), TAMRAK_E_NOT_USABLE);
  EXPECT_EQ(OpenDevice(1), TAMRAK_OK);
  EXPECT_EQ(world().portResets(0), 0u);
}

TEST_F(DeviceIds, NullPointersAreRefusedBeforeAnythingElse) {
  uint16_t id = 0xEEEE;
  for (int32_t position : {0, 5, -1}) {
    EXPECT_EQ(GetDeviceIds(position, nullptr, &id), TAMRAK_E_BAD_ARGUMENT) << position;
    EXPECT_EQ(GetDeviceIds(position, &id, nullptr), TAMRAK_E_BAD_ARGUMENT) << position;
    EXPECT_EQ(GetDeviceIds(position, nullptr, nullptr), TAMRAK_E_BAD_ARGUMENT) << position;
    EXPECT_EQ(id, 0xEEEE) << position;
  }
}

TEST_F(DeviceIds, EmptyBus) {
  world().reset(0);
  uint16_t vendor = 0xEEEE, product = 0xEEEE;
  EXPECT_EQ(GetDeviceIds(0, &vendor, &product), TAMRAK_E_NO_DEVICE);
  EXPECT_EQ(vendor, 0xEEEE);
  EXPECT_EQ(product, 0xEEEE);
}

}  // namespace
}  // namespace tamrak::testing
