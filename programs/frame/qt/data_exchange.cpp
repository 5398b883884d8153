#include "data_exchange.h"

#include <QCheckBox>
#include <QLineEdit>

#include "controls.h"

namespace frame {

QWidget* DataExchange::box(int id) {
  QWidget* widget = dialog_.item(id);
  Q_ASSERT_X(widget, "DataExchange", "no control with this id in the template");
  return widget;
}

void DataExchange::refuse(const Report& report, int id) {
  dialog_.showReport(report);
  // Put the user back into the box that was refused.
  dialog_.focusItem(id);
}

bool DataExchange::boxText(int id, std::string& text) {
  auto* edit = qobject_cast<QLineEdit*>(box(id));
  if (!edit) return false;
  text = edit->text().toStdString();
  return true;
}

void DataExchange::setBoxText(int id, const std::string& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(box(id))) edit->setText(qtText(text));
}

void DataExchange::checkBox(int id, int& value) {
  if (!step(id)) return;
  auto* check = qobject_cast<QCheckBox*>(box(id));
  if (!check) return;
  if (saving()) {
    const Qt::CheckState state = check->checkState();
    value = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
  } else {
    if (value == 2) check->setTristate(true);
    check->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  }
}

void DataExchange::comboIndex(int id, int& value) {
  if (step(id)) exchangeSelection(qobject_cast<DropDownList*>(box(id)), value);
}

}  // namespace frame
