// tamrak list: the devices present, with their USB identity and whether
// they open as devices of the family; hints when there are none.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli.h"
#include "tamrak.h"

namespace {

using namespace tamrak::cli;

int runList() {
  const int count = FindUSBDAQ();
  std::printf("%d device%s\n", count, count == 1 ? "" : "s");
  for (int i = 0; i < count && i < TAMRAK_MAX_DEVICES; ++i) {
    uint16_t vendor = 0, product = 0;
    const bool identified = GetDeviceIds(i, &vendor, &product) == TAMRAK_OK;
    const int status = OpenDevice(i);
    if (status == TAMRAK_OK) CloseDevice(i);
    const char* opens = status == TAMRAK_OK ? "opens" : "does not open";
    if (identified) {
      std::printf("%d  %04x:%04x  %s\n", i, vendor, product, opens);
    } else {
      std::printf("%d  ????:????  %s\n", i, opens);
    }
  }
  if (count <= 0) {
    std::fputs(
        "tamrak: no device found. To try:\n"
        "  - is it plugged in? `lsusb -d 04b4:1004` should list it;\n"
        "  - permissions: install the udev rule (sudo cp udev/70-tamrak.rules /etc/udev/rules.d/,\n"
        "    then sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=usb)\n"
        "    and plug the device in again;\n"
        "  - without hardware: TAMRAK_SIMULATE=1 tamrak list uses a virtual device.\n",
        stderr);
  }
  return kExitOk;
}

const bool registered =
    registerCommand({"list", "list the devices present: index, vendor:product id, whether it opens",
                     [](CLI::App&, const Globals&) { return std::function<int()>(runList); }});

}  // namespace
