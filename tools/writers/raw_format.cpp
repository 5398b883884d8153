#include "raw_format.h"

#include <cerrno>
#include <cstring>

#include "fd_io.h"
#include "writer.h"

namespace tamrak::writers {

void RawWriter::begin(const RawHeader& header) {
  const auto bytes = encodeRawHeader(header);
  writeAll(fd_, bytes.data(), bytes.size());
}

void RawWriter::packet(const unsigned char* bytes) { writeAll(fd_, bytes, RawHeader::kPacketSize); }

void RawWriter::packets(const unsigned char* bytes, size_t count) {
  if (count > 0) writeAll(fd_, bytes, count * RawHeader::kPacketSize);
}

bool RawReader::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char bytes[RawHeader::kSize];
  const size_t got = std::fread(bytes, 1, sizeof bytes, file_);
  size_t headerSize = 0;
  if (!decodeRawHeader(bytes, got, header_, headerSize, error_)) return false;
  // Fields a later minor version appended are skipped.
  for (size_t skip = headerSize - RawHeader::kSize; skip > 0; --skip) {
    if (std::fgetc(file_) == EOF) {
      error_ = "raw capture header cut short";
      return false;
    }
  }
  return true;
}

bool RawReader::next(unsigned char* bytes) {
  if (file_ == nullptr) return false;
  const size_t got = std::fread(bytes, 1, RawHeader::kPacketSize, file_);
  if (got == RawHeader::kPacketSize) return true;
  if (got > 0) truncated_ = true;
  return false;
}

RawReader::~RawReader() {
  if (file_ != nullptr) std::fclose(file_);
}

}  // namespace tamrak::writers
