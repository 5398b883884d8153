// TAMRAK_TRACE: one whole line per transfer, in the documented format.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"
#include "transport/trace.h"
#include "virtual_bus.h"

namespace tamrak::testing {
namespace {

// Runs the exported device calls against a simulated bus with tracing sent to a file of the test's
// own, then compares that file with the exact text expected. SetUp starts the bus before it sets
// the trace path, and each test reads the file back through lines() once its transfers are done.
// One test checks successful and failed transfers, the other two threads writing at once.
class Trace : public VirtualBus {
 protected:
  void SetUp() override {
    VirtualBus::SetUp();
    path = ::testing::TempDir() + "tamrak-trace-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    std::remove(path.c_str());
    transport::setTracePath(path.c_str());
  }
  void TearDown() override {
    VirtualBus::TearDown();
    // Tracing is switched off before the file is removed.
    transport::setTracePath(nullptr);
    std::remove(path.c_str());
  }
  std::vector<std::string> lines() {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string path;
};

TEST_F(Trace, OutAndInTransfersAreLogged) {
  ASSERT_EQ(OpenDevice(1), TAMRAK_OK);
  ASSERT_EQ(SetDA(1, 0, 5.0f), TAMRAK_OK);
  world().failTransfers(1, sim::Direction::Out, 1);
  ASSERT_EQ(SetChanSel(1, 0x8001), TAMRAK_E_TRANSFER);
  uint8_t scratch[2048];
  world().failTransfers(1, sim::Direction::In, 1);
  EXPECT_LT(openRecord(1)->usbDevice->transfer(0x86, scratch, sizeof scratch), 0);
  // Opening the device adds no line. The failed OUT still shows its bytes, 0x8001 as 80 01, high
  // byte first; the failed IN shows only len=0.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "OUT dev=1 ep=0x02 ok=1 data=0A 1B 7F FF",
                         "OUT dev=1 ep=0x02 ok=0 data=04 80 01",
                         "IN dev=1 ep=0x86 ok=0 len=0",
                     }));
}

TEST_F(Trace, LinesFromTwoThreadsStayWhole) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(OpenDevice(1), TAMRAK_OK);
  constexpr int kEach = 200;
  auto burst = [](int index) {
    for (int i = 0; i < kEach; ++i) SetChanSel(index, 0xABCD);
  };
  std::thread a(burst, 0), b(burst, 1);
  a.join();
  b.join();
  const auto all = lines();
  // Two threads of 200 calls must give exactly 400 lines; a lost or split line changes the count.
  ASSERT_EQ(all.size(), 2u * kEach);
  for (const auto& line : all) {
    EXPECT_TRUE(line == "OUT dev=0 ep=0x02 ok=1 data=04 AB CD" ||
                line == "OUT dev=1 ep=0x02 ok=1 data=04 AB CD")
        << line;
  }
}

}  // namespace
}  // namespace tamrak::testing
