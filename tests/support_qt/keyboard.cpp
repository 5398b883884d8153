#include "keyboard.h"

#include <QtTest>
#include <algorithm>

#include "dialog.h"
#include "program_cases.h"

namespace programs_test {

int focusedId(const frame::Dialog& dialog) { return dialog.itemId(dialog.focusWidget()); }

void pressOnFocused(frame::Dialog& dialog, int key, int presses) {
  for (int i = 0; i < presses; ++i) {
    QWidget* focused = dialog.focusWidget();
    if (focused == nullptr) return;
    QTest::keyClick(focused, static_cast<Qt::Key>(key));
  }
}

QList<int> tabPath(frame::Dialog& dialog, int presses, bool backwards) {
  QList<int> path;
  for (int i = 0; i < presses; ++i) {
    QWidget* focused = dialog.focusWidget();
    if (focused == nullptr) {
      path.append(-1);
      break;
    }
    // What a keyboard sends: Shift+Tab arrives as Backtab with Shift held.
    if (backwards) {
      QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
    } else {
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    path.append(focusedId(dialog));
  }
  return path;
}

QList<int> focusPath(frame::Dialog& dialog, int presses, bool backwards) {
  return QList<int>{focusedId(dialog)} + tabPath(dialog, presses, backwards);
}

QList<int> reversedRound(QList<int> round) {
  if (round.isEmpty()) return round;
  const int start = round.takeLast();
  std::reverse(round.begin(), round.end());
  round.append(start);
  return round;
}

void addTabRounds(const QString& program, const QList<int>& round) {
  QTest::newRow(qPrintable(program + ", Tab")) << program << false << round;
  QTest::newRow(qPrintable(program + ", Shift+Tab")) << program << true << reversedRound(round);
}

void addTabRounds(const QString& program) {
  const std::vector<int> round = program_cases::tabRound(program.toStdString());
  addTabRounds(program, QList<int>(round.begin(), round.end()));
}

}  // namespace programs_test
