// Stream decoding. See decoder.h for the packet format and the rules.
#include "decode/decoder.h"

#include "decode/kernels.h"
#include "tamrak/model/byte_order.h"

#include <algorithm>
#include <cmath>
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

// Volts are code * 2^-15 * fullScale, rounded once to float. When
// fullScale * 2^-15 is itself an exact float (any full scale that is zero, not
// finite, or at least 2^-111 in magnitude) a float product is that same single
// rounding of the same exact value, and it is what the fast path computes.
bool floatScaleIsExact(float fullScale) {
  return fullScale == 0.0f || !std::isfinite(fullScale) || std::fabs(fullScale) >= 0x1p-111f;
}

// The exact double path for one channel's run, for full scales whose float
// scale factor would round (see floatScaleIsExact).
void scaleCodesExact(const int16_t* codes, uint32_t n, float* volts, double fullScale) {
  for (uint32_t i = 0; i < n; ++i) {
    volts[i] = static_cast<float>(static_cast<double>(codes[i]) * kCodeScale * fullScale);
  }
}

// Copies the scratch's rows first..first+count-1 of every channel into the
// places the ring gives: the codes as they are, the volts scaled on the way.
struct RunFill {
  const DecodeScratch& scratch;
  ScaleCodesFn scaleCodes;  // null: the exact double path
  float fullScale;

  void operator()(uint32_t first, uint32_t count, int16_t* const* codes, float* const* volts) const {
    const float scale = fullScale * 0x1p-15f;
    for (int c = 0; c < kKernelChannels; ++c) {
      const int16_t* run = scratch.codes + c * kMaxTransferRows + first;
      std::memcpy(codes[c], run, count * sizeof(int16_t));
      if (scaleCodes != nullptr) {
        scaleCodes(run, count, volts[c], scale);
      } else {
        scaleCodesExact(run, count, volts[c], fullScale);
      }
    }
  }
};

}  // namespace

DecodeResult decodeTransferWith(const KernelVariant& kernels, const uint8_t* data, int32_t bytes,
                                float fullScale, ring::SampleRing& ring, HeaderSnapshot& snapshot,
                                DecodeScratch& scratch) {
  DecodeResult result;
  if (bytes < kHeaderBytes) return result;
  bytes = std::min(bytes, kMaxTransferBytes);

  // Headers of every packet, in order, and the first sample row of each
  // packet whose rows count.
  constexpr int kMaxPackets = kMaxTransferBytes / kPacketBytes;
  const uint8_t* flagged[kMaxPackets];
  int flaggedCount = 0;
  int rowsPerPacket = kRowsPerPacket;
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
  if (flaggedCount == 0) return result;

  const uint32_t rows = static_cast<uint32_t>(flaggedCount * rowsPerPacket);
  kernels.transposeRows(flagged, flaggedCount, rowsPerPacket, scratch.codes, kMaxTransferRows);
  const RunFill fill{scratch, floatScaleIsExact(fullScale) ? kernels.scaleCodes : nullptr, fullScale};
  result.overwritten = ring.store(rows, fill);
  result.rows = rows;
  return result;
}

DecodeResult decodeTransfer(const uint8_t* data, int32_t bytes, float fullScale, ring::SampleRing& ring,
                            HeaderSnapshot& snapshot, DecodeScratch& scratch) {
  return decodeTransferWith(decodeKernels(), data, bytes, fullScale, ring, snapshot, scratch);
}

}  // namespace tamrak::decoder
