// tamrak acquire: options and their checks; the run is in acquire_run.cpp.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>

#include "acquire_run.h"
#include "cli.h"

namespace {

using namespace tamrak::cli;

// The input ranges of the Penwick series, in nominal volts.
constexpr float kRanges[] = {0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 24.0f};
constexpr long long kMaxRows = 1LL << 50;

struct AcquireArgs {
  std::string rate, channels, samples, seconds, range = "10", mode = "diff", trigger = "soft", format, out;
  std::vector<std::string> da;
  bool continuous = false;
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
      if (!parseDecimal(part, 0, 15, first)) return false;
      last = first;
    } else if (!parseDecimal(part.substr(0, dash), 0, 15, first) ||
               !parseDecimal(part.substr(dash + 1), 0, 15, last)) {
      return false;
    }
    if (first > last) return false;
    for (long long c = first; c <= last; ++c) mask = static_cast<uint16_t>(mask | (1u << c));
    at = comma + 1;
  }
  return mask != 0;
}

Format formatFromName(const std::string& out) {
  const auto ends = [&](const std::string& suffix) {
    return out.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), out.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  if (ends(".h5") || ends(".hdf5")) return Format::Hdf5;
  if (ends(".raw")) return Format::Raw;
  if (ends(".sr")) return Format::Sr;
  return Format::Csv;
}

int runAcquire(const AcquireArgs& a, int device) {
  AcquireRequest r;
  r.device = device;
  long long rate = 0;
  if (!parseDecimal(a.rate, 1, kMaxSampleRate, rate)) {
    return usageError("acquire: --rate is rows per second from 1 to 16777215 (24 bits), not '" + a.rate +
                      "'");
  }
  r.rate = static_cast<uint32_t>(rate);
  if (!parseChannels(a.channels, r.mask)) {
    return usageError("acquire: --channels is a list of inputs 0-15 such as 0-3 or 0,2,5, not '" +
                      a.channels + "'");
  }
  const int lengths = (a.samples.empty() ? 0 : 1) + (a.seconds.empty() ? 0 : 1) + (a.continuous ? 1 : 0);
  if (lengths != 1) return usageError("acquire needs one of --samples N, --seconds S or --continuous");
  if (!a.samples.empty()) {
    long long rows = 0;
    if (!parseDecimal(a.samples, 1, kMaxRows, rows)) {
      return usageError("acquire: --samples is a row count of at least 1, not '" + a.samples + "'");
    }
    r.rows = static_cast<uint64_t>(rows);
  } else if (!a.seconds.empty()) {
    double seconds = 0;
    if (!parseNumber(a.seconds, seconds) || seconds <= 0 ||
        seconds * static_cast<double>(rate) > static_cast<double>(kMaxRows)) {
      return usageError("acquire: --seconds is a duration above 0, not '" + a.seconds + "'");
    }
    r.rows = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(seconds * static_cast<double>(rate))));
  }
  double range = 0;
  if (!parseNumber(a.range, range) ||
      std::find(std::begin(kRanges), std::end(kRanges), static_cast<float>(range)) == std::end(kRanges)) {
    return usageError("acquire: --range is one of 0.5, 1, 2, 5, 10, 20, 24 (volts), not '" + a.range + "'");
  }
  r.range = static_cast<float>(range);
  if (a.mode == "diff" || a.mode == "0") {
    r.mode = 0;
  } else if (a.mode == "rse" || a.mode == "1") {
    r.mode = 1;
  } else {
    return usageError("acquire: --mode is diff or rse, not '" + a.mode + "'");
  }
  if (a.trigger == "soft" || a.trigger == "external") {
    r.externalTrigger = a.trigger == "external";
  } else {
    return usageError("acquire: --trigger is soft or external, not '" + a.trigger + "'");
  }
  for (const std::string& level : a.da) {
    const size_t eq = level.find('=');
    int channel = 0;
    float volts = 0;
    std::string error;
    if (eq == std::string::npos) return usageError("acquire: --da takes CHANNEL=VOLTS, not '" + level + "'");
    if (!parseDaChannel(level.substr(0, eq), channel, error) ||
        !parseDaVolts(level.substr(eq + 1), volts, error)) {
      return usageError("acquire: --da " + level + ": " + error);
    }
    r.daLevels.emplace_back(channel, volts);
  }
  r.out = a.out;
  if (a.format.empty()) {
    r.format = a.out.empty() || a.out == "-" ? Format::Csv : formatFromName(a.out);
  } else if (a.format == "csv") {
    r.format = Format::Csv;
  } else if (a.format == "hdf5") {
    r.format = Format::Hdf5;
  } else if (a.format == "raw") {
    r.format = Format::Raw;
  } else if (a.format == "sr") {
    r.format = Format::Sr;
  } else {
    return usageError("acquire: --format is csv, hdf5, raw or sr, not '" + a.format + "'");
  }
  return runAcquisition(r);
}

const bool registered = registerCommand(
    {"acquire", "stream rows of the selected inputs and write them as CSV, HDF5 or raw",
     [](CLI::App& sub, const Globals& g) {
       auto a = std::make_shared<AcquireArgs>();
       sub.add_option("--rate", a->rate, "rows per second, 1 to 16777215")->required();
       sub.add_option("--channels", a->channels, "inputs 0-15, such as 0-3 or 0,2,5")->required();
       auto* samples = sub.add_option("--samples", a->samples, "rows to acquire");
       auto* seconds = sub.add_option("--seconds", a->seconds, "seconds to acquire (instead of --samples)");
       auto* continuous = sub.add_flag("--continuous", a->continuous, "acquire until Ctrl-C or SIGTERM");
       samples->excludes(seconds)->excludes(continuous);
       seconds->excludes(continuous);
       sub.add_option("--range", a->range, "input range: 0.5, 1, 2, 5, 10, 20 or 24 V (default 10)");
       sub.add_option("--mode", a->mode, "channel mode: diff or rse (default diff)");
       sub.add_option("--trigger", a->trigger,
                      "soft (start at once, default) or external (wait for the input)");
       sub.add_option("--da", a->da, "CHANNEL=VOLTS: set a DA output first (repeatable), e.g. --da 0=2.5")
           ->take_all()
           ->expected(1);
       sub.add_option("--format", a->format,
                      "csv, hdf5, raw or sr (default: from --out's extension, CSV otherwise)");
       sub.add_option("--out", a->out, "output file, or - for standard output (the default)");
       sub.footer(
           "Exit status: 0 success; 1 failure; 2 usage error; 3 rows were lost or transfers\n"
           "failed (every row received is still written); 130 stopped by Ctrl-C or SIGTERM.\n"
           "--out FILE is written under a temporary name beside it and renamed at the end;\n"
           "a FIFO or character device is written through; a symbolic link is refused.");
       return std::function<int()>([a, &g] { return runAcquire(*a, g.device); });
     }});

}  // namespace
