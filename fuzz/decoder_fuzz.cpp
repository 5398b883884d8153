// libFuzzer target: the stream decoder on a small ring. Input: four bytes of
// full scale (a float, host order), one byte for how many rows a reader takes
// first (times 8), then the transfer as received. Checks the rules the
// reader and GetAiChans rely on: rows come whole (15 per flagged packet, or
// one from a short packet), the free count never exceeds the ring, the
// overrun count is exact, and the write position moves by the rows stored.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ring/sample_ring.h"
#include "decode/decoder.h"

namespace {

constexpr uint32_t kRows = 1000;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamrak;
  static auto ring = std::make_unique<ring::SampleRingOf<kRows>>();
  static decoder::HeaderSnapshot snapshot;
  static auto scratch = std::make_unique<decoder::DecodeScratch>();
  if (size < 5) return 0;
  float fullScale;
  std::memcpy(&fullScale, data, sizeof fullScale);
  const uint32_t takeFirst = std::min<uint32_t>(ring->unread(), uint32_t{data[4]} * 8);
  ring->take(takeFirst, [](uint32_t, uint32_t, const int16_t*, float) {});
  data += 5;
  size -= 5;

  const uint32_t freeBefore = ring->freeRows();
  const uint32_t writeBefore = ring->writePos();
  const uint64_t overrunBefore = ring->overrunRows();
  const int32_t bytes = static_cast<int32_t>(std::min<size_t>(size, decoder::kMaxTransferBytes));
  const decoder::DecodeResult result =
      decoder::decodeTransfer(data, bytes, fullScale, *ring, snapshot, *scratch);

  if (bytes >= decoder::kPacketBytes) {
    check(result.rows % decoder::kRowsPerPacket == 0);
    check(result.rows <= static_cast<uint32_t>(bytes / decoder::kPacketBytes * decoder::kRowsPerPacket));
  } else {
    check(result.rows <= (bytes >= decoder::kShortPacketBytes ? 1u : 0u));
  }
  const uint32_t taken = std::min(freeBefore, result.rows);
  check(result.overwritten == result.rows - taken);
  check(ring->freeRows() == freeBefore - taken);
  check(ring->overrunRows() == overrunBefore + result.overwritten);
  check(ring->writePos() == (writeBefore + result.rows) % kRows);
  if (bytes >= decoder::kHeaderBytes) {
    const int last =
        bytes >= decoder::kPacketBytes ? (bytes / decoder::kPacketBytes - 1) * decoder::kPacketBytes : 0;
    check(snapshot.digitalIn.load() == data[last + decoder::kDigitalInOffset]);
  }
  return 0;
}
