// One acquisition of `tamrak acquire`: configure, stream, hand the blocks to
// the writer thread, stop, report the loss.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "output_format.h"

namespace tamrak::cli {

using Format = frontend::OutputFormat;

struct AcquireRequest {
  int device = 0;
  uint32_t rate = 0;
  uint16_t mask = 0;
  uint64_t rows = 0;       // 0: until stopped (--continuous)
  uint64_t splitRows = 0;  // --split: rows a file, 0 one file
  bool codes = false;      // --codes: HDF5 of the device's codes (int16) with their scale
  float range = 10.0f;
  uint8_t mode = 0;                             // SetChanMode: 0 DIFF, 1 RSE
  bool externalTrigger = false;                 // SetTrigSource 1 instead of 0
  std::vector<std::pair<int, float>> daLevels;  // set before the acquisition
  Format format = Format::Csv;
  std::string out;  // "" or "-": standard output
};

// Returns the exit status (see cli.h).
int runAcquisition(const AcquireRequest& request);

}  // namespace tamrak::cli
