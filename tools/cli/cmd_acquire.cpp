// tamrak acquire --rate R --channels LIST --samples N [--range V] [--out FILE]
// Streams N rows of the selected analog inputs and writes them as CSV in
// volts: a header row of channel names, then one row per sample.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "tamrak.h"

namespace {

using namespace tamrak::cli;

// The input ranges of the Penwick series, in nominal volts.
constexpr float kRanges[] = {0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 24.0f};
constexpr long long kMaxRate = 0xFFFFFF;  // 24 bits on the wire
// Rows fetched per GetAiChans: about a tenth of a second, at most this many.
constexpr uint32_t kMaxBlockRows = 100000;

struct Settings {
  long long rate = 0;
  uint16_t mask = 0;
  long long samples = 0;
  float range = 10.0f;
  std::string out;
};

// "0-3", "0,2,5", "0-3,8,12-15".
bool parseChannels(const std::string& text, uint16_t& mask) {
  mask = 0;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, comma - at);
    const size_t dash = part.find('-');
    long long first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!parseInt(part, first)) return false;
      last = first;
    } else if (!parseInt(part.substr(0, dash), first) || !parseInt(part.substr(dash + 1), last)) {
      return false;
    }
    if (first < 0 || last > 15 || first > last) return false;
    for (long long c = first; c <= last; ++c) mask = static_cast<uint16_t>(mask | (1u << c));
    at = comma + 1;
  }
  return mask != 0;
}

int parse(const Options& options, Settings& s) {
  bool haveRate = false, haveChannels = false, haveSamples = false;
  const auto& args = options.args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag != "--rate" && flag != "--channels" && flag != "--samples" && flag != "--range" && flag != "--out") {
      return usageError("acquire: unknown argument '" + flag + "'");
    }
    if (i + 1 >= args.size()) return usageError("acquire: " + flag + " needs a value");
    const std::string& value = args[++i];
    if (flag == "--rate") {
      if (!parseInt(value, s.rate) || s.rate < 1 || s.rate > kMaxRate) {
        return usageError("acquire: --rate is rows per second from 1 to 16777215, not '" + value + "'");
      }
      haveRate = true;
    } else if (flag == "--channels") {
      if (!parseChannels(value, s.mask)) {
        return usageError("acquire: --channels is a list of inputs 0-15 such as 0-3 or 0,2,5, not '" + value + "'");
      }
      haveChannels = true;
    } else if (flag == "--samples") {
      if (!parseInt(value, s.samples) || s.samples < 1 || s.samples > 1000000000LL) {
        return usageError("acquire: --samples is a row count from 1 to 1000000000, not '" + value + "'");
      }
      haveSamples = true;
    } else if (flag == "--range") {
      if (!parseFloat(value, s.range) || std::find(std::begin(kRanges), std::end(kRanges), s.range) == std::end(kRanges)) {
        return usageError("acquire: --range is one of 0.5, 1, 2, 5, 10, 20, 24 (volts), not '" + value + "'");
      }
    } else {
      if (value.empty()) return usageError("acquire: --out needs a file name");
      s.out = value;
    }
  }
  if (!haveRate || !haveChannels || !haveSamples) {
    return usageError("acquire needs --rate, --channels and --samples");
  }
  return 0;
}

