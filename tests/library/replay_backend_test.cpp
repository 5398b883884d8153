// The virtual backend playing a capture back: the rows a session reads
// through the C interface are those of the captured packets, at the captured
// pace; commands reach the replay and change nothing; the controls that
// need a device model refuse a replay device.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture_file.h"
#include "tamrak.h"
#include "tamrak/model/device_facts.h"
#include "tamrak/model/replay_device.h"
#include "transport/sim/sim_transport.h"
#include "virtual_bus.h"

namespace {

using tamrak::model::ReplayDevice;
namespace model = tamrak::model;

constexpr uint32_t kRate = 1500;  // rows per second; 8 packets per transfer
constexpr size_t kPackets = 16;   // two transfers
constexpr size_t kRows = kPackets * model::kRowsPerPacket;

// Code of input c in row r: distinct in every row and input, both signs.
int16_t codeAt(size_t r, int c) { return static_cast<int16_t>((static_cast<int>(r) * 16 + c) * 7 - 12000); }

std::vector<ReplayDevice::Packet> capturePackets() {
  return tamrak::testing::syntheticPackets(
      kPackets, [](size_t r, int c) { return static_cast<uint16_t>(codeAt(r, c)); });
}

class ReplayBackend : public tamrak::testing::VirtualBus {
 protected:
  void SetUp() override {
    VirtualBus::SetUp();
    world().reset(0);
  }

  // Opens the replay at position 0 and reads its rows, all 16 inputs, one
  // block per input as GetAiChans lays them out. Returns the virtual time
  // the rows took from the trigger.
  uint64_t readRows(std::vector<float>& rows) {
    EXPECT_EQ(OpenDevice(0), TAMRAK_OK);
    EXPECT_EQ(SetSampleRate(0, kRate), TAMRAK_OK);
    EXPECT_EQ(StartRead(0), TAMRAK_OK);
    const uint64_t start = world().nowNs();
    EXPECT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
    rows.assign(kRows * TAMRAK_CHANNELS, -1.0f);
    EXPECT_GE(GetAiChans(0, kRows, 0xFFFF, rows.data(), 2000), 0);
    return world().nowNs() - start;
  }

  // Full scale 10.0 V after OpenDevice: code k is k × 10 / 32768 V, exact in a float.
  static float volts(int16_t code) { return static_cast<float>(code) * 10.0f / 32768.0f; }

