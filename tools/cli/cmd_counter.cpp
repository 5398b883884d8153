// tamrak counter set|start|stop|clear|read: the four 32-bit counters on the
// 50 MHz time base.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli.h"
#include "rules.h"
#include "reporting.h"
#include "tamrak.h"

namespace {

using namespace tamrak::cli;

struct CounterArgs {
  std::string mask = "0xF", value1, value2;
};

int withDevice(int device, const char* what, const std::string& done,
               const std::function<int32_t()>& command) {
  int status = OpenDevice(device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(device), status);
  status = command();
  CloseDevice(device);
  if (status != TAMRAK_OK) return statusError(what, status);
  std::printf("device %d: %s\n", device, done.c_str());
  return kExitOk;
}

int runRead(int device) {
  int status = OpenDevice(device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(device), status);
  uint32_t counts[4] = {};
  double micros[4] = {};
  const int result = withReporting(device, [&] {
    for (uint8_t k = 0; k < 4; ++k) {
      counts[k] = static_cast<uint32_t>(GetCounter(device, k));
      micros[k] = GetCtrTime(device, k);
    }
  });
  CloseDevice(device);
  if (result != kExitOk) return result;
  for (int k = 0; k < 4; ++k) std::printf("counter %d: %u counts, %.2f \u00b5s\n", k, counts[k], micros[k]);
  return kExitOk;
}

const bool registered = registerCommand(
    {"counter", "counters 0-3 (50 MHz time base): set, start, stop, clear, read",
     [](CLI::App& sub, const Globals& g) {
       auto a = std::make_shared<CounterArgs>();
       sub.require_subcommand(1);
       const char* maskHelp = "counters as a bit mask, 0 to 15 or 0x0 to 0xF (default 0xF: all four)";
       const CLI::Validator maskRule = bitsRule("MASK", 15, "0 to 15 or 0x0 to 0xF");
       CLI::App* set = sub.add_subcommand("set", "SetCounter: send MASK with the setting nibbles V1 and V2");
       set->add_option("MASK", a->mask, maskHelp)->type_name("")->check(maskRule)->required();
       set->add_option("V1", a->value1, "first setting, 0 to 15")->type_name("")->required();
       set->add_option("V2", a->value2, "second setting, 0 to 15")->type_name("")->required();
       CLI::App* start = sub.add_subcommand("start", "start counting the 50 MHz ticks");
       start->add_option("MASK", a->mask, maskHelp)->type_name("")->check(maskRule);
       CLI::App* stop = sub.add_subcommand("stop", "stop the counters");
       stop->add_option("MASK", a->mask, maskHelp)->type_name("")->check(maskRule);
       CLI::App* clear = sub.add_subcommand("clear", "zero the counters (running ones go on from 0)");
       clear->add_option("MASK", a->mask, maskHelp)->type_name("")->check(maskRule);
       CLI::App* read = sub.add_subcommand(
           "read", "print each counter in counts and microseconds (runs the reader briefly)");
       return std::function<int()>([a, set, start, stop, clear, read, &g]() -> int {
         const int device = g.device;
         if (read->parsed()) return runRead(device);
         long long mask = 0;
         if (!parseBits(a->mask, 15, mask)) {
           return usageError("counter: MASK is 0 to 15 or 0x0 to 0xF, not '" + a->mask + "'");
         }
         const auto m = static_cast<uint8_t>(mask);
         if (set->parsed()) {
           long long v1 = 0, v2 = 0;
           if (!parseBits(a->value1, 15, v1) || !parseBits(a->value2, 15, v2)) {
             return usageError("counter set: V1 and V2 are 0 to 15");
           }
           return withDevice(device, "setting the counters", "counters " + a->mask + " set", [&] {
             return SetCounter(device, m, static_cast<uint8_t>(v1), static_cast<uint8_t>(v2));
           });
         }
         if (start->parsed())
           return withDevice(device, "starting the counters", "counters " + a->mask + " started",
                             [&] { return StartCounter(device, m, 1); });
         if (stop->parsed())
           return withDevice(device, "stopping the counters", "counters " + a->mask + " stopped",
                             [&] { return StartCounter(device, m, 0); });
         (void)clear;
         return withDevice(device, "clearing the counters", "counters " + a->mask + " cleared",
                           [&] { return ClearCounter(device, m); });
       });
     }});

}  // namespace
