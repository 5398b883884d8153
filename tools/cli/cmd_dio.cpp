// tamrak dio out VALUE: sets the eight digital outputs (bit n = output n).
// tamrak dio in: reads the eight digital inputs.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli.h"
#include "rules.h"
#include "reporting.h"
#include "tamrak.h"

namespace {

using namespace tamrak::cli;

std::string bits(unsigned value) {
  std::string text;
  for (int b = 7; b >= 0; --b) text += (value >> b) & 1u ? '1' : '0';
  return text;
}

int runOut(const std::string& valueText, int device) {
  long long value = 0;
  if (!parseBits(valueText, 255, value)) {
    return usageError("dio out: VALUE is 0 to 255 or 0x00 to 0xFF, not '" + valueText + "'");
  }
  int status = OpenDevice(device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(device), status);
  status = SetDioOut(device, 0xFF, static_cast<uint8_t>(value));
  if (status != TAMRAK_OK) {
    CloseDevice(device);
    return statusError("setting the digital outputs", status);
  }
  std::printf("device %d: digital outputs 0x%02llx (%s)\n", device, value,
              bits(static_cast<unsigned>(value)).c_str());
  // The inputs read back on the same open device show the wiring at once.
  unsigned in = 0;
  const int result = withReporting(device, [&] { in = GetDioIn(device); });
  CloseDevice(device);
  if (result == kExitOk) std::printf("device %d: digital inputs 0x%02x (%s)\n", device, in, bits(in).c_str());
  return result;
}

int runIn(int device) {
  int status = OpenDevice(device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(device), status);
  unsigned value = 0;
  const int result = withReporting(device, [&] { value = GetDioIn(device); });
  CloseDevice(device);
  if (result == kExitOk)
    std::printf("device %d: digital inputs 0x%02x (%s)\n", device, value, bits(value).c_str());
  return result;
}

const bool registered = registerCommand(
    {"dio", "digital I/O: `dio out VALUE` sets outputs 0-7 (bit n = output n), `dio in` reads inputs 0-7",
     [](CLI::App& sub, const Globals& g) {
       auto value = std::make_shared<std::string>();
       sub.require_subcommand(1);
       CLI::App* out = sub.add_subcommand(
           "out", "set the digital outputs to VALUE (0-255, or 0x00-0xFF), then read the inputs back");
       out->add_option("VALUE", *value, "bit n drives output n")
           ->type_name("")
           ->check(bitsRule("VALUE", 255, "0 to 255 or 0x00 to 0xFF"))
           ->required();
       CLI::App* in = sub.add_subcommand(
           "in", "read the digital inputs (switches reporting on and runs the reader briefly)");
       return std::function<int()>([value, out, in, &g] {
         if (out->parsed()) return runOut(*value, g.device);
         (void)in;
         return runIn(g.device);
       });
     }});

}  // namespace
