// One transfer between a dialog's controls and its members, in one
// direction (Qt): the rules of exchange_rules.h over the dialog's widgets.
#pragma once

#include "exchange_rules.h"

class QWidget;

namespace frame {

class Dialog;

class DataExchange : public ExchangeRules {
 public:
  DataExchange(Dialog& dialog, bool saving) : ExchangeRules(saving), dialog_(dialog) {}

  // Binds control `id` to a member pointer (both directions).
  template <class T>
  void control(int id, T*& member);

  void checkBox(int id, int& value);    // 0 clear, 1 ticked (2: indeterminate)
  void comboIndex(int id, int& value);  // selected position, -1 for none

 private:
  QWidget* box(int id);
  bool boxText(int id, std::string& text) override;
  void setBoxText(int id, const std::string& text) override;
  void refuse(const Report& report, int id) override;

  Dialog& dialog_;
};

}  // namespace frame

#include "dialog.h"

template <class T>
void frame::DataExchange::control(int id, T*& member) {
  if (step(id)) member = dialog_.control<T>(id);
}
