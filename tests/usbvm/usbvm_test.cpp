// The library on its libusb backend against the device model plugged in as
// real USB devices (tamrak-gadget on dummy_hcd), run inside the
// tamrak-usb-vm guest. The guest starts one gadget per device and tells us
// where their logs are: TAMRAK_USB_VM_RUN/gadget<N>.{log,udc,pid}; each log
// line is one command packet as the gadget received it: "<s> OUT <hex>...".
//
// The cases share the guest's two devices and run in order; the unplug case
// comes last and plugs its device back in.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.h"
#include "tamrak.h"

namespace {

using Packet = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;
using tamrak::measure::processCpu;

std::string runDir() {
  const char* d = std::getenv("TAMRAK_USB_VM_RUN");
  return d ? d : "";
}

std::string readText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  std::string t = s.str();
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

// Command packets gadget `g` received, in order.
std::vector<Packet> gadgetLog(int g) {
  std::vector<Packet> packets;
  std::ifstream f(runDir() + "/gadget" + std::to_string(g) + ".log");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string time, dir, hex;
    in >> time >> dir;
    if (dir != "OUT") continue;
    Packet p;
    while (in >> hex) p.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    packets.push_back(p);
  }
  return packets;
}

std::string hex(const Packet& p) {
  std::string s;
  char b[4];
  for (uint8_t v : p) {
    std::snprintf(b, sizeof b, "%02x ", v);
    s += b;
  }
  return s;
}

std::vector<std::string> hexAll(const std::vector<Packet>& ps) {
  std::vector<std::string> out;
  for (const Packet& p : ps) out.push_back(hex(p));
  return out;
}

int countFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

int threadsNow() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The thread count, once it has settled at `expected` or after 1 s. A
// thread that was joined has finished, but the kernel may list it for a
// moment longer while it leaves.
int countThreads(int expected = -1) {
  int n = threadsNow();
  for (int t = 0; expected >= 0 && n != expected && t < 1000; t += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = threadsNow();
  }
  return n;
}

