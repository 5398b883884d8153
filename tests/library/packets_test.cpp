// Command packets as pure byte builders, from tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/packets.h"

namespace tamrak::packets {
namespace {

// Checks the command packet builders and their helper calculations without a device or a
// transport. Each test walks a table of inputs and expected results; packets are first turned into
// upper-case hex text, so a mismatch prints as readable bytes. Only the bytes within the packet's
// length are shown, which makes the text comparison check the length too. One test holds the
// builders against the device model's command table, so both sides must change together.
std::string hex(const Packet& p) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < p.length; ++i) {
    if (i != 0) s += ' ';
    s += kHex[p.bytes[i] >> 4];
    s += kHex[p.bytes[i] & 0x0F];
  }
  return s;
}

// Some arguments are mapped on the way. setDa turns channels 0 to 3 into 1B down to 18, while
// channel 4 gives 1C. trigEdge sends 02 for 0, and 01 for the other values tried.
TEST(Packets, BytesPerCommand) {
  // Voltages become volts / 10 x 65535, cut to a whole number, high byte first: 4.5 gives
  // 29490.75, so 29490, which is 73 32. A negative voltage keeps its two's complement bits: -1
  // gives -6553, which is E6 67.
  const struct {
    Packet packet;
    const char* bytes;
  } cases[] = {
      {sampleRate(100000), "02 01 86 A0"},
      {sampleRate(1000), "02 00 03 E8"},
      {sampleRate(16777217), "02 00 00 01"},  // bits above 23 never reach the device
      {chanSel(0x8001), "04 80 01"},
      {chanSel(0x000F), "04 00 0F"},
      {trigEdge(0), "12 02"},
      {trigEdge(3), "12 01"},
      {trigEdge(1), "12 01"},
      {setCounter(15, 0, 1), "0B F0 F1"},
      {setCounter(1, 20, 0), "0B 24 10"},  // nibble sums wrap modulo 256
      {startCounter(15, 1), "0C F1"},
      {startCounter(15, 0), "0C F0"},
      {clearCounter(2), "0D 21"},
      {setDa(0, 5.0f), "0A 1B 7F FF"},
      {setDa(3, 10.0f), "0A 18 FF FF"},
      {setDa(1, 2.5f), "0A 1A 3F FF"},
      {setDa(4, 1.0f), "0A 1C 19 99"},  // channels beyond 3 pass unmapped
      {setDa(0, -1.0f), "0A 1B E6 67"},
      {setDa(2, 12.0f), "0A 19 33 32"},
      {wavePoint(0, 4.5f), "0E 00 73 32"},
      {wavePoint(3, 0.0f), "0E 03 00 00"},
      {waveRate(waveDivisor(1000)), "10 00 00 C3 4F"},
      {waveRate(waveDivisor(50000000)), "10 00 00 00 00"},
      {waveRate(waveDivisor(50000001)), "10 FF FF FF FF"},
      {initDaFirst(), "0A 38 00 01"},
      {initDaSecond(), "0A 20 00 0F"},
      {softTrig(1), "01 01"},
      {clearBufs(), "05 00"},
      {dioOut(0xFF, 0x81), "06 FF 81"},
      {trigSource(7), "07 07"},
      {transDioIn(1), "08 01"},
      {chanMode(1), "09 01"},
      {clearWave(0xFF), "0F FF"},
      {waveOutput(0xFF), "11 FF"},
      {clearTrigger(), "13 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.packet), c.bytes);
}

// Every builder's opcode and length against the device model's command
// table, the one statement of them both sides use: a builder that drifts
// from it would send packets the device counts as malformed.
TEST(Packets, EveryBuilderMatchesTheDeviceTable) {
  // Builders with two forms, such as range and the initDa pair, appear once for each form, since
  // either could drift by itself.
  const struct {
    const char* name;
    Packet packet;
    model::Opcode opcode;
  } cases[] = {
      {"softTrig", softTrig(1), model::Opcode::SoftTrig},
      {"sampleRate", sampleRate(0xFFFFFFFFu), model::Opcode::SampleRate},
      {"range Marlet", range(Series::Marlet, 2.0f).packet, model::Opcode::AiRange},
      {"range Penwick", range(Series::Penwick, 24.0f).packet, model::Opcode::AiRange},
      {"chanSel", chanSel(0xFFFF), model::Opcode::ChanSel},
      {"clearBufs", clearBufs(), model::Opcode::ClearBufs},
      {"dioOut", dioOut(0xFF, 0x81), model::Opcode::DioOut},
      {"trigSource", trigSource(2), model::Opcode::TrigSource},
      {"transDioIn", transDioIn(1), model::Opcode::DioInReport},
      {"chanMode", chanMode(1), model::Opcode::ChanMode},
      {"initDaFirst", initDaFirst(), model::Opcode::DaWrite},
      {"initDaSecond", initDaSecond(), model::Opcode::DaWrite},
      {"setDa", setDa(3, 2.5f), model::Opcode::DaWrite},
      {"setCounter", setCounter(15, 0, 1), model::Opcode::CounterSet},
      {"startCounter", startCounter(15, 1), model::Opcode::CounterRun},
      {"clearCounter", clearCounter(2), model::Opcode::CounterClear},
      {"wavePoint", wavePoint(0, 4.5f), model::Opcode::WavePoint},
      {"clearWave", clearWave(0xFF), model::Opcode::WaveClear},
      {"waveRate", waveRate(waveDivisor(1000)), model::Opcode::WaveDivisor},
      {"waveOutput", waveOutput(0xFF), model::Opcode::WaveRun},
      {"trigEdge", trigEdge(0), model::Opcode::TrigEdge},
      {"clearTrigger", clearTrigger(), model::Opcode::TrigClear},
  };
  for (const auto& c : cases) {
    // Has to hold before the next line reads byte 0 as the opcode.
    ASSERT_GT(c.packet.length, 0) << c.name;
    EXPECT_EQ(c.packet.bytes[0], static_cast<uint8_t>(c.opcode)) << c.name;
    // Looked up by the byte really sent, so the length is compared with the entry the device would
    // choose for this packet.
    const auto info = model::commandInfo(c.packet.bytes[0]);
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(c.packet.length, info->length) << c.name;
  }
}

TEST(Packets, RangeTables) {
  // For the same nominal range both series send the same bytes but differ in full scale: 5 gives
  // 5.0 for Marlet and 5.12 for Penwick. The wrong series would therefore go unnoticed on the wire
  // and give wrongly scaled readings.
  const struct {
    Series series;
    float nominal;
    const char* bytes;
    float fullScale;
  } cases[] = {
      {Series::Marlet, 10.0f, "03 A0 00 83 FF 01", 10.0f},
      {Series::Marlet, 5.0f, "03 A1 A8 83 FF 02", 5.0f},
      {Series::Marlet, 2.0f, "03 A1 A8 81 9A 03", 2.0f},
      {Series::Marlet, 1.0f, "03 A1 A8 80 CC 04", 1.0f},
      {Series::Marlet, 3.0f, "03 A0 00 83 FF 01", 10.0f},
      {Series::Marlet, 0.5f, "03 A0 00 83 FF 01", 10.0f},  // a Penwick-only range
      {Series::Penwick, 10.0f, "03 A0 00 83 FF 01", 10.24f},
      {Series::Penwick, 5.0f, "03 A1 A8 83 FF 02", 5.12f},
      {Series::Penwick, 2.0f, "03 A1 A8 81 9A 03", 2.56f},
      {Series::Penwick, 1.0f, "03 A1 A8 80 CC 04", 1.28f},
      {Series::Penwick, 0.5f, "03 A1 A8 80 CC 05", 0.64f},
      {Series::Penwick, 24.0f, "03 A1 A8 80 CC 00", 24.576f},
      {Series::Penwick, 20.0f, "03 A1 A8 80 CC 07", 20.48f},
      {Series::Penwick, 7.5f, "03 A0 00 83 FF 01", 10.24f},
      {Series::Penwick, std::numeric_limits<float>::quiet_NaN(), "03 A0 00 83 FF 01", 10.24f},
      {Series::Penwick, 10.000001f, "03 A0 00 83 FF 01", 10.24f},  // exact equality only
  };
  for (const auto& c : cases) {
    // A nominal value that is not in the series' table, NaN included, falls back to the 10 V entry
    // and is not refused.
    const RangeSetting s = range(c.series, c.nominal);
    EXPECT_EQ(hex(s.packet), c.bytes) << c.nominal;
    // Exact float comparison is right here, because the full scale is a fixed value per range and
    // not a computed one.
    EXPECT_EQ(s.fullScale, c.fullScale) << c.nominal;
  }
}

// The size fits rate / 150 rounded down to a power of two and held between 1 and 64. For example
// 1199 / 150 is 7.99, giving 4, and 1200 / 150 is 8, giving 8. A rate of 0 still gives 1, so a
// transfer is never empty.
TEST(Packets, PacketsPerTransferFollowsRate) {
  const struct {
    uint32_t rate, packets;
  } cases[] = {{0, 1},     {150, 1},   {299, 1},   {300, 2},     {599, 2},       {600, 4},
               {1000, 4},  {1199, 4},  {1200, 8},  {2399, 8},    {2400, 16},     {4799, 16},
               {4800, 32}, {9599, 32}, {9600, 64}, {100000, 64}, {16777217, 64}, {0xFFFFFFFFu, 64}};
  for (const auto& c : cases) EXPECT_EQ(packetsPerTransfer(c.rate), c.packets) << c.rate;
}

// Voltages outside the scale wrap and are not clamped: 12 / 10 x 65535 is 78642, or 0x13332, and
// the low 16 bits leave 0x3332. Callers must therefore limit the voltage themselves if they need
// it held at full scale.
TEST(Packets, AnalogCodeIsDefinedForEveryFloat) {
  EXPECT_EQ(analogCode(0.0f), 0x0000);
  EXPECT_EQ(analogCode(-0.0f), 0x0000);
  // 10 V is the last input that fits in 16 bits; anything one code higher starts again from 0.
  EXPECT_EQ(analogCode(10.0f), 0xFFFF);
  EXPECT_EQ(analogCode(12.0f), 0x3332);
  // Beyond the 32-bit range and NaN: the integer-indefinite value, low half 0.
  EXPECT_EQ(analogCode(1e30f), 0x0000);
  // Converting such a value straight to an integer is undefined in C++, so the builder has to
  // settle these inputs before it casts.
  EXPECT_EQ(analogCode(-1e30f), 0x0000);
  EXPECT_EQ(analogCode(std::numeric_limits<float>::infinity()), 0x0000);
  EXPECT_EQ(analogCode(std::numeric_limits<float>::quiet_NaN()), 0x0000);
  // Just inside the range the low 16 bits of the truncated code are kept.
  EXPECT_EQ(analogCode(327000.0f),
            static_cast<uint16_t>(static_cast<int64_t>(327000.0 / 10 * 65535) & 0xFFFF));
}

}  // namespace
}  // namespace tamrak::packets
