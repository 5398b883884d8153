#include "ResultList.h"

#include <commctrl.h>

#include "win32_text.h"

namespace haldrin {

DWORD ResultList::extraStyle() const { return LVS_OWNERDATA; }

void ResultList::deleteAllItems() {
  rows_.clear();
  SendMessageW(hwnd(), LVM_SETITEMCOUNT, 0, 0);
}

void ResultList::setBlock(const float* block, uint32_t points, int channels) {
  rows_.assign(block, points, channels);
  SendMessageW(hwnd(), LVM_SETITEMCOUNT, static_cast<WPARAM>(rows_.rows()), 0);
}

std::string ResultList::itemText(int row, int column) const {
  if (column >= columnCount()) return {};
  return rows_.text(row, column);
}

bool ResultList::notify(NMHDR& header, LRESULT& result) {
  if (header.code != LVN_GETDISPINFOW) return false;
  auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
  if (info.item.mask & LVIF_TEXT) {
    cell_ = frame::wideText(itemText(info.item.iItem, info.item.iSubItem));
    lstrcpynW(info.item.pszText, cell_.c_str(), info.item.cchTextMax);
  }
  result = 0;
  return true;
}

}  // namespace haldrin