double secondsSince(SteadyClock::time_point t) {
  return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// Channel 15 carries the row's sequence number as its raw code; undo the
// scaling the library applied.
uint16_t sequenceCode(float volts, double fullScale) {
  return static_cast<uint16_t>(static_cast<int32_t>(std::lround(volts / fullScale * 32768.0)) & 0xFFFF);
}

// The gadget writes its log line just after the kernel completed the
// transfer, so the host may get there first: give it a moment.
std::vector<Packet> waitForLog(int g, size_t lines, int maxMs = 5000) {
  std::vector<Packet> log = gadgetLog(g);
  for (int t = 0; t < maxMs && log.size() < lines; t += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = gadgetLog(g);
  }
  return log;
}

class UsbVm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runDir().empty()) GTEST_SKIP() << "not inside the tamrak-usb-vm guest";
  }

  // Which gadget serves device index `index`: send a distinctive command and
  // see whose log it lands in. The gadget logs it after the kernel has
  // completed the transfer, so on a loaded machine the line may come late:
  // wait for it as long as it takes (5 s), not a fixed moment.
  static int gadgetOf(int index) {
    const size_t before0 = gadgetLog(0).size(), before1 = gadgetLog(1).size();
    if (SetChanMode(index, static_cast<uint8_t>(0x40 + index)) != TAMRAK_OK) return -1;
    bool in0 = false, in1 = false;
    for (int t = 0; t < 5000 && !in0 && !in1; t += 10) {
      in0 = gadgetLog(0).size() > before0;
      in1 = gadgetLog(1).size() > before1;
      if (!in0 && !in1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return in0 == in1 ? -1 : (in0 ? 0 : 1);
  }

  // Leaves the device idle with nothing queued in it: sampling off, the
  // device's buffers cleared. Digital-input reporting is on during the clear
  // so that ClearBufs' read of the data endpoint has something to take.
  static void quiesce(int index) {
    SetSoftTrig(index, 0);
    TransDioIn(index, 1);
    ClearBufs(index);
    TransDioIn(index, 0);
  }
};

TEST_F(UsbVm, TwoDevicesAreCountedAndOpened) {
  ASSERT_EQ(FindUSBDAQ(), 2);
  EXPECT_EQ(OpenDevice(2), TAMRAK_E_BAD_INDEX);
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(OpenDevice(1), TAMRAK_OK);
  EXPECT_EQ(OpenDevice(1), TAMRAK_OK);  // again: keeps the record, resets the port
  const int g0 = gadgetOf(0), g1 = gadgetOf(1);
  EXPECT_NE(g0, -1);
  EXPECT_NE(g1, -1);
  EXPECT_NE(g0, g1) << "both indexes reach the same gadget";
  CloseDevice(1);
  CloseDevice(0);
  EXPECT_EQ(SetChanSel(0, 1), TAMRAK_E_NOT_OPEN);
}

// Every command reaches its own device's command endpoint as exactly its
// packet, one OUT transfer each, in order.
TEST_F(UsbVm, CommandBytesAsTheDeviceReceivesThem) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(OpenDevice(1), TAMRAK_OK);
  const int g0 = gadgetOf(0), g1 = gadgetOf(1);
  ASSERT_TRUE(g0 >= 0 && g1 >= 0 && g0 != g1);

  struct Case {
    int index;
    int (*send)(int);
    const char* bytes;
  };
  const Case cases[] = {
      {0, [](int i) { return SetSampleRate(i, 100000); }, "02 01 86 a0 "},
      {1, [](int i) { return SetChanSel(i, 0x8001); }, "04 80 01 "},
      {0, [](int i) { return SetPenwickAiRange(i, 24.0f); }, "03 a1 a8 80 cc 00 "},
      {1, [](int i) { return SetTrigEdge(i, 0); }, "12 02 "},
      {0, [](int i) { return SetCounter(i, 15, 0, 1); }, "0b f0 f1 "},
      {1, [](int i) { return SetDA(i, 0, 5.0f); }, "0a 1b 7f ff "},
      {0, [](int i) { return SetWavePt(i, 0, 4.5f); }, "0e 00 73 32 "},
      {1, [](int i) { return SetWaveSampleRate(i, 1000); }, "10 00 00 c3 4f "},
      {0, [](int i) { return SetDioOut(i, 0xFF, 0xA5); }, "06 ff a5 "},
      {1, [](int i) { return ClearTrigger(i); }, "13 00 "},
  };
  const size_t before[2] = {gadgetLog(0).size(), gadgetLog(1).size()};
  std::vector<std::string> expected[2];
  for (const Case& c : cases) {
    EXPECT_EQ(c.send(c.index), TAMRAK_OK) << c.bytes;
    expected[c.index == 0 ? g0 : g1].push_back(c.bytes);
  }
  InitDA(0);
  expected[g0].push_back("0a 38 00 01 ");
  expected[g0].push_back("0a 20 00 0f ");
  for (int g = 0; g < 2; ++g) {
    const std::vector<Packet> log = waitForLog(g, before[g] + expected[g].size());
    const std::vector<Packet> fresh(log.begin() + static_cast<long>(before[g]), log.end());
    EXPECT_EQ(hexAll(fresh), expected[g]) << "gadget " << g;
  }
  CloseDevice(1);
  CloseDevice(0);
}

TEST_F(UsbVm, StopReadSendsItsSequenceAndRestoresTheSettings) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  const int g = gadgetOf(0);
  ASSERT_GE(g, 0);
  quiesce(0);
  ASSERT_EQ(SetSampleRate(0, 1000), TAMRAK_OK);
  ASSERT_EQ(SetTrigSource(0, 0), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  std::vector<float> block(100);
  EXPECT_GE(GetAiChans(0, 100, 0x0001, block.data(), 5000), 0);
  const size_t before = gadgetLog(g).size();
  const auto t0 = SteadyClock::now();
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
  EXPECT_LT(secondsSince(t0), 5.0);
  const std::vector<Packet> log = waitForLog(g, before + 7);
  const std::vector<Packet> fresh(log.begin() + static_cast<long>(before), log.end());
  EXPECT_EQ(hexAll(fresh), (std::vector<std::string>{"07 00 ", "02 0f 42 40 ", "01 01 ", "07 00 ", "01 00 ",
                                                     "13 00 ", "02 00 03 e8 "}));
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_READING);
  quiesce(0);
  CloseDevice(0);
}

