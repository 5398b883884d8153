/*
 * Draws the latest frame as an oscilloscope screen and reads out time and voltage under the mouse.
 * The setters store their value and request a repaint, and paintEvent() then draws from that
 * stored state. area() is the shared geometry: yOf() and voltsAt() convert within it, and its
 * width is the column count announced on resize. Once a frame has columns, the time axis follows
 * the frame's own times rather than the set time scale.
 */
#include "PlotWidget.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QVector>
#include <algorithm>
#include <cmath>

#include "Channels.h"

namespace scope {

namespace {
// Margins in pixels around the plot; the left one holds the volt labels and the bottom one the
// time labels.
constexpr int kLeft = 64;
constexpr int kBottom = 30;
constexpr int kTop = 8;
constexpr int kRight = 12;
}  // namespace

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt reports mouse moves only while a button is held, and the readout would
  // not follow the pointer.
  setMouseTracking(true);
  setMinimumSize(320, 220);
  // Tells Qt not to clear the background, so paintEvent() has to cover the whole widget, as its
  // first fillRect() does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PlotWidget::setFrame(const Frame& frame) {
  // The widget keeps its own copy, so repaints do not depend on the caller's frame.
  frame_ = frame;
  ++shown_;
  update();
}

void PlotWidget::setTimeScale(double secondsPerDiv) {
  // Used for the axis and readout while the frame has no columns.
  secondsPerDiv_ = secondsPerDiv;
  update();
}

void PlotWidget::setVoltScale(VoltScale scale) {
  volts_ = scale;
  update();
}

void PlotWidget::setTriggerMark(int channel, float level) {
  triggerChannel_ = channel;
  triggerLevel_ = level;
  update();
}

void PlotWidget::setPausedMark(bool paused) {
  paused_ = paused;
  update();
}

QRectF PlotWidget::area() const {
  // At least 1 pixel each way, because the conversions divide by width and height. A widget 640
  // wide leaves 640 - 64 - 12 = 564 columns.
  return QRectF(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
}

int PlotWidget::plotColumns() const { return static_cast<int>(area().width()); }

double PlotWidget::yOf(double v, const QRectF& a) const {
  const double top = volts_.centre + volts_.perDiv * kVoltDivisions / 2.0;
  // Pixel y grows downwards, so the highest voltage maps to the top edge and volts_.centre to the
  // middle. Values off the scale give positions outside the area, which clipping hides.
  return a.top() + (top - v) / (volts_.perDiv * kVoltDivisions) * a.height();
}

// The inverse of yOf(); the two must change together.
double PlotWidget::voltsAt(double y, const QRectF& a) const {
  const double top = volts_.centre + volts_.perDiv * kVoltDivisions / 2.0;
  return top - (y - a.top()) / a.height() * (volts_.perDiv * kVoltDivisions);
}

// Covers all channels of the frame. With no data lo stays +infinity and hi -infinity, so a caller
// has to check lo <= hi before using them.
void PlotWidget::valueRange(double& lo, double& hi) const {
  lo = INFINITY;
  hi = -INFINITY;
  for (const Span& s : frame_.spans) {
    if (s.empty()) continue;
    lo = std::min<double>(lo, s.min);
    hi = std::max<double>(hi, s.max);
  }
}

void PlotWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Until a frame of the new width arrives, the old one is drawn stretched, since paintEvent()
  // scales columns to the area.
  emit columnsChanged(plotColumns());
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event) {
  cursor_ = event->position().toPoint();
  update();
}

void PlotWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // Lies outside area(), so readoutAt() gives an empty text for it.
  cursor_ = QPoint(-1, -1);
  update();
}

QString PlotWidget::readoutAt(QPoint point) const {
  const QRectF a = area();
  if (!a.contains(point)) return {};
  const double fraction = (point.x() - a.left()) / a.width();
  const double volts = voltsAt(point.y(), a);
  QString text;
  if (frame_.columns > 0) {
    const double column = fraction * frame_.columns;
    text = QStringLiteral("t = %1").arg(withPrefix(frame_.timeOfColumn(column), QStringLiteral("s"), 4));
  } else {
    // With no frame, time runs from minus the full sweep at the left edge to 0 at the right.
    text =
        QStringLiteral("t = %1").arg(withPrefix((fraction - 1.0) * secondsPerDiv_ * kTimeDivisions, "s", 4));
  }
  text += QStringLiteral("   V = %1").arg(withPrefix(volts, QStringLiteral("V"), 4));
  // The trace nearest the cursor in its column, with its value there.
  if (frame_.columns > 0 && !frame_.channels.empty()) {
    // QRectF::contains() accepts the right edge, where the fraction is 1 and the index would be
    // one past the last column.
    const int c = std::clamp(static_cast<int>(fraction * frame_.columns), 0, frame_.columns - 1);
    int best = -1;
    double bestDistance = INFINITY;
    double bestValue = 0.0;
    for (size_t k = 0; k < frame_.channels.size(); ++k) {
      const Span& s = frame_.channel(static_cast<int>(k))[c];
      if (s.empty()) continue;
      // A column holds a minimum and a maximum, so its midpoint serves both as the distance
      // measure and as the value shown.
      const double mid = (static_cast<double>(s.min) + s.max) / 2.0;
      const double distance = std::fabs(mid - volts);
      // Strictly less, so of equally near traces the first in the frame wins.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = frame_.channels[k];
        bestValue = mid;
      }
    }
    if (best >= 0)
      text +=
          QStringLiteral("   %1 = %2").arg(channelName(best), withPrefix(bestValue, QStringLiteral("V"), 4));
  }
  return text;
}

