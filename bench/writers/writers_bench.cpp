// The writers on one core: CSV with 4 and 16 channels (goal: 1,000,000 and
// 250,000 rows/s) and HDF5 with 16, fed blocks of 100,000 rows as the tool
// fetches them, with values as the device gives them (codes x full scale).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "csv_writer.h"
#if defined(TAMRAK_WRITERS_HDF5)
#include "hdf5_writer.h"
#endif

namespace {

using namespace tamrak::writers;

// One timed iteration is one write() of this many rows, so the rows/s counters multiply the
// iteration count by it.
constexpr size_t kBlockRows = 100000;

// Builds the input outside the timed loop. The fixed seed gives the same values on every run, so
// timings compare like with like. Code 16384 becomes 16384 / 32768 × 10.24 = 5.12; the product is
// computed in double and rounded to float once.
std::vector<float> deviceBlock(size_t channels) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> code(-32768, 32767);
  std::vector<float> block(kBlockRows * channels);
  for (float& v : block) v = static_cast<float>(code(random) * (1.0 / 32768.0) * static_cast<double>(10.24f));
  return block;
}

StreamInfo stream(size_t channels) {
  StreamInfo info;
  info.sampleRate = 1000000;
  for (size_t c = 0; c < channels; ++c) info.channels.push_back(static_cast<int>(c));
  info.startTime = "2026-12-21T00:00:00.000Z";
  return info;
}

void BM_Csv(benchmark::State& state) {
  const size_t channels = static_cast<size_t>(state.range(0));
  const std::vector<float> block = deviceBlock(channels);
  const int fd = ::open("/dev/null", O_WRONLY);
  CsvWriter csv(fd);
  csv.begin(stream(channels));
  for (auto _ : state) csv.write(block.data(), kBlockRows);
  csv.finish(TamrakAcqStatus{});
  ::close(fd);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlockRows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Csv)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(TAMRAK_WRITERS_HDF5)
void BM_Hdf5(benchmark::State& state) {
  const size_t channels = static_cast<size_t>(state.range(0));
  const std::vector<float> block = deviceBlock(channels);
  const auto path = std::filesystem::temp_directory_path() / "tamrak-bench.h5";
  StreamInfo info = stream(channels);
  info.sampleRate = static_cast<uint32_t>(state.range(1));  // decides whether chunks are compressed
  Hdf5Writer h5(path.string());
  h5.begin(info);
  for (auto _ : state) h5.write(block.data(), kBlockRows);
  h5.finish(TamrakAcqStatus{});
  std::filesystem::remove(path);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlockRows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Hdf5)->Args({16, 1000000})->Args({16, 100000})->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed amount, 200 blocks (20,000,000 rows, 1.28 GB of file), for a
// comparison with another writer of the same file (h5py, in docs/performance.md).
BENCHMARK(BM_Hdf5)->Args({16, 1000000})->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The once-a-second flush (the rows readable in the file and on the disk):
// each iteration writes one second of 16 channels at `rate` rows/s in tenths,
// to a file on the disk, with or without the flush at its end. The flush's
// cost is the difference in CPU per second of data, and in bytes per second
// of data (a partial chunk written early, the counts rewritten).
template <class MakeWriter>
void flushedSecond(benchmark::State& state, MakeWriter make) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const bool flush = state.range(1) != 0;
  constexpr size_t kChannels = 16;
  const size_t rows = rate / 10;
  std::vector<float> block = deviceBlock(kChannels);
  block.resize(rows * kChannels);
  const auto path = std::filesystem::current_path() / "tamrak-bench-flush.out";
  StreamInfo info = stream(kChannels);
  info.sampleRate = rate;
  uint64_t seconds = 0;
  {
    auto writer = make(path);
    writer->begin(info);
    for (auto _ : state) {
      for (int tenth = 0; tenth < 10; ++tenth) writer->write(block.data(), rows);
      if (flush) writer->flush();
      ++seconds;
    }
    writer->finish(TamrakAcqStatus{});
  }
  state.counters["bytes/s of data"] =
      static_cast<double>(std::filesystem::file_size(path)) / static_cast<double>(seconds);
  std::filesystem::remove(path);
}

void BM_CsvFlushedSecond(benchmark::State& state) {
  int fd = -1;
  flushedSecond(state, [&fd](const std::filesystem::path& path) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return std::make_unique<CsvWriter>(fd);
  });
  ::close(fd);
}
BENCHMARK(BM_CsvFlushedSecond)->ArgsProduct({{100000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(5);

#if defined(TAMRAK_WRITERS_HDF5)
void BM_Hdf5FlushedSecond(benchmark::State& state) {
  flushedSecond(
      state, [](const std::filesystem::path& path) { return std::make_unique<Hdf5Writer>(path.string()); });
}
BENCHMARK(BM_Hdf5FlushedSecond)
    ->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
#endif

}  // namespace