// A block streamed over USB: DA channels 0 and 1 drive analog inputs 0 and 1,
// inputs 11 and 12 carry fixed levels, and input 15 numbers the rows, so a
// lost or repeated packet shows as a break in the sequence.
TEST_F(UsbVm, StreamedBlockShowsTheDaToAiWiring) {
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  quiesce(0);
  ASSERT_EQ(InitDA(0), TAMRAK_OK);
  ASSERT_EQ(SetDA(0, 0, 5.0f), TAMRAK_OK);
  ASSERT_EQ(SetDA(0, 1, 2.5f), TAMRAK_OK);
  ASSERT_EQ(SetPenwickAiRange(0, 10.0f), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, 100000), TAMRAK_OK);
  ASSERT_EQ(SetChanSel(0, 0xFFFF), TAMRAK_OK);
  ASSERT_EQ(SetTrigSource(0, 0), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);

  constexpr uint32_t kRows = 50000;  // half a second at this rate
  const uint16_t mask = 0x9803;      // inputs 0, 1, 11, 12, 15
  std::vector<float> block(5 * kRows);
  const int32_t free = GetAiChans(0, kRows, mask, block.data(), 10000);
  EXPECT_GE(free, 0);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
  quiesce(0);
  CloseDevice(0);
  ASSERT_GE(free, 0);

  const float* ai0 = &block[0 * kRows];
  const float* ai1 = &block[1 * kRows];
  const float* ai11 = &block[2 * kRows];
  const float* ai12 = &block[3 * kRows];
  const float* seq = &block[4 * kRows];
  const double fullScale = 10.24;
  int badLevels = 0, breaks = 0;
  for (uint32_t r = 0; r < kRows; ++r) {
    if (std::fabs(ai0[r] - 5.0) > 0.01 || std::fabs(ai1[r] - 2.5) > 0.01 || std::fabs(ai11[r] - 2.5) > 0.01 ||
        std::fabs(ai12[r] + 1.25) > 0.01)
      ++badLevels;
    if (r > 0 &&
        sequenceCode(seq[r], fullScale) != static_cast<uint16_t>(sequenceCode(seq[r - 1], fullScale) + 1))
      ++breaks;
  }
  EXPECT_EQ(badLevels, 0) << "first row: " << ai0[0] << " " << ai1[0] << " " << ai11[0] << " " << ai12[0];
  EXPECT_EQ(sequenceCode(seq[0], fullScale), 0) << "the block does not start at the first row sampled";
  EXPECT_EQ(breaks, 0) << "rows lost or repeated on the way";
}

// Stopping and closing with every slot queued (a few transfers with the
// kernel, the rest in line behind them), at a rate so low that none of them
// is near completion.
TEST_F(UsbVm, StopAndCloseWithTransfersInFlight) {
  const int fds = countFds(), threads = countThreads();  // nothing open
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  quiesce(0);
  const int openThreads = countThreads();
  ASSERT_EQ(SetSampleRate(0, 1000), TAMRAK_OK);  // 4 packets per transfer: 60 rows
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(StartRead(0), TAMRAK_OK);
    ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
    std::vector<float> block(120);
    EXPECT_GE(GetAiChans(0, 120, 0x0001, block.data(), 5000), 0);
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(StopRead(0), TAMRAK_OK);
    EXPECT_LT(secondsSince(t0), 5.0) << "round " << round;
  }
  EXPECT_EQ(countThreads(openThreads), openThreads) << "a reader thread outlived StopRead";

  // CloseDevice with the reader still running: it must stop the reader and
  // collect every transfer before the record goes.
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  std::vector<float> block(60);
  EXPECT_GE(GetAiChans(0, 60, 0x0001, block.data(), 5000), 0);
  const auto t0 = SteadyClock::now();
  CloseDevice(0);
  EXPECT_LT(secondsSince(t0), 5.0);
  EXPECT_EQ(StopRead(0), TAMRAK_E_NOT_OPEN);

  // The device is whole again: it opens, streams and stops.
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  SetSoftTrig(0, 0);
  ASSERT_EQ(SetSampleRate(0, 10000), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  std::vector<float> more(1000);
  EXPECT_GE(GetAiChans(0, 1000, 0x0001, more.data(), 5000), 0);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
  quiesce(0);
  CloseDevice(0);
  EXPECT_EQ(countFds(), fds);
  EXPECT_EQ(countThreads(threads), threads);
}

