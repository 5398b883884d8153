#include "data_exchange.h"

#include <QCheckBox>
#include <QLineEdit>

#include "controls.h"

namespace frame {

QWidget* DataExchange::box(int id) {
  lastId_ = id;
  QWidget* widget = dialog_.item(id);
  Q_ASSERT_X(widget, "DataExchange", "no control with this id in the template");
  return widget;
}

void DataExchange::fail(const Report& report) {
  failed_ = true;
  dialog_.showReport(report);
  // Put the user back into the box that was refused.
  dialog_.focusItem(lastId_);
}

void DataExchange::checkBox(int id, int& value) {
  if (failed_) return;
  auto* check = qobject_cast<QCheckBox*>(box(id));
  if (!check) return;
  if (saving_) {
    const Qt::CheckState state = check->checkState();
    value = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
  } else {
    if (value == 2) check->setTristate(true);
    check->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  }
}

void DataExchange::comboIndex(int id, int& value) {
  if (failed_) return;
  auto* list = qobject_cast<DropDownList*>(box(id));
  if (!list) return;
  if (saving_)
    value = list->getCurSel();
  else
    list->setCurSel(value);
}

template <class T, class Parse>
void DataExchange::exchangeText(int id, T& value, Parse parse) {
  if (failed_) return;
  auto* edit = qobject_cast<QLineEdit*>(box(id));
  if (!edit) return;
  if (saving_) {
    const Report report = parse(edit->text().toStdString(), value);
    if (!report.ok()) fail(report);
  } else if constexpr (std::is_same_v<T, float>) {
    edit->setText(qtText(formatFloat(value)));
  } else {
    edit->setText(qtText(formatInt(static_cast<int64_t>(value))));
  }
}

void DataExchange::text(int id, float& value) { exchangeText(id, value, parseFloat); }
void DataExchange::text(int id, int32_t& value) { exchangeText(id, value, parseInt32); }
void DataExchange::text(int id, uint32_t& value) { exchangeText(id, value, parseUInt32); }
void DataExchange::text(int id, uint8_t& value) { exchangeText(id, value, parseUInt8); }

void DataExchange::minMaxInteger(int64_t value, int64_t low, int64_t high) {
  if (failed_ || !saving_) return;
  const Report report = checkRange(value, low, high);
  if (!report.ok()) fail(report);
}

void DataExchange::minMaxFloat(float value, float low, float high) {
  if (failed_ || !saving_) return;
  const Report report = checkRange(static_cast<double>(value), low, high);
  if (!report.ok()) fail(report);
}

}  // namespace frame
