// Output formats of the command-line tool: a writer takes the blocks of rows
// as GetAiChans returns them and turns them into a file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tamrak.h"

namespace tamrak::writers {

// What is known about a stream before its first row.
struct StreamInfo {
  uint32_t sampleRate = 0;    // rows per second
  float range = 10.0f;        // nominal input range in volts (SetPenwickAiRange's argument)
  std::vector<int> channels;  // the selected inputs, ascending
  int channelMode = 0;        // SetChanMode's argument
  int device = 0;             // device index
  std::string startTime;      // ISO 8601, UTC, e.g. 2026-12-21T13:30:41.123Z (of row firstRow)
  uint64_t firstRow = 0;      // the run's number of the first row this file holds
  // Above 0: the samples are the device's codes (whole numbers), volts =
  // code x codeScale (the full scale x 2^-15). A format that keeps codes
  // stores them so; the others take volts only.
  double codeScale = 0;
};

// Why rows are missing (TAMRAK_GAP_* of the library, and the writer's own).
inline constexpr uint32_t kGapUnknown = 0;
inline constexpr uint32_t kGapWriterBehind =
    3;  // dropped before the writer got them (a live display's recorder)

// A writer's failure (disk full, a closed pipe): the message names the cause.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One format. begin() once, then write() and skip() per block, then finish()
// once with the acquisition's loss counts; every call may throw WriteError.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void begin(const StreamInfo& info) = 0;
  // `rows` rows of the selected channels, channel-major: channel j's samples
  // are block[j * rows] to block[j * rows + rows - 1] (GetAiChans's layout).
  virtual void write(const float* block, size_t rows) = 0;
  // `rows` rows of the stream that will not come (dropped before the writer
  // got them): the rows written after them keep their place in time.
  virtual void skip(uint64_t rows) = 0;
  // The same, saying why (a format that keeps the cause overrides it).
  virtual void lost(uint64_t rows, uint32_t /*cause*/) { skip(rows); }
  // Makes every row written so far readable in the file by another program
  // and durable (a crash or a power cut after it keeps them).
  virtual void flush() {}
  virtual void finish(const TamrakAcqStatus& status) = 0;
};

// "ai<N>" for each selected input.
std::vector<std::string> channelNames(const std::vector<int>& channels);

// The current time as ISO 8601 UTC with milliseconds.
std::string isoTimeNow();
// A time as ISO 8601 UTC with milliseconds.
std::string isoTime(std::chrono::system_clock::time_point time);

}  // namespace tamrak::writers
