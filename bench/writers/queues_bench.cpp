// The hand-over to the writers' threads, as the reader pays it: a raw
// capture's offer of 64-packet transfers (copied into the queue, written to
// /dev/null by its thread) and the writer thread's push of 0.1 s blocks to a
// writer that keeps nothing. Items per second through the queue; the
// reader's side is what must stay small beside the decode.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "raw_capture.h"
#include "writer_thread.h"

namespace {

using namespace tamrak::writers;

constexpr size_t kTransferBytes = 64 * RawHeader::kPacketSize;

void BM_RawCaptureOffer(benchmark::State& state) {
  const int fd = ::open("/dev/null", O_WRONLY);
  const std::vector<uint8_t> transfer(kTransferBytes, 0xA5);
  uint64_t dropped = 0;
  {
    RawCapture capture(fd, RawHeader{}, size_t{64} << 20);
    for (auto _ : state) capture.offer(transfer.data(), transfer.size());
    capture.finish();
    dropped = capture.transfersDropped();
  }
  ::close(fd);
  state.counters["transfers/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_RawCaptureOffer)->Unit(benchmark::kMicrosecond)->UseRealTime();

class NullWriter : public Writer {
 public:
  void begin(const StreamInfo&) override {}
  void write(const float* block, size_t rows) override {
    benchmark::DoNotOptimize(block);
    benchmark::DoNotOptimize(rows);
  }
  void skip(uint64_t) override {}
  void finish(const TamrakAcqStatus&) override {}
};

void BM_WriterThreadPush(benchmark::State& state) {
  const size_t samples = static_cast<size_t>(state.range(0)) * 16;  // rows of 16 channels
  StreamInfo info;
  info.sampleRate = 1000000;
  for (int c = 0; c < 16; ++c) info.channels.push_back(c);
  WriterThread thread(std::make_unique<NullWriter>(), info, 4 * samples);
  const std::atomic<bool> stop{false};
  for (auto _ : state) {
    std::vector<float> block = thread.buffer(samples);
    thread.push(std::move(block), samples / 16, stop);
  }
  thread.finish(TamrakAcqStatus{});
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriterThreadPush)->Arg(960)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