bool processGone(int pid, int maxMs) {
  for (int t = 0; t < maxMs; t += 10) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Unplug mid-stream: the gadget goes away (it unbinds from its controller
// and ends) while the reader has its transfers queued. StopRead returns in
// bounded time, the reader does not spin meanwhile, and nothing is left
// behind. Then a new gadget plugs the device in again.
TEST_F(UsbVm, UnplugMidStream) {
  const int fds = countFds(), threads = countThreads();  // nothing open
  ASSERT_EQ(OpenDevice(1), TAMRAK_OK);
  const int g = gadgetOf(1);
  ASSERT_GE(g, 0);
  const std::string base = runDir() + "/gadget" + std::to_string(g);
  const std::string udc = readText(base + ".udc");
  const int pid = std::stoi(readText(base + ".pid"));
  quiesce(1);

  ASSERT_EQ(SetSampleRate(1, 100000), TAMRAK_OK);
  ASSERT_EQ(StartRead(1), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(1, 1), TAMRAK_OK);
  std::vector<float> block(10000);
  ASSERT_GE(GetAiChans(1, 10000, 0x0001, block.data(), 5000), 0);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(processGone(pid, 5000)) << "the gadget did not end";
  // Transfers the device filled before it went may still be on their way
  // through the host's stack and the reader (in the guest, a few hundred
  // milliseconds of rows): they are data, and arrive. Once the reader has
  // met the first failed transfer, everything before it is decoded, and
  // every later transfer fails.
  TamrakAcqStatus status{};
  status.size = sizeof status;
  for (int t = 0; t < 5000 && status.transfersFailed == 0; t += 10) {
    ASSERT_EQ(GetAcqStatus(1, &status), TAMRAK_OK);
    if (status.transfersFailed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(status.transfersFailed, 0u) << "the reader never saw the device go";
  // Take what was decoded before the device went; then nothing more comes.
  const int32_t unread = static_cast<int32_t>(TAMRAK_RING_ROWS) - GetAiChans(1, 0, 0x0001, nullptr, 0);
  std::vector<float> rest(static_cast<size_t>(unread > 0 ? unread : 1));
  if (unread > 0) {
    EXPECT_GE(GetAiChans(1, static_cast<uint32_t>(unread), 0x0001, rest.data(), 0), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpu0 = processCpu();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double spent = processCpu() - cpu0;
  EXPECT_LT(spent, 0.3) << "the reader spins on a device that is gone";
  EXPECT_EQ(GetAiChans(1, 1000, 0x0001, block.data(), 200), TAMRAK_E_TIMEOUT);

  const auto t0 = SteadyClock::now();
  StopRead(1);  // its commands fail; it must return all the same
  EXPECT_LT(secondsSince(t0), 5.0);
  EXPECT_EQ(SetChanSel(1, 1), TAMRAK_E_TRANSFER);
  CloseDevice(1);
  EXPECT_EQ(countFds(), fds);
  EXPECT_EQ(countThreads(threads), threads);

  // Plugged in again, it is found.
  const std::string restart = "tamrak-gadget --functionfs --udc " + udc + " --log " + base + ".log >>" +
                              base + ".out 2>&1 & echo $! >" + base + ".pid";
  ASSERT_EQ(std::system(restart.c_str()), 0);
  int count = 0;
  for (int i = 0; i < 100 && count != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    count = FindUSBDAQ();
  }
  EXPECT_EQ(count, 2);
}

}  // namespace
