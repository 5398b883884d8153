// tamrak wave CHANNEL --rate HZ (--points V,V,... | --file FILE): loads a
// table of points into a DA channel and starts it; tamrak wave CHANNEL --stop.
// The device takes one run mask for all four channels, so starting one
// channel's table stops the others' and --stop stops every channel.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "cli.h"
#include "rules.h"
#include "si_number.h"
#include "tamrak.h"

namespace {

using namespace tamrak::cli;

constexpr size_t kMaxPoints = 4096;  // the device's table per channel

struct WaveArgs {
  std::string channel, rate, points, file;
  bool stop = false;
};

// Volts separated by commas, blanks or new lines; '#' starts a comment.
bool parsePoints(const std::string& text, std::vector<float>& points, std::string& error) {
  std::string cleaned;
  bool comment = false;
  for (char c : text) {
    if (c == '#') comment = true;
    if (c == '\n') comment = false;
    cleaned += comment || c == ',' || c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
  }
  std::istringstream words(cleaned);
  for (std::string word; words >> word;) {
    float v = 0;
    if (!parseDaVolts(word, v, error)) return false;
    points.push_back(v);
  }
  if (points.empty() || points.size() > kMaxPoints) {
    error = "a waveform has 1 to 4096 points, not " + std::to_string(points.size());
    return false;
  }
  return true;
}

int runWave(const WaveArgs& a, int device) {
  int channel = 0;
  std::string error;
  if (!parseDaChannel(a.channel, channel, error)) return usageError("wave: " + error);
  long long rate = 0;
  std::vector<float> points;
  if (!a.stop) {
    if (a.rate.empty() || (a.points.empty() == a.file.empty())) {
      return usageError("wave needs --rate and one of --points or --file (or --stop)");
    }
    rate = *tamrak::frontend::parseSiCount(a.rate, 1, kMaxWaveRate);  // checked by its rule
    std::string text = a.points;
    if (!a.file.empty()) {
      std::ifstream in(a.file);
      if (!in) return failure("wave: cannot read '" + a.file + "'");
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
    }
    if (!parsePoints(text, points, error)) return usageError("wave: " + error);
  }
  int status = OpenDevice(device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(device), status);
  if (a.stop) {
    status = WaveOutput(device, 0);
    CloseDevice(device);
    if (status != TAMRAK_OK) return statusError("stopping the waveform", status);
    std::printf("device %d: waveform output stopped\n", device);
    return kExitOk;
  }
  const auto bit = static_cast<uint8_t>(1u << channel);
  status = InitDA(device);
  if (status == TAMRAK_OK) status = WaveOutput(device, 0);
  if (status == TAMRAK_OK) status = ClrWavePt(device, bit);
  // The device empties its table before it takes new points.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (size_t i = 0; status == TAMRAK_OK && i < points.size(); ++i) {
    status = SetWavePt(device, static_cast<uint8_t>(channel), points[i]);
  }
  if (status == TAMRAK_OK) status = SetWaveSampleRate(device, static_cast<uint32_t>(rate));
  if (status == TAMRAK_OK) status = WaveOutput(device, bit);
  CloseDevice(device);
  if (status != TAMRAK_OK) return statusError("loading the waveform", status);
  std::printf("device %d: DA channel %d plays %zu points at %lld points/s\n", device, channel, points.size(),
              rate);
  return kExitOk;
}

const bool registered = registerCommand(
    {"wave", "load a table of points (0-10 V) into DA channel 0-3 and play it, or --stop",
     [](CLI::App& sub, const Globals& g) {
       auto a = std::make_shared<WaveArgs>();
       sub.add_option("CHANNEL", a->channel, "DA channel, 0 to 3")
           ->type_name("")
           ->check(daChannelRule())
           ->required();
       sub.add_option("--rate", a->rate, "points per second, 1 to 50000000 (1k, 2.5M)")
           ->type_name("RATE")
           ->check(countRule("--rate", 1, kMaxWaveRate, "points per second from 1 to 50000000"));
       auto* points = sub.add_option("--points", a->points, "the points in volts, comma-separated: 0,2.5,5")
                          ->type_name("V,V,...")
                          ->check(listItemsRule("--points"));
       auto* file = sub.add_option("--file", a->file,
                                   "a file of points in volts (commas, blanks or lines; # comments)")
                        ->type_name("FILE")
                        ->check(notEmptyRule("--file", "is a file name"));
       auto* stop = sub.add_flag("--stop", a->stop, "stop the waveform output (all channels)");
       points->excludes(file);
       stop->excludes(points)->excludes(file);
       return std::function<int()>([a, &g] { return runWave(*a, g.device); });
     }});

}  // namespace
