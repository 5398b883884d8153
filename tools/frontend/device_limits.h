// The input ranges and the sample-rate rule every front end applies, from
// the limits tamrak.h publishes.
//
// Rates of 1 to TAMRAK_RATE_MAX rows/s are taken (the device's 24-bit rate
// field). Above TAMRAK_LINE_RATE the rate is still set, but a USB 2.0 bulk
// pipe cannot carry it: the front end warns that the device cannot deliver
// it and rows will be lost.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tamrak.h"

namespace tamrak::frontend {

inline constexpr uint32_t kRateMax = TAMRAK_RATE_MAX;
inline constexpr uint32_t kLineRate = TAMRAK_LINE_RATE;

// Whether `rate` (rows per second) is one the device can be set to.
constexpr bool rateSettable(long long rate) { return rate >= 1 && rate <= kRateMax; }

// A rate as typed ("1M", "250k", "1e6", "100000": si_number.h) that the
// device can be set to; nullopt otherwise.
std::optional<uint32_t> parseRate(std::string_view text);

// An input range as typed ("10", "0.5", "5e0") that is one of inputRanges();
// nullopt otherwise.
std::optional<float> parseInputRange(std::string_view text);

// A device index: decimal digits only ("010" is ten, no sign, no "0x"),
// 0 to TAMRAK_MAX_DEVICES - 1; nullopt otherwise.
std::optional<int> parseDeviceIndex(std::string_view text);

// For a settable rate the device cannot deliver, the warning to show (no
// program name, no newline); empty otherwise.
std::string rateWarning(long long rate);

// The input ranges a device of the family takes, in nominal volts,
// smallest first; every series' ranges are among them.
std::span<const float> inputRanges();
bool isInputRange(float volts);
// "0.5, 1, 2, 5, 10, 20, 24".
std::string inputRangesText();

}  // namespace tamrak::frontend
