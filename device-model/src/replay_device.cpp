#include "tamrak/model/replay_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tamrak::model {
namespace {

// The capture header (docs/raw-format.md), little-endian. Read here on its
// own so that the model stays free of the tools; tests/cli/replay_test.cpp
// holds it to the tools' writer.
constexpr char kMagic[8] = {'T', 'A', 'M', 'R', 'A', 'K', 'R', 'W'};
constexpr size_t kHeaderSize = 64;
constexpr uint64_t kHeaderOnlyPeriodNs = 1000000;  // digital-input reports: 1 kHz

uint32_t le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
uint16_t le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

}  // namespace

bool ReplayDevice::load(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t header[kHeaderSize];
  const size_t got = std::fread(header, 1, sizeof header, file);
  bool ok = got == sizeof header && std::memcmp(header, kMagic, sizeof kMagic) == 0 &&
            le16(&header[8]) == 1 && le16(&header[10]) >= kHeaderSize && le32(&header[56]) == kPacketBytes &&
            le32(&header[12]) > 0;
  if (!ok) error = path + ": not a raw capture of version 1 with 512-byte packets and a sample rate";
  for (size_t skip = ok ? le16(&header[10]) - kHeaderSize : 0; ok && skip > 0; --skip)
    ok = std::fgetc(file) != EOF;
  std::vector<Packet> packets;
  Packet p{};
  while (ok && std::fread(p.data(), 1, p.size(), file) == p.size()) packets.push_back(p);
  std::fclose(file);
  if (!ok) return false;
  setCapture(le32(&header[12]), std::move(packets));
  return true;
}

void ReplayDevice::setCapture(uint32_t sampleRate, std::vector<Packet> packets) {
  sampleRate_ = sampleRate;
  packets_ = std::move(packets);
  fifo_.clear();
  commands_.clear();
  started_ = false;
  next_ = 0;
  dropped_ = 0;
  computeSchedule();
}

void ReplayDevice::computeSchedule() {
  due_.resize(packets_.size());
  // Rows counted exactly: row r of the stream is sampled at r / rate.
  uint64_t rows = 0, headerOnlyNs = 0;
  for (size_t i = 0; i < packets_.size(); ++i) {
    if (packets_[i][header::kSampleFlag] == 1) {
      rows += kRowsPerPacket;
    } else {
      headerOnlyNs += kHeaderOnlyPeriodNs;
    }
    const uint64_t rate = sampleRate_ > 0 ? sampleRate_ : 1;
    const uint64_t lastRow = rows == 0 ? 0 : rows - 1;
    due_[i] = lastRow / rate * 1000000000ull + lastRow % rate * 1000000000ull / rate + headerOnlyNs;
  }
}

void ReplayDevice::produce(uint64_t nowNs, Overflow overflow) {
  if (nowNs > now_) now_ = nowNs;
  caughtUp_ = true;
  if (!started_) return;
  while (next_ < packets_.size() && start_ + due_[next_] <= now_) {
    if (fifo_.size() < kFifoPackets) {
      fifo_.push_back(next_);
    } else if (overflow == Overflow::Stop) {
      caughtUp_ = false;
      return;
    } else {
      ++dropped_;
    }
    ++next_;
  }
}

void ReplayDevice::command(const uint8_t* packet, size_t length) {
  commands_.emplace_back(packet, packet + length);
  if (started_ || length != 2) return;
  const auto opcode = static_cast<Opcode>(packet[0]);
  if ((opcode == Opcode::SoftTrig || opcode == Opcode::DioInReport) && packet[1] != 0) {
    started_ = true;
    start_ = now_;
  }
}

size_t ReplayDevice::nextPacket(uint8_t* out) {
  if (fifo_.empty()) return 0;
  std::memcpy(out, packets_[fifo_.front()].data(), kPacketBytes);
  fifo_.pop_front();
  return kPacketBytes;
}

}  // namespace tamrak::model
