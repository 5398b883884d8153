// tamrak list: the devices present, with their USB identity and whether
// they open as devices of the family.
#include <cstdio>

#include "cli.h"
#include "tamrak.h"
#include "transport/transport.h"

namespace {

int runList(const tamrak::cli::Options& options) {
  if (!options.args.empty()) return tamrak::cli::usageError("list takes no arguments");
  const int count = FindUSBDAQ();
  std::printf("%d device%s\n", count, count == 1 ? "" : "s");
  for (int i = 0; i < count && i < TAMRAK_MAX_DEVICES; ++i) {
    unsigned vendor = 0, product = 0;
    bool identified = false;
    {
      // The identity straight from the transport; the C interface has no
      // call for it.
      auto device = tamrak::transport::activeBackend().open(i);
      if (device) {
        vendor = device->vendorId();
        product = device->productId();
        identified = true;
      }
    }
    const int status = OpenDevice(i);
    if (status == TAMRAK_OK) CloseDevice(i);
    if (identified) {
      std::printf("%d  %04x:%04x  %s\n", i, vendor, product, status == TAMRAK_OK ? "opens" : "does not open");
    } else {
      std::printf("%d  ????:????  %s\n", i, status == TAMRAK_OK ? "opens" : "does not open");
    }
  }
  return 0;
}

const bool registered = tamrak::cli::registerCommand(
    {"list", "", "list the devices present: index, vendor:product id, whether it opens", runList});

}  // namespace
