/*
 * Turns blocks of samples into CSV text on a writer thread, fed through a queue with a byte limit.
 * open() prepares the file and starts the thread, add() reserves room and queues a copy, run()
 * takes blocks off in order for write() to format, and close() lets the queue run empty before it
 * joins. mutex_ guards the queue, its byte count, closing_ and error_, while file_, nextRow_ and
 * line_ belong to the writer as long as it runs.
 */
#include "CsvRecorder.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace scope {

CsvRecorder::CsvRecorder(size_t maxQueuedBytes) : maxQueued_(maxQueuedBytes) {}

CsvRecorder::~CsvRecorder() { close(); }

bool CsvRecorder::open(const std::string& path, uint16_t channelMask, uint32_t rate) {
  // Joins a writer still running from an earlier run, so the fields below can be reset without a
  // lock.
  close();
  channels_.clear();
  for (int c = 0; c < 16; ++c)
    if (channelMask & (1u << c)) channels_.push_back(c);
  period_ = 1.0 / (rate == 0 ? 1 : rate);
  nextRow_ = 0;
  written_ = 0;
  dropped_ = 0;
  {
    std::lock_guard lock(mutex_);
    error_.clear();
    closing_ = false;
    queue_.clear();
    queuedBytes_ = 0;
  }
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    std::lock_guard lock(mutex_);
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  std::string header = "time";
  for (int c : channels_) header += ",ai" + std::to_string(c);
  header += '\n';
  std::fputs(header.c_str(), file_);
  // The release store pairs with the acquire in isOpen(): an add() that sees true also sees the
  // finished channels_.
  open_.store(true, std::memory_order_release);
  thread_ = std::thread([this] { run(); });
  return true;
}

void CsvRecorder::add(const float* block, size_t rows) {
  if (!isOpen() || rows == 0) return;
  const size_t count = rows * channels_.size();
  const size_t bytes = count * sizeof(float);
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    if (queuedBytes_ + bytes > maxQueued_) {
      dropped_.fetch_add(rows, std::memory_order_relaxed);
      return;
    }
    // Reserved before the copy, so the limit also covers blocks not yet queued.
    queuedBytes_ += bytes;
  }
  // The copy is made outside the lock; only the hand-over takes it.
  Block b;
  b.values.assign(block, block + count);
  b.rows = rows;
  {
    std::lock_guard lock(mutex_);
    // close() may have begun during the copy; the block is then discarded and its reservation
    // given back.
    if (closing_) {
      queuedBytes_ -= bytes;
      return;
    }
    queue_.push_back(std::move(b));
  }
  wake_.notify_one();
}

bool CsvRecorder::write(const Block& block) {
  const size_t n = channels_.size();
  line_.clear();
  line_.reserve(block.rows * (n + 1) * 14);
  char buf[32];
  for (size_t r = 0; r < block.rows; ++r) {
    const double t = static_cast<double>(nextRow_ + r) * period_;
    auto res = std::to_chars(buf, buf + sizeof buf, t);
    line_.append(buf, res.ptr);
    for (size_t ch = 0; ch < n; ++ch) {
      line_ += ',';
      // Values lie channel after channel: with 3 rows, row 1 of the second channel is at 1 * 3 + 1
      // = 4.
      res = std::to_chars(buf, buf + sizeof buf, block.values[ch * block.rows + r]);
      line_.append(buf, res.ptr);
    }
    line_ += '\n';
  }
  nextRow_ += block.rows;
  return std::fwrite(line_.data(), 1, line_.size(), file_) == line_.size();
}

void CsvRecorder::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    // Leaves only once the queue is empty, so blocks queued before close() still reach the file.
    if (queue_.empty() && closing_) break;
    Block block = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    const bool ok = write(block);
    if (ok) written_.fetch_add(block.rows, std::memory_order_relaxed);
    lock.lock();
    // Released after the write, so the block being written still counts towards the limit.
    queuedBytes_ -= block.values.size() * sizeof(float);
    if (!ok && error_.empty()) error_ = std::string("write failed: ") + std::strerror(errno);
  }
}

void CsvRecorder::close() {
  // Makes close() harmless when repeated or after a failed open().
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  thread_.join();
  open_.store(false, std::memory_order_release);
  if (std::fclose(file_) != 0) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = std::string("close failed: ") + std::strerror(errno);
  }
  file_ = nullptr;
}

std::string CsvRecorder::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace scope
