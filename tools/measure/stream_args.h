// The command line of the streaming measurements (tamrak-raw-reader and
// usbvm_stream_bench, so that a script can run both alike): pairs of
// `--name value`, the rate, the time and the warm-up common to both, and
// integer options of each program's own. Header-only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tamrak::measure {

struct StreamArgs {
  uint32_t rate = 1'000'000;  // rows/s
  double seconds = 5.0;       // of the timed part
  double warmup = 0.0;        // streamed before the timed part
};

struct IntOption {
  const char* name;  // with its dashes, e.g. "--device"
  int* value;
};

// False at an option not known (the caller prints its usage); a last name
// without a value is ignored. Values are read as strtoul/strtod/strtol read
// them; the caller checks their ranges.
inline bool parseStreamArgs(int argc, char** argv, StreamArgs& args, std::initializer_list<IntOption> own) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* name = argv[i];
    const char* value = argv[i + 1];
    if (!std::strcmp(name, "--rate")) {
      args.rate = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (!std::strcmp(name, "--seconds")) {
      args.seconds = std::strtod(value, nullptr);
    } else if (!std::strcmp(name, "--warmup")) {
      args.warmup = std::strtod(value, nullptr);
    } else {
      const IntOption* found = nullptr;
      for (const IntOption& o : own)
        if (!std::strcmp(name, o.name)) found = &o;
      if (found == nullptr) return false;
      *found->value = static_cast<int>(std::strtol(value, nullptr, 10));
    }
  }
  return true;
}

}  // namespace tamrak::measure
