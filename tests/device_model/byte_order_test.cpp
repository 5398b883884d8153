// The byte-order helpers against byte strings written out by hand: each
// width in each order, read and written, with values whose bytes all
// differ (so that a swapped or shifted byte shows) and with the top bit set
// (so that a sign extension shows).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tamrak/model/byte_order.h"

namespace {

namespace bytes = tamrak::bytes;

struct Case {
  const char* name;
  std::array<uint8_t, 4> wire;
  uint32_t be16, be24, be32, le16, le32;
};

const Case kCases[] = {
    {"ascending", {0x01, 0x02, 0x03, 0x04}, 0x0102, 0x010203, 0x01020304, 0x0201, 0x04030201},
    {"top bits set", {0xFE, 0x80, 0xC1, 0xFF}, 0xFE80, 0xFE80C1, 0xFE80C1FF, 0x80FE, 0xFFC180FE},
    {"zeros around", {0x00, 0xA5, 0x00, 0x5A}, 0x00A5, 0x00A500, 0x00A5005A, 0xA500, 0x5A00A500},
};

TEST(ByteOrder, ReadsEachWidthInEachOrder) {
  for (const Case& c : kCases) {
    EXPECT_EQ(bytes::getBe16(c.wire.data()), c.be16) << c.name;
    EXPECT_EQ(bytes::getBe24(c.wire.data()), c.be24) << c.name;
    EXPECT_EQ(bytes::getBe32(c.wire.data()), c.be32) << c.name;
    EXPECT_EQ(bytes::getLe16(c.wire.data()), c.le16) << c.name;
    EXPECT_EQ(bytes::getLe32(c.wire.data()), c.le32) << c.name;
  }
}

TEST(ByteOrder, WritesEachWidthInEachOrderAndNothingPastIt) {
  for (const Case& c : kCases) {
    const std::array<uint8_t, 4> guard = {0xEE, 0xEE, 0xEE, 0xEE};
    std::array<uint8_t, 4> out = guard;
    bytes::putBe16(out.data(), static_cast<uint16_t>(c.be16));
    EXPECT_EQ(out, (std::array<uint8_t, 4>{c.wire[0], c.wire[1], 0xEE, 0xEE})) << c.name;
    out = guard;
    bytes::putLe16(out.data(), static_cast<uint16_t>(c.le16));
    EXPECT_EQ(out, (std::array<uint8_t, 4>{c.wire[0], c.wire[1], 0xEE, 0xEE})) << c.name;
    out = guard;
    bytes::putBe32(out.data(), c.be32);
    EXPECT_EQ(out, c.wire) << c.name;
    out = guard;
    bytes::putLe32(out.data(), c.le32);
    EXPECT_EQ(out, c.wire) << c.name;
  }
}

}  // namespace
