#include "writer_thread.h"

namespace tamrak::writers {

WriterThread::WriterThread(std::unique_ptr<Writer> writer, StreamInfo info, size_t maxQueuedSamples)
    : writer_(std::move(writer)),
      info_(std::move(info)),
      worker_(maxQueuedSamples, 4,
              {.begin = [this] { writer_->begin(info_); },
               .consume = [this](Block& block) { write(block); },
               .dropped = nullptr,
               .end = [this] { end(); }}) {}

std::vector<float> WriterThread::buffer(size_t samples) {
  std::vector<float> b = std::move(worker_.spare().samples);
  b.resize(samples);
  return b;
}

// Hands over a block for room already taken, with the rows left out since
// the previous one.
void WriterThread::enqueue(std::vector<float>&& block, size_t rows) {
  const size_t samples = block.size();
  worker_.commit(Block{std::move(block), rows, skipped_.exchange(0)}, samples);
}

bool WriterThread::push(std::vector<float>&& block, size_t rows, const std::atomic<bool>& stop) {
  if (!worker_.reserve(block.size(), stop)) return false;
  enqueue(std::move(block), rows);
  return true;
}

WriterThread::Offer WriterThread::offer(std::vector<float>&& block, size_t rows) {
  if (worker_.tryReserve(block.size())) {
    enqueue(std::move(block), rows);
    return Offer::Queued;
  }
  if (worker_.failed()) return Offer::Failed;
  skipped_ += rows;
  return Offer::Full;
}

bool WriterThread::finish(const TamrakAcqStatus& status) {
  status_ = status;
  return worker_.finish();
}

void WriterThread::write(Block& block) {
  if (block.skippedBefore != 0) writer_->skip(block.skippedBefore);
  writer_->write(block.samples.data(), block.rows);
  rowsWritten_ += block.rows;
}

// After the last block: the rows left out after it, then the loss counts.
void WriterThread::end() {
  if (const uint64_t skipped = skipped_.exchange(0); skipped != 0) writer_->skip(skipped);
  writer_->finish(status_);
}

}  // namespace tamrak::writers
