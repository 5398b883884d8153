#include "capture_file.h"

#include <cstdio>
#include <memory>

#include "tamrak/model/device_facts.h"

namespace tamrak::testing {
namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace

std::vector<CapturePacket> syntheticPackets(size_t count,
                                            const std::function<uint16_t(size_t row, int input)>& code) {
  std::vector<CapturePacket> packets(count);
  for (size_t p = 0; p < count; ++p) {
    auto& bytes = packets[p];
    bytes.fill(0);
    for (size_t i = 0; i < 4; ++i) {
      bytes[model::header::kPacketNumber + i] = static_cast<uint8_t>(p >> (8 * (3 - i)));
    }
    bytes[model::header::kRowCount] = model::kRowsPerPacket;
    bytes[model::header::kSampleFlag] = 1;
    // Row 0 of a packet is its header; the samples are in rows 1..15.
    for (int row = 0; row < model::kRowsPerPacket; ++row) {
      for (int c = 0; c < model::kAnalogInputs; ++c) {
        const uint16_t value = code(p * model::kRowsPerPacket + static_cast<size_t>(row), c);
        const size_t at = model::kRowBytes * (1 + static_cast<size_t>(row)) + 2 * static_cast<size_t>(c);
        bytes[at] = static_cast<uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(value);
      }
    }
  }
  return packets;
}

writers::RawHeader captureHeader(uint32_t sampleRate) {
  writers::RawHeader h;
  h.sampleRate = sampleRate;
  h.channelMask = 0xFFFF;
  h.startTime = "2026-12-21T13:30:41.123Z";
  return h;
}

bool writeCaptureFile(const std::string& path, const writers::RawHeader& header,
                      const std::vector<CapturePacket>& packets) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  writers::RawWriter writer(fileno(file.get()));
  writer.begin(header);
  for (const auto& p : packets) writer.packet(p.data());
  return true;
}

bool writeCaptureFile(const std::string& path, const writers::RawHeader& header, const uint8_t* bytes,
                      size_t count) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  writers::RawWriter writer(fileno(file.get()));
  writer.begin(header);
  writer.packets(bytes, count);
  return true;
}

bool writeTextFile(const std::string& path, const std::string& text) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  return std::fputs(text.c_str(), file.get()) >= 0;
}

}  // namespace tamrak::testing
