// The controls a program binds members to (Win32): a push button, the
// drop-down list (by position, -1 for none) and the list view in report
// view (columns, rows, cells). Each stands for its window once the dialog
// has made it; before that its operations do nothing.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace frame {

class Control {
 public:
  virtual ~Control() = default;
  HWND hwnd() const { return hwnd_; }
  int id() const { return id_; }
  void setEnabled(bool enable);
  bool isEnabled() const;
  // Window style bits the control needs beyond its kind's.
  virtual DWORD extraStyle() const { return 0; }
  // A notification from the control (WM_NOTIFY); true when handled.
  virtual bool notify(NMHDR& header, LRESULT& result);

 protected:
  friend class Dialog;
  // The dialog made the control's window.
  virtual void attach(HWND hwnd, int id);

  HWND hwnd_ = nullptr;
  int id_ = 0;
};

// What a program binds a push button to.
class Button : public Control {};

class DropDownList : public Control {
 public:
  // Appends the entry (or inserts it in order when sorted); its position.
  int addString(const std::string& text);
  // Selects `position` and shows its text; -1 (or any position without an
  // entry) clears the selection and the text. Returns the new position.
  int setCurSel(int position);
  // The entry whose text is shown (case-sensitive), or -1 when the shown
  // text is no entry's (typed text that matches nothing, an empty list).
  int getCurSel() const;
  int count() const;
  std::string itemText(int position) const;
  std::string text() const;
};

// Column format values: left, right, centred.
enum ColumnFormat : int { kFormatLeft = 0, kFormatRight = 1, kFormatCenter = 2 };

class ReportList : public Control {
 public:
  // Inserts a column at `position` (clamped to the end); its position.
  int insertColumn(int position, const std::string& heading, int format, int widthPixels);
  // Deletes column `position`; false when there is none.
  bool deleteColumn(int position);
  void deleteAllItems();
  // Inserts a row at `row` (clamped to the end) with the first column's
  // text; its position.
  int insertItem(int row, const std::string& text);
  // Sets a cell's text; false when the row or column does not exist.
  bool setItemText(int row, int column, const std::string& text);
  virtual std::string itemText(int row, int column) const;
  int itemCount() const;
  int columnCount() const;

 protected:
  void attach(HWND hwnd, int id) override;
};

// Makes a program's own control for a template entry of its id (a list
// over the program's own data, say); the template still gives its place,
// its tab stop and the kind's styles.
using ControlFactory = std::function<std::unique_ptr<Control>()>;
using ControlFactories = std::map<int, ControlFactory>;

template <class T>
std::unique_ptr<Control> makeControl() {
  return std::make_unique<T>();
}

}  // namespace frame
