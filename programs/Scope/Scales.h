// The plot's scales: time and volts per division in 1-2-5 steps, the fit of
// a volts scale to what is on the screen, and numbers with SI prefixes.
#pragma once

#include <QString>
#include <vector>

namespace scope {

inline constexpr int kTimeDivisions = 10;
inline constexpr int kVoltDivisions = 8;

// 1-2-5 steps from `lowest` up to `highest` inclusive.
std::vector<double> steps125(double lowest, double highest);
// The time per division steps offered: 1 µs to 10 s.
const std::vector<double>& timeSteps();
// The volts per division steps offered: 1 mV to 10 V.
const std::vector<double>& voltSteps();

struct VoltScale {
  double perDiv = 1.0;
  double centre = 0.0;  // volts at the middle of the screen
};
// The smallest volts step that shows lo..hi in the screen's divisions with a
// little room, centred on the range. An empty range (lo > hi) keeps `now`.
VoltScale fitVolts(double lo, double hi, VoltScale now);

// "200 µs", "1.5 V", "-3.2 mV": `digits` significant digits and a prefix.
QString withPrefix(double value, const QString& unit, int digits = 3);

}  // namespace scope
