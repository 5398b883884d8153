#include "raw_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fd_io.h"
#include "writer.h"

namespace tamrak::writers {
namespace {

constexpr size_t kTimeOffset = 24;
constexpr size_t kTimeLength = 32;

void put16(unsigned char* at, uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t get16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t get32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

std::array<unsigned char, RawHeader::kSize> encodeRawHeader(const RawHeader& h) {
  std::array<unsigned char, RawHeader::kSize> b{};
  std::memcpy(b.data(), RawHeader::kMagic.data(), RawHeader::kMagic.size());
  put16(&b[8], RawHeader::kVersion);
  put16(&b[10], RawHeader::kSize);
  put32(&b[12], h.sampleRate);
  uint32_t rangeBits = 0;
  std::memcpy(&rangeBits, &h.range, 4);
  put32(&b[16], rangeBits);
  put16(&b[20], h.channelMask);
  b[22] = h.channelMode;
  b[23] = h.triggerSource;
  std::memcpy(&b[kTimeOffset], h.startTime.data(), std::min(h.startTime.size(), kTimeLength));
  put32(&b[56], RawHeader::kPacketSize);
  return b;
}

bool decodeRawHeader(const unsigned char* b, size_t size, RawHeader& h, size_t& headerSize,
                     std::string& error) {
  if (size < RawHeader::kSize || std::memcmp(b, RawHeader::kMagic.data(), RawHeader::kMagic.size()) != 0) {
    error = "not a raw capture (no TAMRAKRW header)";
    return false;
  }
  if (get16(&b[8]) != RawHeader::kVersion) {
    error = "raw capture of format version " + std::to_string(get16(&b[8])) + "; this build reads version 1";
    return false;
  }
  headerSize = get16(&b[10]);
  if (headerSize < RawHeader::kSize) {
    error = "raw capture header of " + std::to_string(headerSize) + " bytes; at least 64 expected";
    return false;
  }
  if (get32(&b[56]) != RawHeader::kPacketSize) {
    error = "raw capture of " + std::to_string(get32(&b[56])) + "-byte packets; 512 expected";
    return false;
  }
  h.sampleRate = get32(&b[12]);
  const uint32_t rangeBits = get32(&b[16]);
  std::memcpy(&h.range, &rangeBits, 4);
  h.channelMask = get16(&b[20]);
  h.channelMode = b[22];
  h.triggerSource = b[23];
  const char* time = reinterpret_cast<const char*>(&b[kTimeOffset]);
  h.startTime.assign(time, strnlen(time, kTimeLength));
  return true;
}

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
