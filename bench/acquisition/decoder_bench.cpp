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

#include "decoder.h"
#include "device.h"

namespace {

using tamrak::DaqDevice;
using tamrak::kChannels;
using tamrak::kRingRows;

struct RecordDeleter {
  void operator()(DaqDevice* record) const {
    record->~DaqDevice();
    std::free(record);
  }
};

std::unique_ptr<DaqDevice, RecordDeleter> makeRecord() {
  void* memory = std::malloc(sizeof(DaqDevice));
  if (memory == nullptr) throw std::bad_alloc();
  std::unique_ptr<DaqDevice, RecordDeleter> record(new (memory) DaqDevice);
  // Touch the rings once so that the first pass does not measure page faults.
  for (int c = 0; c < kChannels; ++c) {
    std::memset(record->voltRings[c], 0, sizeof record->voltRings[c]);
    std::memset(record->codeRings[c], 0, sizeof record->codeRings[c]);
  }
  return record;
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
  auto record = makeRecord();
  const std::vector<uint8_t> bytes = transfer();
  uint32_t writePos = 0;
  for (auto _ : state) {
    record->freeRows.store(kRingRows, std::memory_order_relaxed);
    benchmark::DoNotOptimize(tamrak::decoder::decodeTransfer(*record, writePos, bytes.data(), kTransferBytes));
    benchmark::ClobberMemory();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRowsPerTransfer,
                                                benchmark::Counter::kIsRate);
  state.counters["x_usb_limit"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRowsPerTransfer / 1.56e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowsPerTransfer * kChannels * 6);
}
BENCHMARK(BM_DecodeTransfer64);

// The same 960 rows x 16 channels of floats and codes, as 32 contiguous runs
// copied to the same ring places, wrapping the same way.
void BM_MemcpySameOutput(benchmark::State& state) {
  auto record = makeRecord();
  std::vector<float> volts(kRowsPerTransfer * kChannels, 1.5f);
  std::vector<int16_t> codes(kRowsPerTransfer * kChannels, 7);
  uint32_t writePos = 0;
  for (auto _ : state) {
    const uint32_t first = std::min(kRowsPerTransfer, kRingRows - writePos);
    for (int c = 0; c < kChannels; ++c) {
      const float* v = &volts[static_cast<size_t>(c) * kRowsPerTransfer];
      const int16_t* k = &codes[static_cast<size_t>(c) * kRowsPerTransfer];
      std::memcpy(&record->voltRings[c][writePos], v, first * sizeof(float));
      std::memcpy(&record->codeRings[c][writePos], k, first * sizeof(int16_t));
      if (first < kRowsPerTransfer) {
        std::memcpy(&record->voltRings[c][0], v + first, (kRowsPerTransfer - first) * sizeof(float));
        std::memcpy(&record->codeRings[c][0], k + first, (kRowsPerTransfer - first) * sizeof(int16_t));
      }
    }
    writePos = (writePos + kRowsPerTransfer) % kRingRows;
    benchmark::ClobberMemory();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRowsPerTransfer,
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowsPerTransfer * kChannels * 6);
}
BENCHMARK(BM_MemcpySameOutput);

}  // namespace
