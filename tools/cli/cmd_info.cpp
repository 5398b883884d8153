// tamrak info [--json]: what a device can do, from the limits tamrak.h
// publishes (not a copy of them): its identity, the input ranges of each
// series with their full scales, the rate limits, the inputs, outputs and
// counters. The same facts as the Python package's Device.info().
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "tamrak.h"

namespace {

using namespace tamrak::cli;

struct Series {
  const char* name;
  std::vector<float> ranges, fullScales;
};

std::vector<Series> seriesTable() {
  const float marletRanges[] = TAMRAK_MARLET_RANGES, marletScales[] = TAMRAK_MARLET_FULL_SCALES;
  const float penwickRanges[] = TAMRAK_PENWICK_RANGES, penwickScales[] = TAMRAK_PENWICK_FULL_SCALES;
  return {
      {"penwick",
       {std::begin(penwickRanges), std::end(penwickRanges)},
       {std::begin(penwickScales), std::end(penwickScales)}},
      {"marlet",
       {std::begin(marletRanges), std::end(marletRanges)},
       {std::begin(marletScales), std::end(marletScales)}},
  };
}

// Shortest text that reads back as the same float ("10.24", not "10.2399997").
std::string number(float value) {
  char text[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value && std::strchr(text, 'e') == nullptr) break;
  }
  return text;
}

void printText(int device, uint16_t vendor, uint16_t product) {
  std::printf("device %d: %04x:%04x\n", device, vendor, product);
  std::printf("inputs: %d analog (ai0-ai%d), diff or rse, 16-bit codes\n", TAMRAK_CHANNELS,
              TAMRAK_CHANNELS - 1);
  for (const Series& s : seriesTable()) {
    std::printf("ranges (%s): ", s.name);
    for (size_t i = 0; i < s.ranges.size(); ++i) {
      std::printf("%s%s V (full scale %s V)", i == 0 ? "" : ", ", number(s.ranges[i]).c_str(),
                  number(s.fullScales[i]).c_str());
    }
    std::printf("\n");
  }
  std::printf("rate: 1 to %u rows/s can be set (24 bits); %u rows/s is the most a USB 2.0 line carries\n",
              TAMRAK_RATE_MAX, TAMRAK_LINE_RATE);
  std::printf("buffer: %u rows\n", TAMRAK_RING_ROWS);
  std::printf("outputs: %d DA channels, 0 to %s V; %d digital outputs\n", TAMRAK_DA_CHANNELS,
              number(TAMRAK_DA_VOLTS_MAX).c_str(), TAMRAK_DIO_LINES);
  std::printf("digital inputs: %d\n", TAMRAK_DIO_LINES);
  std::printf("counters: %d of 32 bits on a %u Hz time base\n", TAMRAK_COUNTERS, TAMRAK_COUNTER_CLOCK_HZ);
}

void printJson(int device, uint16_t vendor, uint16_t product) {
  std::printf("{\"index\": %d, \"vendor_id\": %u, \"product_id\": %u,\n", device, vendor, product);
  std::printf(" \"inputs\": {\"channels\": %d, \"modes\": [\"diff\", \"rse\"], \"code_bits\": 16},\n",
              TAMRAK_CHANNELS);
  std::printf(" \"ranges\": {");
  bool firstSeries = true;
  for (const Series& s : seriesTable()) {
    std::printf("%s\"%s\": [", firstSeries ? "" : ", ", s.name);
    for (size_t i = 0; i < s.ranges.size(); ++i) {
      std::printf("%s{\"range\": %s, \"full_scale\": %s}", i == 0 ? "" : ", ", number(s.ranges[i]).c_str(),
                  number(s.fullScales[i]).c_str());
    }
    std::printf("]");
    firstSeries = false;
  }
  std::printf("},\n");
  std::printf(" \"rate_max\": %u, \"line_rate\": %u, \"ring_rows\": %u,\n", TAMRAK_RATE_MAX, TAMRAK_LINE_RATE,
              TAMRAK_RING_ROWS);
  std::printf(" \"da\": {\"channels\": %d, \"volts_min\": 0, \"volts_max\": %s},\n", TAMRAK_DA_CHANNELS,
              number(TAMRAK_DA_VOLTS_MAX).c_str());
  std::printf(" \"dio\": {\"inputs\": %d, \"outputs\": %d},\n", TAMRAK_DIO_LINES, TAMRAK_DIO_LINES);
  std::printf(" \"counters\": {\"count\": %d, \"bits\": 32, \"clock_hz\": %u}}\n", TAMRAK_COUNTERS,
              TAMRAK_COUNTER_CLOCK_HZ);
}

int runInfo(int device, bool json) {
  // The identity as the bus gives it, before the device is opened (a
  // device that will not open still shows its ids through `list`).
  uint16_t vendor = 0, product = 0;
  const int ids = GetDeviceIds(device, &vendor, &product);
  const int status = OpenDevice(device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(device), status);
  CloseDevice(device);
  if (ids != TAMRAK_OK) return statusError("asking device " + std::to_string(device) + " for its ids", ids);
  if (json) {
    printJson(device, vendor, product);
  } else {
    printText(device, vendor, product);
  }
  return kExitOk;
}

const bool registered = registerCommand(
    {"info", "what the device can do: ids, ranges and full scales, rate limits, inputs, outputs, counters",
     [](CLI::App& sub, const Globals& g) {
       auto json = std::make_shared<bool>(false);
       sub.add_flag("--json", *json, "print the facts as one JSON object");
       return std::function<int()>([json, &g] { return runInfo(g.device, *json); });
     }});

}  // namespace
