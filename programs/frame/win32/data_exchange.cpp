#include "data_exchange.h"

#include <type_traits>
#include <vector>

#include "win32_text.h"

namespace frame {

HWND DataExchange::box(int id) {
  lastId_ = id;
  return dialog_.itemWindow(id);
}

void DataExchange::fail(const Report& report) {
  failed_ = true;
  dialog_.showReport(report);
  // Put the user back into the box that was refused.
  dialog_.focusItem(lastId_);
}

void DataExchange::checkBox(int id, int& value) {
  if (failed_) return;
  HWND check = box(id);
  if (!check) return;
  if (saving_) {
    const LRESULT state = SendMessageW(check, BM_GETCHECK, 0, 0);
    value = state == BST_CHECKED ? 1 : state == BST_INDETERMINATE ? 2 : 0;
  } else {
    if (value == 2) SendMessageW(check, BM_SETSTYLE, BS_AUTO3STATE, TRUE);
    const WPARAM state = value == 1 ? BST_CHECKED : value == 2 ? BST_INDETERMINATE : BST_UNCHECKED;
    SendMessageW(check, BM_SETCHECK, state, 0);
  }
}

void DataExchange::comboIndex(int id, int& value) {
  if (failed_) return;
  lastId_ = id;
  auto* list = dialog_.control<DropDownList>(id);
  if (!list) return;
  if (saving_)
    value = list->getCurSel();
  else
    list->setCurSel(value);
}

template <class T, class Parse>
void DataExchange::exchangeText(int id, T& value, Parse parse) {
  if (failed_) return;
  HWND edit = box(id);
  if (!edit) return;
  if (saving_) {
    std::vector<wchar_t> buffer(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    GetWindowTextW(edit, buffer.data(), static_cast<int>(buffer.size()));
    const Report report = parse(utf8Text(buffer.data()), value);
    if (!report.ok()) fail(report);
  } else if constexpr (std::is_same_v<T, float>) {
    SetWindowTextW(edit, wideText(formatFloat(value)).c_str());
  } else {
    SetWindowTextW(edit, wideText(formatInt(static_cast<int64_t>(value))).c_str());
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
