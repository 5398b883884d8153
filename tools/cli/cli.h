// The `tamrak` command-line tool: each subcommand lives in its own file and
// registers itself here.
#pragma once

#include <string>
#include <vector>

namespace tamrak::cli {

struct Options {
  int device = 0;                  // --device N
  std::vector<std::string> args;   // what follows the subcommand name
};

struct Command {
  const char* name;
  const char* usage;    // one line: arguments after the name
  const char* summary;  // one line: what it does
  int (*run)(const Options& options);
};

// Registers a subcommand; call from a static initialiser in its file.
bool registerCommand(const Command& command);

// Prints "tamrak: <message>" to standard error and returns the exit code for
// a usage error (2). Failing statuses from the library use exit code 1.
int usageError(const std::string& message);
int statusError(const std::string& what, int status);

// Parses a whole decimal or 0x-prefixed integer / a finite float; false on
// any trailing text or overflow.
bool parseInt(const std::string& text, long long& value);
bool parseFloat(const std::string& text, float& value);

}  // namespace tamrak::cli
