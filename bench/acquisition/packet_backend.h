// A bench-only transport: one device whose bulk IN queue is filled from
// prebuilt data packets at the line rate, by a thread of its own (as a USB
// host controller fills the buffers), so that what the library's reader
// thread spends is the library's own work: completion, decode, wake-up,
// resubmission. No device model runs.
//
// The packets carry the sample flag and, on input 15, a row sequence that
// goes on across transfers (1,024 prebuilt transfers hold 983,040 rows, a
// whole number of 65,536-row cycles), so the caller can count lost rows.
// With a batch of N, transfers are due N at a time (at the due time of the
// batch's last one), as a host controller that signals completions in
// groups would: the reader is then woken about once per N transfers.
// When a transfer is due and its slot is not queued (the reader is 256
// transfers behind), its rows are dropped, as a device's FIFO would drop
// them, and counted in droppedRows.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "decode/decoder.h"
#include "tamrak/model/device_facts.h"
#include "transport/real_clock.h"
#include "transport/transport.h"

namespace bench {

namespace tt = tamrak::transport;

inline constexpr int kPackets = 64;
inline constexpr int kTransferBytes = kPackets * tamrak::decoder::kPacketBytes;
inline constexpr int kRowsPerTransfer = kPackets * tamrak::decoder::kRowsPerPacket;
inline constexpr int kPrebuilt = 1024;

// Input 15's code of row `row` of the stream.
inline uint16_t sequenceCode(uint64_t row) { return static_cast<uint16_t>(row); }

class PacketSource {
 public:
  PacketSource() : bytes_(static_cast<size_t>(kPrebuilt) * kTransferBytes, 0) {
    uint64_t row = 0;
    for (int t = 0; t < kPrebuilt; ++t) {
      for (int p = 0; p < kPackets; ++p) {
        uint8_t* packet = bytes_.data() + static_cast<size_t>(t) * kTransferBytes +
                          static_cast<size_t>(p) * tamrak::decoder::kPacketBytes;
        packet[tamrak::decoder::kSampleFlagOffset] = tamrak::decoder::kSampleFlag;
        for (int r = 1; r <= tamrak::decoder::kRowsPerPacket; ++r, ++row) {
          for (int c = 0; c < 16; ++c) {
            const uint16_t code = c == 15 ? sequenceCode(row) : static_cast<uint16_t>(c * 1000 + r);
            uint8_t* at = packet + tamrak::decoder::kRowBytes * r + 2 * c;
            at[0] = static_cast<uint8_t>(code >> 8);
            at[1] = static_cast<uint8_t>(code);
          }
        }
      }
    }
  }
  const uint8_t* transfer(uint64_t k) const {
    return bytes_.data() + static_cast<size_t>(k % kPrebuilt) * kTransferBytes;
  }

 private:
  std::vector<uint8_t> bytes_;
};

class PacketQueue final : public tt::InQueue {
 public:
  PacketQueue(const PacketSource& source, double rowsPerSecond, int batch, std::atomic<uint64_t>& dropped)
      : source_(source), rate_(rowsPerSecond), batch_(std::max(batch, 1)), dropped_(dropped), filler_([this] {
          fill();
        }) {}
  ~PacketQueue() override {
    {
      std::lock_guard<std::mutex> held(lock_);
      stopping_ = true;
      for (Slot& s : slots_)
        if (s.state == State::Pending) complete(s, false);
    }
    changed_.notify_all();
    filler_.join();
  }

  tt::Submitted submit(int slot, uint8_t* buffer, int32_t length) override {
    std::lock_guard<std::mutex> held(lock_);
    Slot& s = slots_[slot];
    if (s.state != State::Idle) return tt::Submitted{tt::Cause::Other};
    s.buffer = buffer;
    s.length = length;
    s.state = aborted_ ? State::Done : State::Pending;
    s.ok = false;
    return {};
  }
  bool wait(int slot, uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> held(lock_);
    return changed_.wait_for(held, std::chrono::milliseconds(timeoutMs),
                             [&] { return slots_[slot].state != State::Pending; });
  }
  tt::Completion finish(int slot) override {
    std::lock_guard<std::mutex> held(lock_);
    Slot& s = slots_[slot];
    if (s.state != State::Done) return tt::failed(tt::Cause::Other);
    s.state = State::Idle;
    return s.ok ? tt::succeeded(s.bytes) : tt::failed(tt::Cause::Other);
  }
  void abort() override {
    {
      std::lock_guard<std::mutex> held(lock_);
      aborted_ = true;
      for (Slot& s : slots_)
        if (s.state == State::Pending) complete(s, false);
    }
    changed_.notify_all();
  }
  bool pending(int slot) override {
    std::lock_guard<std::mutex> held(lock_);
    return slots_[slot].state == State::Pending;
  }

