#include "exchange_rules.h"

#include <type_traits>

namespace frame {

bool ExchangeRules::step(int id) {
  if (failed_) return false;
  lastId_ = id;
  return true;
}

void ExchangeRules::fail(const Report& report) {
  failed_ = true;
  refuse(report, lastId_);
}

template <class T, class Parse>
void ExchangeRules::exchangeText(int id, T& value, Parse parse) {
  if (!step(id)) return;
  if (saving_) {
    std::string text;
    if (!boxText(id, text)) return;
    const Report report = parse(text, value);
    if (!report.ok()) fail(report);
  } else if constexpr (std::is_same_v<T, float>) {
    setBoxText(id, formatFloat(value));
  } else {
    setBoxText(id, formatInt(static_cast<int64_t>(value)));
  }
}

void ExchangeRules::text(int id, float& value) { exchangeText(id, value, parseFloat); }
void ExchangeRules::text(int id, int32_t& value) { exchangeText(id, value, parseInt32); }
void ExchangeRules::text(int id, uint32_t& value) { exchangeText(id, value, parseUInt32); }
void ExchangeRules::text(int id, uint8_t& value) { exchangeText(id, value, parseUInt8); }

void ExchangeRules::minMaxInteger(int64_t value, int64_t low, int64_t high) {
  if (failed_ || !saving_) return;
  const Report report = checkRange(value, low, high);
  if (!report.ok()) fail(report);
}

void ExchangeRules::minMaxFloat(float value, float low, float high) {
  if (failed_ || !saving_) return;
  const Report report = checkRange(static_cast<double>(value), low, high);
  if (!report.ok()) fail(report);
}

}  // namespace frame
