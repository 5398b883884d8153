#include "Scales.h"

#include <cmath>

namespace scope {

std::vector<double> steps125(double lowest, double highest) {
  std::vector<double> out;
  for (int exponent = -9; exponent <= 9; ++exponent) {
    for (double mantissa : {1.0, 2.0, 5.0}) {
      const double v = mantissa * std::pow(10.0, exponent);
      if (v >= lowest * 0.999 && v <= highest * 1.001) out.push_back(v);
    }
  }
  return out;
}

const std::vector<double>& timeSteps() {
  static const std::vector<double> steps = steps125(1e-6, 10.0);
  return steps;
}

const std::vector<double>& voltSteps() {
  static const std::vector<double> steps = steps125(1e-3, 10.0);
  return steps;
}

VoltScale fitVolts(double lo, double hi, VoltScale now) {
  if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return now;
  VoltScale fit;
  fit.centre = (lo + hi) / 2.0;
  // Ten per cent of room above and below, so the trace does not touch the
  // frame; a flat line gets the smallest step around its level.
  const double needed = (hi - lo) * 1.2 / kVoltDivisions;
  fit.perDiv = voltSteps().back();
  for (double step : voltSteps()) {
    if (step >= needed) {
      fit.perDiv = step;
      break;
    }
  }
  // The centre on a whole tenth of a division keeps the labels short.
  const double grain = fit.perDiv / 10.0;
  fit.centre = std::round(fit.centre / grain) * grain;
  return fit;
}

QString withPrefix(double value, const QString& unit, int digits) {
  if (value == 0.0 || !std::isfinite(value)) return QStringLiteral("0 ") + unit;
  static const struct {
    double scale;
    const char* prefix;
  } prefixes[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1.0, ""}, {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}};
  const double magnitude = std::fabs(value);
  for (const auto& p : prefixes) {
    if (magnitude >= p.scale * 0.9995 || p.scale == 1e-9) {
      return QString::number(value / p.scale, 'g', digits) + QLatin1Char(' ') + QString::fromUtf8(p.prefix) +
             unit;
    }
  }
  return QString::number(value) + QLatin1Char(' ') + unit;
}

}  // namespace scope
