// The acquisition engine: StartRead, StopRead, ClearBufs, and the reader
// thread that keeps 256 bulk IN transfers queued (about 100 ms of them with
// the USB stack) and decodes them in order.
//
// Lifetime of one run of the reader (docs/threading.md has the whole
// contract): StartRead creates a ReaderRun shared by the caller's side and
// the thread. The thread opens the device's IN queue and publishes it in the
// run under queueMutex, so that a stopper on another thread can abort it; the
// thread alone submits, waits and finishes. At its end the thread takes the
// queue out of the run and destroys it, which cancels and collects every
// transfer still pending, and only then marks the run finished. endReader
// joins the thread, so once it returns nothing refers to the transfer slots.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/acquisition.h"
#include "core/commands.h"
#include "core/device.h"
#include "core/device_gaps.h"
#include "core/module_ref.h"
#include "core/packets.h"
#include "core/raw_tap.h"
#include "decode/decoder.h"
#include "tamrak.h"
#include "transport/transport.h"

namespace tamrak {

struct ReaderRun {
  DeviceSlot* slot = nullptr;
  DeviceRecord* device = nullptr;
  transport::Clock* clock = nullptr;
  int32_t transferLength = 0;
  // The run's rows are counted, not stored (SetRawOnly, as StartRead found it).
  bool rawOnly = false;

  std::mutex queueMutex;  // guards `queue` (the pointer, not the queue's use)
  std::unique_ptr<transport::InQueue> queue;
  // Bumped to 1 when the thread has collected everything and is about to end.
  std::atomic<uint32_t> finished{0};

  // Set once the reader has queued its transfers, or failed to: StartRead
  // returns only then, so that `reading` tells the truth from its return on
  // and no data the device sends meanwhile finds the host without a
  // transfer to land in (which matters on a virtual clock that runs ahead).
  std::mutex startMutex;
  std::condition_variable startCv;
  bool queueingDone = false;

  void markQueueingDone() {
    {
      std::lock_guard<std::mutex> lock(startMutex);
      queueingDone = true;
    }
    startCv.notify_all();
  }
  void waitQueueingDone() {
    std::unique_lock<std::mutex> lock(startMutex);
    startCv.wait(lock, [&] { return queueingDone; });
  }

  void abortQueue() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue) queue->abort();
  }
};

}  // namespace tamrak

