#include "acquire_run.h"

#if !defined(_WIN32)
#include <unistd.h>
#else
#include <io.h>
#define isatty _isatty
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "cli.h"
#include "csv_writer.h"
#include "output_target.h"
#include "raw_capture.h"
#include "stop_signal.h"
#include "tamrak.h"
#include "writer_thread.h"
#if defined(TAMRAK_WRITERS_HDF5)
#include "hdf5_writer.h"
#endif
#if defined(TAMRAK_WRITERS_SR)
#include "sr_writer.h"
#endif

namespace tamrak::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Rows fetched per GetAiChans: about a tenth of a second, at most this many.
constexpr uint32_t kMaxBlockRows = 100000;
// The writer's queue holds this many blocks (about 0.4 s at high rates);
// beyond that the library's rings (2,000,000 rows) take the excess.
constexpr size_t kQueuedBlocks = 4;
// GetAiChans waits in slices this long, so that a stop request is seen soon.
constexpr int32_t kWaitSliceMs = 100;
constexpr uint32_t kRowsPerPacket = 15;
// A raw capture's queue holds about this long of the stream at the rate
// set (15 rows per 512-byte packet), within these bounds: 64 MiB is 2 s at
// 1,000,000 rows/s.
constexpr size_t kRawQueuedSeconds = 2;
constexpr size_t kRawQueueMin = size_t{4} << 20;
constexpr size_t kRawQueueMax = size_t{64} << 20;

class Progress {
 public:
  explicit Progress(uint64_t total)
      : total_(total), start_(Clock::now()), enabled_(isatty(STDERR_FILENO) != 0) {}
  // Drawn only once the run has lasted more than a second.
  void update(uint64_t done) {
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    if (elapsed < 1.0 && !shown_) return;
    shown_ = true;
    if (total_ == 0) {
      std::fprintf(stderr, "\r%llu rows (Ctrl-C stops)", static_cast<unsigned long long>(done));
    } else {
      constexpr int kWidth = 40;
      const int filled = static_cast<int>(kWidth * done / total_);
      std::fprintf(stderr, "\r[%s%s] %3d%%  %llu/%llu rows",
                   std::string(static_cast<size_t>(filled), '#').c_str(),
                   std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(),
                   static_cast<int>(100 * done / total_), static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(total_));
    }
    std::fflush(stderr);
  }
  void finish() {
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
  }

 private:
  uint64_t total_;
  Clock::time_point start_;
  bool enabled_;
  bool shown_ = false;
};

int configure(const AcquireRequest& r) {
  const int d = r.device;
  int status = SetPenwickAiRange(d, r.range);
  if (status == TAMRAK_OK) status = SetSampleRate(d, r.rate);
  if (status == TAMRAK_OK) status = SetChanMode(d, r.mode);
  if (status == TAMRAK_OK) status = SetChanSel(d, r.mask);
  if (status == TAMRAK_OK) status = SetTrigSource(d, r.externalTrigger ? 1 : 0);
  if (status != TAMRAK_OK) return statusError("configuring the device", status);
  if (!r.daLevels.empty()) {
    status = InitDA(d);
    for (size_t i = 0; status == TAMRAK_OK && i < r.daLevels.size(); ++i) {
      status = SetDA(d, static_cast<uint8_t>(r.daLevels[i].first), r.daLevels[i].second);
    }
    if (status != TAMRAK_OK) return statusError("setting the DA outputs", status);
  }
  return kExitOk;
}

std::unique_ptr<writers::Writer> makeWriter(Format format, OutputTarget& target) {
#if defined(TAMRAK_WRITERS_HDF5)
  if (format == Format::Hdf5) {
    target.closeFd();  // HDF5 opens the temporary file by name
    return std::make_unique<writers::Hdf5Writer>(target.writePath());
  }
#else
  (void)format;
#endif
#if defined(TAMRAK_WRITERS_SR)
  if (format == Format::Sr) {
    target.closeFd();  // libzip opens the temporary file by name
    return std::make_unique<writers::SrWriter>(target.writePath());
  }
#endif
  return std::make_unique<writers::CsvWriter>(target.fd());
}

void reportRawLoss(const writers::RawCapture& capture) {
  if (capture.transfersDropped() > 0) {
    std::fprintf(
        stderr,
        "tamrak: %llu of %llu transfers (%llu bytes) are missing from the raw capture: they arrived faster\n"
        "  than they were written out. What helps: a lower --rate, or a faster output (a local disk\n"
        "  instead of a pipe or a network folder).\n",
        static_cast<unsigned long long>(capture.transfersDropped()),
        static_cast<unsigned long long>(capture.transfersOffered()),
        static_cast<unsigned long long>(capture.bytesDropped()));
  }
  if (capture.partialBytes() > 0) {
    std::fprintf(
        stderr, "tamrak: %llu bytes came in packets shorter than 512 bytes and are not in the raw capture.\n",
        static_cast<unsigned long long>(capture.partialBytes()));
  }
}

