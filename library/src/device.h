// The device table and the per-device record.
//
// Ownership: OpenDevice allocates a DaqDevice and binds the endpoints in the
// index's DeviceSlot; CloseDevice releases both. The record is one block of
// over 200 MB that is not cleared: its rings and transfer slots are touched
// only where rows and transfers land, so an open device costs memory only as
// far as it is used.
//
// Locks: ringLock guards freeRows and nothing else; it is never held while
// waiting or while taking another lock. See docs/threading.md.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "transport/transport.h"

namespace tamrak {

inline constexpr int kMaxDevices = 128;
inline constexpr int kChannels = 16;
inline constexpr uint32_t kRingRows = 2000000;
inline constexpr int kTransferSlots = 256;
inline constexpr int kSlotBytes = 65536;
inline constexpr uint32_t kDefaultPacketsPerTransfer = 64;
inline constexpr float kDefaultFullScale = 10.0f;

struct DaqDevice {
  std::unique_ptr<transport::Device> usbDevice;
  // Free row places in the rings; changed only holding ringLock, read
  // without it (release on change, acquire on read). A new record's rings
  // count as empty, so that nothing is read out before rows are stored.
  std::atomic<uint32_t> freeRows{kRingRows};
  std::mutex ringLock;
  int32_t slotIndex = 0;
  uint32_t packetsPerTransfer = kDefaultPacketsPerTransfer;
  int32_t transferLength = 0;

  // Bumped once per decoded transfer, so that readers of the rings can wait
  // for rows without polling (transport::Clock::waitForProgress).
  std::atomic<uint32_t> decodeSequence{0};
  // Acquisition health since the last StartRead (GetAcqStatus): rows
  // stored, of those the rows stored over unread rows (ring overrun), and
  // streaming transfers that finished well or with an error. Written by the
  // reader only; read by anyone.
  std::atomic<uint64_t> storedRows{0};
  std::atomic<uint64_t> overrunRows{0};
  std::atomic<uint64_t> doneTransfers{0};
  std::atomic<uint64_t> failedTransfers{0};

  // Left uninitialised on purpose: see the file comment.
  float voltRings[kChannels][kRingRows];
  int16_t codeRings[kChannels][kRingRows];
  uint8_t transferSlots[kTransferSlots][kSlotBytes];

  std::atomic<uint8_t> digitalIn{0};
  std::atomic<uint32_t> counterValues[4] = {};
  std::atomic<float> aiFullScale{kDefaultFullScale};
  uint32_t sampleRate = 0;
  uint8_t trigSource = 0;
};

struct ReaderRun;  // acquisition.cpp: the running reader's shared state

struct DeviceSlot {
  DaqDevice* device = nullptr;
  transport::EndpointInfo commandEndpoint;
  transport::EndpointInfo dataEndpoint;
  std::atomic<uint8_t> opened{0};
  std::thread readerThread;
  std::shared_ptr<ReaderRun> readerRun;  // set while readerThread exists
  std::atomic<uint8_t> reading{0};
  uint32_t writePos = 0;
  uint32_t readPos = 0;
};

// The table of 128 slots, empty when the library is loaded.
DeviceSlot& slot(int index);
// The slot's record when `index` is within 0..127 and open, else nullptr.
DaqDevice* openRecord(int32_t index);

// Allocation of the record; tests replace it to make allocation fail.
using RecordAllocator = void* (*)(std::size_t bytes);
void setRecordAllocator(RecordAllocator allocator);  // nullptr: the default

}  // namespace tamrak
