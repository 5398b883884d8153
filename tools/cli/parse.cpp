// Number parsing shared by the subcommands: decimal only, whole text, no
// silent wrap-around.
#include <charconv>
#include <cmath>
#include <string>

#include "cli.h"

namespace tamrak::cli {

bool parseDecimal(const std::string& text, long long min, long long max, long long& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, v, 10);
  if (ec != std::errc() || ptr != end || v < min || v > max) return false;
  value = v;
  return true;
}

bool parseBits(const std::string& text, long long max, long long& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* begin = text.data() + 2;
    const char* end = text.data() + text.size();
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, v, 16);
    if (ec != std::errc() || ptr != end || v < 0 || v > max) return false;
    value = v;
    return true;
  }
  return parseDecimal(text, 0, max, value);
}

bool parseNumber(const std::string& text, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  const char* end = text.data() + text.size();
  double v = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool parseDaChannel(const std::string& text, int& channel, std::string& error) {
  long long c = 0;
  if (!parseDecimal(text, 0, kDaChannels - 1, c)) {
    error = "a DA channel is 0 to 3, not '" + text + "'";
    return false;
  }
  channel = static_cast<int>(c);
  return true;
}

bool parseDaVolts(const std::string& text, float& volts, std::string& error) {
  double v = 0;
  if (!parseNumber(text, v) || v < 0.0 || v > kDaMaxVolts) {
    error = "a DA level is 0 to 10 (volts), not '" + text + "'";
    return false;
  }
  volts = static_cast<float>(v);
  return true;
}

}  // namespace tamrak::cli
