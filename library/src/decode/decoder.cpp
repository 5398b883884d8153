// Stream decoding. See decoder.h for the packet format and the rules.
#include "decode/decoder.h"

#include "decode/kernels.h"

#include <algorithm>
#include <cmath>

namespace tamrak::decoder {
namespace {

static_assert(kKernelChannels == core::kRingChannels && kKernelRowBytes == kRowBytes);

inline int16_t codeAt(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void takeHeader(HeaderSnapshot& snapshot, const uint8_t* packet) {
  snapshot.digitalIn.store(packet[kDigitalInOffset], std::memory_order_relaxed);
  for (int k = 0; k < kCounters; ++k) {
    snapshot.counterValues[k].store(be32(packet + kCounterOffset + 4 * k), std::memory_order_relaxed);
  }
}

// Volts are code * 2^-15 * fullScale, rounded once to float. When
// fullScale * 2^-15 is itself an exact float (any full scale that is zero, not
// finite, or at least 2^-111 in magnitude) a float product is that same single
// rounding of the same exact value, and it is what the fast path computes.
bool floatScaleIsExact(float fullScale) {
  return fullScale == 0.0f || !std::isfinite(fullScale) || std::fabs(fullScale) >= 0x1p-111f;
}

// Stores `rows` rows of one channel whose codes start at `src` with a stride
// of one 32-byte row: the exact double path, for full scales whose float
// scale factor would round (see floatScaleIsExact).
inline void storeRunExact(int16_t* codes, float* volts, const uint8_t* src, int rows, double fullScale) {
  for (int r = 0; r < rows; ++r) {
    const int16_t code = codeAt(src + kRowBytes * r);
    codes[r] = code;
    volts[r] = static_cast<float>(static_cast<double>(code) * kCodeScale * fullScale);
  }
}

// Stores the flagged packets' rows, packet after packet, into the places
// the ring gives for one piece of the batch (rows first..first+count-1):
// the kernel runs once per packet run (twice for a packet the ring's end
// splits).
struct RowFill {
  const uint8_t* const* packets;
  int rowsPerPacket;
  bool floatScale;
  float fullScale;
  StoreRowsFn kernel;

  void operator()(uint32_t first, uint32_t count, int16_t* const* codes, float* const* volts) const {
    const uint32_t perPacket = static_cast<uint32_t>(rowsPerPacket);
    uint32_t row = first;
    const uint32_t end = first + count;
    while (row < end) {
      const uint32_t inPacket = row % perPacket;
      const int rows = static_cast<int>(std::min(perPacket - inPacket, end - row));
      const uint8_t* src = packets[row / perPacket] + kRowBytes * (1 + inPacket);
      const uint32_t at = row - first;
      if (floatScale) {
        int16_t* codeOut[kKernelChannels];
        float* voltOut[kKernelChannels];
        for (int c = 0; c < kKernelChannels; ++c) {
          codeOut[c] = codes[c] + at;
          voltOut[c] = volts[c] + at;
        }
        kernel(src, rows, codeOut, voltOut, fullScale * 0x1p-15f);
      } else {
        for (int c = 0; c < kKernelChannels; ++c) {
          storeRunExact(codes[c] + at, volts[c] + at, src + 2 * c, rows, fullScale);
        }
      }
      row += static_cast<uint32_t>(rows);
    }
  }
};

}  // namespace

DecodeResult decodeTransfer(const uint8_t* data, int32_t bytes, float fullScale, core::SampleRing& ring,
                            HeaderSnapshot& snapshot) {
  DecodeResult result;
  if (bytes < kHeaderBytes) return result;
  bytes = std::min(bytes, kMaxTransferBytes);

  // Headers of every packet, in order, and the packets whose rows count.
  constexpr int kMaxPackets = kMaxTransferBytes / kPacketBytes;
  const uint8_t* flagged[kMaxPackets];
  int flaggedCount = 0;
  int rowsPerPacket = kRowsPerPacket;
  if (bytes < kPacketBytes) {
    takeHeader(snapshot, data);
    rowsPerPacket = 1;
    if (bytes >= kShortPacketBytes && data[kSampleFlagOffset] == kSampleFlag) flagged[flaggedCount++] = data;
  } else {
    const int packetCount = bytes / kPacketBytes;
    for (int i = 0; i < packetCount; ++i) {
      const uint8_t* packet = data + kPacketBytes * i;
      takeHeader(snapshot, packet);
      if (packet[kSampleFlagOffset] == kSampleFlag) flagged[flaggedCount++] = packet;
    }
  }
  if (flaggedCount == 0) return result;

  const uint32_t rows = static_cast<uint32_t>(flaggedCount * rowsPerPacket);
  const RowFill fill{flagged, rowsPerPacket, floatScaleIsExact(fullScale), fullScale, storeRowsKernel()};
  result.overwritten = ring.store(rows, fill);
  result.rows = rows;
  return result;
}

}  // namespace tamrak::decoder
