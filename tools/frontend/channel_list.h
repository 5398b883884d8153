// Channel lists as users type them: "0-3", "0,2,5", "0-3,8,12-15".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamrak::frontend {

// The inputs of a list as a mask (bit n = input n). Items are decimal input
// numbers 0 to 15 or ranges FIRST-LAST with FIRST <= LAST, separated by
// commas. Nothing else is taken: no empty list or empty item, no spaces,
// signs or hexadecimal. Inputs named twice count once.
std::optional<uint16_t> parseChannelList(std::string_view text);

// The reverse, shortest form: 0x010F -> "0-3,8"; empty for no inputs.
std::string channelListText(uint16_t mask);

}  // namespace tamrak::frontend
