// tamrak da CHANNEL VOLTS: sets a DA channel to a DC level.
#include <cstdio>

#include "cli.h"
#include "tamrak.h"

namespace {

int runDa(const tamrak::cli::Options& options) {
  using namespace tamrak::cli;
  if (options.args.size() != 2) return usageError("da takes CHANNEL and VOLTS");
  long long channel = 0;
  if (!parseInt(options.args[0], channel) || channel < 0 || channel > 3) {
    return usageError("CHANNEL is a DA channel from 0 to 3, not '" + options.args[0] + "'");
  }
  float volts = 0.0f;
  if (!parseFloat(options.args[1], volts) || volts < 0.0f || volts > 10.0f) {
    return usageError("VOLTS is a level from 0 to 10, not '" + options.args[1] + "'");
  }
  int status = OpenDevice(options.device);
  if (status != TAMRAK_OK) return statusError("opening device " + std::to_string(options.device), status);
  status = InitDA(options.device);
  if (status == TAMRAK_OK) status = SetDA(options.device, static_cast<uint8_t>(channel), volts);
  CloseDevice(options.device);
  if (status != TAMRAK_OK) return statusError("setting the DA output", status);
  std::printf("device %d: DA channel %lld set to %g V\n", options.device, channel, static_cast<double>(volts));
  return 0;
}

const bool registered =
    tamrak::cli::registerCommand({"da", "CHANNEL VOLTS", "set DA channel 0-3 to a level of 0-10 V", runDa});

}  // namespace
