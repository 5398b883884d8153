// A scripted transport for the reader's fault paths that a device model
// cannot produce on demand: a queueing that fails at the Nth submission, a
// wait that expires while its transfer is still pending, transfers that
// never complete. It also checks the reader's use of the InQueue contract
// (no finish of a pending slot, no submit into a busy slot, nothing pending
// when the queue is destroyed) and counts misuse instead of crashing.
//
// Its clock is virtual: time moves when the library sleeps or waits (a
// waitForProgress step is 1 virtual ms per 50 real µs), so that tests stay
// fast and the reader's back-off can be measured in virtual time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/transport.h"

namespace tamrak::testing {

class ScriptClock final : public transport::Clock {
 public:
  uint32_t tickMs() override { return now_.load(); }
  void sleepMs(uint32_t ms) override {
    now_.fetch_add(ms);
    sleeps_.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t maxMs) override {
    for (uint32_t i = 0; i < maxMs && sequence.load() == seen; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      now_.fetch_add(1);
    }
  }
  void notify(const std::atomic<uint32_t>&) override {}
  uint32_t sleeps() const { return sleeps_.load(); }

 private:
  std::atomic<uint32_t> now_{1000};
  std::atomic<uint32_t> sleeps_{0};
};

enum class Mode {
  Stall,    // submitted transfers stay pending until aborted
  FailAll,  // every transfer completes at once, failed (a device that has gone)
  Data,     // every transfer completes at once with full flagged packets
};

// What the test sets up and what it observes. Shared by the queue and the test.
struct Script {
  std::atomic<Mode> mode{Mode::Stall};
  std::atomic<int> failSubmitNumber{-1};  // the submission (0-based) that fails
  std::atomic<int> expiringWaits{0};      // waits that time out while pending
  std::atomic<int> submits{0};
  std::atomic<int> aborts{0};
  std::atomic<int> misuse{0};
  std::atomic<int> queuesOpened{0};
  std::atomic<int> queuesDestroyed{0};
  std::atomic<int> pendingAtDestroy{0};
  std::atomic<int> expiredWhilePending{0};
  std::atomic<int32_t> lastLength{0};
  std::atomic<int32_t> openedBytes{0};
  std::atomic<bool> failOut{false};              // command transfers fail
  std::atomic<int> inReads{0};                   // synchronous IN reads
  std::atomic<bool> refuseQueue{false};          // openInQueue gives nothing
  std::vector<std::vector<uint8_t>> outPackets;  // guarded by outLock
  std::mutex outLock;
};

class ScriptQueue final : public transport::InQueue {
 public:
  explicit ScriptQueue(Script& script) : script_(script) { script_.queuesOpened.fetch_add(1); }
  ~ScriptQueue() override {
    std::lock_guard<std::mutex> lock(m_);
    int pending = 0;
    for (State s : state_) pending += s == State::Pending;
    script_.pendingAtDestroy.fetch_add(pending);
    script_.queuesDestroyed.fetch_add(1);
  }

  transport::Submitted submit(int slot, uint8_t* buffer, int32_t length) override {
    std::lock_guard<std::mutex> lock(m_);
    if (state_[slot] != State::Idle) script_.misuse.fetch_add(1);
    const int number = script_.submits.fetch_add(1);
    script_.lastLength.store(length);
    if (number == script_.failSubmitNumber.load()) return {transport::Cause::NoMemory};
    switch (script_.mode.load()) {
      case Mode::Stall:
        state_[slot] = State::Pending;
        break;
      case Mode::FailAll:
        state_[slot] = State::Done;
        ok_[slot] = false;
        break;
      case Mode::Data:
        for (int32_t p = 0; p + 512 <= length; p += 512) {
          std::memset(buffer + p, 0, 512);
          buffer[p + 6] = 1;
        }
        state_[slot] = State::Done;
        ok_[slot] = true;
        bytes_[slot] = length;
        break;
    }
    cv_.notify_all();
    return {};
  }

  bool wait(int slot, uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> lock(m_);
    if (state_[slot] == State::Pending && script_.expiringWaits.load() > 0) {
      script_.expiringWaits.fetch_sub(1);
      script_.expiredWhilePending.fetch_add(1);
      expired_[slot] = true;
      return false;
    }
    // Real time stands in for the virtual time-out; the tests never need
    // more than a moment.
    const auto limit = std::chrono::milliseconds(std::min<uint32_t>(timeoutMs, 2000));
    return cv_.wait_for(lock, limit, [&] { return state_[slot] != State::Pending; });
  }

  transport::Completion finish(int slot) override {
    std::lock_guard<std::mutex> lock(m_);
    if (state_[slot] == State::Pending) {
      script_.misuse.fetch_add(1);
      return {};
    }
    if (state_[slot] == State::Idle) return {};
    state_[slot] = State::Idle;
    return ok_[slot] ? transport::succeeded(bytes_[slot]) : transport::failed(transport::Cause::Other);
  }

  void abort() override {
    std::lock_guard<std::mutex> lock(m_);
    script_.aborts.fetch_add(1);
    for (int s = 0; s < 256; ++s) {
      if (state_[s] == State::Pending) {
        state_[s] = State::Done;
        ok_[s] = false;
      }
    }
    cv_.notify_all();
  }

  bool pending(int slot) override {
    std::lock_guard<std::mutex> lock(m_);
    return state_[slot] == State::Pending;
  }

 private:
  enum class State { Idle, Pending, Done };
  Script& script_;
  std::mutex m_;
  std::condition_variable cv_;
  std::array<State, 256> state_{};
  std::array<bool, 256> ok_{};
  std::array<int32_t, 256> bytes_{};
  std::array<bool, 256> expired_{};
};

class ScriptDevice final : public transport::Device {
 public:
  explicit ScriptDevice(Script& script) : script_(script) {}
  uint16_t vendorId() const override { return transport::kVendorId; }
  uint16_t productId() const override { return transport::kProductId; }
  std::optional<transport::EndpointInfo> endpoint(uint8_t address) override {
    if (address == transport::kCommandEndpoint || address == transport::kDataEndpoint) {
      return transport::EndpointInfo{address, 512};
    }
    return std::nullopt;
  }
  void reset() override {}
  int32_t transfer(uint8_t address, uint8_t* buffer, int32_t length) override {
    if ((address & 0x80) == 0) {
      if (script_.failOut.load()) return -1;
      std::lock_guard<std::mutex> lock(script_.outLock);
      script_.outPackets.emplace_back(buffer, buffer + length);
      return length;
    }
    script_.inReads.fetch_add(1);
    return -1;  // nothing to read
  }
  std::unique_ptr<transport::InQueue> openInQueue(uint8_t address, int32_t transferBytes) override {
    if (address != transport::kDataEndpoint || script_.refuseQueue.load()) return nullptr;
    script_.openedBytes.store(transferBytes);
    return std::make_unique<ScriptQueue>(script_);
  }

 private:
  Script& script_;
};

class ScriptBackend final : public transport::Backend {
 public:
  int countDevices() override { return 1; }
  std::unique_ptr<transport::Device> open(int position) override {
    if (position != 0) return nullptr;
    return std::make_unique<ScriptDevice>(script);
  }
  transport::Clock& clock() override { return clockImpl; }

  Script script;
  ScriptClock clockImpl;
};

}  // namespace tamrak::testing
