#include "channel_list.h"

#include <algorithm>
#include <charconv>

#include "tamrak.h"

namespace tamrak::frontend {
namespace {

static_assert(TAMRAK_CHANNELS <= 16, "a channel mask is 16 bits");

// An input number: decimal digits only, below TAMRAK_CHANNELS.
std::optional<int> parseInput(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value >= TAMRAK_CHANNELS)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint16_t> parseChannelList(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint16_t mask = 0;
  for (size_t at = 0;;) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view item = text.substr(at, comma - at);
    const size_t dash = item.find('-');
    const auto first = parseInput(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parseInput(item.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    for (int c = *first; c <= *last; ++c) mask = static_cast<uint16_t>(mask | (1u << c));
    if (comma == text.size()) return mask;
    at = comma + 1;
  }
}

std::string channelListText(uint16_t mask) {
  std::string text;
  for (int c = 0; c < TAMRAK_CHANNELS;) {
    if ((mask & (1u << c)) == 0) {
      ++c;
      continue;
    }
    int end = c;
    while (end + 1 < TAMRAK_CHANNELS && (mask & (1u << (end + 1))) != 0) ++end;
    if (!text.empty()) text += ',';
    text += std::to_string(c);
    if (end != c) text += '-' + std::to_string(end);
    c = end + 1;
  }
  return text;
}

}  // namespace tamrak::frontend
