// Helpers of the acquisition programs' tests: what the virtual device's
// wiring makes checkable, and waits bounded in real time.
#pragma once

#include <QAbstractButton>
#include <QtTest>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>

#include "tamrak.h"

namespace acq_test {

// Sets DA channel `channel` of a device to a DC level and closes it again;
// the device holds the level, and the wiring puts it on analog input
// `channel`.
inline void setDaLevel(int32_t device, uint8_t channel, float volts) {
  OpenDevice(device);
  InitDA(device);
  SetDA(device, channel, volts);
  CloseDevice(device);
}

// One converter step of the 10 V input range and one of the 0 to 10 V
// output, with room to spare: a level read back agrees within this.
inline constexpr double kLevelTolerance = 0.002;

inline bool near(const QString& text, double volts) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok && std::fabs(value - volts) <= kLevelTolerance;
}

// The number of packets whose text starts with `prefix`.
inline int countStartingWith(const QStringList& packets, const QString& prefix) {
  int n = 0;
  for (const QString& p : packets) n += p.startsWith(prefix) ? 1 : 0;
  return n;
}

// Ticks or clears a check box by clicking it, as a user does.
inline void setTicked(QAbstractButton* box, bool ticked) {
  if (box->isChecked() != ticked) QTest::mouseClick(box, Qt::LeftButton);
}

}  // namespace acq_test
