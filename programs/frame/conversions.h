// Text <-> number conversions of the data exchange, pure functions over
// UTF-8 strings. A failed parse returns a Report that names the standard message
// to show; the target is then left untouched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frame {

// Why a box's text was refused; texts in messages.cpp.
enum class Refusal {
  None,
  Number,        // not a number
  Integer,       // not a whole number
  IntegerRange,  // a whole number outside [low, high]
  NumberRange,   // a number outside [low, high]
  Selection,     // a list's text matches none of its entries
};

struct Report {
  Refusal refusal = Refusal::None;
  double low = 0;
  double high = 0;
  bool ok() const { return refusal == Refusal::None; }
};

// Decimal text with optional sign, fraction and exponent; surrounding blanks
// are ignored. Values beyond the float range are refused.
Report parseFloat(std::string_view text, float& value);
// Decimal whole numbers, optional sign; out of the type's range is refused
// with the range message naming the type's limits.
Report parseInt32(std::string_view text, int32_t& value);
Report parseUInt32(std::string_view text, uint32_t& value);
Report parseUInt8(std::string_view text, uint8_t& value);

// Whether value lies in [low, high]; the range report otherwise.
Report checkRange(int64_t value, int64_t low, int64_t high);
Report checkRange(double value, double low, double high);

// Float as printf's %g with precision 6; double as %f (six decimals);
// integers as decimal. Independent of the process locale.
std::string formatFloat(float value);
std::string formatFixed(double value);
std::string formatInt(int64_t value);

}  // namespace frame
