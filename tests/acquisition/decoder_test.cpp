// The stream decoder from tables of byte cases: packet shapes, the sample
// flag, header snapshots, scaling, ring wrap and the free-count rule.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include <random>

#include "decode/decoder.h"
#include "packet_builder.h"
#include "ring_rows.h"

namespace tamrak::testing {
namespace {

// A small ring (no device record): big enough for the largest transfer, so
// that only the tests that mean to wrap or overrun do.
constexpr uint32_t kTestRows = 4000;

class Decoder : public ::testing::Test {
 protected:
  decoder::DecodeResult decode(const std::vector<uint8_t>& bytes, int32_t length = -1) {
    return decoder::decodeTransfer(bytes.data(), length < 0 ? static_cast<int32_t>(bytes.size()) : length,
                                   fullScale, *ring, snapshot, *scratch);
  }
  uint32_t writePos() const { return ring->writePos(); }
  // Leaves `free` places free, the write position where it was.
  void leaveFree(uint32_t free) {
    const uint32_t start = ring->writePos();
    ring->resetAt(start);
    storeRows(*ring, kTestRows);
    discardRows(*ring, free);
  }

  std::unique_ptr<ring::SampleRingOf<kTestRows>> ring = std::make_unique<ring::SampleRingOf<kTestRows>>();
  decoder::HeaderSnapshot snapshot;
  std::unique_ptr<decoder::DecodeScratch> scratch = std::make_unique<decoder::DecodeScratch>();
  float fullScale = 10.0f;
};

// How many rows each transfer shape yields, from a buffer whose every
// packet is flagged and patterned.
struct ShapeCase {
  const char* name;
  size_t bufferBytes;
  int32_t receivedBytes;
  uint32_t rows;
};

class DecoderShapes : public Decoder, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(DecoderShapes, RowsPerTransferShape) {
  const ShapeCase& c = GetParam();
  PacketBuilder packets(c.bufferBytes);
  packets.fillPattern();
  // A short packet's single row sits where row 1 of a full packet does.
  const decoder::DecodeResult result = decode(packets.bytes, c.receivedBytes);
  EXPECT_EQ(result.rows, c.rows);
  EXPECT_EQ(result.overwritten, 0u);
  EXPECT_EQ(writePos(), c.rows);
  EXPECT_EQ(ring->freeRows(), kTestRows - c.rows);
  for (uint32_t row = 0; row < c.rows; ++row) {
    const size_t packet = row / 15;
    const int inPacket = static_cast<int>(row % 15) + 1;
    for (int ch = 0; ch < 16; ++ch) {
      ASSERT_EQ(static_cast<uint16_t>(ring->codeAt(ch, row)),
                PacketBuilder::patternCode(packet, inPacket, ch))
          << "row " << row << " channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecoderShapes,
    ::testing::Values(ShapeCase{"one_full_packet", 512, 512, 15},
                      ShapeCase{"sixty_four_packets", 32768, 32768, 960},
                      ShapeCase{"largest_slot", 65536, 65536, 1920},
                      ShapeCase{"thousand_bytes_is_one_packet", 1024, 1000, 15},
                      ShapeCase{"remainder_ignored", 2048, 1535, 30}, ShapeCase{"short_64", 512, 64, 1},
                      ShapeCase{"short_100", 512, 100, 1}, ShapeCase{"short_511", 512, 511, 1},
                      ShapeCase{"header_only_63", 512, 63, 0}, ShapeCase{"header_only_32", 512, 32, 0},
                      ShapeCase{"too_short_31", 512, 31, 0}, ShapeCase{"empty", 512, 0, 0},
                      ShapeCase{"count_beyond_slot_clamped", 65536, 1 << 20, 1920}),
    [](const ::testing::TestParamInfo<ShapeCase>& shape) { return std::string(shape.param.name); });

TEST_F(Decoder, OnlyFlagOneCarriesRows) {
  for (uint8_t flag : {uint8_t{0}, uint8_t{2}, uint8_t{0x81}, uint8_t{0xFF}}) {
    PacketBuilder packet;
    packet.fillPattern().flag(flag).digitalIn(static_cast<uint8_t>(flag ^ 0x5A)).counter(2, 1000u + flag);
    const decoder::DecodeResult result = decode(packet.bytes);
    EXPECT_EQ(result.rows, 0u) << int(flag);
    EXPECT_EQ(writePos(), 0u);
    EXPECT_EQ(ring->freeRows(), kTestRows);
    // The snapshot follows every packet, flagged or not.
    EXPECT_EQ(snapshot.digitalIn.load(), flag ^ 0x5A);
    EXPECT_EQ(snapshot.counterValues[2].load(), 1000u + flag);
  }
}

TEST_F(Decoder, ShortTransferWithoutFlagUpdatesHeaderOnly) {
  PacketBuilder packet;
  packet.digitalIn(0x3C).counter(0, 7);
  EXPECT_EQ(decode(packet.bytes, 64).rows, 0u);
  EXPECT_EQ(snapshot.digitalIn.load(), 0x3C);
  EXPECT_EQ(snapshot.counterValues[0].load(), 7u);
}

TEST_F(Decoder, TooShortTransferChangesNothing) {
  snapshot.digitalIn.store(0x11);
  PacketBuilder packet;
  packet.fillPattern().digitalIn(0x22);
  decode(packet.bytes, 31);
  EXPECT_EQ(snapshot.digitalIn.load(), 0x11);
}

TEST_F(Decoder, CountersAreBigEndianUnsigned) {
  const struct {
    uint8_t bytes[4];
    uint32_t value;
  } cases[] = {{{0x00, 0x00, 0x01, 0x02}, 258u},
               {{0xFF, 0xFF, 0xFF, 0xFE}, 4294967294u},
               {{0x80, 0x00, 0x00, 0x00}, 0x80000000u},
               {{0x12, 0x34, 0x56, 0x78}, 0x12345678u}};
  for (const auto& c : cases) {
    PacketBuilder packet;
    for (int k = 0; k < 4; ++k) std::memcpy(&packet.bytes[11 + 4 * k], c.bytes, 4);
    packet.bytes[11 + 4 * 3 + 3] ^= 0x01;  // tell counter 3 apart
    decode(packet.bytes);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(snapshot.counterValues[k].load(), c.value);
    EXPECT_EQ(snapshot.counterValues[3].load(), c.value ^ 1u);
  }
}

TEST_F(Decoder, SnapshotEndsWithLastPacketFlaggedOrNot) {
  PacketBuilder packets(4 * 512);
  packets.fillPattern();
  for (size_t p = 0; p < 4; ++p)
    packets.digitalIn(static_cast<uint8_t>(p + 1), p).counter(1, 100 + static_cast<uint32_t>(p), p);
  packets.flag(0, 3);  // the last packet carries no rows
  const decoder::DecodeResult result = decode(packets.bytes);
  EXPECT_EQ(result.rows, 45u);
  EXPECT_EQ(snapshot.digitalIn.load(), 4);
  EXPECT_EQ(snapshot.counterValues[1].load(), 103u);
}

TEST_F(Decoder, UnflaggedPacketsInsideATransferAreSkippedInOrder) {
  PacketBuilder packets(3 * 512);
  packets.fillPattern().flag(0, 1);
  EXPECT_EQ(decode(packets.bytes).rows, 30u);
  EXPECT_EQ(static_cast<uint16_t>(ring->codeAt(5, 14)), PacketBuilder::patternCode(0, 15, 5));
  EXPECT_EQ(static_cast<uint16_t>(ring->codeAt(5, 15)), PacketBuilder::patternCode(2, 1, 5));
}

TEST_F(Decoder, ScalingExamples) {
  const struct {
    float fullScale;
    uint16_t code;
    float volts;
  } cases[] = {{10.0f, 0x4000, 5.0f},
               {10.0f, 0x8000, -10.0f},
               {10.0f, 0x7FFF, 9.99969482421875f},
               {10.0f, 0xFFFF, -0.00030517578125f},
               {10.0f, 0x0000, 0.0f},
               {5.0f, 0x4000, 2.5f}};
  for (const auto& c : cases) {
    fullScale = c.fullScale;
    PacketBuilder packet;
    packet.flag(1).code(0, 1, 9, c.code);
    const uint32_t at = writePos();
    decode(packet.bytes);
    EXPECT_EQ(ring->voltAt(9, at), c.volts) << std::hex << c.code;
    EXPECT_EQ(ring->codeAt(9, at), static_cast<int16_t>(c.code));
  }
}

// Every code, for full scales of the range tables and odd ones, equals the
// double-precision product rounded once to float.
TEST_F(Decoder, VoltsEqualDoubleProductRoundedOnce) {
  for (float scale : {10.0f, 10.24f, 24.576f, 0.64f, 1.0e-35f, -3.3f, 0.0f}) {
    fullScale = scale;
    for (uint32_t base = 0; base < 65536; base += 15) {
      PacketBuilder packet;
      packet.flag(1);
      for (int r = 1; r <= 15; ++r)
        packet.code(0, r, 0, static_cast<uint16_t>(base + static_cast<uint32_t>(r - 1)));
      const uint32_t at = writePos();
      decode(packet.bytes);
      for (uint32_t r = 0; r < 15; ++r) {
        const int16_t code = static_cast<int16_t>(static_cast<uint16_t>(base + r));
        const float expected = static_cast<float>(code * 3.0517578125e-05 * static_cast<double>(fullScale));
        const float got = ring->voltAt(0, (at + r) % kTestRows);
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected))
            << "full scale " << fullScale << " code " << code;
      }
    }
  }
}

TEST_F(Decoder, WrapsAtTheEndOfTheRings) {
  ring->resetAt(kTestRows - 10);
  PacketBuilder packet;
  packet.fillPattern();
  decode(packet.bytes);
  EXPECT_EQ(writePos(), 5u);
  for (int r = 1; r <= 15; ++r) {
    const uint32_t at = ((kTestRows - 10) + static_cast<uint32_t>(r - 1)) % kTestRows;
    for (int ch = 0; ch < 16; ++ch) {
      ASSERT_EQ(static_cast<uint16_t>(ring->codeAt(ch, at)), PacketBuilder::patternCode(0, r, ch));
    }
  }
}

TEST_F(Decoder, WrapsOnShortPacketAndMidTransfer) {
  ring->resetAt(kTestRows - 1);
  PacketBuilder one;
  one.fillPattern();
  decode(one.bytes, 64);
  EXPECT_EQ(writePos(), 0u);
  EXPECT_EQ(static_cast<uint16_t>(ring->codeAt(3, kTestRows - 1)), PacketBuilder::patternCode(0, 1, 3));

  ring->resetAt(kTestRows - 20);  // wraps inside the second of three packets
  PacketBuilder three(3 * 512);
  three.fillPattern();
  decode(three.bytes);
  EXPECT_EQ(writePos(), 25u);
  for (uint32_t row = 0; row < 45; ++row) {
    const uint32_t at = (kTestRows - 20 + row) % kTestRows;
    ASSERT_EQ(static_cast<uint16_t>(ring->codeAt(15, at)),
              PacketBuilder::patternCode(row / 15, static_cast<int>(row % 15) + 1, 15));
  }
}

TEST_F(Decoder, FullRingsAreOverwrittenAndFreeRowsStaysZero) {
  leaveFree(3);
  PacketBuilder packet;
  packet.fillPattern();
  const decoder::DecodeResult result = decode(packet.bytes);
  EXPECT_EQ(result.rows, 15u);
  EXPECT_EQ(result.overwritten, 12u);
  EXPECT_EQ(ring->freeRows(), 0u);
  EXPECT_EQ(ring->overrunRows(), 12u);
  EXPECT_EQ(writePos(), 15u);
  EXPECT_EQ(decode(packet.bytes).overwritten, 15u);
  EXPECT_EQ(ring->freeRows(), 0u);
}

// With every place unread (rings full, read position 0 where the writer
// stands), k new rows replace the k oldest in place: from position 0 a reader
// finds the k newest rows, then the older ones still in arrival order.
TEST_F(Decoder, OverwriteReplacesOldestRowsInPlace) {
  // Every place unread, each row's code its position.
  storeRows(*ring, kTestRows);
  PacketBuilder packet;
  packet.fillPattern();
  for (int i = 0; i < 3; ++i) decode(packet.bytes);
  EXPECT_EQ(writePos(), 45u);
  EXPECT_EQ(ring->freeRows(), 0u);
  for (uint32_t at = 0; at < 45; ++at)
    EXPECT_EQ(static_cast<uint16_t>(ring->codeAt(4, at)),
              PacketBuilder::patternCode(0, static_cast<int>(at % 15) + 1, 4));
  for (uint32_t at = 45; at < 60; ++at) EXPECT_EQ(ring->codeAt(4, at), static_cast<int16_t>(at));
}

TEST_F(Decoder, RangeChangeAppliesToRowsDecodedAfterIt) {
  PacketBuilder packet;
  packet.flag(1).code(0, 1, 0, 0x4000);
  decode(packet.bytes);
  fullScale = 5.0f;
  decode(packet.bytes);  // sampled before the change, decoded after it
  EXPECT_EQ(ring->voltAt(0, 0), 5.0f);
  EXPECT_EQ(ring->voltAt(0, 15), 2.5f);
}

// Bytes 0-3 of a packet (the device's packet count) carry nothing the
// decoder takes: rows, inputs and counters do not change with them.
TEST_F(Decoder, FirstFourBytesAreNotRead) {
  PacketBuilder packets(2 * 512);
  packets.fillPattern().digitalIn(0x42, 1).counter(0, 9, 1);
  EXPECT_EQ(decode(packets.bytes).rows, 30u);
  for (int i = 0; i < 4; ++i) packets.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(decode(packets.bytes).rows, 30u);
  EXPECT_EQ(snapshot.digitalIn.load(), 0x42);
  EXPECT_EQ(snapshot.counterValues[0].load(), 9u);
  for (uint32_t row = 0; row < 30; ++row) ASSERT_EQ(ring->codeAt(7, row), ring->codeAt(7, row + 30)) << row;
}

// A transfer of more rows than the ring holds wraps more than once: the
// ring keeps the newest rows, and all the others count as overwritten.
TEST(DecoderSmallRing, TransferLargerThanTheRing) {
  auto ring = std::make_unique<ring::SampleRingOf<1000>>();
  decoder::HeaderSnapshot snapshot;
  auto scratch = std::make_unique<decoder::DecodeScratch>();
  PacketBuilder packets(decoder::kMaxTransferBytes);
  packets.fillPattern();
  const decoder::DecodeResult result = decoder::decodeTransfer(
      packets.bytes.data(), decoder::kMaxTransferBytes, 10.0f, *ring, snapshot, *scratch);
  EXPECT_EQ(result.rows, 1920u);
  EXPECT_EQ(result.overwritten, 920u);
  EXPECT_EQ(ring->freeRows(), 0u);
  EXPECT_EQ(ring->writePos(), 920u);
  for (uint32_t row = 920; row < 1920; ++row) {
    ASSERT_EQ(static_cast<uint16_t>(ring->codeAt(2, row % 1000)),
              PacketBuilder::patternCode(row / 15, static_cast<int>(row % 15) + 1, 2))
        << row;
  }
}

// Random transfers of random shapes against a plain row-by-row reference.
TEST_F(Decoder, MatchesReferenceOnRandomTransfers) {
  std::mt19937 random(12345);
  std::vector<uint8_t> buffer(decoder::kMaxTransferBytes);
  ring->resetAt(kTestRows - 3000);
  leaveFree(2500);
  uint32_t expectFree = 2500;
  for (int t = 0; t < 200; ++t) {
    for (auto& b : buffer) b = static_cast<uint8_t>(random());
    const int packets = static_cast<int>(random() % 65);
    for (int p = 0; p < packets; ++p) buffer[static_cast<size_t>(p) * 512 + 6] = (random() % 4 == 0) ? 0 : 1;
    const int32_t bytes = packets == 0 ? static_cast<int32_t>(random() % 512)
                                       : packets * 512 + static_cast<int32_t>(random() % 512);
    buffer[6] = random() % 2 == 0 ? 1 : 7;
    const uint32_t start = writePos();
    fullScale = (t % 3 == 0) ? 2.56f : 10.24f;

    std::vector<uint32_t> rowOffsets;
    if (bytes >= 512) {
      for (int p = 0; p < bytes / 512; ++p)
        if (buffer[static_cast<size_t>(p) * 512 + 6] == 1)
          for (int r = 1; r <= 15; ++r) rowOffsets.push_back(static_cast<uint32_t>(p * 512 + 32 * r));
    } else if (bytes >= 64 && buffer[6] == 1) {
      rowOffsets.push_back(32);
    }
    const decoder::DecodeResult result = decode(buffer, bytes);
    ASSERT_EQ(result.rows, rowOffsets.size());
    const uint32_t taken = std::min<uint32_t>(expectFree, result.rows);
    expectFree -= taken;
    ASSERT_EQ(result.overwritten, result.rows - taken);
    ASSERT_EQ(ring->freeRows(), expectFree);
    for (size_t i = 0; i < rowOffsets.size(); ++i) {
      const uint32_t at = static_cast<uint32_t>((start + i) % kTestRows);
      for (int ch = 0; ch < 16; ++ch) {
        const uint8_t* p = &buffer[rowOffsets[i] + 2 * static_cast<uint32_t>(ch)];
        const int16_t code = static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1]));
        ASSERT_EQ(ring->codeAt(ch, at), code);
        ASSERT_EQ(ring->voltAt(ch, at), static_cast<float>(code * 3.0517578125e-05 * double(fullScale)));
      }
    }
    if (t == 100) {
      // A reader frees 1000 rows.
      discardRows(*ring, 1000);
      expectFree += 1000;
    }
  }
}

}  // namespace
}  // namespace tamrak::testing
