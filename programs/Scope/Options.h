// The command line: `--device N`, `--channels 0-3,8`, `--rate RATE` (1M,
// 250k), `--range VOLTS`, `--run`, `--record FILE`, `--da K=V`,
// `--trigger-input N`, parsed with QCommandLineParser by the value rules the
// command-line tool applies (tools/frontend). Parsing is apart from the
// program so that every bad value gets a clear message (and exit status 2).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <array>
#include <optional>

#include "device_limits.h"

namespace scope {

// Rows per second the rate box and --rate take; above the line rate a run
// is warned about (the device cannot deliver it).
inline constexpr uint32_t kMaxRate = tamrak::frontend::kRateMax;

struct Options {
  int device = 0;
  bool deviceGiven = false;
  uint16_t channels = 0x000F;
  uint32_t rate = 100000;
  float range = 10.0f;
  bool run = false;
  QString record;                            // file to record to from the start, or empty
  std::array<std::optional<float>, 4> da{};  // --da K=V: DA levels to set at start
  int trigger =
      -1;  // --trigger-input N: the input the scope's own trigger watches (default: the first shown)
};

struct ParseResult {
  Options options;
  QString error;      // empty when the line is good
  QString warning;    // a good line's warning to show (a rate the device cannot deliver)
  bool help = false;  // --help: print `text` and end with 0
  QString text;
};

// `arguments` without the program name.
ParseResult parseOptions(const QStringList& arguments);

// The input ranges the device takes (volts, the nominal value), smallest first.
const QList<float>& inputRanges();

}  // namespace scope
