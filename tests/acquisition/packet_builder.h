// Builds data packets byte by byte, for the decoder's tests and fuzzing seeds.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/decoder.h"

namespace tamrak::testing {

// Builds data packets byte by byte.
struct PacketBuilder {
  std::vector<uint8_t> bytes;

  explicit PacketBuilder(size_t size = decoder::kPacketBytes) : bytes(size, 0) {}

  PacketBuilder& flag(uint8_t value, size_t packet = 0) {
    bytes.at(packet * decoder::kPacketBytes + decoder::kSampleFlagOffset) = value;
    return *this;
  }
  PacketBuilder& digitalIn(uint8_t value, size_t packet = 0) {
    bytes.at(packet * decoder::kPacketBytes + decoder::kDigitalInOffset) = value;
    return *this;
  }
  PacketBuilder& counter(int k, uint32_t value, size_t packet = 0) {
    const size_t at = packet * decoder::kPacketBytes + decoder::kCounterOffset + 4 * static_cast<size_t>(k);
    bytes.at(at) = static_cast<uint8_t>(value >> 24);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 16);
    bytes.at(at + 2) = static_cast<uint8_t>(value >> 8);
    bytes.at(at + 3) = static_cast<uint8_t>(value);
    return *this;
  }
  // Row `row` (1..15) of packet `packet`, channel `channel`.
  PacketBuilder& code(size_t packet, int row, int channel, uint16_t value) {
    const size_t at = packet * decoder::kPacketBytes + decoder::kRowBytes * static_cast<size_t>(row) +
                      2 * static_cast<size_t>(channel);
    bytes.at(at) = static_cast<uint8_t>(value >> 8);
    bytes.at(at + 1) = static_cast<uint8_t>(value);
    return *this;
  }
  // Every sample of every packet flagged 1, code = a function of its place
  // so that order, channel and packet can all be checked.
  static uint16_t patternCode(size_t packet, int row, int channel) {
    return static_cast<uint16_t>((packet * 15 + static_cast<size_t>(row - 1)) * 16 +
                                 static_cast<size_t>(channel));
  }
  PacketBuilder& fillPattern() {
    const size_t packets = bytes.size() / decoder::kPacketBytes;
    for (size_t p = 0; p < packets; ++p) {
      flag(1, p);
      for (int r = 1; r <= 15; ++r)
        for (int c = 0; c < 16; ++c) code(p, r, c, patternCode(p, r, c));
    }
    return *this;
  }
};

}  // namespace tamrak::testing
