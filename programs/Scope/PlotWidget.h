// The screen: a grid of 10 by 8 divisions, the volts axis at the left, the
// time axis below (seconds; 0 is the trigger, or the newest row in roll
// mode), the traces as per-column envelopes, a legend, the trigger level
// and a cursor readout of time and value under the mouse. It only draws
// what it is given; the picture is made elsewhere.
#pragma once

#include <QPoint>
#include <QWidget>

#include "Frame.h"
#include "Scales.h"

namespace scope {

class PlotWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PlotWidget(QWidget* parent = nullptr);

  void setFrame(const Frame& frame);
  const Frame& frame() const { return frame_; }
  void setTimeScale(double secondsPerDiv);
  void setVoltScale(VoltScale scale);
  VoltScale voltScale() const { return volts_; }
  // The trigger level mark (volts) in the trigger channel's colour; a
  // negative channel hides it.
  void setTriggerMark(int channel, float level);
  void setPausedMark(bool paused);

  // Pixel columns of the trace area: the picture's width.
  int plotColumns() const;
  // The lowest and highest value on the screen now (lo > hi if none).
  void valueRange(double& lo, double& hi) const;

  // The readout for a point of the widget: "t = ... V = ..." and the
  // nearest trace's value there; empty outside the trace area.
  QString readoutAt(QPoint point) const;
  QString cursorReadout() const { return cursor_.x() < 0 ? QString() : readoutAt(cursor_); }

  uint64_t framesPainted() const { return painted_; }
  uint64_t framesShown() const { return shown_; }

 signals:
  void columnsChanged(int columns);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRectF area() const;
  double yOf(double volts, const QRectF& a) const;
  double voltsAt(double y, const QRectF& a) const;

  Frame frame_;
  double secondsPerDiv_ = 1e-3;
  VoltScale volts_{2.0, 0.0};
  int triggerChannel_ = -1;
  float triggerLevel_ = 0.0f;
  bool paused_ = false;
  QPoint cursor_{-1, -1};
  uint64_t painted_ = 0;
  uint64_t shown_ = 0;
};

}  // namespace scope
