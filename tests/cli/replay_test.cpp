// The replay device: a capture written by the tools' raw writer from the
// device model's own packets plays back the same packets, each when its last
// row would have been sampled; commands are recorded and not acted on.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "capture_file.h"
#include "tamrak/model/device_model.h"
#include "tamrak/model/replay_device.h"

namespace {

using tamrak::model::DeviceModel;
using tamrak::model::ReplayDevice;

constexpr uint32_t kRate = 1500;  // rows per second: a packet every 10 ms

// `ms` of sampling on a fresh device model at kRate, as its packets.
std::vector<ReplayDevice::Packet> modelPackets(uint64_t ms) {
  DeviceModel m;
  const uint8_t rate[] = {0x02, 0x00, static_cast<uint8_t>(kRate >> 8), static_cast<uint8_t>(kRate & 0xFF)};
  const uint8_t trigger[] = {0x01, 0x01};
  m.command(rate, sizeof rate);
  m.command(trigger, sizeof trigger);
  std::vector<ReplayDevice::Packet> packets;
  ReplayDevice::Packet p{};
  for (uint64_t t = 1; t <= ms; ++t) {
    m.produce(t * 1000000);
    while (m.nextPacket(p.data()) != 0) packets.push_back(p);
  }
  return packets;
}

TEST(ReplayDevice, PlaysTheCapturedPacketsAtTheCapturedPace) {
  const auto captured = modelPackets(200);
  ASSERT_EQ(captured.size(), 20u);  // 300 rows in 200 ms
  const std::string path = (std::filesystem::temp_directory_path() / "tamrak-replay-test.raw").string();
  ASSERT_TRUE(tamrak::testing::writeCaptureFile(path, tamrak::testing::captureHeader(kRate), captured));
  ReplayDevice replay;
  std::string error;
  ASSERT_TRUE(replay.load(path, error)) << error;
  std::filesystem::remove(path);
  EXPECT_EQ(replay.sampleRate(), kRate);
  EXPECT_EQ(replay.packetCount(), captured.size());

  ReplayDevice::Packet p{};
  const uint64_t start = 5000000;  // the host starts 5 ms into its clock
  replay.produce(start);
  EXPECT_EQ(replay.nextPacket(p.data()), 0u) << "nothing before the stream is started";
  const uint8_t trigger[] = {0x01, 0x01};
  replay.command(trigger, sizeof trigger);
  // Packet i holds rows 15i..15i+14; the last is sampled at (15i+14)/1500 s.
  size_t got = 0;
  for (uint64_t t = start; t <= start + 250000000; t += 100000) {
    replay.produce(t);
    while (replay.nextPacket(p.data()) != 0) {
      ASSERT_LT(got, captured.size());
      EXPECT_EQ(p, captured[got]) << "packet " << got;
      const uint64_t due = start + (15 * got + 14) * 1000000000ull / kRate;
      EXPECT_GE(t, due) << "packet " << got << " came early";
      EXPECT_LT(t, due + 100000) << "packet " << got << " came late";
      ++got;
    }
  }
  EXPECT_EQ(got, captured.size());
  EXPECT_TRUE(replay.finished());
}

TEST(ReplayDevice, CommandsAreRecordedNotActedOn) {
  ReplayDevice replay;
  replay.setCapture(kRate, modelPackets(100));
  const uint8_t dioOn[] = {0x08, 0x01};
  const uint8_t rate[] = {0x02, 0x00, 0x00, 0x01};  // would be 1 row/s on a device
  const uint8_t stop[] = {0x01, 0x00};
  replay.produce(0);
  replay.command(dioOn, sizeof dioOn);  // digital-input reporting starts a stream too
  replay.command(rate, sizeof rate);
  replay.command(stop, sizeof stop);
  replay.produce(100000000);
  size_t got = 0;
  ReplayDevice::Packet p{};
  while (replay.nextPacket(p.data()) != 0) ++got;
  EXPECT_EQ(got, 10u);
  ASSERT_EQ(replay.receivedCommands().size(), 3u);
  EXPECT_EQ(replay.receivedCommands()[1], (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x01}));
}

TEST(ReplayDevice, AHostThatDoesNotReadLosesWhatTheFifoCannotHoldOrHoldsItBack) {
  std::vector<ReplayDevice::Packet> packets(600);
  for (auto& p : packets) p[6] = 1;
  ReplayDevice replay;
  replay.setCapture(1000000, packets);
  const uint8_t trigger[] = {0x01, 0x01};
  replay.command(trigger, sizeof trigger);
  replay.produce(1000000000, tamrak::model::Overflow::Stop);
  EXPECT_FALSE(replay.caughtUp());
  EXPECT_EQ(replay.fifoPackets(), 512u);
  EXPECT_EQ(replay.droppedPackets(), 0u);
  ReplayDevice::Packet p{};
  ASSERT_EQ(replay.nextPacket(p.data()), 512u);
  replay.produce(1000000000, tamrak::model::Overflow::Stop);
  EXPECT_EQ(replay.fifoPackets(), 512u);
  replay.produce(1000000000);
  EXPECT_TRUE(replay.caughtUp());
  EXPECT_EQ(replay.droppedPackets(), 600u - 513u);
}

TEST(ReplayDevice, RefusesWhatIsNotACapture) {
  const std::string path = (std::filesystem::temp_directory_path() / "tamrak-replay-bad.raw").string();
  ASSERT_TRUE(tamrak::testing::writeTextFile(path, "time,ai0\n0,0\n"));
  ReplayDevice replay;
  std::string error;
  EXPECT_FALSE(replay.load(path, error));
  EXPECT_NE(error.find("not a raw capture"), std::string::npos) << error;
  EXPECT_FALSE(replay.load(path + ".missing", error));
  std::filesystem::remove(path);
}

}  // namespace
