// The scope's recorder: the format its file name chooses, a recorded CSV and
// HDF5 file read back, a name that cannot be written, and a disk that cannot
// keep up, which must never hold the reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Recorder.h"
#if defined(TAMRAK_WRITERS_HDF5)
#include "hdf5_read.h"
#endif

using namespace scope;
namespace fs = std::filesystem;

namespace {

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tamrak-scope-recorder-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  static tamrak::writers::StreamInfo stream(uint32_t rate, std::vector<int> channels) {
    tamrak::writers::StreamInfo info;
    info.sampleRate = rate;
    info.channels = std::move(channels);
    info.startTime = "2026-12-21T00:00:00.000Z";
    return info;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

// Two blocks of 3 rows of ai0 and ai8, channel-major as GetAiChans fills them.
constexpr float kFirst[] = {0.5f, 1.5f, 2.5f, -1.0f, -2.0f, -3.0f};
constexpr float kSecond[] = {3.5f, 4.5f, 5.5f, -4.0f, -5.0f, -6.0f};

// The name's rule is the front ends' (tests/frontend); the scope records
// rows, so a name that asks for a raw capture records CSV.
TEST(RecordFormat, TheFrontEndsRuleWithRawAsCsv) {
  EXPECT_EQ(recordFormatFor("run.h5"), RecordFormat::Hdf5);
  EXPECT_EQ(recordFormatFor("RUN.HDF5"), RecordFormat::Hdf5);
  EXPECT_EQ(recordFormatFor("run.csv"), RecordFormat::Csv);
  EXPECT_EQ(recordFormatFor("run.raw"), RecordFormat::Csv);
  EXPECT_EQ(recordFormatFor("run"), RecordFormat::Csv);
}

TEST_F(RecorderTest, CsvReadsBack) {
  const std::string file = path("run.csv");
  Recorder recorder;
  ASSERT_TRUE(recorder.open(file, stream(1000, {0, 8}))) << recorder.error();
  recorder.add(kFirst, 3);
  recorder.add(kSecond, 3);
  EXPECT_TRUE(recorder.close(TamrakAcqStatus{}));
  EXPECT_EQ(recorder.error(), "");
  EXPECT_EQ(recorder.rowsWritten(), 6u);
  EXPECT_EQ(recorder.rowsDropped(), 0u);
  EXPECT_EQ(lines(contents(file)),
            (std::vector<std::string>{"time,ai0,ai8", "0,0.5,-1", "0.001,1.5,-2", "0.002,2.5,-3",
                                      "0.003,3.5,-4", "0.004,4.5,-5", "0.005,5.5,-6"}));
}

TEST_F(RecorderTest, AnExistingFileIsReplaced) {
  const std::string file = path("run.csv");
  std::ofstream(file) << "an older and much longer file than the new recording\n";
  Recorder recorder;
  ASSERT_TRUE(recorder.open(file, stream(1000, {3})));
  recorder.add(kFirst, 1);
  ASSERT_TRUE(recorder.close(TamrakAcqStatus{}));
  EXPECT_EQ(contents(file), "time,ai3\n0,0.5\n");
}

// An existing file stays as it was until the recording has rows, and a
// recording that got none leaves it alone; once rows are flushed the file
// is under its name while the recording goes on (a killed scope leaves it).
TEST_F(RecorderTest, AnExistingFileIsKeptUntilTheRecordingHasRows) {
  for (const char* name : {"keep.csv", "keep.h5"}) {
    if (recordFormatFor(name) == RecordFormat::Hdf5 && !hdf5Available()) continue;
    const std::string file = path(name);
    const std::string older = "an older recording\n";
    std::ofstream(file) << older;
    {
      Recorder recorder;
      ASSERT_TRUE(recorder.open(file, stream(1000, {3}))) << recorder.error();
      EXPECT_EQ(contents(file), older) << name;
      ASSERT_TRUE(recorder.close(TamrakAcqStatus{}));
      EXPECT_EQ(contents(file), older) << name << ": a recording without rows replaced it";
    }
    Recorder recorder;
    ASSERT_TRUE(recorder.open(file, stream(1000, {3})));
    EXPECT_EQ(contents(file), older) << name;
    recorder.add(kFirst, 1);
    // The first block is flushed at once and the file takes the name.
    for (int i = 0; i < 500 && contents(file) == older; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(contents(file), older) << name;
    if (recordFormatFor(name) == RecordFormat::Csv) {
      EXPECT_EQ(contents(file), "time,ai3\n0,0.5\n");
    }
#if defined(TAMRAK_WRITERS_HDF5)
    if (recordFormatFor(name) == RecordFormat::Hdf5) {
      const scope_test::Hdf5Samples open = scope_test::readHdf5Samples(file);
      EXPECT_TRUE(open.ok && open.rows == 1 && open.complete == 0) << name;
    }
#endif
    ASSERT_TRUE(recorder.close(TamrakAcqStatus{}));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir_), fs::directory_iterator()),
              std::vector<fs::path>{fs::path(file)});
    fs::remove(file);
  }
}

