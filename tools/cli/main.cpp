// tamrak: a command-line front end to the library, one subcommand per
// function group. CLI11 parses; numbers are taken as text and read by
// parse.cpp, so that the rules (decimal only, ranges) are the tool's own.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "cli.h"
#include "tamrak.h"

#ifndef TAMRAK_VERSION
#define TAMRAK_VERSION "unknown"
#endif

namespace tamrak::cli {
namespace {

std::vector<Command>& commands() {
  static std::vector<Command> table;
  return table;
}

constexpr const char* kFooter =
    "Environment: TAMRAK_SIMULATE=N works with N virtual devices instead of the USB bus;\n"
    "TAMRAK_TRACE=FILE logs every transfer.\n"
    "\n"
    "Exit status: 0 success; 1 a library status, device or output failure; 2 a usage\n"
    "error (nothing was sent); 3 acquire finished but rows were lost or transfers\n"
    "failed (every row received is in the output); 130 stopped by Ctrl-C or SIGTERM\n"
    "(the rows so far are in the output).\n"
    "\n"
    "`tamrak help COMMAND` or `tamrak COMMAND --help` shows a command's options.";

}  // namespace

bool registerCommand(const Command& command) {
  commands().push_back(command);
  return true;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "tamrak: %s\n(see tamrak --help)\n", message.c_str());
  return kExitUsage;
}

int statusError(const std::string& what, int status) {
  std::fprintf(stderr, "tamrak: %s failed: %s (status %d)\n", what.c_str(), GetStatusText(status), status);
  return kExitFailure;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "tamrak: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace tamrak::cli

namespace {

int run(int argc, char** argv) {
  using namespace tamrak::cli;
  CLI::App app{"Drives Tamrak data-acquisition devices.", "tamrak"};
  app.footer(kFooter);
  app.require_subcommand(0, 1);
  app.fallthrough();
  std::string deviceText = "0";
  app.add_option("--device", deviceText, "device index to use, 0 to 127 (default 0)");
  bool version = false;
  app.add_flag("--version", version, "print the version and exit");

  Globals globals;
  std::map<const CLI::App*, std::function<int()>> runners;
  for (const Command& command : commands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    runners[sub] = command.setup(*sub, globals);
  }
  std::string helpTopic;
  CLI::App* help = app.add_subcommand("help", "show the options of COMMAND");
  help->add_option("COMMAND", helpTopic, "a command name");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const auto chosen = app.get_subcommands();
    std::fprintf(stderr, "tamrak: %s\n(see tamrak %s--help)\n", e.what(),
                 chosen.empty() ? "" : (chosen.front()->get_name() + " ").c_str());
    return kExitUsage;
  }

  if (version) {
    std::printf("tamrak %s\n", TAMRAK_VERSION);
    return kExitOk;
  }
  long long device = 0;
  if (!parseDecimal(deviceText, 0, TAMRAK_MAX_DEVICES - 1, device)) {
    return usageError("--device takes an index from 0 to 127, not '" + deviceText + "'");
  }
  globals.device = static_cast<int>(device);

  const auto chosen = app.get_subcommands();
  if (chosen.empty()) {
    std::cerr << app.help();
    return kExitUsage;
  }
  if (chosen.front() == help) {
    if (helpTopic.empty()) {
      std::cout << app.help();
      return kExitOk;
    }
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == helpTopic && sub != help) {
        std::cout << sub->help();
        return kExitOk;
      }
    }
    return usageError("help: no command '" + helpTopic + "'");
  }
  return runners.at(chosen.front())();
}

}  // namespace

// What escapes a command (out of memory, a fault in a dependency) ends the
// tool with a message and status 1 rather than an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamrak: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "tamrak: an unknown failure\n");
  }
  return tamrak::cli::kExitFailure;
}
