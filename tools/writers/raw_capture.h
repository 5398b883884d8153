// A raw capture kept beside the reading. The library's raw tap (SetRawTap)
// hands each completed transfer to offer() on the library's reader thread;
// offer() copies the bytes into a bounded queue and returns at once. A
// thread of its own writes the header and then the packets with a
// RawWriter. When the queue is full (the output is slower than the device)
// the transfer is dropped and counted, never waited for, so a slow disk
// costs data in the capture, counted, and never stalls the device's reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bounded_worker.h"
#include "raw_format.h"
#include "tamrak.h"

namespace tamrak::writers {

class RawCapture {
 public:
  // Writes to `fd` (not owned). At most `maxQueuedBytes` wait in the queue,
  // and at least one transfer whatever its size.
  RawCapture(int fd, const RawHeader& header, size_t maxQueuedBytes);
  RawCapture(const RawCapture&) = delete;
  RawCapture& operator=(const RawCapture&) = delete;

  // The function to pass to SetRawTap, with this object as its context.
  static void TAMRAK_CALL tap(void* context, const uint8_t* bytes, uint32_t length);

  // One transfer's bytes. Any thread; never waits for the writer.
  void offer(const uint8_t* bytes, size_t length);

  // Writes what is queued and joins. False when writing failed (error()).
  bool finish() { return worker_.finish(); }

  std::string error() const { return worker_.error(); }
  // Whether writing has failed (the rest is dropped; error() says why).
  bool failed() const { return worker_.failed(); }
  uint64_t transfersOffered() const { return offered_.load(); }
  // Transfers the queue had no room for, and their bytes.
  uint64_t transfersDropped() const { return dropped_.load(); }
  uint64_t bytesDropped() const { return droppedBytes_.load(); }
  // Bytes after the last whole 512-byte packet of a transfer: not a packet,
  // so not in the capture (a device of the family sends whole packets only).
  uint64_t partialBytes() const { return partial_.load(); }
  uint64_t packetsWritten() const { return packets_.load(); }

 private:
  using Transfer = std::vector<uint8_t>;
  void write(const Transfer& transfer);
  void drop(size_t bytes);

  RawWriter writer_;
  RawHeader header_;
  std::atomic<uint64_t> offered_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> droppedBytes_{0};
  std::atomic<uint64_t> partial_{0};
  std::atomic<uint64_t> packets_{0};
  BoundedWorker<Transfer> worker_;  // last: its thread uses the members above
};

}  // namespace tamrak::writers
