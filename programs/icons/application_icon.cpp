#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "icon_drawings.h"

namespace tamrak_icons {

void drawApplicationIcon(QPainter& p, int size) {
  const double s = size;

  // Device body.
  const QRectF body(s * 0.04, s * 0.08, s * 0.92, s * 0.84);
  QLinearGradient bodyShade(body.topLeft(), body.bottomLeft());
  bodyShade.setColorAt(0, QColor(0x3d, 0x6f, 0xb6));
  bodyShade.setColorAt(1, QColor(0x1d, 0x3d, 0x74));
  p.setPen(QPen(QColor(0x12, 0x26, 0x4a), std::max(1.0, s / 32)));
  p.setBrush(bodyShade);
  p.drawRoundedRect(body, s * 0.14, s * 0.14);

  // Screen.
  const QRectF screen(s * 0.14, s * 0.18, s * 0.72, s * 0.50);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x0b, 0x1a, 0x12));
  p.drawRoundedRect(screen, s * 0.05, s * 0.05);

  // Grid lines only where there is room for them.
  if (size >= 32) {
    p.setPen(QPen(QColor(0x1f, 0x4a, 0x33), std::max(1.0, s / 64)));
    for (int i = 1; i < 4; ++i) {
      const double x = screen.left() + screen.width() * i / 4;
      p.drawLine(QPointF(x, screen.top()), QPointF(x, screen.bottom()));
    }
    const double y = screen.center().y();
    p.drawLine(QPointF(screen.left(), y), QPointF(screen.right(), y));
  }

  // The trace: a ramp of steps into a sine, the two things the output
  // programs make.
  QPainterPath trace;
  const double left = screen.left() + screen.width() * 0.08;
  const double right = screen.right() - screen.width() * 0.08;
  const double top = screen.top() + screen.height() * 0.18;
  const double bottom = screen.bottom() - screen.height() * 0.18;
  const int steps = size >= 32 ? 4 : 2;
  const double half = left + (right - left) * 0.45;
  trace.moveTo(left, bottom);
  for (int i = 0; i < steps; ++i) {
    const double x0 = left + (half - left) * i / steps;
    const double x1 = left + (half - left) * (i + 1) / steps;
    const double yv = bottom - (bottom - top) * 0.5 * (i + 1) / steps;
    trace.lineTo(x0, yv);
    trace.lineTo(x1, yv);
  }
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    const double x = half + (right - half) * t;
    const double yv = (top + bottom) / 2 - (bottom - top) / 2 * std::sin(t * 2 * M_PI);
    trace.lineTo(x, yv);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x5c, 0xf2, 0x8c), std::max(1.2, s / 16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(trace);

  // Four output sockets under the screen.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf2, 0xb1, 0x34));
  const double r = std::max(1.0, s * 0.045);
  for (int i = 0; i < 4; ++i) {
    const double x = s * (0.26 + 0.16 * i);
    p.drawEllipse(QPointF(x, s * 0.80), r, r);
  }
}

}  // namespace tamrak_icons
