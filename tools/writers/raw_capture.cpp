/*
 * Hands transfers from the thread calling tap() to a writing thread through a bounded queue, so
 * that the caller does not wait for the file. offer() reserves room, copies and queues; run()
 * writes the whole packets and recycles the buffers. Transfers that find no room, or come after a
 * failure or finish(), are dropped and counted.
 */
#include "raw_capture.h"

#include <cstring>
#include <exception>

namespace tamrak::writers {
namespace {
// Buffers kept for reuse, so that the reader thread allocates only while
// the queue grows.
constexpr size_t kSpareBuffers = 64;
}  // namespace

RawCapture::RawCapture(int fd, const RawHeader& header, size_t maxQueuedBytes)
    : fd_(fd), header_(header), maxQueuedBytes_(maxQueuedBytes) {
  // Started in the constructor's body, when all members exist, because run() uses them at once.
  thread_ = std::thread([this] { run(); });
}

RawCapture::~RawCapture() { finish(); }

void TAMRAK_CALL RawCapture::tap(void* context, const uint8_t* bytes, uint32_t length) {
  static_cast<RawCapture*>(context)->offer(bytes, length);
}

void RawCapture::offer(const uint8_t* bytes, size_t length) {
  offered_.fetch_add(1, std::memory_order_relaxed);
  std::vector<uint8_t> buffer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty queue accepts a transfer of any size; otherwise one above the limit could never
    // pass.
    if (failed_ || ending_ || (!queue_.empty() && queuedBytes_ + length > maxQueuedBytes_)) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      droppedBytes_.fetch_add(length, std::memory_order_relaxed);
      return;
    }
    queuedBytes_ += length;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // The copy is made outside the lock: the room is already taken.
  buffer.assign(bytes, bytes + length);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(buffer));
  }
  changed_.notify_one();
}

// Waits until everything accepted is written or dropped. A repeated call finds no thread to join
// and returns the same result.
bool RawCapture::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

std::string RawCapture::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

bool RawCapture::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

void RawCapture::run() {
  RawWriter writer(fd_);
  bool ok = true;
  // Takes mutex_, so it must be called while run() does not hold it.
  const auto fail = [&](const char* message) {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    error_ = message;
    ok = false;
  };
  try {
    writer.begin(header_);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // An offer that has taken its room but not yet queued its copy is
    // waited for: queuedBytes_ counts it.
    changed_.wait(lock, [this] { return !queue_.empty() || (ending_ && queuedBytes_ == 0); });
    if (queue_.empty()) break;
    std::vector<uint8_t> transfer = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Bytes after the last whole packet are not written, only counted in partial_.
    const size_t whole = transfer.size() / RawHeader::kPacketSize;
    if (ok) {
      try {
        writer.packets(transfer.data(), whole);
        packets_.fetch_add(whole, std::memory_order_relaxed);
      } catch (const std::exception& e) {
        fail(e.what());
      }
    }
    partial_.fetch_add(transfer.size() - whole * RawHeader::kPacketSize, std::memory_order_relaxed);
    lock.lock();
    // Released only after the write, so the limit also covers the transfer being written.
    queuedBytes_ -= transfer.size();
    if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(transfer));
    if (failed_) {
      // Nothing more is written: what waits is dropped, as later offers are.
      for (const auto& t : queue_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        droppedBytes_.fetch_add(t.size(), std::memory_order_relaxed);
        queuedBytes_ -= t.size();
      }
      queue_.clear();
    }
  }
}

}  // namespace tamrak::writers
