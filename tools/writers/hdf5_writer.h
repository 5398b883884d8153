// HDF5: one dataset /samples of rows x channels float32 volts, chunked, with
// the stream's facts and the acquisition's loss counts as attributes. Rows
// skipped before the writer got them are counted in `rows_dropped`, and
// where they were is in `gaps`: one (row of the dataset before which they
// are missing, rows missing) pair per gap, only when there is one.
// Compression (shuffle + deflate level 1) is used where it is cheap: up to
// kCompressedSamplesPerSecond samples per second; above that the chunks are
// stored as they are, so that the writer keeps up with the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer.h"

namespace tamrak::writers {

class Hdf5Writer final : public Writer {
 public:
  static constexpr uint64_t kCompressedSamplesPerSecond = 2000000;
  static constexpr size_t kChunkRows = 16384;

  // Creates (or truncates) the file at `path` in begin().
  explicit Hdf5Writer(std::string path);
  ~Hdf5Writer() override;
  void begin(const StreamInfo& info) override;
  void write(const float* block, size_t rows) override;
  void skip(uint64_t rows) override;
  void finish(const TamrakAcqStatus& status) override;

 private:
  void writeBuffered();
  void close();
  std::string path_;
  int64_t file_ = -1;
  int64_t dataset_ = -1;
  size_t channels_ = 0;
  uint64_t rowsWritten_ = 0;
  std::vector<float> rowMajor_;  // up to kChunkRows rows waiting for their chunk
  size_t buffered_ = 0;
  uint64_t rowsDropped_ = 0;
  std::vector<uint64_t> gaps_;  // pairs: dataset row, rows missing before it
};

}  // namespace tamrak::writers
