// Runs a Writer on its own thread beside the reading: the reader hands over
// blocks through a bounded queue. When the writer falls behind, push() waits
// for room, so the reader stops draining the device and the library's rings
// take the excess; if they overrun, the loss shows in GetAcqStatus. The wait
// ends when the writer makes room, fails, or the caller asks to stop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bounded_worker.h"
#include "writer.h"

namespace tamrak::writers {

class WriterThread {
 public:
  // Holds at most `maxQueuedSamples` samples (floats) in the queue, and at
  // least one block whatever its size.
  WriterThread(std::unique_ptr<Writer> writer, StreamInfo info, size_t maxQueuedSamples);
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;

  // A buffer of `samples` floats to fill and push (recycled from earlier blocks).
  std::vector<float> buffer(size_t samples);

  // Queues `rows` rows (channel-major, as GetAiChans fills them). Waits while
  // the queue is full; once `stop` is set, queues at once whatever the room.
  // False when the writer has failed (the block is dropped; see error()).
  bool push(std::vector<float>&& block, size_t rows, const std::atomic<bool>& stop);

  // For a reader that must never wait (a live display): queues the block if
  // there is room, else leaves it to the caller to drop. Never blocks but
  // for the queue's short lock. A block left out is told to the writer
  // (Writer::skip) before the next one, so the rows after it keep their
  // place in time.
  enum class Offer { Queued, Full, Failed };
  Offer offer(std::vector<float>&& block, size_t rows);

  // Writes what is queued, finishes the file with the loss counts, joins.
  // Returns false when the writer failed at any point (error() says why).
  bool finish(const TamrakAcqStatus& status);

  std::string error() const { return worker_.error(); }
  uint64_t rowsWritten() const { return rowsWritten_.load(); }

 private:
  struct Block {
    std::vector<float> samples;
    size_t rows = 0;
    uint64_t skippedBefore = 0;  // rows left out between the previous block and this one
  };
  void enqueue(std::vector<float>&& block, size_t rows);
  void write(Block& block);
  void end();

  std::unique_ptr<Writer> writer_;
  StreamInfo info_;
  TamrakAcqStatus status_{};          // set before the worker finishes, read by its end
  std::atomic<uint64_t> skipped_{0};  // rows left out since the last queued block
  std::atomic<uint64_t> rowsWritten_{0};
  BoundedWorker<Block> worker_;  // last: its thread uses the members above
};

}  // namespace tamrak::writers
