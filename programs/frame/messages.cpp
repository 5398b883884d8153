#include "messages.h"

#include "conversions.h"

namespace frame {
namespace {

QString limit(double v, bool integer) {
  return integer ? formatInt(static_cast<int64_t>(v)) : formatFloat(static_cast<float>(v));
}

}  // namespace

QString reportText(const Report& report) {
  switch (report.refusal) {
    case Refusal::None:
      return {};
    case Refusal::Number:
      return QStringLiteral("请输入一个数字。");
    case Refusal::Integer:
      return QStringLiteral("请输入一个整数。");
    case Refusal::IntegerRange:
      return QStringLiteral("请输入一个介于 %1 和 %2 之间的整数。")
          .arg(limit(report.low, true), limit(report.high, true));
    case Refusal::NumberRange:
      return QStringLiteral("请输入一个介于 %1 和 %2 之间的数字。")
          .arg(limit(report.low, false), limit(report.high, false));
    case Refusal::Selection:
      return QStringLiteral("请从列表中选择一项。");
  }
  return {};
}

}  // namespace frame