class Progress {
 public:
  explicit Progress(long long total) : total_(total), start_(Clock::now()), enabled_(isatty(STDERR_FILENO) != 0) {}
  // Drawn only once the run has lasted more than a second.
  void update(long long done) {
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    if (elapsed < 1.0 && !shown_) return;
    shown_ = true;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(kWidth * done / total_);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %lld/%lld rows", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), static_cast<int>(100 * done / total_),
                 done, total_);
    std::fflush(stderr);
  }
  void finish() {
    if (shown_) std::fputc('\n', stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  long long total_;
  Clock::time_point start_;
  bool enabled_;
  bool shown_ = false;
};

int acquire(int device, const Settings& s, std::FILE* out) {
  std::vector<int> channels;
  for (int c = 0; c < 16; ++c)
    if (s.mask & (1u << c)) channels.push_back(c);

  int status = SetPenwickAiRange(device, s.range);
  if (status == TAMRAK_OK) status = SetSampleRate(device, static_cast<uint32_t>(s.rate));
  if (status == TAMRAK_OK) status = SetChanSel(device, s.mask);
  if (status == TAMRAK_OK) status = SetTrigSource(device, 0);
  if (status != TAMRAK_OK) return statusError("configuring the device", status);
  status = StartRead(device);
  if (status == TAMRAK_E_TRANSFER) {
    std::fprintf(stderr,
                 "tamrak: the reader could not queue its transfers (device gone, or the USB memory "
                 "budget exhausted: see usbcore.usbfs_memory_mb).\n");
  }
  if (status != TAMRAK_OK) return statusError("starting the acquisition", status);
  status = SetSoftTrig(device, 1);
  if (status != TAMRAK_OK) {
    StopRead(device);
    return statusError("triggering the acquisition", status);
  }

  for (size_t k = 0; k < channels.size(); ++k) std::fprintf(out, "%sai%d", k == 0 ? "" : ",", channels[k]);
  std::fputc('\n', out);

  const uint32_t block = static_cast<uint32_t>(std::clamp<long long>(s.rate / 10, 1, kMaxBlockRows));
  // A block takes block / rate seconds to arrive; allow twice that and a second.
  const int32_t timeoutMs = static_cast<int32_t>(1000 + 2000LL * block / s.rate);
  std::vector<float> samples(static_cast<size_t>(block) * channels.size());
  Progress progress(s.samples);
  long long done = 0;
  int result = 0;
  while (done < s.samples) {
    const uint32_t count = static_cast<uint32_t>(std::min<long long>(block, s.samples - done));
    const int32_t got = GetAiChans(device, count, s.mask, samples.data(), timeoutMs);
    if (got < 0) {
      progress.finish();
      if (got == TAMRAK_E_TIMEOUT) {
        std::fprintf(stderr,
                     "tamrak: timed out after %d ms waiting for samples: %lld of %lld rows arrived. "
                     "The device stopped sending data (unplugged, or its transfers fail).\n",
                     timeoutMs, done, s.samples);
      } else {
        statusError("reading samples", got);
      }
      result = 1;
      break;
    }
    for (uint32_t row = 0; row < count; ++row) {
      for (size_t k = 0; k < channels.size(); ++k) {
        std::fprintf(out, k == 0 ? "%.9g" : ",%.9g", static_cast<double>(samples[k * count + row]));
      }
      std::fputc('\n', out);
    }
    done += count;
    progress.update(done);
  }
  if (result == 0) progress.finish();

  if (StopRead(device) == TAMRAK_E_NOT_READING && result != 0) {
    std::fprintf(stderr,
                 "tamrak: the reader could not keep its transfers queued (device gone, or the USB memory "
                 "budget exhausted: see usbcore.usbfs_memory_mb).\n");
  }
  SetSoftTrig(device, 0);
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(stderr, "tamrak: writing the samples failed\n");
    result = 1;
  }
  return result;
}

int runAcquire(const Options& options) {
  Settings s;
  if (const int bad = parse(options, s); bad != 0) return bad;

  const int status = OpenDevice(options.device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(options.device), status);

  // The samples go to FILE.part and replace FILE only once the whole run has
  // succeeded, so a failed run leaves an existing FILE as it was.
  const std::string partial = s.out + ".part";
  std::FILE* out = stdout;
  if (!s.out.empty()) {
    out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) {
      std::perror(("tamrak: " + partial).c_str());
      CloseDevice(options.device);
      return 1;
    }
  }
  int result = acquire(options.device, s, out);
  CloseDevice(options.device);
  if (out != stdout) {
    if (std::fclose(out) != 0 && result == 0) {
      std::perror(("tamrak: " + partial).c_str());
      result = 1;
    }
#if defined(_WIN32)
    if (result == 0) std::remove(s.out.c_str());  // rename does not replace a file there
#endif
    if (result == 0 && std::rename(partial.c_str(), s.out.c_str()) != 0) {
      std::perror(("tamrak: " + s.out).c_str());
      result = 1;
    }
    if (result != 0) std::remove(partial.c_str());
  }
  return result;
}

const bool registered = registerCommand(
    {"acquire", "--rate R --channels 0-3 --samples N [--range V] [--out FILE]",
     "stream N rows of the selected inputs at R rows/s and write them as CSV in volts", runAcquire});

}  // namespace
