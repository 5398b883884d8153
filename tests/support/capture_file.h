// Captures for the replay tests: packets made up row by row in the layout
// the device sends, and capture files written by the tools' raw writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raw_format.h"
#include "tamrak/model/replay_device.h"

namespace tamrak::testing {

using CapturePacket = model::ReplayDevice::Packet;

// `count` sampling packets, numbered from 0, each with its full rows; input
// `input` of row `row` (counted from the capture's first row) carries
// `code(row, input)`.
std::vector<CapturePacket> syntheticPackets(size_t count,
                                            const std::function<uint16_t(size_t row, int input)>& code);

// A header for `sampleRate` rows per second on all 16 inputs, with a fixed
// start time so that the files are the same on every run.
writers::RawHeader captureHeader(uint32_t sampleRate);

// Writes `header` and the packets to `path` as `tamrak acquire --format raw`
// does: packet by packet, or `count` packets of `bytes` in one write. False
// where the file cannot be made; the writer throws on a failed write.
bool writeCaptureFile(const std::string& path, const writers::RawHeader& header,
                      const std::vector<CapturePacket>& packets);
bool writeCaptureFile(const std::string& path, const writers::RawHeader& header, const uint8_t* bytes,
                      size_t count);

// Writes `text` to `path`: a file that is not a capture. False where the
// file cannot be made.
bool writeTextFile(const std::string& path, const std::string& text);

}  // namespace tamrak::testing
