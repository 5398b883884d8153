#include "data_exchange.h"

#include <vector>

#include "win32_text.h"

namespace frame {

void DataExchange::refuse(const Report& report, int id) {
  dialog_.showReport(report);
  // Put the user back into the box that was refused.
  dialog_.focusItem(id);
}

bool DataExchange::boxText(int id, std::string& text) {
  HWND edit = dialog_.itemWindow(id);
  if (!edit) return false;
  std::vector<wchar_t> buffer(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  GetWindowTextW(edit, buffer.data(), static_cast<int>(buffer.size()));
  text = utf8Text(buffer.data());
  return true;
}

void DataExchange::setBoxText(int id, const std::string& text) {
  if (HWND edit = dialog_.itemWindow(id)) SetWindowTextW(edit, wideText(text).c_str());
}

void DataExchange::checkBox(int id, int& value) {
  if (!step(id)) return;
  HWND check = dialog_.itemWindow(id);
  if (!check) return;
  if (saving()) {
    const LRESULT state = SendMessageW(check, BM_GETCHECK, 0, 0);
    value = state == BST_CHECKED ? 1 : state == BST_INDETERMINATE ? 2 : 0;
  } else {
    if (value == 2) SendMessageW(check, BM_SETSTYLE, BS_AUTO3STATE, TRUE);
    const WPARAM state = value == 1 ? BST_CHECKED : value == 2 ? BST_INDETERMINATE : BST_UNCHECKED;
    SendMessageW(check, BM_SETCHECK, state, 0);
  }
}

void DataExchange::comboIndex(int id, int& value) {
  if (step(id)) exchangeSelection(dialog_.control<DropDownList>(id), value);
}

}  // namespace frame
