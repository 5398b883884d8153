// Writing and reading raw capture files (docs/raw-format.md); the header's
// layout is tamrak/model/raw_capture.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tamrak/model/raw_capture.h"

namespace tamrak::writers {

// The header and its parser are the device model's (the replay device reads
// the same files).
using model::decodeRawHeader;
using model::encodeRawHeader;
using model::RawHeader;

// Writes a capture to a file descriptor.
class RawWriter {
 public:
  explicit RawWriter(int fd) : fd_(fd) {}
  void begin(const RawHeader& header);                     // throws WriteError
  void packet(const unsigned char* bytes);                 // one 512-byte packet
  void packets(const unsigned char* bytes, size_t count);  // `count` packets in one write
 private:
  int fd_;
};

// Reads a capture: the header, then one packet at a time.
class RawReader {
 public:
  // Opens and checks the header; false with error() set otherwise.
  bool open(const std::string& path);
  const RawHeader& header() const { return header_; }
  // The next packet into `bytes` (512 bytes); false at the end. A last packet
  // cut short is not returned and sets truncated().
  bool next(unsigned char* bytes);
  bool truncated() const { return truncated_; }
  const std::string& error() const { return error_; }
  ~RawReader();

 private:
  std::FILE* file_ = nullptr;
  RawHeader header_;
  bool truncated_ = false;
  std::string error_;
};

}  // namespace tamrak::writers
