#include "conversions.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace frame {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The text without surrounding blanks, as plain ASCII; false if any other
// character is outside ASCII (no number contains one).
bool asciiTrimmed(std::string_view text, std::string& out) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  out.clear();
  for (size_t i = begin; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits: the value, or false. Values far outside any 32-bit range
// saturate, so that they still count as "out of range", not "not a number".
bool parseWhole(std::string_view text, int64_t& value) {
  std::string s;
  if (!asciiTrimmed(text, s) || s.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!isDigit(s[i])) return false;
    if (v < (int64_t{1} << 40)) v = v * 10 + (s[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

Report rangeReport(int64_t low, int64_t high) {
  return {Refusal::IntegerRange, static_cast<double>(low), static_cast<double>(high)};
}

template <class T>
Report parseInteger(std::string_view text, T& value, int64_t low, int64_t high) {
  int64_t v = 0;
  if (!parseWhole(text, v)) return {Refusal::Integer};
  if (v < low || v > high) return rangeReport(low, high);
  value = static_cast<T>(v);
  return {};
}

// The power of ten of a number already checked against the grammar: 0 for
// 1 to 9.99, 2 for 100, -3 for 0.001. Only its sign matters to the caller.
int64_t decimalMagnitude(const std::string& s) {
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  int64_t magnitude = 0;
  bool seenNonZero = false;
  bool inFraction = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      inFraction = true;
      continue;
    }
    if (!seenNonZero) {
      if (s[i] != '0') {
        seenNonZero = true;
        if (inFraction) --magnitude;  // the first nonzero fraction digit
      } else if (inFraction) {
        --magnitude;
      }
    } else if (!inFraction) {
      ++magnitude;
    }
  }
  if (i < s.size()) {  // exponent, saturated
    ++i;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    int64_t exponent = 0;
    for (; i < s.size(); ++i)
      if (exponent < (int64_t{1} << 40)) exponent = exponent * 10 + (s[i] - '0');
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

}  // namespace

Report parseFloat(std::string_view text, float& value) {
  std::string s;
  if (!asciiTrimmed(text, s) || s.empty()) return {Refusal::Number};
  // Check the grammar ourselves: from_chars would also take "inf", "nan"
  // and hexadecimal forms, which a user does not mean.
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return {Refusal::Number};
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return {Refusal::Number};
  }
  if (i != s.size()) return {Refusal::Number};

  const char* first = s.data();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  double d = 0;
  const auto [end, ec] = std::from_chars(first, s.data() + s.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // Underflow is a tiny number, which float rounds to zero; overflow is refused.
    if (decimalMagnitude(s) > 0) return {Refusal::Number};
    d = 0;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return {Refusal::Number};
  }
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return {Refusal::Number};
  value = static_cast<float>(d);
  return {};
}

Report parseInt32(std::string_view text, int32_t& value) {
  return parseInteger(text, value, INT32_MIN, INT32_MAX);
}

Report parseUInt32(std::string_view text, uint32_t& value) {
  return parseInteger(text, value, 0, UINT32_MAX);
}

Report parseUInt8(std::string_view text, uint8_t& value) { return parseInteger(text, value, 0, 255); }

Report checkRange(int64_t value, int64_t low, int64_t high) {
  if (value < low || value > high) return rangeReport(low, high);
  return {};
}

Report checkRange(double value, double low, double high) {
  if (!(value >= low && value <= high)) return {Refusal::NumberRange, low, high};
  return {};
}

std::string formatFloat(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

std::string formatFixed(double value) {
  char buffer[400];  // %f of the largest double has 309 digits before the point
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

std::string formatInt(int64_t value) { return std::to_string(value); }

}  // namespace frame
