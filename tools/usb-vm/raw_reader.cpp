// tamrak-raw-reader: the in-tree reference for the library's libusb path. A
// minimal raw libusb reader that starts a device of the family with the same
// command packets the library sends, keeps 32 bulk IN transfers of 32 KiB
// queued on 0x86 (resubmitted from the completion callback, which does
// nothing else but count), and reports the MB/s it carried and the rows it
// lost, from input 15's row sequence (the device model puts the row number
// there, modulo 65536). What the library does beyond this is its own cost.
//
//   tamrak-raw-reader [--rate ROWS_PER_S] [--seconds S] [--warmup S]
//                     [--transfers N] [--packets P]
//
// --warmup streams that long before the timed part, as usbvm_stream_bench's.
//
// Output lines as usbvm_stream_bench's, so that a script can put them side
// by side. Exit status 0 when every row arrived, 1 when rows were lost, 2 on
// errors.
#include <libusb.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu_time.h"
#include "stream_args.h"
#include "tamrak/model/byte_order.h"
#include "tamrak/model/device_facts.h"

namespace {

namespace model = tamrak::model;
using model::Opcode;

constexpr uint16_t kVendor = model::kVendorId;
constexpr uint16_t kProduct = model::kProductId;
constexpr unsigned char kCommandEndpoint = model::kCommandEndpoint;
constexpr unsigned char kDataEndpoint = model::kDataEndpoint;
constexpr int kPacketBytes = static_cast<int>(model::kPacketBytes);
constexpr int kRowBytes = static_cast<int>(model::kRowBytes);
constexpr int kSequenceOffset = 2 * (model::kAnalogInputs - 1);  // the last input in a row
// SetSampleRate's field: the bytes after the opcode.
constexpr uint32_t kRateMax =
    (uint32_t{1} << (8 * (model::commandInfo(static_cast<uint8_t>(Opcode::SampleRate))->length - 1))) - 1;
// The Penwick series' +-10 V setting, as the library sends it.
constexpr const model::InputRange& kRange10V = model::kPenwickRanges[0];
constexpr unsigned kCommandTimeoutMs = 1000;

struct Totals {
  uint64_t bytes = 0;
  uint64_t rows = 0;
  uint64_t breaks = 0;
  uint64_t lostRows = 0;
  uint64_t failed = 0;
  bool started = false;  // first sample row seen
  uint16_t expected = 0;
  bool stopping = false;
  int inFlight = 0;
  std::chrono::steady_clock::time_point firstData;
};

// The sample rows of one completed transfer: every flagged packet's 15 rows,
// input 15 checked against the running sequence.
void count(Totals& t, const unsigned char* data, int length) {
  for (int p = 0; p + kPacketBytes <= length; p += kPacketBytes) {
    const unsigned char* packet = data + p;
    if (packet[model::header::kSampleFlag] != 1) continue;
    for (int r = 1; r <= model::kRowsPerPacket; ++r) {
      const uint16_t code = tamrak::bytes::getBe16(packet + kRowBytes * r + kSequenceOffset);
      if (!t.started) {
        t.started = true;
        t.firstData = std::chrono::steady_clock::now();
      } else if (code != t.expected) {
        ++t.breaks;
        t.lostRows += static_cast<uint16_t>(code - t.expected);
      }
      t.expected = static_cast<uint16_t>(code + 1);
      ++t.rows;
    }
  }
}

void LIBUSB_CALL onDone(libusb_transfer* transfer) {
  Totals& t = *static_cast<Totals*>(transfer->user_data);
  if (transfer->status == LIBUSB_TRANSFER_COMPLETED) {
    t.bytes += static_cast<uint64_t>(transfer->actual_length);
    count(t, transfer->buffer, transfer->actual_length);
  } else if (transfer->status != LIBUSB_TRANSFER_CANCELLED) {
    ++t.failed;
  }
  if (t.stopping || transfer->status == LIBUSB_TRANSFER_NO_DEVICE || libusb_submit_transfer(transfer) != 0) {
    --t.inFlight;
  }
}

// The opcode, then its argument bytes; the length is the command table's.
bool command(libusb_device_handle* h, Opcode opcode, std::initializer_list<unsigned> arguments) {
  unsigned char packet[6] = {static_cast<unsigned char>(opcode)};
  int n = 1;
  for (unsigned b : arguments) packet[n++] = static_cast<unsigned char>(b);
  if (n != model::commandInfo(static_cast<uint8_t>(opcode))->length) return false;
  int sent = 0;
  return libusb_bulk_transfer(h, kCommandEndpoint, packet, n, &sent, kCommandTimeoutMs) == 0 && sent == n;
}

// User and system CPU seconds of the process so far.
struct Cpu {
  double user = 0;
  double system = 0;
};
Cpu cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6,
          static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
  tamrak::measure::StreamArgs args;
  int transfers = 32;
  int packets = 64;
  if (!tamrak::measure::parseStreamArgs(argc, argv, args,
                                        {{"--transfers", &transfers}, {"--packets", &packets}})) {
    std::fprintf(stderr,
                 "usage: tamrak-raw-reader [--rate R] [--seconds S] [--warmup S] [--transfers N] "
                 "[--packets P]\n");
    return 2;
  }
  const uint32_t rate = args.rate;
  const double seconds = args.seconds;
  const double warmup = args.warmup;
  if (rate < 1000 || rate > kRateMax || seconds <= 0 || warmup < 0 || transfers < 1 || transfers > 256 ||
      packets < 1 || packets > 128) {
    std::fprintf(stderr, "tamrak-raw-reader: bad arguments\n");
    return 2;
  }

  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) {
    std::fprintf(stderr, "tamrak-raw-reader: libusb_init failed\n");
    return 2;
  }
  libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, kVendor, kProduct);
  if (h == nullptr) {
    std::fprintf(stderr, "tamrak-raw-reader: no device %04x:%04x\n", kVendor, kProduct);
    libusb_exit(ctx);
    return 2;
  }
  (void)libusb_set_auto_detach_kernel_driver(h, 1);
  if (libusb_claim_interface(h, 0) != 0) {
    std::fprintf(stderr, "tamrak-raw-reader: cannot claim interface 0\n");
    libusb_close(h);
    libusb_exit(ctx);
    return 2;
  }

  // The library's sequence (usbvm_stream_bench's): sampling off, the FIFO
  // cleared with digital-input reporting on so the clear's read has data,
  // then range +-10 V (Penwick), rate, trigger source 0; transfers queued;
  // software trigger 1.
  command(h, Opcode::SoftTrig, {0x00});
  command(h, Opcode::DioInReport, {0x01});
  command(h, Opcode::ClearBufs, {0x00});
  {
    unsigned char discard[2048];
    int got = 0;
    (void)libusb_bulk_transfer(h, kDataEndpoint, discard, sizeof discard, &got, 10000);
  }
  command(h, Opcode::DioInReport, {0x00});
  const bool configured =
      command(h, Opcode::AiRange,
              {kRange10V.settings[0], kRange10V.settings[1], kRange10V.settings[2], kRange10V.settings[3],
               kRange10V.code}) &&
      command(h, Opcode::SampleRate, {rate >> 16 & 0xFF, rate >> 8 & 0xFF, rate & 0xFF}) &&
      command(h, Opcode::TrigSource, {0x00});
  if (!configured) {
    std::fprintf(stderr, "tamrak-raw-reader: configuring the device failed\n");
    libusb_release_interface(h, 0);
    libusb_close(h);
    libusb_exit(ctx);
    return 2;
  }

  Totals totals;
  const int length = packets * kPacketBytes;
  std::vector<std::vector<unsigned char>> buffers(static_cast<size_t>(transfers),
                                                  std::vector<unsigned char>(static_cast<size_t>(length)));
  std::vector<libusb_transfer*> xfers;
  for (int i = 0; i < transfers; ++i) {
    libusb_transfer* x = libusb_alloc_transfer(0);
    libusb_fill_bulk_transfer(x, h, kDataEndpoint, buffers[static_cast<size_t>(i)].data(), length, onDone,
                              &totals, 0);
    if (libusb_submit_transfer(x) == 0) ++totals.inFlight;
    xfers.push_back(x);
  }
  command(h, Opcode::SoftTrig, {0x01});

  // Timing starts at the first sample row, as usbvm_stream_bench's does.
  const auto deadlineStart = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  timeval slice{0, 100000};
  while (!totals.started && std::chrono::steady_clock::now() < deadlineStart && totals.inFlight > 0) {
    libusb_handle_events_timeout_completed(ctx, &slice, nullptr);
  }
  if (!totals.started) {
    std::fprintf(stderr, "tamrak-raw-reader: no rows arrived\n");
  }
  const auto w0 = std::chrono::steady_clock::now();
  while (totals.started && totals.inFlight > 0 &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count() < warmup) {
    libusb_handle_events_timeout_completed(ctx, &slice, nullptr);
  }
  const uint64_t breaks0 = totals.breaks, lost0 = totals.lostRows;
  const Cpu cpu0 = cpuSeconds();
  const auto machine0 = tamrak::measure::machineCpu();
  const uint64_t rows0 = totals.rows;
  const uint64_t bytes0 = totals.bytes;
  const auto t0 = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (totals.started && elapsed < seconds && totals.inFlight > 0) {
    libusb_handle_events_timeout_completed(ctx, &slice, nullptr);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const Cpu cpu1 = cpuSeconds();
  const auto machine1 = tamrak::measure::machineCpu();
  const double user = cpu1.user - cpu0.user;
  const double system = cpu1.system - cpu0.system;
  const uint64_t rows = totals.rows - rows0;
  const uint64_t bytes = totals.bytes - bytes0;

  // Stop: sampling off, every transfer cancelled and collected, then closed.
  command(h, Opcode::SoftTrig, {0x00});
  totals.stopping = true;
  for (libusb_transfer* x : xfers) libusb_cancel_transfer(x);
  const auto drainLimit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (totals.inFlight > 0 && std::chrono::steady_clock::now() < drainLimit) {
    libusb_handle_events_timeout_completed(ctx, &slice, nullptr);
  }
  if (totals.inFlight == 0) {
    for (libusb_transfer* x : xfers) libusb_free_transfer(x);
  }  // else: leaked on purpose, still owned by the kernel
  libusb_release_interface(h, 0);
  libusb_close(h);
  libusb_exit(ctx);

  if (elapsed <= 0) return 2;
  std::printf("rate %u rows/s: %llu rows in %.2f s = %.0f rows/s (%.1f MB/s of packets)\n", rate,
              static_cast<unsigned long long>(rows), elapsed, static_cast<double>(rows) / elapsed,
              static_cast<double>(bytes) / elapsed / 1e6);
  std::printf("sequence breaks %llu, rows lost %llu (modulo 65536 per break), failed transfers %llu\n",
              static_cast<unsigned long long>(totals.breaks - breaks0),
              static_cast<unsigned long long>(totals.lostRows - lost0),
              static_cast<unsigned long long>(totals.failed));
  std::printf("cpu %.3f s per second of streaming (user %.3f, system %.3f); %d transfers of %d bytes\n",
              (user + system) / elapsed, user / elapsed, system / elapsed, transfers, length);
  std::printf("machine, s per second of streaming: user %.2f, system %.2f, interrupts %.2f, idle %.2f\n",
              (machine1.user - machine0.user) / elapsed, (machine1.system - machine0.system) / elapsed,
              (machine1.irq - machine0.irq) / elapsed, (machine1.idle - machine0.idle) / elapsed);
  if (warmup > 0)
    std::printf("warm-up before it: %.1f s, sequence breaks %llu, rows lost %llu\n", warmup,
                static_cast<unsigned long long>(breaks0), static_cast<unsigned long long>(lost0));
  return totals.breaks == 0 ? 0 : 1;
}
