/*
 * Builds three groups of widgets, for analog outputs, digital lines and counters, and keeps
 * pointers to them in arrays indexed by channel or line number. User changes leave as signals,
 * while setInputs() and setCounter() bring readings in. The digital outputs travel as one byte,
 * with line n in bit n.
 */
#include "IoPanel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace scope {

IoPanel::IoPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* daGroup = new QGroupBox(tr("Analog outputs (0 to 10 V)"));
  auto* daForm = new QFormLayout(daGroup);
  for (int k = 0; k < 4; ++k) {
    auto* box = new QDoubleSpinBox;
    box->setObjectName(QStringLiteral("da%1").arg(k));
    box->setRange(0.0, 10.0);
    box->setDecimals(3);
    box->setSingleStep(0.1);
    box->setSuffix(QStringLiteral(" V"));
    // Holds valueChanged back until the entry is finished, so typing 7.5 does not first send out 7
    // V.
    box->setKeyboardTracking(false);
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, k](double v) { emit daChanged(k, v); });
    da_[static_cast<size_t>(k)] = box;
    daForm->addRow(tr("DA %1").arg(k), box);
  }
  layout->addWidget(daGroup);

  auto* dioGroup = new QGroupBox(tr("Digital lines"));
  auto* grid = new QGridLayout(dioGroup);
  grid->addWidget(new QLabel(tr("Out")), 0, 0);
  grid->addWidget(new QLabel(tr("In")), 1, 0);
  for (int n = 0; n < 8; ++n) {
    auto* out = new QCheckBox(QString::number(n));
    out->setObjectName(QStringLiteral("dout%1").arg(n));
    // A toggle of one line sends the state of all eight, gathered afresh by outputs().
    connect(out, &QCheckBox::toggled, this, [this] { emit outputsChanged(outputs()); });
    auto* in = new QCheckBox(QString::number(n));
    in->setObjectName(QStringLiteral("din%1").arg(n));
    // Blocks clicks but not setChecked(), which setInputs() relies on.
    in->setEnabled(false);  // an indicator
    out_[static_cast<size_t>(n)] = out;
    in_[static_cast<size_t>(n)] = in;
    grid->addWidget(out, 0, n + 1);
    grid->addWidget(in, 1, n + 1);
  }
  layout->addWidget(dioGroup);

  auto* ctrGroup = new QGroupBox(tr("Counters (50 MHz)"));
  auto* ctrForm = new QFormLayout(ctrGroup);
  for (int n = 0; n < 4; ++n) {
    auto* label = new QLabel(QStringLiteral("0"));
    label->setObjectName(QStringLiteral("counter%1").arg(n));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    counters_[static_cast<size_t>(n)] = label;
    ctrForm->addRow(tr("Counter %1").arg(n), label);
  }
  layout->addWidget(ctrGroup);
  layout->addStretch(1);
}

uint8_t IoPanel::outputs() const {
  uint8_t value = 0;
  for (int n = 0; n < 8; ++n)
    if (out_[static_cast<size_t>(n)]->isChecked()) value = static_cast<uint8_t>(value | (1u << n));
  return value;
}

void IoPanel::setInputs(uint8_t value) {
  // Unchecks lines whose bit is 0 as well, so the boxes show exactly this value: 0x05 leaves just
  // 0 and 2 checked.
  for (int n = 0; n < 8; ++n) in_[static_cast<size_t>(n)]->setChecked((value >> n) & 1u);
}

void IoPanel::setCounter(int n, uint32_t value) {
  // No range check: n must be 0 to 3.
  counters_[static_cast<size_t>(n)]->setText(QString::number(value));
}

}  // namespace scope
