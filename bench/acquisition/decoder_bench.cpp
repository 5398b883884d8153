// Decoder throughput for 64-packet transfers, beside a plain memcpy of the
// same output bytes into the same ring places. The ratio of the two, and the
// decoder's rows/s against the USB 2.0 high-speed limit of 1.56 M rows/s,
// are the figures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/device.h"
#include "decode/decoder.h"

namespace {

using tamrak::kChannels;
using tamrak::kRingRows;
using Ring = tamrak::DeviceRing;

// A ring of the device record's size, touched once so that the first pass
// does not measure page faults.
std::unique_ptr<Ring> makeRing() {
  auto ring = std::make_unique<Ring>();
  ring->store(kRingRows, 10.0f, [](uint32_t, uint32_t count, int16_t* const* codes) {
    for (int c = 0; c < kChannels; ++c) std::memset(codes[c], 0, count * sizeof(int16_t));
  });
  ring->reset();
  return ring;
}

constexpr int kPackets = 64;
constexpr int kTransferBytes = kPackets * tamrak::decoder::kPacketBytes;
constexpr uint32_t kRowsPerTransfer = kPackets * tamrak::decoder::kRowsPerPacket;

std::vector<uint8_t> transfer() {
  std::vector<uint8_t> bytes(kTransferBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  for (int p = 0; p < kPackets; ++p) bytes[static_cast<size_t>(p) * 512 + 6] = 1;
  return bytes;
}

void BM_DecodeTransfer64(benchmark::State& state) {
  auto ring = makeRing();
  tamrak::decoder::HeaderSnapshot snapshot;
  auto scratch = std::make_unique<tamrak::decoder::DecodeScratch>();
  const std::vector<uint8_t> bytes = transfer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tamrak::decoder::decodeTransfer(bytes.data(), kTransferBytes, 10.0f, *ring, snapshot, *scratch));
    benchmark::ClobberMemory();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRowsPerTransfer,
                                                benchmark::Counter::kIsRate);
  state.counters["x_usb_limit"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRowsPerTransfer / 1.56e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowsPerTransfer * kChannels * 2);
}
BENCHMARK(BM_DecodeTransfer64);

// The same 960 rows x 16 channels of codes, as 16 contiguous runs copied to
// the same ring places, wrapping the same way.
void BM_MemcpySameOutput(benchmark::State& state) {
  auto ring = makeRing();
  std::vector<int16_t> codes(kRowsPerTransfer * kChannels, 7);
  for (auto _ : state) {
    ring->store(kRowsPerTransfer, 10.0f, [&](uint32_t first, uint32_t count, int16_t* const* codeOut) {
      for (int c = 0; c < kChannels; ++c) {
        const size_t from = static_cast<size_t>(c) * kRowsPerTransfer + first;
        std::memcpy(codeOut[c], &codes[from], count * sizeof(int16_t));
      }
    });
    benchmark::ClobberMemory();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRowsPerTransfer,
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowsPerTransfer * kChannels * 2);
}
BENCHMARK(BM_MemcpySameOutput);

}  // namespace
