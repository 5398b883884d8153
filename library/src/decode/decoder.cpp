// Stream decoding. See decoder.h for the packet format and the rules.
#include "decode/decoder.h"

#include "decode/kernels.h"
#include "tamrak/model/byte_order.h"

#include <algorithm>
#include <cstring>

namespace tamrak::decoder {
namespace {

static_assert(kKernelChannels == ring::kRingChannels && kKernelRowBytes == kRowBytes);

void takeHeader(HeaderSnapshot& snapshot, const uint8_t* packet) {
  snapshot.digitalIn.store(packet[kDigitalInOffset], std::memory_order_relaxed);
  for (int k = 0; k < kCounters; ++k) {
    snapshot.counterValues[k].store(bytes::getBe32(packet + kCounterOffset + 4 * k),
                                    std::memory_order_relaxed);
  }
}

// Copies the scratch's rows first..first+count-1 of every channel into the
// places the ring gives.
struct RunFill {
  const DecodeScratch& scratch;

  void operator()(uint32_t first, uint32_t count, int16_t* const* codes) const {
    for (int c = 0; c < kKernelChannels; ++c) {
      std::memcpy(codes[c], scratch.codes + c * kMaxTransferRows + first, count * sizeof(int16_t));
    }
  }
};

}  // namespace

namespace {

constexpr int kMaxPackets = kMaxTransferBytes / kPacketBytes;

// Headers of every packet, in order, into the snapshot; the first sample row
// of each packet whose rows count into `flagged`. Returns how many such
// packets; `rowsPerPacket` is 15, or 1 for a short packet.
int scanHeaders(const uint8_t* data, int32_t bytes, HeaderSnapshot& snapshot, const uint8_t** flagged,
                int& rowsPerPacket) {
  int flaggedCount = 0;
  rowsPerPacket = kRowsPerPacket;
  if (bytes < kHeaderBytes) return 0;
  bytes = std::min(bytes, kMaxTransferBytes);
  if (bytes < kPacketBytes) {
    takeHeader(snapshot, data);
    rowsPerPacket = 1;
    if (bytes >= kShortPacketBytes && data[kSampleFlagOffset] == kSampleFlag) {
      flagged[flaggedCount++] = data + kHeaderBytes;
    }
  } else {
    const int packetCount = bytes / kPacketBytes;
    for (int i = 0; i < packetCount; ++i) {
      const uint8_t* packet = data + kPacketBytes * i;
      takeHeader(snapshot, packet);
      if (packet[kSampleFlagOffset] == kSampleFlag) flagged[flaggedCount++] = packet + kHeaderBytes;
    }
  }
  return flaggedCount;
}

}  // namespace

DecodeResult decodeTransferWith(const KernelVariant& kernels, const uint8_t* data, int32_t bytes,
                                float fullScale, ring::SampleRing& ring, HeaderSnapshot& snapshot,
                                DecodeScratch& scratch) {
  DecodeResult result;
  const uint8_t* flagged[kMaxPackets];
  int rowsPerPacket = 0;
  const int flaggedCount = scanHeaders(data, bytes, snapshot, flagged, rowsPerPacket);
  if (flaggedCount == 0) return result;

  const uint32_t rows = static_cast<uint32_t>(flaggedCount * rowsPerPacket);
  kernels.transposeRows(flagged, flaggedCount, rowsPerPacket, scratch.codes, kMaxTransferRows);
  result.overwritten = ring.store(rows, fullScale, RunFill{scratch});
  result.rows = rows;
  return result;
}

uint32_t skipTransfer(const uint8_t* data, int32_t bytes, HeaderSnapshot& snapshot) {
  const uint8_t* flagged[kMaxPackets];
  int rowsPerPacket = 0;
  return static_cast<uint32_t>(scanHeaders(data, bytes, snapshot, flagged, rowsPerPacket) * rowsPerPacket);
}

DecodeResult countTransfer(const uint8_t* data, int32_t bytes, float fullScale, ring::SampleRing& ring,
                           HeaderSnapshot& snapshot) {
  DecodeResult result;
  result.rows = skipTransfer(data, bytes, snapshot);
  result.overwritten = ring.storeWithoutCodes(result.rows, fullScale);
  return result;
}

DecodeResult decodeTransfer(const uint8_t* data, int32_t bytes, float fullScale, ring::SampleRing& ring,
                            HeaderSnapshot& snapshot, DecodeScratch& scratch) {
  return decodeTransferWith(decodeKernels(), data, bytes, fullScale, ring, snapshot, scratch);
}

}  // namespace tamrak::decoder