namespace tamrak::core {
namespace {

// A transfer may wait for a trigger for as long as it takes; the reader
// waits in slices so that it sees `reading` cleared within one slice even
// from a USB stack that never returns a cancelled transfer.
constexpr uint32_t kStreamWaitSliceMs = 1000;
constexpr uint32_t kStopWaitMs = 1000;        // stop procedure, all slots together
constexpr uint32_t kStopAfterAbortMs = 2000;  // ... and once more after a second abort
constexpr uint32_t kStartFailurePauseMs = 100;
constexpr uint32_t kStopGraceMs = 200;  // for the reader to leave on its own
// After a whole round of failed transfers (the device has gone, or fails
// everything) the reader pauses this long before the next round instead of
// spinning a core: a round of 256 refusals costs milliseconds on a slow
// machine, so the pause is long beside it, and still well inside StopRead's
// grace for the reader to leave on its own.
constexpr uint32_t kFailureBackoffMs = 100;
constexpr uint32_t kStopRate = 1000000;
// Queue depth with the USB stack (transfersInFlight).
constexpr uint64_t kInFlightMs = 100;
constexpr uint64_t kMinInFlight = 4;
constexpr uint64_t kMaxInFlightBytes = 4u << 20;
constexpr uint64_t kLineRate = 13 * 8000 * model::kRowsPerPacket;  // 13 packets per 125 us microframe

bool keepReading(const DeviceSlot& slot) { return slot.reading.load(std::memory_order_acquire) != 0; }

// The transport's causes are reported as they stand through GetAcqStatus.
static_assert(static_cast<uint32_t>(transport::Cause::None) == TAMRAK_CAUSE_NONE &&
              static_cast<uint32_t>(transport::Cause::NoMemory) == TAMRAK_CAUSE_NO_MEMORY &&
              static_cast<uint32_t>(transport::Cause::Gone) == TAMRAK_CAUSE_GONE &&
              static_cast<uint32_t>(transport::Cause::Stall) == TAMRAK_CAUSE_STALL &&
              static_cast<uint32_t>(transport::Cause::Other) == TAMRAK_CAUSE_OTHER);

void noteCause(DeviceRecord& device, transport::Cause cause) {
  device.lastCause.store(static_cast<uint32_t>(cause), std::memory_order_relaxed);
}

// Cancels what is pending and collects every slot, within a bounded time in
// all. Slots still pending after that are collected by the queue's
// destructor, which cancels and waits for them.
void stopProcedure(ReaderRun& run, transport::InQueue& queue) {
  transport::Clock& clock = *run.clock;
  queue.abort();
  const uint32_t t0 = clock.tickMs();
  bool abortedAgain = false;
  for (int s = 0; s < kTransferSlots; ++s) {
    uint32_t budget = abortedAgain ? kStopWaitMs + kStopAfterAbortMs : kStopWaitMs;
    uint32_t elapsed = clock.tickMs() - t0;
    bool done = queue.wait(s, elapsed < budget ? budget - elapsed : 0);
    if (!done && !abortedAgain) {
      abortedAgain = true;
      queue.abort();
      budget = kStopWaitMs + kStopAfterAbortMs;
      elapsed = clock.tickMs() - t0;
      done = queue.wait(s, elapsed < budget ? budget - elapsed : 0);
    }
    if (done) queue.finish(s);
  }
}

// Takes the queue out of the run and destroys it: every transfer still
// pending is cancelled and collected before this returns.
void dropQueue(ReaderRun& run) {
  std::unique_ptr<transport::InQueue> queue;
  {
    std::lock_guard<std::mutex> lock(run.queueMutex);
    queue = std::move(run.queue);
  }
  queue.reset();
}

int transfersInFlight(const DeviceRecord& device, int32_t length);

// The account of rows the device could not send (core/device_gaps.h): the
// transfers the USB stack holds (every slot where the queue keeps no limit),
// the rows of each, the device's FIFO.
void startDeviceGaps(core::DeviceGaps& gaps, const DeviceRecord& device, const transport::InQueue& queue,
                     int32_t length) {
  const bool limited = queue.limitsInFlight();
  const auto transfers = static_cast<uint32_t>(limited ? transfersInFlight(device, length) : kTransferSlots);
  const uint64_t rowsEach =
      length >= static_cast<int32_t>(model::kMaxPacketSize)
          ? static_cast<uint64_t>(length) / model::kMaxPacketSize * model::kRowsPerPacket
          : 1;
  gaps.start(transfers, limited, rowsEach, uint64_t{model::kFifoPackets} * model::kRowsPerPacket);
}

void stream(ReaderRun& run, transport::InQueue& queue) {
  DeviceSlot& slot = *run.slot;
  DeviceRecord& device = *run.device;
  transport::Clock& clock = *run.clock;
  const int32_t length = run.transferLength;
  int failuresInARow = 0;
  // Why a slot's last submission was refused (None: it is queued). Such a
  // slot is met again a round later as a failed transfer of that cause.
  transport::Cause refused[kTransferSlots] = {};
  core::DeviceGaps deviceGaps;
  startDeviceGaps(deviceGaps, device, queue, length);
  bool slotWaited = false;  // the current slot was still pending when the reader came to it
  bool slotBegun = false;
  uint64_t slotSinceUs = 0;  // when the reader came to it
  int s = 0;
  while (keepReading(slot)) {
    // The time is read only where the reader is about to sleep (the slot is
    // still pending) and once per completed transfer: where the system's
    // clock is not readable from user space (an HPET in a virtual machine)
    // each reading is a system call.
    const bool pendingNow = queue.pending(s);
    if (!slotBegun) {
      slotBegun = true;
      slotSinceUs = pendingNow ? clock.nowUs() : UINT64_MAX;
    }
    slotWaited = slotWaited || pendingNow;
    // A wait that expires leaves the transfer pending: it may be neither
    // finished nor queued again, so wait on for the same slot, which also
    // keeps the rows in order.
    if (!queue.wait(s, kStreamWaitSliceMs)) continue;
    const bool waited = slotWaited;
    slotWaited = false;
    slotBegun = false;
    const uint64_t nowUs = clock.nowUs();
    const transport::Completion done = queue.finish(s);
    if (done.ok) {
      failuresInARow = 0;
      tapTransfer(device, device.transferSlots[s], done.bytes);
      device.transfersDone.fetch_add(1, std::memory_order_relaxed);
      if (device.discarding.load(std::memory_order_acquire)) {
        // StopRead has begun: these rows are not the run's.
        const uint32_t rows = decoder::skipTransfer(device.transferSlots[s], done.bytes, device.snapshot);
        if (rows != 0) device.discardedRows.fetch_add(rows, std::memory_order_relaxed);
      } else {
        // The full scale is read once per transfer: a range change made
        // while a transfer is decoded applies from the next transfer on, as
        // if it had come a few microseconds later.
        const uint64_t firstSeq = device.ring.endSeq();
        const float fullScale = device.aiFullScale.load(std::memory_order_relaxed);
        const decoder::DecodeResult result =
            run.rawOnly ? decoder::countTransfer(device.transferSlots[s], done.bytes, fullScale, device.ring,
                                                 device.snapshot)
                        : decoder::decodeTransfer(device.transferSlots[s], done.bytes, fullScale, device.ring,
                                                  device.snapshot, device.decodeScratch);
        if (result.rows != 0) {
          device.rowsStored.fetch_add(result.rows, std::memory_order_relaxed);
          const core::DeviceGaps::Action act =
              deviceGaps.onTransfer(nowUs, slotSinceUs <= nowUs ? nowUs - slotSinceUs : 0, result.rows,
                                    firstSeq, waited, device.sampleRate.load(std::memory_order_relaxed),
                                    device.samplingCommands.load(std::memory_order_acquire));
          if (act.gapRows != 0) device.ring.noteMissedAt(act.gapSeq, act.gapRows);
          if (act.release) device.ring.releaseHold();
          if (act.holdFrom != UINT64_MAX) device.ring.holdFrom(act.holdFrom);
        }
        device.arrivals.arrived(device.ring.unread(), clock);
      }
    } else {
      // A transfer cancelled because the reader is being stopped is no
      // failure: neither counted nor named.
      if (keepReading(slot)) {
        device.transfersFailed.fetch_add(1, std::memory_order_relaxed);
        noteCause(device, refused[s] != transport::Cause::None ? refused[s] : done.cause);
      }
      ++failuresInARow;
    }
    if (!keepReading(slot)) break;
    const transport::Submitted queued = queue.submit(s, device.transferSlots[s], length);
    refused[s] = queued.cause;
    if (!queued) {
      noteCause(device, queued.cause);
      if (done.ok) ++failuresInARow;
    }
    s = (s + 1) % kTransferSlots;
    if (failuresInARow >= kTransferSlots) {
      failuresInARow = 0;
      clock.sleepMs(kFailureBackoffMs);
    }
  }
}

// Transfers kept with the USB stack at once: about kInFlightMs of rows at
// the rate set (the line rate when none is), at least kMinInFlight, and at
// most kMaxInFlightBytes, so that several streaming devices fit the stack's
// memory for transfers (Linux: the usbfs budget, 16 MB by default for all
// devices together). The other slots wait in the queue for the reader.
int transfersInFlight(const DeviceRecord& device, int32_t length) {
  const uint32_t set = device.sampleRate.load(std::memory_order_relaxed);
  const uint64_t rate = set != 0 ? set : kLineRate;
  const uint64_t rowsPerTransfer =
      std::max<uint64_t>(1, static_cast<uint64_t>(length) / model::kMaxPacketSize * model::kRowsPerPacket);
  const uint64_t byTime = (rate * kInFlightMs / 1000 + rowsPerTransfer - 1) / rowsPerTransfer;
  const uint64_t byBytes = kMaxInFlightBytes / static_cast<uint64_t>(std::max<int32_t>(length, 1));
  return static_cast<int>(
      std::clamp<uint64_t>(std::min(byTime, byBytes), kMinInFlight, static_cast<uint64_t>(kTransferSlots)));
}

// How far ahead of the writer the rings' pages are kept: the rows of the
// first kPrepareSeconds at the rate set, at least the writer's own lead. At
// 500,000 rows/s and more that is the whole ring, prepared before the first
// row comes, so that a stream never meets a fresh page (the kernel zeroing
// one costs the writer more than the row it holds); a slow stream does not
// make the whole ring resident at once.
constexpr uint64_t kPrepareSeconds = 4;
uint32_t prepareLeadRows(const DeviceRecord& device) {
  const uint32_t set = device.sampleRate.load(std::memory_order_relaxed);
  const uint64_t rate = set != 0 ? set : kLineRate;
  return static_cast<uint32_t>(
      std::clamp<uint64_t>(rate * kPrepareSeconds, ring::SampleRing::kPrepareLead, device.ring.capacity()));
}

void readerBody(ReaderRun& run) {
  DeviceSlot& slot = *run.slot;
  DeviceRecord& device = *run.device;
  const int32_t length = run.transferLength;

  for (int s = 0; s < kTransferSlots; ++s)
    std::memset(device.transferSlots[s], 0, static_cast<size_t>(length));

  std::unique_ptr<transport::InQueue> opened =
      device.usbDevice->openInQueue(slot.dataEndpoint.address, length);
  transport::InQueue* queue = opened.get();
  {
    std::lock_guard<std::mutex> lock(run.queueMutex);
    run.queue = std::move(opened);
  }

  bool started = queue != nullptr;
  if (!started) noteCause(device, transport::Cause::Other);
  if (started) queue->limitInFlight(transfersInFlight(device, length));
  for (int s = 0; started && s < kTransferSlots; ++s) {
    const transport::Submitted queued = queue->submit(s, device.transferSlots[s], length);
    if (!queued) {
      noteCause(device, queued.cause);
      started = false;
    }
  }
  if (!started) {
    // Nothing will stream: say so through `reading`, and collect what was
    // queued before the failure.
    slot.reading.store(0, std::memory_order_release);
    run.markQueueingDone();
    run.clock->sleepMs(kStartFailurePauseMs);
    if (queue != nullptr) queue->abort();
  } else {
    run.markQueueingDone();
    stream(run, *queue);
    // Rows held while a device gap was being told go out as they are.
    run.device->ring.releaseHold();
    stopProcedure(run, *queue);
  }
}

void readerMain(ReaderRun& run) {
  try {
    readerBody(run);
  } catch (...) {
    // Nothing the transport or clock does is expected to throw; if it did,
    // the run ends as if queueing had failed.
    run.slot->reading.store(0, std::memory_order_release);
  }
  run.markQueueingDone();
  dropQueue(run);
  run.finished.store(1, std::memory_order_release);
  run.clock->notify(run.finished);
}

// Bytes per transfer: packetsPerTransfer packets of the endpoint's size,
// kept within one transfer slot and to at least one packet, whatever the
// two fields hold.
int32_t transferLengthFor(const DeviceSlot& slot, const DeviceRecord& device) {
  const uint32_t packet = slot.dataEndpoint.maxPacketSize != 0 ? slot.dataEndpoint.maxPacketSize
                                                               : uint32_t{model::kMaxPacketSize};
  const uint32_t maxPackets = std::max<uint32_t>(1, kSlotBytes / packet);
  const uint32_t packets =
      std::clamp<uint32_t>(device.packetsPerTransfer.load(std::memory_order_relaxed), 1, maxPackets);
  return static_cast<int32_t>(std::min<uint32_t>(packet * packets, kSlotBytes));
}

int32_t startReadHeld(DeviceSlot& s, const RecordRef& device) {
  endReader(s);

  device->transferLength = transferLengthFor(s, *device);
  const bool rawOnly = device->rawOnly.load(std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> reading(device->readLock);
    device->ring.reset();
  }
  // The first pages, before the device can send a row (once per place for
  // the record's life: a later start finds them resident). Where the ring
  // preparer (started below) can run, only the writer's own lead is made
  // here and the preparer makes the rest of the first seconds beside the
  // stream: the whole ring on the caller's thread cost StartRead about 90 ms
  // (64 MB populated), while devices started earlier waited to be read.
  // Elsewhere the first seconds are made here and the reader goes on.
  // A raw-only run writes no place: its pages are left as they are.
  const uint32_t prepareLead = prepareLeadRows(*device);
  if (!rawOnly)
    device->ring.prepareAhead(ring::canPopulateInBackground() ? ring::SampleRing::kPrepareLead : prepareLead);
  device->ring.clearOverrun();
  device->rowsStored.store(0, std::memory_order_relaxed);
  device->transfersDone.store(0, std::memory_order_relaxed);
  device->transfersFailed.store(0, std::memory_order_relaxed);
  device->lastCause.store(TAMRAK_CAUSE_NONE, std::memory_order_relaxed);
  device->discarding.store(false, std::memory_order_release);
  device->discardedRows.store(0, std::memory_order_relaxed);

  auto run = std::make_shared<ReaderRun>();
  run->slot = &s;
  run->device = device.get();
  run->clock = &transport::activeBackend().clock();
  run->transferLength = device->transferLength;
  run->rawOnly = rawOnly;

  s.reading.store(1, std::memory_order_release);
  s.moduleRef = acquireModuleRef();
  try {
    s.readerThread = std::thread([run] { readerMain(*run); });
  } catch (...) {
    // No thread (no resources for one): nothing streams, and StopRead will
    // answer -8.
    s.reading.store(0, std::memory_order_release);
    releaseModuleRef(s.moduleRef);
    s.moduleRef = nullptr;
    return TAMRAK_E_TRANSFER;
  }
  s.readerRun = run;
  if (!rawOnly) s.ringPreparer.start(device->ring, prepareLead);
  // Never long: opening the queue and submitting do not block.
  run->waitQueueingDone();
  // A start that could not queue its transfers (device gone, usbfs memory
  // budget spent) is reported rather than left to look like a silent
  // stream; the reader has already collected what it had queued.
  return s.reading.load(std::memory_order_acquire) != 0 ? TAMRAK_OK : TAMRAK_E_TRANSFER;
}

int32_t stopReadHeld(DeviceSlot& s, const RecordRef& device) {
  if (s.reading.load(std::memory_order_acquire) == 0) {
    endReader(s);  // a reader that ended on its own is only joined
    return TAMRAK_E_NOT_READING;
  }

  // From here on rows are not the run's: the flush below makes the device
  // sample at another rate, or start a run that waited for its trigger.
  device->discarding.store(true, std::memory_order_release);
  // Make the device deliver data, so that the transfer the reader waits on
  // completes. These settings are not recorded as the caller's.
  sendPacket(*device, packets::trigSource(0));
  sendPacket(*device, packets::sampleRate(kStopRate));
  setSoftTrig(*device, 1);
  endReader(s);
  // Then the caller's settings as last set, also by another thread meanwhile.
  resendTrigSource(*device);
  setSoftTrig(*device, 0);
  clearTrigger(*device);
  resendSampleRate(*device);
  return TAMRAK_OK;
}

int32_t clearBufsHeld(DeviceSlot& s, const RecordRef& device) {
  // The rings and the data endpoint belong to a running reader: end it
  // first rather than reset them under its feet.
  endReader(s);

  const int32_t result = sendPacket(*device, packets::clearBufs());
  uint8_t scratch[2048];
  device->usbDevice->transfer(s.dataEndpoint.address, scratch, static_cast<int32_t>(sizeof scratch));
  {
    std::lock_guard<std::mutex> reading(device->readLock);
    device->ring.reset();
  }
  return result;
}

// StartRead, StopRead and ClearBufs run `body(slot, record)` holding the
// slot's controlLock, taken before a reference to the record: CloseDevice
// waits, holding controlLock, for the references to go. When several meet
// on one index, one does the work and the others find what it left.
template <typename Body>
int32_t underControl(int32_t index, Body&& body) {
  if (index < 0 || index >= kMaxDevices) return TAMRAK_E_NOT_OPEN;
  DeviceSlot& s = slot(index);
  std::lock_guard<std::mutex> control(s.controlLock);
  const RecordRef device = useRecord(index);
  if (!device) return TAMRAK_E_NOT_OPEN;
  return body(s, device);
}

}  // namespace

int32_t setRawOnly(int32_t index, int32_t rawOnly) {
  const bool want = rawOnly != 0;
  {
    const RecordRef device = useRecord(index);
    if (!device) return TAMRAK_E_NOT_OPEN;
    // From inside the raw tap the reader runs, and a StopRead may hold
    // controlLock while it waits for that reader: answer without the lock.
    if (device->tapCaller.load(std::memory_order_acquire) == std::this_thread::get_id())
      return device->rawOnly.load(std::memory_order_relaxed) == want ? TAMRAK_OK : TAMRAK_E_BAD_ARGUMENT;
  }
  return underControl(index, [want](DeviceSlot& s, const RecordRef& device) -> int32_t {
    if (device->rawOnly.load(std::memory_order_relaxed) == want) return TAMRAK_OK;
    // A run keeps the way it began: its rows are all stored or all counted.
    if (s.reading.load(std::memory_order_acquire) != 0) return TAMRAK_E_BAD_ARGUMENT;
    device->rawOnly.store(want, std::memory_order_relaxed);
    return TAMRAK_OK;
  });
}

int32_t startRead(int32_t index) { return underControl(index, startReadHeld); }
int32_t stopRead(int32_t index) { return underControl(index, stopReadHeld); }
int32_t clearBufs(int32_t index) { return underControl(index, clearBufsHeld); }

void endReader(DeviceSlot& slot) {
  slot.ringPreparer.stop();
  if (!slot.readerThread.joinable()) {
    slot.reading.store(0, std::memory_order_release);
    return;
  }
  slot.reading.store(0, std::memory_order_release);
  std::shared_ptr<ReaderRun> run = slot.readerRun;
  if (run) {
    // Give the reader time to finish its current transfer and leave on its
    // own; if it has not, its transfer may never complete (device gone,
    // trigger never came): cancel every pending transfer, which ends the
    // wait at once.
    transport::Clock& clock = *run->clock;
    const uint32_t t0 = clock.tickMs();
    for (;;) {
      if (run->finished.load(std::memory_order_acquire) != 0) break;
      const uint32_t elapsed = clock.tickMs() - t0;
      if (elapsed >= kStopGraceMs) break;
      clock.waitForProgress(run->finished, 0, kStopGraceMs - elapsed);
    }
    if (run->finished.load(std::memory_order_acquire) == 0) run->abortQueue();
  }
  slot.readerThread.join();
  slot.readerRun.reset();
  // The caller is inside an export, so its host holds the library loaded:
  // this cannot be the last reference.
  releaseModuleRef(slot.moduleRef);
  slot.moduleRef = nullptr;
}

}  // namespace tamrak::core
