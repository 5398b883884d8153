#include "writer_thread.h"

#include <chrono>
#include <exception>

namespace tamrak::writers {

WriterThread::WriterThread(std::unique_ptr<Writer> writer, StreamInfo info, size_t maxQueuedSamples)
    : writer_(std::move(writer)), info_(std::move(info)), maxQueuedSamples_(maxQueuedSamples) {
  thread_ = std::thread([this] { run(); });
}

WriterThread::~WriterThread() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
}

std::vector<float> WriterThread::buffer(size_t samples) {
  std::vector<float> b;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      b = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  b.resize(samples);
  return b;
}

// Queues a block with the rows left out since the previous one, then lets
// the writer thread see it.
void WriterThread::enqueue(std::unique_lock<std::mutex>& lock, std::vector<float>&& block, size_t rows) {
  queuedSamples_ += block.size();
  queue_.push_back(Block{std::move(block), rows, skipped_});
  skipped_ = 0;
  lock.unlock();
  changed_.notify_all();
}

bool WriterThread::push(std::vector<float>&& block, size_t rows, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t samples = block.size();
  // Waits in slices so that a stop request is seen without a notification
  // (it is set from a signal handler).
  while (!failed_ && !queue_.empty() && queuedSamples_ + samples > maxQueuedSamples_ && !stop.load()) {
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (failed_) return false;
  enqueue(lock, std::move(block), rows);
  return true;
}

WriterThread::Offer WriterThread::offer(std::vector<float>&& block, size_t rows) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t samples = block.size();
  if (failed_) return Offer::Failed;
  if (!queue_.empty() && queuedSamples_ + samples > maxQueuedSamples_) {
    skipped_ += rows;
    return Offer::Full;
  }
  enqueue(lock, std::move(block), rows);
  return Offer::Queued;
}

bool WriterThread::finish(const TamrakAcqStatus& status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

std::string WriterThread::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void WriterThread::run() {
  auto fail = [this](const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    error_ = message;
    queue_.clear();
    queuedSamples_ = 0;
  };
  try {
    writer_->begin(info_);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
    if (queue_.empty()) break;
    Block block = std::move(queue_.front());
    queue_.pop_front();
    const size_t samples = block.samples.size();
    lock.unlock();
    if (!failed_) {
      try {
        if (block.skippedBefore != 0) writer_->skip(block.skippedBefore);
        writer_->write(block.samples.data(), block.rows);
        rowsWritten_ += block.rows;
      } catch (const std::exception& e) {
        fail(e.what());
      }
    }
    lock.lock();
    queuedSamples_ -= std::min(queuedSamples_, samples);
    if (spare_.size() < 4) spare_.push_back(std::move(block.samples));
    changed_.notify_all();
  }
  const bool failed = failed_;
  const TamrakAcqStatus status = status_;
  const uint64_t skippedAtEnd = skipped_;
  lock.unlock();
  if (!failed) {
    try {
      if (skippedAtEnd != 0) writer_->skip(skippedAtEnd);
      writer_->finish(status);
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
  changed_.notify_all();
}

}  // namespace tamrak::writers
