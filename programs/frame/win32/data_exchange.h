// One transfer between a dialog's controls and its members, in one
// direction (Win32): the rules of exchange_rules.h over the dialog's
// control windows.
#pragma once

#include <windows.h>

#include "dialog.h"
#include "exchange_rules.h"

namespace frame {

class DataExchange : public ExchangeRules {
 public:
  DataExchange(Dialog& dialog, bool saving) : ExchangeRules(saving), dialog_(dialog) {}

  // Binds control `id` to a member pointer (both directions).
  template <class T>
  void control(int id, T*& member) {
    if (step(id)) member = dialog_.control<T>(id);
  }
  void checkBox(int id, int& value);    // 0 clear, 1 ticked (2: indeterminate)
  void comboIndex(int id, int& value);  // selected position, -1 for none

 private:
  bool boxText(int id, std::string& text) override;
  void setBoxText(int id, const std::string& text) override;
  void refuse(const Report& report, int id) override;

  Dialog& dialog_;
};

}  // namespace frame
