// Stream decoding. See decoder.h for the packet format and the rules.
#include "decoder.h"

#include "decode/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tamrak::decoder {
namespace {

inline int16_t codeAt(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void takeHeader(DaqDevice& device, const uint8_t* packet) {
  device.digitalIn.store(packet[kDigitalInOffset], std::memory_order_relaxed);
  for (int k = 0; k < kCounters; ++k) {
    device.counterValues[k].store(be32(packet + kCounterOffset + 4 * k), std::memory_order_relaxed);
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

// Stores `rows` rows of every channel from `src` at ring position `pos`,
// which must leave room for them before the end of the rings.
void storeRowRun(DaqDevice& device, uint32_t pos, const uint8_t* src, int rows, bool floatScale,
                 float fullScale, StoreRowsFn kernel) {
  if (rows <= 0) return;
  if (floatScale) {
    int16_t* codes[kChannels];
    float* volts[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      codes[c] = device.codeRings[c] + pos;
      volts[c] = device.voltRings[c] + pos;
    }
    kernel(src, rows, codes, volts, fullScale * 0x1p-15f);
  } else {
    for (int c = 0; c < kChannels; ++c) {
      storeRunExact(device.codeRings[c] + pos, device.voltRings[c] + pos, src + 2 * c, rows, fullScale);
    }
  }
}

// Packet after packet, each packet's rows in one run of the rings (two when
// the run wraps).
void storeRows(DaqDevice& device, uint32_t writePos, const uint8_t* const* packets, int packetCount,
               int rowsPerPacket, float fullScale) {
  const bool floatScale = floatScaleIsExact(fullScale);
  const StoreRowsFn kernel = storeRowsKernel();
  uint32_t pos = writePos;
  for (int p = 0; p < packetCount; ++p) {
    const uint8_t* src = packets[p] + kRowBytes;
    const uint32_t room = kRingRows - pos;
    if (room >= static_cast<uint32_t>(rowsPerPacket)) {
      storeRowRun(device, pos, src, rowsPerPacket, floatScale, fullScale, kernel);
      pos += static_cast<uint32_t>(rowsPerPacket);
      if (pos == kRingRows) pos = 0;
    } else {
      const int first = static_cast<int>(room);
      storeRowRun(device, pos, src, first, floatScale, fullScale, kernel);
      storeRowRun(device, 0, src + kRowBytes * first, rowsPerPacket - first, floatScale, fullScale, kernel);
      pos = static_cast<uint32_t>(rowsPerPacket - first);
    }
  }
}

}  // namespace

DecodeResult decodeTransfer(DaqDevice& device, uint32_t& writePos, const uint8_t* data,
                            int32_t bytes) {
  DecodeResult result;
  if (bytes < kHeaderBytes) return result;
  bytes = std::min(bytes, kSlotBytes);

  // Headers of every packet, in order, and the packets whose rows count.
  constexpr int kMaxPackets = kSlotBytes / kPacketBytes;
  const uint8_t* flagged[kMaxPackets];
  int flaggedCount = 0;
  int rowsPerPacket = kRowsPerPacket;
  if (bytes < kPacketBytes) {
    takeHeader(device, data);
    rowsPerPacket = 1;
    if (bytes >= kShortPacketBytes && data[kSampleFlagOffset] == kSampleFlag) flagged[flaggedCount++] = data;
  } else {
    const int packetCount = bytes / kPacketBytes;
    for (int i = 0; i < packetCount; ++i) {
      const uint8_t* packet = data + kPacketBytes * i;
      takeHeader(device, packet);
      if (packet[kSampleFlagOffset] == kSampleFlag) flagged[flaggedCount++] = packet;
    }
  }
  if (flaggedCount == 0) return result;

  // The full scale is read once per transfer: a range change made while a
  // transfer is decoded applies from the next transfer on, as if it had come
  // a few microseconds later.
  const float fullScale = device.aiFullScale.load(std::memory_order_relaxed);
  storeRows(device, writePos, flagged, flaggedCount, rowsPerPacket, fullScale);

  const uint32_t rows = static_cast<uint32_t>(flaggedCount * rowsPerPacket);
  uint32_t taken;
  {
    std::lock_guard<std::mutex> lock(device.ringLock);
    const uint32_t free = device.freeRows.load(std::memory_order_relaxed);
    taken = std::min(free, rows);
    device.freeRows.store(free - taken, std::memory_order_release);
  }
  writePos += rows;
  if (writePos >= kRingRows) writePos -= kRingRows;

  result.rows = rows;
  result.overwritten = rows - taken;
  return result;
}

DecodeResult decodeSlot(DaqDevice& device, uint32_t& writePos, int transferSlot) {
  const uint8_t* data = device.transferSlots[transferSlot];
  int32_t bytes;
  std::memcpy(&bytes, data, sizeof bytes);
  return decodeTransfer(device, writePos, data, bytes);
}

}  // namespace tamrak::decoder
