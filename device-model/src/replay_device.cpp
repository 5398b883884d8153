#include "tamrak/model/replay_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tamrak/model/raw_capture.h"

namespace tamrak::model {
namespace {

constexpr uint64_t kHeaderOnlyPeriodNs = 1000000;  // digital-input reports: 1 kHz

}  // namespace

bool ReplayDevice::load(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char header[RawHeader::kSize];
  const size_t got = std::fread(header, 1, sizeof header, file);
  RawHeader parsed;
  size_t headerSize = 0;
  std::string why;
  bool ok = decodeRawHeader(header, got, parsed, headerSize, why);
  if (ok && parsed.sampleRate == 0) {
    why = "raw capture without a sample rate";
    ok = false;
  }
  if (!ok) error = path + ": " + why;
  // Fields a later minor version appended are skipped.
  for (size_t skip = ok ? headerSize - RawHeader::kSize : 0; ok && skip > 0; --skip) {
    ok = std::fgetc(file) != EOF;
    if (!ok) error = path + ": raw capture header cut short";
  }
  std::vector<Packet> packets;
  Packet p{};
  while (ok && std::fread(p.data(), 1, p.size(), file) == p.size()) packets.push_back(p);
  std::fclose(file);
  if (!ok) return false;
  setCapture(parsed.sampleRate, std::move(packets));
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
