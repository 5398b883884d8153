#include "si_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tamrak::frontend {
namespace {

// The text split into its parts: sign, the significant digits (without the
// point) and the power of ten they are to be multiplied by.
struct Decimal {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

std::optional<Decimal> split(std::string_view text) {
  Decimal d;
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) d.negative = text[at++] == '-';
  bool point = false, anyDigit = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      d.digits += c;
      if (point) --d.exponent;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negativeExponent = text[at++] == '-';
    const size_t start = at;
    int e = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (e < 100000) e = e * 10 + (text[at] - '0');
      ++at;
    }
    if (at == start) return std::nullopt;
    d.exponent += negativeExponent ? -e : e;
  }
  if (at < text.size()) {
    const std::string_view suffix = text.substr(at);
    if (suffix == "k" || suffix == "K") {
      d.exponent += 3;
    } else if (suffix == "M") {
      d.exponent += 6;
    } else if (suffix == "G") {
      d.exponent += 9;
    } else {
      return std::nullopt;
    }
  }
  // Leading zeros say nothing; trailing ones move into the exponent.
  const size_t first = d.digits.find_first_not_of('0');
  d.digits = first == std::string::npos ? std::string() : d.digits.substr(first);
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

}  // namespace

std::optional<long long> parseSiCount(std::string_view text, long long min, long long max) {
  const auto d = split(text);
  if (!d) return std::nullopt;
  long long value = 0;
  if (!d->digits.empty()) {
    // A fraction left over is not a count; more than 19 digits cannot fit.
    if (d->exponent < 0 || static_cast<long long>(d->digits.size()) + d->exponent > 19) return std::nullopt;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    for (const char c : d->digits) {
      if (value > (kMax - (c - '0')) / 10) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    for (long long e = 0; e < d->exponent; ++e) {
      if (value > kMax / 10) return std::nullopt;
      value *= 10;
    }
    if (d->negative) value = -value;
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> parseSiNumber(std::string_view text) {
  const auto d = split(text);
  if (!d) return std::nullopt;
  if (d->digits.empty()) return d->negative ? -0.0 : 0.0;
  const std::string normal = d->digits + "e" + std::to_string(d->exponent);
  double value = 0;
  const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (error != std::errc() || end != normal.data() + normal.size() || !std::isfinite(value))
    return std::nullopt;
  return d->negative ? -value : value;
}

}  // namespace tamrak::frontend