 private:
  enum class State { Idle, Pending, Done };
  struct Slot {
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    State state = State::Idle;
    bool ok = false;
    int32_t bytes = 0;
  };

  void complete(Slot& s, bool ok) {
    s.state = State::Done;
    s.ok = ok;
  }

  // Transfer k is due when its last row has been sampled; slots are met in
  // order, as the reader queues them.
  void fill() {
    const auto t0 = std::chrono::steady_clock::now();
    for (uint64_t k = 0;; ++k) {
      const uint64_t last = (k / batch_ + 1) * batch_;  // the batch's last transfer, counted from 1
      const auto due = t0 + std::chrono::nanoseconds(static_cast<int64_t>(
                                static_cast<double>(last * kRowsPerTransfer) * 1e9 / rate_));
      std::unique_lock<std::mutex> held(lock_);
      if (changed_.wait_until(held, due, [&] { return stopping_; })) return;
      Slot& s = slots_[k % 256];
      if (s.state != State::Pending || aborted_) {
        dropped_.fetch_add(kRowsPerTransfer, std::memory_order_relaxed);
        continue;
      }
      const int32_t bytes = std::min(s.length, kTransferBytes);
      // The copy stands for the controller's DMA: done here, off the reader.
      std::memcpy(s.buffer, source_.transfer(k), static_cast<size_t>(bytes));
      s.bytes = bytes;
      complete(s, true);
      held.unlock();
      changed_.notify_all();
    }
  }

  const PacketSource& source_;
  const double rate_;
  const uint64_t batch_;
  std::atomic<uint64_t>& dropped_;
  std::mutex lock_;
  std::condition_variable changed_;
  Slot slots_[256];
  bool stopping_ = false;
  bool aborted_ = false;
  std::thread filler_;  // last: starts once the rest is built
};

class PacketDevice final : public tt::Device {
 public:
  PacketDevice(const PacketSource& source, const double& rate, const int& batch,
               std::atomic<uint64_t>& dropped)
      : source_(source), rate_(rate), batch_(batch), dropped_(dropped) {}
  uint16_t vendorId() const override { return tamrak::model::kVendorId; }
  uint16_t productId() const override { return tamrak::model::kProductId; }
  std::optional<tt::EndpointInfo> endpoint(uint8_t address) override {
    return tt::EndpointInfo{address, static_cast<uint16_t>(tamrak::decoder::kPacketBytes)};
  }
  void reset() override {}
  // Commands are taken; a synchronous read (ClearBufs) finds nothing.
  int32_t transfer(uint8_t address, uint8_t*, int32_t length) override {
    return (address & 0x80) ? 0 : length;
  }
  std::unique_ptr<tt::InQueue> openInQueue(uint8_t, int32_t) override {
    return std::make_unique<PacketQueue>(source_, rate_, batch_, dropped_);
  }

 private:
  const PacketSource& source_;
  const double& rate_;  // the backend's, read when the queue opens
  const int& batch_;    // likewise
  std::atomic<uint64_t>& dropped_;
};

// The backend: one device at `rowsPerSecond` (set before StartRead), the
// real clock.
class PacketBackend final : public tt::Backend {
 public:
  int countDevices() override { return 1; }
  std::unique_ptr<tt::Device> open(int position) override {
    if (position != 0) return nullptr;
    return std::make_unique<PacketDevice>(source_, rowsPerSecond, batch, droppedRows);
  }
  tt::Clock& clock() override { return tt::realClock(); }

  double rowsPerSecond = 1000000.0;
  int batch = 1;  // transfers completed at once
  std::atomic<uint64_t> droppedRows{0};

 private:
  PacketSource source_;
};

}  // namespace bench
