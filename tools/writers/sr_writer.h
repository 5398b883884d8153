// sigrok session file (.sr, as sigrok-cli and PulseView read it): a zip of
// `version` ("2"), `metadata` (the sample rate, `total analog` and each
// channel's name `ai<N>`) and, per channel, its volts as float32 little
// endian in entries `analog-1-<k>-<n>` (k: the channel's place, from 1; n:
// the chunk, from 1). sigrok reads analog channels as volts.
//
// libzip writes an archive only when it is closed, reading every entry's data
// then. So that a long run is not held in memory, each channel's samples go
// to a spool file of its own beside the output as the blocks arrive (unlinked
// at once: nothing is left behind by a crash); finish() adds the chunk
// entries as windows on the spools, through a source callback, and closes the
// archive, which copies them in (stored, not compressed: the copy runs at the
// disk's speed). Memory: a small write buffer per channel, and a few hundred
// bytes per entry at the end. Disk: the spools and the archive side by side
// until the end.
//
// Rows skipped before the writer got them are written as NaN (sigrok has no
// gaps; NaN keeps the rows after them in their place and shows as no data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer.h"

namespace tamrak::writers {

class SrWriter final : public Writer {
 public:
  // A chunk entry holds up to this many bytes of one channel...
  static constexpr uint64_t kEntryBytes = uint64_t{64} << 20;
  // ...and a channel has at most this many chunks, larger ones when the run
  // is longer: the entries (and libzip's memory for them at the close) stay
  // few for a run of any length, and a chunk's name stays within the 15
  // characters some libsigrok versions build it in ("analog-1-16-99").
  static constexpr uint64_t kMaxChunks = 99;

  // Writes the archive at `path` (created or replaced in begin()). The spool
  // files are made in the same folder. `entryBytes` is for tests.
  explicit SrWriter(std::string path, uint64_t entryBytes = kEntryBytes);
  ~SrWriter() override;
  SrWriter(const SrWriter&) = delete;
  SrWriter& operator=(const SrWriter&) = delete;

  void begin(const StreamInfo& info) override;
  void write(const float* block, size_t rows) override;
  void skip(uint64_t rows) override;
  void finish(const TamrakAcqStatus& status) override;

  // "1 MHz", "250 kHz", "1234567 Hz": the exact rate in the form sigrok writes.
  static std::string rateText(uint32_t rowsPerSecond);

  // One window of a spool file: a chunk entry's data, read by libzip at the close.
  struct Window;

 private:
  struct Spool {
    int fd = -1;
    std::vector<float> pending;  // samples not yet written to the spool
    uint64_t bytes = 0;          // written to the spool
  };
  void append(Spool& spool, const float* samples, size_t count);
  void spill(Spool& spool);  // its pending samples to its spool file
  void addEntries();
  void release();

  std::string path_;
  uint64_t entryBytes_;
  void* archive_ = nullptr;  // zip_t
  std::string metadata_;
  std::vector<Spool> spools_;
  std::vector<Window> windows_;  // their addresses go to libzip: sized before use
};

}  // namespace tamrak::writers
