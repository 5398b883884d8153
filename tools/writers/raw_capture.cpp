#include "raw_capture.h"

#include <algorithm>
#include <chrono>

namespace tamrak::writers {
namespace {
// Buffers kept for reuse, so that the reader thread allocates only while
// the queue grows.
constexpr size_t kSpareBuffers = 64;
// The writer wakes for this much (a quarter of the queue when that is
// less), or every kBatchDelay: at the line rate about 50 wake-ups a second
// instead of one per transfer, each of which cost more than its write.
constexpr size_t kBatchBytes = size_t{1} << 20;
constexpr std::chrono::milliseconds kBatchDelay{100};
}  // namespace

RawCapture::RawCapture(int fd, const RawHeader& header, size_t maxQueuedBytes)
    : writer_(fd),
      header_(header),
      worker_(maxQueuedBytes, kSpareBuffers,
              {.begin = [this] { writer_.begin(header_); },
               .consume = [this](Transfer& transfer) { write(transfer); },
               .dropped = [this](Transfer& transfer) { drop(transfer.size()); },
               .end = nullptr},
              {.weight = std::min(kBatchBytes, maxQueuedBytes / 4), .delay = kBatchDelay}) {}

void TAMRAK_CALL RawCapture::tap(void* context, const uint8_t* bytes, uint32_t length) {
  static_cast<RawCapture*>(context)->offer(bytes, length);
}

void RawCapture::offer(const uint8_t* bytes, size_t length) {
  offered_.fetch_add(1, std::memory_order_relaxed);
  Transfer buffer;
  if (!worker_.tryReserve(length, &buffer)) {
    drop(length);
    return;
  }
  // The copy is made outside the queue's lock: the room is already taken.
  buffer.assign(bytes, bytes + length);
  worker_.commit(std::move(buffer), length);
}

void RawCapture::drop(size_t bytes) {
  dropped_.fetch_add(1, std::memory_order_relaxed);
  droppedBytes_.fetch_add(bytes, std::memory_order_relaxed);
}

void RawCapture::write(const Transfer& transfer) {
  const size_t whole = transfer.size() / RawHeader::kPacketSize;
  partial_.fetch_add(transfer.size() - whole * RawHeader::kPacketSize, std::memory_order_relaxed);
  writer_.packets(transfer.data(), whole);
  packets_.fetch_add(whole, std::memory_order_relaxed);
}

}  // namespace tamrak::writers
