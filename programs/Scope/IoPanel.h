// The side panel: the four DA levels, the eight digital outputs, the eight
// digital inputs and the four counters. Widgets only: it says what the
// user set and shows what it is told.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;

namespace scope {

class IoPanel : public QWidget {
  Q_OBJECT

 public:
  explicit IoPanel(QWidget* parent = nullptr);

  QDoubleSpinBox* daBox(int channel) const { return da_[static_cast<size_t>(channel)]; }
  QCheckBox* outputBox(int line) const { return out_[static_cast<size_t>(line)]; }
  QCheckBox* inputBox(int line) const { return in_[static_cast<size_t>(line)]; }
  QLabel* counterLabel(int n) const { return counters_[static_cast<size_t>(n)]; }

  uint8_t outputs() const;
  void setInputs(uint8_t value);
  void setCounter(int n, uint32_t value);

 signals:
  void daChanged(int channel, double volts);
  void outputsChanged(uint8_t value);

 private:
  std::array<QDoubleSpinBox*, 4> da_{};
  std::array<QCheckBox*, 8> out_{};
  std::array<QCheckBox*, 8> in_{};
  std::array<QLabel*, 4> counters_{};
};

}  // namespace scope
