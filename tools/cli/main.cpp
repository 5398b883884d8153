// tamrak: a small command-line front end to the library.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "cli.h"
#include "tamrak.h"

namespace tamrak::cli {
namespace {

std::map<std::string, Command>& commands() {
  static std::map<std::string, Command> table;
  return table;
}

const char* statusName(int status) {
  switch (status) {
    case TAMRAK_E_NO_DEVICE: return "no device is present";
    case TAMRAK_E_BAD_INDEX: return "no device at that index";
    case TAMRAK_E_NOT_USABLE: return "the device is not usable (foreign identity, open failed or endpoint missing)";
    case TAMRAK_E_NOT_OPEN: return "the device is not open";
    case TAMRAK_E_TRANSFER: return "the transfer to the device failed";
    case TAMRAK_E_NO_MEMORY: return "not enough memory for the device record";
    case TAMRAK_E_TIMEOUT: return "time-out waiting for samples";
    case TAMRAK_E_NOT_READING: return "no acquisition is running";
    case TAMRAK_E_BAD_ARGUMENT: return "argument out of range";
    default: return "unknown status";
  }
}

void printHelp(std::FILE* out) {
  std::fputs(
      "usage: tamrak [--device N] COMMAND [ARGS...]\n"
      "\n"
      "Drives Tamrak data-acquisition devices. Set TAMRAK_SIMULATE=N to work with N\n"
      "virtual devices instead of the USB bus, TAMRAK_TRACE=FILE to log every transfer.\n"
      "\n"
      "options:\n"
      "  --device N   device index to use (default 0)\n"
      "  --help       show this help\n"
      "\n"
      "commands:\n",
      out);
  for (const auto& [name, command] : commands()) {
    std::fprintf(out, "  %s %s\n      %s\n", name.c_str(), command.usage, command.summary);
  }
}

}  // namespace

bool registerCommand(const Command& command) {
  commands()[command.name] = command;
  return true;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "tamrak: %s\n(see tamrak --help)\n", message.c_str());
  return 2;
}

int statusError(const std::string& what, int status) {
  std::fprintf(stderr, "tamrak: %s failed: %s (status %d)\n", what.c_str(), statusName(status), status);
  return 1;
}

bool parseInt(const std::string& text, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  value = v;
  return true;
}

bool parseFloat(const std::string& text, float& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace tamrak::cli

int main(int argc, char** argv) {
  using namespace tamrak::cli;
  Options options;
  std::string name;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!name.empty()) {
      options.args.push_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      printHelp(stdout);
      return 0;
    } else if (arg == "--device" || arg.rfind("--device=", 0) == 0) {
      std::string value;
      if (arg == "--device") {
        if (i + 1 >= argc) return usageError("--device needs a device index");
        value = argv[++i];
      } else {
        value = arg.substr(std::strlen("--device="));
      }
      long long n = 0;
      if (!parseInt(value, n) || n < 0 || n >= TAMRAK_MAX_DEVICES) {
        return usageError("--device takes an index from 0 to 127, not '" + value + "'");
      }
      options.device = static_cast<int>(n);
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else {
      name = arg;
    }
  }
  if (name.empty()) {
    printHelp(stderr);
    return 2;
  }
  const auto found = commands().find(name);
  if (found == commands().end()) return usageError("unknown command '" + name + "'");
  for (const std::string& arg : options.args) {
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: tamrak [--device N] %s %s\n  %s\n", name.c_str(), found->second.usage,
                  found->second.summary);
      return 0;
    }
  }
  return found->second.run(options);
}