#if defined(TAMRAK_WRITERS_HDF5)
TEST_F(RecorderTest, Hdf5ReadsBackWithTheRunsCounts) {
  ASSERT_TRUE(hdf5Available());
  const std::string file = path("run.h5");
  Recorder recorder;
  ASSERT_TRUE(recorder.open(file, stream(1000, {0, 8}))) << recorder.error();
  recorder.add(kFirst, 3);
  recorder.add(kSecond, 3);
  ASSERT_TRUE(recorder.close(TamrakAcqStatus{})) << recorder.error();
  EXPECT_EQ(recorder.rowsWritten(), 6u);
  const scope_test::Hdf5Samples h5 = scope_test::readHdf5Samples(file);
  ASSERT_TRUE(h5.ok);
  EXPECT_EQ(h5.rows, 6u);
  EXPECT_EQ(h5.channels, 2u);
  EXPECT_EQ(h5.values, (std::vector<float>{0.5f, -1, 1.5f, -2, 2.5f, -3, 3.5f, -4, 4.5f, -5, 5.5f, -6}));
  EXPECT_EQ(h5.channelNumbers, (std::vector<int32_t>{0, 8}));
  EXPECT_EQ(h5.sampleRate, 1000u);
  EXPECT_EQ(h5.rowsWritten, 6u);
  EXPECT_EQ(h5.complete, 1);
}
#else
TEST_F(RecorderTest, WithoutHdf5AnHdf5NameIsRefusedAndNothingIsCreated) {
  Recorder recorder;
  EXPECT_FALSE(recorder.open(path("run.h5"), stream(1000, {0})));
  EXPECT_NE(recorder.error().find("HDF5"), std::string::npos) << recorder.error();
  EXPECT_FALSE(fs::exists(path("run.h5")));
}
#endif

TEST_F(RecorderTest, ANameThatCannotBeWrittenIsRefusedAtOnce) {
  for (const char* name : {"no/such/folder/run.csv", "no/such/folder/run.h5"}) {
    Recorder recorder;
    EXPECT_FALSE(recorder.open(path(name), stream(1000, {0}))) << name;
    EXPECT_FALSE(recorder.isOpen()) << name;
    if (recordFormatFor(name) == RecordFormat::Csv || hdf5Available()) {
      EXPECT_NE(recorder.error().find("No such file"), std::string::npos) << recorder.error();
    }
    recorder.add(kFirst, 3);  // harmless on a recorder that did not open
    EXPECT_FALSE(recorder.close(TamrakAcqStatus{})) << name;
  }
}

// The output is a pipe nobody reads yet, so the writer soon blocks in its
// write: the reader's blocks beyond the queue's room are dropped and
// counted, and add() returns every time (a blocking add would hang here).
// Once the pipe is drained, what was queued is written, in order, whole.
TEST_F(RecorderTest, ADiskThatCannotKeepUpDropsRowsRatherThanHoldingTheReader) {
  const std::string file = path("pipe.csv");
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  const int readEnd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  constexpr size_t kBlockRows = 1000;
  constexpr size_t kBlocks = 1000;  // some 10 MB of text: far more than the pipe and the writer's buffer
  Recorder recorder(/*maxQueuedSamples=*/4 * kBlockRows);
  ASSERT_TRUE(recorder.open(file, stream(1000000, {5}))) << recorder.error();
  std::vector<float> block(kBlockRows);
  for (size_t b = 0; b < kBlocks; ++b) {
    for (size_t r = 0; r < kBlockRows; ++r) block[r] = static_cast<float>(b * kBlockRows + r);
    recorder.add(block.data(), kBlockRows);
  }
  EXPECT_GT(recorder.rowsDropped(), 0u);
  EXPECT_EQ(recorder.rowsDropped() % kBlockRows, 0u);  // whole blocks only

  std::string text;
  std::thread drain([&] {
    ::fcntl(readEnd, F_SETFL, 0);  // blocking from here: read to the end
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
  });
  EXPECT_TRUE(recorder.close(TamrakAcqStatus{})) << recorder.error();
  drain.join();
  ::close(readEnd);

  EXPECT_EQ(recorder.rowsWritten() + recorder.rowsDropped(), kBlocks * kBlockRows);
  const std::vector<std::string> got = lines(text);
  ASSERT_EQ(got.size(), recorder.rowsWritten() + 1);
  EXPECT_EQ(got.front(), "time,ai5");
  // The rows kept come in whole blocks, each in order after the last.
  double last = -1;
  for (size_t i = 1; i < got.size(); ++i) {
    const double value = std::stod(got[i].substr(got[i].find(',') + 1));
    ASSERT_GT(value, last) << "line " << i;
    if (value != last + 1) {
      ASSERT_EQ(static_cast<uint64_t>(value) % kBlockRows, 0u) << "line " << i;
    }
    last = value;
  }
}

}  // namespace
