// Records a run to CSV on its own thread: a header `time,ai0,ai3,...` and
// one line per row, the time in seconds from the first row. The reader only
// hands blocks over (a swap under a short lock); the file is written
// outside the lock, so a slow disk never holds the reader up. Should the
// disk fall so far behind that the queued blocks pass `maxQueuedBytes`,
// further blocks are dropped and counted rather than stalling acquisition.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scope {

class CsvRecorder {
 public:
  explicit CsvRecorder(size_t maxQueuedBytes = size_t{256} << 20);
  ~CsvRecorder();
  CsvRecorder(const CsvRecorder&) = delete;
  CsvRecorder& operator=(const CsvRecorder&) = delete;

  // Opens `path` and writes the header; false (and error()) when it cannot.
  bool open(const std::string& path, uint16_t channelMask, uint32_t rate);
  // A block as GetAiChans gives it; from the reader thread.
  void add(const float* block, size_t rows);
  // Writes what is queued, closes the file, ends the thread.
  void close();

  bool isOpen() const { return open_.load(std::memory_order_acquire); }
  uint64_t rowsWritten() const { return written_.load(std::memory_order_relaxed); }
  uint64_t rowsDropped() const { return dropped_.load(std::memory_order_relaxed); }
  std::string error() const;

 private:
  struct Block {
    std::vector<float> values;
    size_t rows = 0;
  };
  void run();
  bool write(const Block& block);

  const size_t maxQueued_;
  std::FILE* file_ = nullptr;
  std::vector<int> channels_;
  double period_ = 1.0;
  uint64_t nextRow_ = 0;  // writer thread only
  std::string line_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Block> queue_;
  size_t queuedBytes_ = 0;
  bool closing_ = false;
  std::string error_;
  std::thread thread_;
  std::atomic<bool> open_{false};
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace scope
