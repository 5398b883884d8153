#include "controls.h"

#include <commctrl.h>

#include <vector>

#include "win32_text.h"

namespace frame {

void Control::setEnabled(bool enable) {
  if (hwnd_) EnableWindow(hwnd_, enable ? TRUE : FALSE);
}

bool Control::isEnabled() const { return hwnd_ && IsWindowEnabled(hwnd_); }

bool Control::notify(NMHDR&, LRESULT&) { return false; }

void Control::attach(HWND hwnd, int id) {
  hwnd_ = hwnd;
  id_ = id;
}

int DropDownList::addString(const std::string& text) {
  const std::wstring wide = wideText(text);
  const LRESULT at = SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  return static_cast<int>(at);
}

int DropDownList::setCurSel(int position) {
  if (position < 0 || position >= count()) {
    SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextW(hwnd_, L"");
    return -1;
  }
  SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  return position;
}

int DropDownList::count() const {
  if (!hwnd_) return 0;
  return static_cast<int>(SendMessageW(hwnd_, CB_GETCOUNT, 0, 0));
}

std::string DropDownList::itemText(int position) const {
  const LRESULT length = SendMessageW(hwnd_, CB_GETLBTEXTLEN, static_cast<WPARAM>(position), 0);
  if (length == CB_ERR) return {};
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(hwnd_, CB_GETLBTEXT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(buffer.data()));
  return utf8Text(buffer.data());
}

std::string DropDownList::text() const {
  if (!hwnd_) return {};
  std::vector<wchar_t> buffer(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  GetWindowTextW(hwnd_, buffer.data(), static_cast<int>(buffer.size()));
  return utf8Text(buffer.data());
}

int DropDownList::getCurSel() const {
  // The system's own selection follows typed text by prefix and without
  // case; the programs mean the entry that is shown, exactly.
  const std::string shown = text();
  const int current = hwnd_ ? static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)) : -1;
  if (current >= 0 && itemText(current) == shown) return current;
  const int entries = count();
  for (int i = 0; i < entries; ++i)
    if (itemText(i) == shown) return i;
  return -1;
}

void ReportList::attach(HWND hwnd, int id) {
  Control::attach(hwnd, id);
  SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

int ReportList::columnCount() const {
  if (!hwnd_) return 0;
  const auto header = reinterpret_cast<HWND>(SendMessageW(hwnd_, LVM_GETHEADER, 0, 0));
  return header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int ReportList::itemCount() const {
  if (!hwnd_) return 0;
  return static_cast<int>(SendMessageW(hwnd_, LVM_GETITEMCOUNT, 0, 0));
}

int ReportList::insertColumn(int position, const std::string& heading, int format, int widthPixels) {
  const int columns = columnCount();
  if (position < 0) position = 0;
  if (position > columns) position = columns;
  std::wstring text = wideText(heading);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = format == kFormatRight ? LVCFMT_RIGHT : format == kFormatCenter ? LVCFMT_CENTER : LVCFMT_LEFT;
  column.cx = widthPixels;
  column.pszText = text.data();
  column.iSubItem = position;
  return static_cast<int>(SendMessageW(hwnd_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(position),
                                       reinterpret_cast<LPARAM>(&column)));
}

bool ReportList::deleteColumn(int position) {
  if (position < 0 || position >= columnCount()) return false;
  return SendMessageW(hwnd_, LVM_DELETECOLUMN, static_cast<WPARAM>(position), 0) != FALSE;
}

void ReportList::deleteAllItems() { SendMessageW(hwnd_, LVM_DELETEALLITEMS, 0, 0); }

int ReportList::insertItem(int row, const std::string& text) {
  const int rows = itemCount();
  if (row < 0) row = 0;
  if (row > rows) row = rows;
  std::wstring wide = wideText(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = wide.data();
  return static_cast<int>(SendMessageW(hwnd_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool ReportList::setItemText(int row, int column, const std::string& text) {
  if (row < 0 || row >= itemCount() || column < 0 || column >= columnCount()) return false;
  std::wstring wide = wideText(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = wide.data();
  return SendMessageW(hwnd_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) !=
         FALSE;
}

std::string ReportList::itemText(int row, int column) const {
  if (row < 0 || row >= itemCount() || column < 0 || column >= columnCount()) return {};
  wchar_t buffer[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = static_cast<int>(sizeof buffer / sizeof buffer[0]);
  SendMessageW(hwnd_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return utf8Text(buffer);
}

}  // namespace frame
