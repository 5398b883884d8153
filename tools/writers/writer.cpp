#include "writer.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tamrak::writers {

std::vector<std::string> channelNames(const std::vector<int>& channels) {
  std::vector<std::string> names;
  names.reserve(channels.size());
  for (int c : channels) names.push_back("ai" + std::to_string(c));
  return names;
}

std::string isoTimeNow() { return isoTime(std::chrono::system_clock::now()); }

std::string isoTime(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
  return text;
}

}  // namespace tamrak::writers
