#include "dialog_units.h"

#include <QFontMetricsF>
#include <QStringList>
#include <cmath>
#include <cstdint>

namespace frame {

QFont dialogFont() {
  // The Windows dialog font's name first, so that a system that maps it
  // (fontconfig aliases, Windows) picks its stand-in; then sans fonts of
  // about its proportions (Arial's metrics), the wide DejaVu Sans last.
  QFont font;
  font.setFamilies({QStringLiteral("MS Shell Dlg"), QStringLiteral("Tahoma"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                    QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(9);
  return font;
}

int mulDivRound(int a, int b, int c) {
  const int64_t product = int64_t{a} * b;
  const int64_t half = c / 2;
  const int64_t q = product >= 0 ? (product + half) / c : (product - half) / c;
  return static_cast<int>(q);
}

DialogUnits DialogUnits::fromMetrics(double lettersWidth, int lineHeight) {
  int average = static_cast<int>(std::lround(lettersWidth / 52.0));
  if (average < 1) average = 1;
  if (lineHeight < 1) lineHeight = 1;
  return DialogUnits(average, lineHeight);
}

DialogUnits DialogUnits::fromFont(const QFont& font) {
  const QFontMetricsF metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return fromMetrics(metrics.horizontalAdvance(letters),
                     static_cast<int>(std::ceil(metrics.ascent() + metrics.descent())));
}

int DialogUnits::toPixelsX(int units) const { return mulDivRound(units, averageWidth_, 4); }
int DialogUnits::toPixelsY(int units) const { return mulDivRound(units, lineHeight_, 8); }

QRect DialogUnits::toPixels(const QRect& units) const {
  // Edges are mapped, not sizes, as Windows maps dialog rectangles.
  const int left = toPixelsX(units.x());
  const int top = toPixelsY(units.y());
  const int right = toPixelsX(units.x() + units.width());
  const int bottom = toPixelsY(units.y() + units.height());
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace frame
