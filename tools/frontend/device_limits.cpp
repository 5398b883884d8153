#include "device_limits.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "si_number.h"

namespace tamrak::frontend {
namespace {

// The smaller series' ranges are among the widest series' ones, so one list
// serves both.
constexpr bool marletRangesArePenwickRanges() {
  constexpr float marlet[] = TAMRAK_MARLET_RANGES;
  constexpr float penwick[] = TAMRAK_PENWICK_RANGES;
  for (const float m : marlet) {
    if (std::find(std::begin(penwick), std::end(penwick), m) == std::end(penwick)) return false;
  }
  return true;
}
static_assert(marletRangesArePenwickRanges());

// The widest series' ranges, sorted for lists and menus.
const std::array<float, TAMRAK_PENWICK_RANGE_COUNT>& sortedRanges() {
  static const auto ranges = [] {
    std::array<float, TAMRAK_PENWICK_RANGE_COUNT> r = TAMRAK_PENWICK_RANGES;
    std::sort(r.begin(), r.end());
    return r;
  }();
  return ranges;
}

}  // namespace

std::optional<uint32_t> parseRate(std::string_view text) {
  const auto rate = parseSiCount(text, 1, kRateMax);
  if (!rate) return std::nullopt;
  return static_cast<uint32_t>(*rate);
}

std::optional<float> parseInputRange(std::string_view text) {
  const auto volts = parseSiNumber(text);
  if (!volts || !isInputRange(static_cast<float>(*volts))) return std::nullopt;
  return static_cast<float>(*volts);
}

std::optional<int> parseDeviceIndex(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto index = parseSiCount(text, 0, TAMRAK_MAX_DEVICES - 1);
  if (!index) return std::nullopt;
  return static_cast<int>(*index);
}

std::string rateWarning(long long rate) {
  if (!rateSettable(rate) || rate <= kLineRate) return {};
  return "warning: " + std::to_string(rate) + " rows/s is above the " + std::to_string(kLineRate) +
         " rows/s a USB 2.0 bulk pipe carries; the device cannot deliver it and rows will be lost";
}

std::span<const float> inputRanges() { return sortedRanges(); }

bool isInputRange(float volts) {
  const auto& r = sortedRanges();
  return std::find(r.begin(), r.end(), volts) != r.end();
}

std::string inputRangesText() {
  std::string text;
  for (const float r : sortedRanges()) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", static_cast<double>(r));
    if (!text.empty()) text += ", ";
    text += number;
  }
  return text;
}

}  // namespace tamrak::frontend