  static void expectCapturedRows(const std::vector<float>& rows) {
    for (int c = 0; c < TAMRAK_CHANNELS; ++c) {
      for (size_t r = 0; r < kRows; ++r) {
        ASSERT_EQ(rows[static_cast<size_t>(c) * kRows + r], volts(codeAt(r, c)))
            << "row " << r << " input " << c;
      }
    }
  }
};

TEST_F(ReplayBackend, ACaptureFromMemoryGivesItsRowsAtTheCapturedPace) {
  auto replay = std::make_unique<ReplayDevice>();
  replay->setCapture(kRate, capturePackets());
  ASSERT_EQ(world().attachReplay(std::move(replay)), 0);
  EXPECT_EQ(FindUSBDAQ(), 1);
  EXPECT_TRUE(world().replays(0));

  std::vector<float> rows;
  const uint64_t tookNs = readRows(rows);
  expectCapturedRows(rows);
  // The last row of the capture is row 239, sampled 239/1500 s after the start.
  const uint64_t lastRowNs = (kRows - 1) * 1000000000ull / kRate;
  EXPECT_GE(tookNs, lastRowNs) << "the rows came faster than they were captured";
  EXPECT_LT(tookNs, lastRowNs + 20000000ull);

  // The capture is over: nothing more comes, whatever the commands ask.
  float extra = 0;
  EXPECT_EQ(GetAiChans(0, 1, 0x0001, &extra, 200), TAMRAK_E_TIMEOUT);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

TEST_F(ReplayBackend, CommandsAreReceivedAndChangeNothing) {
  auto replay = std::make_unique<ReplayDevice>();
  replay->setCapture(kRate, capturePackets());
  world().attachReplay(std::move(replay));
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  // A range, a rate and a channel selection the capture was not taken with:
  // the packets still come at their pace, scaled with the full scale the
  // host set (here 5.0 V: Marlet's 5 V range).
  ASSERT_EQ(SetMarletAiRange(0, 5.0f), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, kRate), TAMRAK_OK);
  ASSERT_EQ(SetChanSel(0, 0x0001), TAMRAK_OK);
  ASSERT_EQ(SetDA(0, 0, 2.5f), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  std::vector<float> rows(kRows * 2);
  ASSERT_GE(GetAiChans(0, kRows, 0x8001, rows.data(), 2000), 0);
  for (size_t r = 0; r < kRows; ++r) {
    ASSERT_EQ(rows[r], static_cast<float>(codeAt(r, 0)) * 5.0f / 32768.0f) << "row " << r;
    ASSERT_EQ(rows[kRows + r], static_cast<float>(codeAt(r, 15)) * 5.0f / 32768.0f) << "row " << r;
  }
  const auto sent = received();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent.back(), "01 01");  // SetSoftTrig(1), as sent
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

TEST_F(ReplayBackend, AFileWrittenByTheRawWriterReplays) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tamrak-replay-backend-" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".raw"))
                               .string();
  ASSERT_TRUE(
      tamrak::testing::writeCaptureFile(path, tamrak::testing::captureHeader(kRate), capturePackets()));
  auto replay = std::make_unique<ReplayDevice>();
  std::string error;
  ASSERT_TRUE(replay->load(path, error)) << error;
  std::filesystem::remove(path);
  world().attachReplay(std::move(replay));
  std::vector<float> rows;
  readRows(rows);
  expectCapturedRows(rows);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
}

// The raw tap's transfers, as the command-line tool keeps them.
struct Capture {
  std::mutex lock;
  std::vector<uint8_t> bytes;
};

void TAMRAK_CALL keep(void* context, const uint8_t* bytes, uint32_t length) {
  auto& c = *static_cast<Capture*>(context);
  std::lock_guard<std::mutex> held(c.lock);
  c.bytes.insert(c.bytes.end(), bytes, bytes + length);
}

TEST_F(ReplayBackend, ARawCaptureReplaysTheRowsOfTheRunThatCapturedIt) {
  // The run: a modelled device with a DA level on input 0 and the model's
  // signals on the others, read through GetAiChans with the tap set.
  constexpr uint32_t kRunRate = 100000;  // 64 packets per transfer
  constexpr uint32_t kRunRows = 5000;    // not a whole number of transfers
  world().reset(1);
  Capture capture;
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(SetPenwickAiRange(0, 5.0f), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, kRunRate), TAMRAK_OK);
  ASSERT_EQ(InitDA(0), TAMRAK_OK);
  ASSERT_EQ(SetDA(0, 0, 2.5f), TAMRAK_OK);
  ASSERT_EQ(SetRawTap(0, keep, &capture), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  std::vector<float> captured(size_t{kRunRows} * TAMRAK_CHANNELS);
  ASSERT_GE(GetAiChans(0, kRunRows, 0xFFFF, captured.data(), 5000), 0);
  ASSERT_EQ(StopRead(0), TAMRAK_OK);
  ASSERT_EQ(SetRawTap(0, nullptr, nullptr), TAMRAK_OK);
  CloseDevice(0);
  ASSERT_EQ(capture.bytes.size() % model::kPacketBytes, 0u);
  ASSERT_GE(capture.bytes.size() / model::kPacketBytes * model::kRowsPerPacket, kRunRows);

  // The capture as a file, as `tamrak acquire --format raw` writes it.
  const std::string path =
      (std::filesystem::temp_directory_path() / "tamrak-replay-backend-run.raw").string();
  tamrak::writers::RawHeader h = tamrak::testing::captureHeader(kRunRate);
  h.range = 5.0f;
  ASSERT_TRUE(tamrak::testing::writeCaptureFile(path, h, capture.bytes.data(),
                                                capture.bytes.size() / model::kPacketBytes));
  auto replay = std::make_unique<ReplayDevice>();
  std::string error;
  ASSERT_TRUE(replay->load(path, error)) << error;
  std::filesystem::remove(path);

  // The replay, configured as the run was (the range scales the codes).
  world().reset(0);
  world().attachReplay(std::move(replay));
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  ASSERT_EQ(SetPenwickAiRange(0, 5.0f), TAMRAK_OK);
  ASSERT_EQ(SetSampleRate(0, kRunRate), TAMRAK_OK);
  ASSERT_EQ(StartRead(0), TAMRAK_OK);
  ASSERT_EQ(SetSoftTrig(0, 1), TAMRAK_OK);
  std::vector<float> replayed(captured.size(), -99.0f);
  ASSERT_GE(GetAiChans(0, kRunRows, 0xFFFF, replayed.data(), 5000), 0);
  EXPECT_EQ(StopRead(0), TAMRAK_OK);
  ASSERT_EQ(std::memcmp(replayed.data(), captured.data(), captured.size() * sizeof(float)), 0)
      << "the replayed rows differ from the captured ones";
  EXPECT_NEAR(captured[0], 2.5f, 0.001f) << "input 0 carries the DA level";
}

TEST_F(ReplayBackend, AFileThatIsNotACaptureIsRefused) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "tamrak-replay-backend-bad.raw").string();
  ASSERT_TRUE(tamrak::testing::writeTextFile(path, "time,ai0\n0,2.5\n"));
  ReplayDevice replay;
  std::string error;
  EXPECT_FALSE(replay.load(path, error));
  EXPECT_NE(error.find("not a raw capture"), std::string::npos) << error;
  std::filesystem::remove(path);
  EXPECT_FALSE(replay.load(path, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST_F(ReplayBackend, ControlsThatNeedAModelRefuseAReplay) {
  auto replay = std::make_unique<ReplayDevice>();
  replay->setCapture(kRate, capturePackets());
  world().attachReplay(std::move(replay));
  world().attach(tamrak::sim::DeviceSpec{});
  EXPECT_THROW(world().modelState(0), std::logic_error);
  EXPECT_THROW(world().model(0), std::logic_error);
  EXPECT_FALSE(world().injectPacket(0, std::vector<uint8_t>(512, 0)));
  EXPECT_FALSE(world().injectShortPacket(0, 64));
  EXPECT_FALSE(world().injectGarbage(0, 1));
  EXPECT_FALSE(world().fireExternalTrigger(0));
  // The modelled device beside it is unaffected.
  EXPECT_FALSE(world().replays(1));
  EXPECT_NO_THROW(world().modelState(1));
  EXPECT_TRUE(world().injectGarbage(1, 1));
}

}  // namespace
