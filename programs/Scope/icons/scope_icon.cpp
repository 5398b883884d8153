/*
 * Paints an oscilloscope icon in layers, each over the one before: bezel, screen, grid, sine
 * trace, square wave. Positions are fractions of `size`, so the drawing scales, while pen widths
 * never fall below 1. Small icons leave out detail: the grid needs a size of 24, the square wave
 * 32. The painter's pen and brush stay as last set.
 */
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "icon_drawings.h"

namespace tamrak_icons {

void drawScopeIcon(QPainter& p, int size) {
  const double s = size;

  const QRectF bezel(s * 0.04, s * 0.10, s * 0.92, s * 0.80);
  QLinearGradient shade(bezel.topLeft(), bezel.bottomLeft());
  shade.setColorAt(0, QColor(0x5a, 0x60, 0x6a));
  shade.setColorAt(1, QColor(0x2a, 0x2e, 0x34));
  p.setPen(QPen(QColor(0x18, 0x1a, 0x1e), std::max(1.0, s / 32)));
  p.setBrush(shade);
  p.drawRoundedRect(bezel, s * 0.10, s * 0.10);

  // The screen is inset by 0.08 of the size on all four sides of the bezel.
  const QRectF screen(s * 0.12, s * 0.18, s * 0.76, s * 0.64);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x04, 0x12, 0x0c));
  p.drawRoundedRect(screen, s * 0.04, s * 0.04);

  if (size >= 24) {
    p.setPen(QPen(QColor(0x1e, 0x4a, 0x34), std::max(1.0, s / 96)));
    // From 48 up this gives four vertical and three horizontal lines; from 24 to 47, one of each
    // through the middle.
    const int cols = size >= 48 ? 5 : 2;
    for (int i = 1; i < cols; ++i) {
      const double x = screen.left() + screen.width() * i / cols;
      p.drawLine(QPointF(x, screen.top()), QPointF(x, screen.bottom()));
    }
    const int rows = size >= 48 ? 4 : 2;
    for (int i = 1; i < rows; ++i) {
      const double y = screen.top() + screen.height() * i / rows;
      p.drawLine(QPointF(screen.left(), y), QPointF(screen.right(), y));
    }
  }

  const double left = screen.left() + screen.width() * 0.04;
  const double right = screen.right() - screen.width() * 0.04;
  const double mid = screen.top() + screen.height() * 0.36;
  const double amp = screen.height() * 0.22;
  QPainterPath sine;
  for (int i = 0; i <= 64; ++i) {
    const double x = left + (right - left) * i / 64;
    // One and a half periods across the screen. y grows downwards, so subtracting puts the first
    // half wave above the middle.
    const double y = mid - amp * std::sin(i / 64.0 * 2 * 3.14159265 * 1.5);
    i == 0 ? sine.moveTo(x, y) : sine.lineTo(x, y);
  }
  // The screen's brush is still set and would fill the area under the open path.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0xff, 0xe1, 0x4d), std::max(1.0, s / 18), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(sine);

  if (size >= 32) {
    const double low = screen.top() + screen.height() * 0.86;
    const double high = screen.top() + screen.height() * 0.66;
    QPainterPath square;
    square.moveTo(left, low);
    for (int i = 0; i < 4; ++i) {
      const double x0 = left + (right - left) * i / 4;
      const double x1 = left + (right - left) * (i + 0.5) / 4;
      const double x2 = left + (right - left) * (i + 1) / 4;
      // The step up is drawn at the start of each of the four periods; the path is already at
      // `low` there.
      square.lineTo(x0, high);
      square.lineTo(x1, high);
      square.lineTo(x1, low);
      square.lineTo(x2, low);
    }
    p.setPen(
        QPen(QColor(0x4d, 0xd2, 0xff), std::max(1.0, s / 28), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(square);
  }
}

}  // namespace tamrak_icons
