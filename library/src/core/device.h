// The device table and the per-device record.
//
// Ownership: OpenDevice allocates a DaqDevice and binds the endpoints in the
// index's DeviceSlot; CloseDevice releases both. The record is one block of
// over 200 MB that is not cleared: its rings and transfer slots are touched
// only where rows and transfers land, so an open device costs memory only as
// far as it is used.
//
// Lifetime: a record exists from the OpenDevice that creates it to the
// CloseDevice that frees it (after ending the slot's reader); the reader
// thread refers to it only between StartRead and the join in endReader.
// Which thread may touch which field: docs/threading.md.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/sample_ring.h"
#include "decode/decoder.h"
#include "tamrak.h"
#include "transport/transport.h"

namespace tamrak {

// The limits of the C interface, stated in tamrak.h.
inline constexpr int kMaxDevices = TAMRAK_MAX_DEVICES;
inline constexpr int kChannels = TAMRAK_CHANNELS;
inline constexpr uint32_t kRingRows = TAMRAK_RING_ROWS;
inline constexpr int kTransferSlots = 256;
inline constexpr int kSlotBytes = decoder::kMaxTransferBytes;
inline constexpr uint32_t kDefaultPacketsPerTransfer = 64;
inline constexpr float kDefaultFullScale = 10.0f;

using DeviceRing = core::SampleRingOf<kRingRows>;

struct DaqDevice {
  std::unique_ptr<transport::Device> usbDevice;
  int32_t slotIndex = 0;
  uint32_t packetsPerTransfer = kDefaultPacketsPerTransfer;
  int32_t transferLength = 0;

  // Bumped once per decoded transfer, so that readers of the ring can wait
  // for rows without polling (transport::Clock::waitForProgress).
  std::atomic<uint32_t> decodeSequence{0};
  // Acquisition health since the last StartRead (GetAcqStatus): rows
  // stored, streaming transfers that finished well or with an error, and why
  // the last start or transfer failed. Written by the reader (and StartRead
  // before it starts); read by anyone. Rows lost to overrun: ring.overrunRows().
  std::atomic<uint64_t> storedRows{0};
  std::atomic<uint64_t> doneTransfers{0};
  std::atomic<uint64_t> failedTransfers{0};
  std::atomic<uint32_t> lastCause{TAMRAK_CAUSE_NONE};

  // The rows, in volts and codes; left uninitialised (see the file comment).
  DeviceRing ring;
  // Left uninitialised on purpose: see the file comment.
  uint8_t transferSlots[kTransferSlots][kSlotBytes];

  // Digital inputs and counters of the last decoded packet.
  decoder::HeaderSnapshot snapshot;
  std::atomic<float> aiFullScale{kDefaultFullScale};
  uint32_t sampleRate = 0;
  uint8_t trigSource = 0;
};

struct ReaderRun;  // core/acquisition.cpp: the running reader's shared state

struct DeviceSlot {
  DaqDevice* device = nullptr;
  transport::EndpointInfo commandEndpoint;
  transport::EndpointInfo dataEndpoint;
  std::atomic<uint8_t> opened{0};
  std::thread readerThread;
  std::shared_ptr<ReaderRun> readerRun;  // set while readerThread exists
  std::atomic<uint8_t> reading{0};
};

// The table of kMaxDevices slots, empty when the library is loaded.
DeviceSlot& slot(int index);
// The slot's record when `index` is within the table and open, else nullptr.
DaqDevice* openRecord(int32_t index);

// Allocation of the record; tests replace it to make allocation fail.
using RecordAllocator = void* (*)(std::size_t bytes);
void setRecordAllocator(RecordAllocator allocator);  // nullptr: the default

}  // namespace tamrak
