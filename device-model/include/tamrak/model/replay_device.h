// A device that plays back a raw capture (docs/raw-format.md) instead of
// sampling: the captured data packets, unchanged, at the captured pace.
// Commands are accepted and recorded but change nothing, so a session on a
// replay gives the rows of the run that was captured.
//
// Same shape as DeviceModel (produce, command, nextPacket), so that a backend
// can drive either. Pure C++ over bytes and time; one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tamrak/model/device_facts.h"
#include "tamrak/model/device_model.h"

namespace tamrak::model {

class ReplayDevice {
 public:
  using Packet = std::array<uint8_t, kPacketBytes>;

  // Reads a capture file; false with `error` set when it is not one.
  bool load(const std::string& path, std::string& error);
  // A capture from memory: the sample rate it was taken at and its packets.
  void setCapture(uint32_t sampleRate, std::vector<Packet> packets);

  // Brings the playback up to `nowNs` (the caller's clock, as DeviceModel).
  // Overflow::Drop loses a due packet that finds the FIFO full (counted);
  // Overflow::Stop leaves it due (caughtUp() is then false).
  void produce(uint64_t nowNs, Overflow overflow = Overflow::Drop);
  bool caughtUp() const { return caughtUp_; }
  size_t fifoPackets() const { return fifo_.size(); }
  // Whether time passing brings packets (DeviceModel::streaming's meaning).
  bool streaming() const { return playing(); }
  uint64_t nowNs() const { return now_; }
  // One command packet. Recorded; the first that starts a real device's
  // stream (software trigger set, or digital-input reporting on) starts the
  // playback at the time of the last produce(). Nothing else is acted on.
  void command(const uint8_t* packet, size_t length);
  // The next due packet into `out` (512 bytes): its size, or 0 when none is due.
  size_t nextPacket(uint8_t* out);

  bool playing() const { return started_ && next_ < packets_.size(); }
  bool finished() const { return started_ && next_ == packets_.size() && fifo_.empty(); }
  uint32_t sampleRate() const { return sampleRate_; }
  size_t packetCount() const { return packets_.size(); }
  const std::vector<std::vector<uint8_t>>& receivedCommands() const { return commands_; }
  // Packets that found the FIFO full (the host did not read) and were dropped.
  uint64_t droppedPackets() const { return dropped_; }

  // When packet i (0-based) is due after the start, in ns: when its last
  // row would have been sampled (15 rows at the captured rate; a header-only
  // packet 1 ms after the one before, as the device sends them).
  uint64_t dueNs(size_t i) const { return due_[i]; }

 private:
  void computeSchedule();
  uint32_t sampleRate_ = 0;
  std::vector<Packet> packets_;
  std::vector<uint64_t> due_;
  std::deque<size_t> fifo_;  // indices of packets queued for the IN endpoint
  std::vector<std::vector<uint8_t>> commands_;
  uint64_t now_ = 0;
  uint64_t start_ = 0;
  bool started_ = false;
  bool caughtUp_ = true;
  size_t next_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace tamrak::model