void PlotWidget::paintEvent(QPaintEvent*) {
  ++painted_;
  QPainter p(this);
  p.fillRect(rect(), QColor(0x16, 0x18, 0x1c));
  const QRectF a = area();
  p.fillRect(a, QColor(0x05, 0x0a, 0x08));

  // Grid: divisions, and the centre lines with small ticks as on a scope.
  QPen gridPen(QColor(0x2a, 0x3a, 0x32), 1, Qt::DotLine);
  p.setPen(gridPen);
  for (int i = 1; i < kTimeDivisions; ++i) {
    const double x = a.left() + a.width() * i / kTimeDivisions;
    p.drawLine(QPointF(x, a.top()), QPointF(x, a.bottom()));
  }
  for (int i = 1; i < kVoltDivisions; ++i) {
    const double y = a.top() + a.height() * i / kVoltDivisions;
    p.drawLine(QPointF(a.left(), y), QPointF(a.right(), y));
  }
  p.setPen(QColor(0x3c, 0x55, 0x48));
  const double cx = a.center().x();
  const double cy = a.center().y();
  for (int i = 0; i <= kTimeDivisions * 5; ++i) {
    // Five ticks per division.
    const double x = a.left() + a.width() * i / (kTimeDivisions * 5);
    p.drawLine(QPointF(x, cy - 3), QPointF(x, cy + 3));
  }
  for (int i = 0; i <= kVoltDivisions * 5; ++i) {
    const double y = a.top() + a.height() * i / (kVoltDivisions * 5);
    p.drawLine(QPointF(cx - 3, y), QPointF(cx + 3, y));
  }
  p.drawRect(a);

  // Axes: volts at the left, seconds below.
  p.setPen(QColor(0xb8, 0xc4, 0xbc));
  const QFontMetrics fm = p.fontMetrics();
  for (int i = 0; i <= kVoltDivisions; ++i) {
    const double y = a.top() + a.height() * i / kVoltDivisions;
    const double v = volts_.centre + volts_.perDiv * (kVoltDivisions / 2.0 - i);
    // Rounding can leave a tiny remainder where zero belongs: in double arithmetic 0.3 - 3 * 0.1
    // is about -5.6e-17. Anything below a millionth of a division is shown as 0.
    const QString label = withPrefix(std::fabs(v) < volts_.perDiv * 1e-6 ? 0.0 : v, QStringLiteral("V"));
    p.drawText(QRectF(0, y - fm.height() / 2.0, kLeft - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               label);
  }
  const double first = frame_.columns > 0 ? frame_.firstColumnTime : -secondsPerDiv_ * kTimeDivisions;
  const double perDiv =
      frame_.columns > 0 ? frame_.secondsPerColumn * frame_.columns / kTimeDivisions : secondsPerDiv_;
  for (int i = 0; i <= kTimeDivisions; i += 1) {
    const double x = a.left() + a.width() * i / kTimeDivisions;
    const double t = first + perDiv * i;
    const QString label = withPrefix(std::fabs(t) < perDiv * 1e-6 ? 0.0 : t, QStringLiteral("s"));
    const double w = fm.horizontalAdvance(label) + 4;
    // Shifts the outermost labels inwards so they are not cut off at the widget's edges.
    const double left = std::clamp(x - w / 2, 0.0, width() - w);
    p.drawText(QRectF(left, a.bottom() + 4, w, fm.height()), Qt::AlignCenter, label);
  }

  // Traces: one vertical stroke per column from its minimum to its
  // maximum, stretched to meet the neighbour so that steep edges stay
  // joined; an empty column (fewer rows than columns) is bridged.
  p.setClipRect(a);
  const int columns = frame_.columns;
  QVector<QLineF> lines;
  for (size_t k = 0; k < frame_.channels.size() && columns > 0; ++k) {
    const Span* spans = frame_.channel(static_cast<int>(k));
    lines.clear();
    lines.reserve(columns);
    double prevX = 0, prevLo = 0, prevHi = 0;
    bool havePrev = false;
    for (int c = 0; c < columns; ++c) {
      const Span& s = spans[c];
      if (s.empty()) continue;
      const double x = a.left() + (c + 0.5) * a.width() / columns;
      // In pixels lo is the upper end of the stroke, hence taken from the maximum.
      double lo = yOf(s.max, a);
      double hi = yOf(s.min, a);
      if (havePrev) {
        // Neighbouring columns are 1 pixel apart when the frame matches the plot width, and one
        // empty column makes that 2. A frame with far fewer columns than pixels is joined by these
        // lines as well.
        if (x - prevX > 1.5) {
          // Bridge a gap with a line from the previous column's middle.
          lines.append(QLineF(prevX, (prevLo + prevHi) / 2, x, (lo + hi) / 2));
        } else {
          // Extends the stroke to the near end of the previous one. After a span of 100 to 120,
          // one of 150 to 160 becomes 120 to 160, and one of 50 to 60 becomes 50 to 100.
          lo = std::min(lo, prevHi);
          hi = std::max(hi, prevLo);
        }
      }
      // At least half a pixel long, so a column with equal minimum and maximum still has a stroke.
      lines.append(QLineF(x, lo, x, std::max(hi, lo + 0.5)));
      prevX = x;
      // Remembers the span itself, not the stretched stroke, so the next column joins to where the
      // data lay.
      prevLo = yOf(s.max, a);
      prevHi = yOf(s.min, a);
      havePrev = true;
    }
    p.setPen(QPen(channelColour(frame_.channels[k]), 1));
    p.drawLines(lines);
  }

  // The trigger: the level at the right edge and time 0 at the top.
  if (triggerChannel_ >= 0 && frame_.mode != SweepMode::Roll) {
    const QColor colour = channelColour(triggerChannel_);
    p.setPen(QPen(colour, 1, Qt::DashLine));
    const double y = yOf(triggerLevel_, a);
    p.drawLine(QPointF(a.right() - 24, y), QPointF(a.right(), y));
    p.drawText(QRectF(a.right() - 40, y - fm.height(), 36, fm.height()), Qt::AlignRight, QStringLiteral("T"));
    if (columns > 0 && frame_.secondsPerColumn > 0) {
      // The column where time is 0: a first column at -0.005 s with 0.00001 s per column puts it
      // at column 500. Outside the area the clip hides it.
      const double x = a.left() + (-frame_.firstColumnTime / frame_.secondsPerColumn) * a.width() / columns;
      p.drawLine(QPointF(x, a.top()), QPointF(x, a.top() + 12));
    }
  }
  p.setClipping(false);

  // Legend, top left, and the screen's state, top right.
  double ly = a.top() + 4;
  for (int channel : frame_.channels) {
    p.fillRect(QRectF(a.left() + 6, ly + 3, 10, fm.height() - 6), channelColour(channel));
    p.setPen(channelColour(channel));
    p.drawText(QPointF(a.left() + 20, ly + fm.ascent()), channelName(channel));
    ly += fm.height();
  }
  QString state;
  // Paused takes precedence over the sweep state; TRIG'D comes before AUTO or WAIT, which appear
  // for an untriggered frame.
  if (paused_)
    state = tr("PAUSED");
  else if (frame_.mode == SweepMode::Roll)
    state = tr("ROLL");
  else
    state = frame_.triggered ? tr("TRIG'D") : (frame_.mode == SweepMode::Auto ? tr("AUTO") : tr("WAIT"));
  p.setPen(paused_ ? QColor(0xff, 0x80, 0x40) : QColor(0x90, 0xe0, 0xa0));
  p.drawText(QRectF(a.right() - 120, a.top() + 4, 114, fm.height()), Qt::AlignRight, state);
  p.setPen(QColor(0xb8, 0xc4, 0xbc));
  p.drawText(QRectF(a.left() + 6, a.bottom() - fm.height() - 4, a.width() - 12, fm.height()), Qt::AlignRight,
             QStringLiteral("%1/div   %2/div").arg(withPrefix(perDiv, "s"), withPrefix(volts_.perDiv, "V")));

  // Cursor: cross-hair and readout.
  const QString readout = cursorReadout();
  if (!readout.isEmpty()) {
    p.setPen(QPen(QColor(0xd0, 0xd0, 0xd0, 150), 1, Qt::DashLine));
    p.drawLine(QPointF(cursor_.x(), a.top()), QPointF(cursor_.x(), a.bottom()));
    p.drawLine(QPointF(a.left(), cursor_.y()), QPointF(a.right(), cursor_.y()));
    // Sits just above the scale text: the box ends at fm.height() + 6 above the bottom edge, and
    // that text starts at fm.height() + 4.
    const QRectF box(a.left() + 6, a.bottom() - 2 * fm.height() - 10, fm.horizontalAdvance(readout) + 12,
                     fm.height() + 4);
    p.fillRect(box, QColor(0, 0, 0, 190));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, readout);
  }
}

}  // namespace scope