void reportLoss(const TamrakAcqStatus& s) {
  if (s.rowsOverwritten > 0) {
    std::fprintf(
        stderr,
        "tamrak: %llu of %llu rows were lost: the rows arrived faster than they were written out, and the\n"
        "  library's rings overran. Every row received is in the output, with gaps where rows were lost.\n"
        "  What helps: fewer channels, a lower --rate, or a faster output (HDF5 instead of CSV, a local\n"
        "  disk instead of a terminal or a pipe).\n",
        static_cast<unsigned long long>(s.rowsOverwritten), static_cast<unsigned long long>(s.rowsStored));
  }
  if (s.transfersFailed > 0) {
    std::fprintf(
        stderr,
        "tamrak: %llu of %llu USB transfers failed (the device went away, or the USB memory budget is\n"
        "  spent: see usbcore.usbfs_memory_mb); their rows are missing from the output.\n",
        static_cast<unsigned long long>(s.transfersFailed),
        static_cast<unsigned long long>(s.transfersFailed) + s.transfersDone);
  }
}

}  // namespace

int runAcquisition(const AcquireRequest& r) {
  const bool raw = r.format == Format::Raw;
#if !defined(TAMRAK_WRITERS_HDF5)
  if (r.format == Format::Hdf5)
    return failure("this build of tamrak has no HDF5 support (libhdf5-dev was missing)");
#endif
#if !defined(TAMRAK_WRITERS_SR)
  if (r.format == Format::Sr)
    return failure("this build of tamrak has no sigrok session (.sr) support (libzip-dev was missing)");
#endif
  OutputTarget target;
  std::string error;
  if (!target.plan(r.out, r.format == Format::Hdf5 || r.format == Format::Sr, error))
    return usageError("acquire: " + error);
  if (raw && target.isStdout() && isatty(STDOUT_FILENO) != 0) {
    return usageError(
        "acquire: a raw capture is binary: give --out FILE or send standard output to a file or pipe");
  }

  writers::StreamInfo info;
  info.sampleRate = r.rate;
  info.range = r.range;
  info.channelMode = r.mode;
  info.device = r.device;
  for (int c = 0; c < TAMRAK_CHANNELS; ++c)
    if (r.mask & (1u << c)) info.channels.push_back(c);
  const size_t channels = info.channels.size();

  const int d = r.device;
  int status = OpenDevice(d);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(d), status);
  if (const int bad = configure(r); bad != kExitOk) {
    CloseDevice(d);
    return bad;
  }
  if (!target.open(error)) {
    CloseDevice(d);
    return failure(error);
  }
  ignoreBrokenPipe();
  const std::atomic<bool>& stop = installStopHandlers();

  status = StartRead(d);
  if (status != TAMRAK_OK) {
    TamrakAcqStatus s{};
    s.size = sizeof s;
    GetAcqStatus(d, &s);
    CloseDevice(d);
    target.abandon();
    if (s.lastCause == TAMRAK_CAUSE_NO_MEMORY) {
      std::fprintf(stderr, "tamrak: the USB memory budget is spent: see usbcore.usbfs_memory_mb.\n");
    }
    return statusError("starting the acquisition", status);
  }
  info.startTime = writers::isoTimeNow();
  // A raw capture takes the transfers as the reader completes them, from
  // the first on: the tap is set before the trigger.
  std::unique_ptr<writers::RawCapture> capture;
  if (raw) {
    writers::RawHeader header;
    header.sampleRate = r.rate;
    header.range = r.range;
    header.channelMask = r.mask;
    header.channelMode = r.mode;
    header.triggerSource = r.externalTrigger ? 1 : 0;
    header.startTime = info.startTime;
    const size_t queueBytes = std::clamp<size_t>(size_t{r.rate} * kRawQueuedSeconds * 512 / kRowsPerPacket,
                                                 kRawQueueMin, kRawQueueMax);
    capture = std::make_unique<writers::RawCapture>(target.fd(), header, queueBytes);
    status = SetRawTap(d, writers::RawCapture::tap, capture.get());
    if (status != TAMRAK_OK) {
      StopRead(d);
      CloseDevice(d);
      capture.reset();
      target.abandon();
      return statusError("setting the raw tap", status);
    }
  }
  status = SetSoftTrig(d, 1);
  if (status != TAMRAK_OK) {
    StopRead(d);
    SetRawTap(d, nullptr, nullptr);
    CloseDevice(d);
    if (capture) capture->finish();
    target.abandon();
    return statusError("triggering the acquisition", status);
  }
  if (r.externalTrigger) std::fprintf(stderr, "tamrak: waiting for the external trigger (Ctrl-C stops)\n");

  const uint32_t block = static_cast<uint32_t>(std::clamp<uint64_t>(r.rate / 10, 1, kMaxBlockRows));
  // A raw capture writes the transfers; the rows are only counted (GetAiChans
  // with mask 0 consumes them without copying).
  const uint16_t readMask = raw ? 0 : r.mask;
  std::unique_ptr<writers::WriterThread> rowWriter;
  if (!raw) {
    rowWriter = std::make_unique<writers::WriterThread>(makeWriter(r.format, target), info,
                                                        kQueuedBlocks * block * channels);
  }
  // The rows of one block: handed to the row writer, or dropped for a raw
  // capture, which ends the run once its output has failed.
  const auto buffer = [&](uint32_t count) {
    return raw ? std::vector<float>(1) : rowWriter->buffer(static_cast<size_t>(count) * channels);
  };
  const auto push = [&](std::vector<float>&& samples, uint32_t count) {
    return raw ? !capture->failed() : rowWriter->push(std::move(samples), count, stop);
  };
  // A block takes block / rate seconds to arrive, rows come in packets of
  // 15, and a packet goes out only when full: allow twice that and a second.
  const int64_t timeoutMs = 1000 + (2000LL * std::max<uint64_t>(block, kRowsPerPacket) + r.rate - 1) / r.rate;
  Progress progress(r.rows);
  uint64_t done = 0;
  bool receivedAny = false;
  int result = kExitOk;
  bool writerFailed = false;

  const auto remaining = [&] { return r.rows == 0 ? uint64_t{block} : r.rows - done; };
  while ((r.rows == 0 || done < r.rows) && !stop.load()) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(block, remaining()));
    std::vector<float> samples = buffer(count);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int32_t got = TAMRAK_E_TIMEOUT;
    // Before the first rows of an external trigger there is no deadline.
    while (!stop.load()) {
      got = GetAiChans(d, count, readMask, samples.data(), kWaitSliceMs);
      if (got != TAMRAK_E_TIMEOUT) break;
      if (Clock::now() >= deadline && (receivedAny || !r.externalTrigger)) break;
    }
    if (got == TAMRAK_E_TIMEOUT && stop.load()) break;
    if (got < 0) {
      progress.finish();
      if (got == TAMRAK_E_TIMEOUT) {
        std::fprintf(stderr,
                     "tamrak: timed out after %lld ms waiting for samples: %llu rows arrived. "
                     "The device stopped sending data (unplugged, or its transfers fail).\n",
                     static_cast<long long>(timeoutMs), static_cast<unsigned long long>(done));
      } else {
        statusError("reading samples", got);
      }
      result = kExitFailure;
      break;
    }
    receivedAny = true;
    if (!push(std::move(samples), count)) {
      writerFailed = true;
      break;
    }
    done += count;
    progress.update(done);
  }
  progress.finish();

  StopRead(d);
  if (raw) SetRawTap(d, nullptr, nullptr);  // the reader has ended: no transfer is lost
  // Rows already in the rings when the run was stopped are kept too (a raw
  // capture already holds every transfer the reader completed).
  if (!writerFailed && !raw) {
    for (;;) {
      float none = 0;
      const int32_t free = GetAiChans(d, 0, r.mask, &none, 0);
      if (free < 0 || static_cast<uint32_t>(free) >= TAMRAK_RING_ROWS) break;
      uint64_t unread = TAMRAK_RING_ROWS - static_cast<uint32_t>(free);
      if (r.rows != 0) unread = std::min<uint64_t>(unread, r.rows - done);
      if (unread == 0) break;
      const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(unread, kMaxBlockRows));
      std::vector<float> samples = buffer(count);
      if (GetAiChans(d, count, r.mask, samples.data(), 0) < 0) break;
      receivedAny = true;
      if (!push(std::move(samples), count)) {
        writerFailed = true;
        break;
      }
      done += count;
    }
  }
  SetSoftTrig(d, 0);
  TamrakAcqStatus acq{};
  acq.size = sizeof acq;
  GetAcqStatus(d, &acq);
  CloseDevice(d);

  bool rawLoss = false;
  if (raw) {
    if (!capture->finish()) writerFailed = true;
    if (writerFailed) {
      std::fprintf(stderr, "tamrak: %s\n", capture->error().c_str());
      result = kExitFailure;
    }
    receivedAny = receivedAny || capture->packetsWritten() > 0;
    rawLoss = !writerFailed && (capture->transfersDropped() > 0 || capture->partialBytes() > 0);
    // Rows the rings overwrote are not missing from the capture: the tap
    // took their transfers before they were decoded.
    acq.rowsOverwritten = 0;
  } else {
    if (!rowWriter->finish(acq)) writerFailed = true;
    if (writerFailed) {
      std::fprintf(stderr, "tamrak: %s\n", rowWriter->error().c_str());
      result = kExitFailure;
    }
  }
  // Every row received is kept under the real name, also after a failure
  // midway; a run that received nothing leaves an existing file as it was.
  if (receivedAny && !writerFailed) {
    if (!target.commit(error)) {
      std::fprintf(stderr, "tamrak: %s\n", error.c_str());
      result = kExitFailure;
    }
  } else {
    target.abandon();
  }
  reportLoss(acq);
  if (raw && !writerFailed) reportRawLoss(*capture);  // after a failed write, that says it all
  if (stop.load()) {
    std::fprintf(stderr, "tamrak: stopped after %llu rows\n", static_cast<unsigned long long>(done));
    return kExitInterrupted;
  }
  if (result == kExitOk && (acq.rowsOverwritten > 0 || acq.transfersFailed > 0 || rawLoss)) return kExitLoss;
  return result;
}

}  // namespace tamrak::cli
