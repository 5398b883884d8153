// Any export from any thread at any time: a close ends the waits on the
// device, concurrent stops and closes share the work, commands beside
// StartRead and StopRead leave the rate last set on the wire, and a device
// is bound to one slot at a time. Run under ASan and TSan, which turn the
// use-after-free and the races these guard against into failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "tamrak.h"
#include "eventually.h"
#include "virtual_bus.h"

namespace tamrak::testing {
namespace {

class Lifetime : public VirtualBus {
 protected:
  // The rate packets the device at `position` was sent, in order: those
  // with the opcode and length of a SetSampleRate packet.
  static std::vector<std::string> ratePackets(int position) {
    std::vector<std::string> out;
    for (const std::string& p : received(position)) {
      if (p.size() == ratePrefix().size() && p.compare(0, 2, ratePrefix(), 0, 2) == 0) out.push_back(p);
    }
    return out;
  }
  static std::string ratePrefix() {
    // One SetSampleRate packet, read off the wire once.
    static const std::string prefix = [] {
      world().clearReceived(0);
      SetSampleRate(0, 1234);
      const std::vector<std::string> r = received(0);
      world().clearReceived(0);
      return r.empty() ? std::string("?") : r.back();
    }();
    return prefix;
  }
};

// A wait in GetAiChans on another thread ends with -4 when the device is
// closed, and the record is not freed under it.
TEST_F(Lifetime, CloseEndsAWaitOnAnotherThread) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, 1000), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);  // no trigger: no rows will come
  std::atomic<int32_t> result{1};
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    std::vector<float> out(1000);
    entered = true;
    result = GetAiChans(0, 1000, 0x0001, out.data(), INT32_MAX);
  });
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well inside the wait
  CloseDevice(0);
  waiter.join();
  EXPECT_EQ(result.load(), TAMRAK_E_NOT_OPEN);
}

// Stop, close and clear from several threads at once on one device: each
// returns, one of them does the work, and the device ends closed.
TEST_F(Lifetime, ConcurrentStopsAndClosesShareTheWork) {
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
    ASSERT_EQ(SetSampleRate(0, 100000), TAMRAK_OK);
    ASSERT_EQ(StartRead(0), TAMRAK_OK);
    ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
    std::atomic<int> go{0};
    std::atomic<int> stopsOk{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        go.fetch_add(1);
        while (go.load() < 6) std::this_thread::yield();
        switch (t % 3) {
          case 0: {
            const int32_t s = StopRead(0);
            EXPECT_TRUE(s == TAMRAK_OK || s == TAMRAK_E_NOT_READING || s == TAMRAK_E_NOT_OPEN) << s;
            if (s == TAMRAK_OK) stopsOk.fetch_add(1);
            break;
          }
          case 1: {
            const int32_t s = ClearBufs(0);
            EXPECT_TRUE(s == TAMRAK_OK || s == TAMRAK_E_NOT_OPEN) << s;
            break;
          }
          default:
            CloseDevice(0);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(stopsOk.load(), 1) << "round " << round;
    EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_OPEN);
  }
}

// A rate set from another thread while StopRead runs is the rate the device
// keeps: StopRead restores the rate last set, never an older one.
TEST_F(Lifetime, StopReadRestoresTheRateLastSet) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ratePrefix();
  // Real time, and a transfer that never completes: StopRead then waits out
  // its grace for the reader (200 ms) after putting its own rate on the
  // wire, which leaves the other thread ample time to set one.
  world().useVirtualClock(false);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(SetSampleRate(0, 1000), TAMRAK_OK);
    world().stallTransfers(0, sim::Direction::In, true);
    ASSERT_EQ(StartRead(0), TAMRAK_OK);
    world().clearReceived(0);
    std::thread setter([&] {
      // As soon as StopRead has put its own rate on the wire.
      eventually([&] { return !ratePackets(0).empty(); });
      EXPECT_EQ(SetSampleRate(0, 5000 + round), TAMRAK_OK);
    });
    EXPECT_EQ(StopRead(0), TAMRAK_OK);
    setter.join();
    world().stallTransfers(0, sim::Direction::In, false);
    const std::vector<std::string> rates = ratePackets(0);
    ASSERT_FALSE(rates.empty());
    world().clearReceived(0);
    SetSampleRate(0, 5000 + round);  // what that rate looks like on the wire
    ASSERT_FALSE(received(0).empty());
    EXPECT_EQ(rates.back(), received(0).back()) << "round " << round;
  }
}

// Commands from one thread while another starts and stops: no race (TSan),
// and every call gives one of its documented statuses.
TEST_F(Lifetime, CommandsBesideStartAndStop) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  std::atomic<bool> done{false};
  std::thread commands([&] {
    for (uint32_t r = 100; !done.load(); r = r % 200000 + 997) {
      EXPECT_EQ(SetSampleRate(0, r), TAMRAK_OK);
      EXPECT_EQ(SetMarletAiRange(0, 5.0f), TAMRAK_OK);
      TamrakAcqStatus status{};
      status.size = sizeof status;
      EXPECT_EQ(GetAcqStatus(0, &status), TAMRAK_OK);
      float row[16];
      const int32_t got = GetAiChans(0, 1, 0xFFFF, row, 0);
      EXPECT_TRUE(got >= 0 || got == TAMRAK_E_TIMEOUT) << got;
    }
  });
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(StartRead(0), TAMRAK_OK);
    EXPECT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
    EXPECT_EQ(StopRead(0), TAMRAK_OK);
  }
  done = true;
  commands.join();
}

// The registry from several threads at once: opens, closes, scans and
// identity queries on two devices never race (TSan) or bind one device twice.
TEST_F(Lifetime, RegistryFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        const int index = (t + i) % 2;
        EXPECT_EQ(FindUSBDAQ(), 2);
        const int32_t opened = OpenDevice(index);
        EXPECT_EQ(opened, TAMRAK_OK);
        uint16_t vendor = 0, product = 0;
        EXPECT_EQ(GetDeviceIds(index, &vendor, &product), TAMRAK_OK);
        const int32_t sent = SetDioOut(index, 0xFF, static_cast<uint8_t>(i));
        EXPECT_TRUE(sent == TAMRAK_OK || sent == TAMRAK_E_NOT_OPEN) << sent;
        if (i % 3 == 0) CloseDevice(index);
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

// After an unplug, a free slot is never bound to a device another slot
// still holds: commands for one index never reach the other's device.
TEST_F(Lifetime, OneDeviceOneSlot) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(OpenDevice(1), TAMRAK_OK);
  world().unplug(0);  // device A goes; B moves up to position 0
  CloseDevice(0);
  ASSERT_EQ(FindUSBDAQ(), 1);
  EXPECT_EQ(OpenDevice(0), TAMRAK_E_NOT_USABLE) << "B is held by slot 1";
  EXPECT_EQ(SetDioOut(0, 0xFF, 0x5A), TAMRAK_E_NOT_OPEN);
  world().clearReceived(0);
  EXPECT_EQ(SetDioOut(1, 0xFF, 0x5A), TAMRAK_OK);  // slot 1 still reaches B
  EXPECT_EQ(received(0).size(), 1u);
  // Once slot 1 lets B go, slot 0 may take it.
  CloseDevice(1);
  EXPECT_EQ(OpenDevice(0), TAMRAK_OK);
}

}  // namespace
}  // namespace tamrak::testing
