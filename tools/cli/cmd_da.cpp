// tamrak da CHANNEL VOLTS: sets a DA channel to a DC level.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli.h"
#include "rules.h"
#include "tamrak.h"

namespace {

using namespace tamrak::cli;

struct DaArgs {
  std::string channel, volts;
};

int runDa(const DaArgs& a, int device) {
  int channel = 0;
  float volts = 0;
  std::string error;
  if (!parseDaChannel(a.channel, channel, error) || !parseDaVolts(a.volts, volts, error))
    return usageError(error);
  int status = OpenDevice(device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(device), status);
  status = InitDA(device);
  if (status == TAMRAK_OK) status = SetDA(device, static_cast<uint8_t>(channel), volts);
  CloseDevice(device);
  if (status != TAMRAK_OK) return statusError("setting the DA output", status);
  std::printf("device %d: DA channel %d set to %g V\n", device, channel, static_cast<double>(volts));
  return kExitOk;
}

const bool registered = registerCommand(
    {"da", "set DA channel 0-3 to a level of 0-10 V", [](CLI::App& sub, const Globals& g) {
       auto a = std::make_shared<DaArgs>();
       sub.add_option("CHANNEL", a->channel, "DA channel, 0 to 3")
           ->type_name("")
           ->check(daChannelRule())
           ->required();
       sub.add_option("VOLTS", a->volts, "level, 0 to 10 V")->type_name("")->check(daVoltsRule())->required();
       return std::function<int()>([a, &g] { return runDa(*a, g.device); });
     }});

}  // namespace
