// The raw capture format (docs/raw-format.md): a 64-byte header, then the
// device's 512-byte data packets exactly as they came from the data
// endpoint, in order. Header fields are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tamrak::writers {

struct RawHeader {
  static constexpr std::array<char, 8> kMagic = {'T', 'A', 'M', 'R', 'A', 'K', 'R', 'W'};
  static constexpr uint16_t kVersion = 1;
  static constexpr uint16_t kSize = 64;
  static constexpr uint32_t kPacketSize = 512;

  uint32_t sampleRate = 0;    // rows per second, as set with SetSampleRate
  float range = 10.0f;        // nominal range in volts
  uint16_t channelMask = 0;   // SetChanSel's mask
  uint8_t channelMode = 0;    // SetChanMode's argument
  uint8_t triggerSource = 0;  // SetTrigSource's argument
  std::string startTime;      // ISO 8601, at most 32 characters
};

// The header's 64 bytes.
std::array<unsigned char, RawHeader::kSize> encodeRawHeader(const RawHeader& header);

// Parses a header; false with `error` set when the bytes are not one this
// version reads (wrong magic, a later version, a packet size other than 512).
// `headerSize` receives the header's own length (later minor versions may
// append fields; a reader skips them).
bool decodeRawHeader(const unsigned char* bytes, size_t size, RawHeader& header, size_t& headerSize,
                     std::string& error);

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
