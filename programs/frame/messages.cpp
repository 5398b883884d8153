#include "messages.h"

#include "conversions.h"

namespace frame {
namespace {

std::string limit(double v, bool integer) {
  return integer ? formatInt(static_cast<int64_t>(v)) : formatFloat(static_cast<float>(v));
}

std::string between(const Report& report, bool integer, const char* noun) {
  return "请输入一个介于 " + limit(report.low, integer) + " 和 " + limit(report.high, integer) + " 之间的" +
         noun + "。";
}

}  // namespace

std::string reportText(const Report& report) {
  switch (report.refusal) {
    case Refusal::None:
      return {};
    case Refusal::Number:
      return "请输入一个数字。";
    case Refusal::Integer:
      return "请输入一个整数。";
    case Refusal::IntegerRange:
      return between(report, true, "整数");
    case Refusal::NumberRange:
      return between(report, false, "数字");
    case Refusal::Selection:
      return "请从列表中选择一项。";
  }
  return {};
}

}  // namespace frame
