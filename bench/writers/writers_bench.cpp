// The writers on one core: CSV with 4 and 16 channels (goal: 1,000,000 and
// 250,000 rows/s) and HDF5 with 16, fed blocks of 100,000 rows as the tool
// fetches them, with values as the device gives them (codes x full scale).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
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
  // The null device discards the bytes, so the figure reflects the writer's work and not a disk.
  const int fd = ::open("/dev/null", O_WRONLY);
  CsvWriter csv(fd);
  csv.begin(stream(channels));
  for (auto _ : state) csv.write(block.data(), kBlockRows);
  csv.finish(TamrakAcqStatus{});
  ::close(fd);
  // kIsRate divides the row total by elapsed time, which UseRealTime makes wall-clock time.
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
  // Overrides the 1,000,000 set by stream(), so the two registered runs differ only in this rate.
  info.sampleRate = static_cast<uint32_t>(state.range(1));  // decides whether chunks are compressed
  Hdf5Writer h5(path.string());
  h5.begin(info);
  // Each iteration appends to the same file, so file system cost is part of this figure.
  for (auto _ : state) h5.write(block.data(), kBlockRows);
  h5.finish(TamrakAcqStatus{});
  std::filesystem::remove(path);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlockRows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Hdf5)->Args({16, 1000000})->Args({16, 100000})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
