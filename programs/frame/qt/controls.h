// The two controls with operations of their own: the drop-down list (by
// position, -1 for none) and the list view in report view (columns, rows,
// cells). Everything else is a plain Qt widget.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <string>

namespace frame {

using Button = QPushButton;  // what a program binds a push button to

class DropDownList : public QComboBox {
  Q_OBJECT
 public:
  explicit DropDownList(bool sorted, QWidget* parent = nullptr);

  // Appends the entry (or inserts it in order when sorted); its position.
  int addString(const std::string& text);
  // Selects `position` and shows its text; -1 (or any position without an
  // entry) clears the selection and the text. Returns the new position.
  int setCurSel(int position);
  // The selected position, or -1 when the shown text is no entry's (typed
  // text that matches nothing, an empty list).
  int getCurSel() const;

 private:
  bool sorted_;
};

// Column format values: left, right, centred.
enum ColumnFormat : int { kFormatLeft = 0, kFormatRight = 1, kFormatCenter = 2 };

// The report list's look and behaviour on any table view (a program's own
// list stands in its place): no row headers, no grid, no editing, whole
// rows selected one at a time, rows one line high.
void lookLikeReportList(QTableView& view);

class ReportList : public QTableWidget {
  Q_OBJECT
 public:
  explicit ReportList(QWidget* parent = nullptr);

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
  QString itemText(int row, int column) const;
  int itemCount() const { return rowCount(); }

 private:
  Qt::Alignment columnAlignment(int column) const;
};

}  // namespace frame
