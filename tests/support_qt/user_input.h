// Typing and choosing as a user does.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace programs_test {

// Replaces a box's or an editable list's text by typing.
inline void retype(QWidget* box, const QString& text) {
  QLineEdit* edit = qobject_cast<QLineEdit*>(box);
  if (!edit) edit = qobject_cast<QComboBox*>(box)->lineEdit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// Chooses entry `text` of a drop-down list with the arrow keys.
inline bool choose(QComboBox* list, const QString& text) {
  list->setFocus();
  const int target = list->findText(text);
  if (target < 0) return false;
  if (list->currentText() != list->itemText(list->currentIndex())) retype(list, list->itemText(0));
  while (list->currentIndex() > target) QTest::keyClick(list, Qt::Key_Up);
  while (list->currentIndex() < target) QTest::keyClick(list, Qt::Key_Down);
  return list->currentText() == text;
}

}  // namespace programs_test
