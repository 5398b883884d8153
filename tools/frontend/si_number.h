// Numbers as users of sigrok-cli type them: "1M", "250k", "1.5k", "1e6",
// "1000". A decimal number (digits with an optional fraction and exponent)
// followed by an optional SI multiplier: k or K (10^3), M (10^6), G (10^9).
// No sign other than a leading '+' or '-', no spaces, no hexadecimal, no inf
// or nan; "010" is ten. A lower-case m is refused: it would be milli to some
// and mega to others.
#pragma once

#include <optional>
#include <string_view>

namespace tamrak::frontend {

// A whole count within [min, max]: "1.5k" is 1500, "1.0001k" is not whole
// and refused. Exact (decimal digits, not floating point) up to 2^63.
std::optional<long long> parseSiCount(std::string_view text, long long min, long long max);

// A finite number ("1.5", "2.5k", "1e-3").
std::optional<double> parseSiNumber(std::string_view text);

}  // namespace tamrak::frontend
