// The acquisition programs' keyboard: Tab and Shift+Tab go through the
// controls in template order (a disabled "Stop" is passed over), a list is
// one stop (Haldrin's list of samples, full after a "Start"), and the
// arrows move inside it.
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "CorvaneDlg.h"
#include "HaldrinDlg.h"
#include "HaldrinResources.h"
#include "PessickDlg.h"
#include "keyboard.h"
#include "resource_ids.h"
#include "tamrak.h"

using programs_test::addTabRounds;
using programs_test::focusedId;
using programs_test::focusPath;
using programs_test::pressOnFocused;
using programs_test::tabPath;

namespace {

std::unique_ptr<frame::MainDialog> makeDialog(const QString& program) {
  if (program == "Corvane") return std::make_unique<CSarnCorvaneDlg>();
  if (program == "Haldrin") return std::make_unique<CHaldrinDlg>();
  return std::make_unique<CPessickDlg>();
}

// Presses Haldrin's "Start", so that its list holds rows and columns.
bool fillHaldrinsList(CHaldrinDlg& dialog) {
  QTest::mouseClick(dialog.control<QPushButton>(haldrin::IDC_START), Qt::LeftButton);
  return dialog.resultList->itemCount() == 1000 && dialog.resultList->columnCount() == 3;
}

}  // namespace

class AcqKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    for (int i = 0; i < 2; ++i) CloseDevice(i);
  }

  void tabOrder_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QList<int>>("path");  // from "Exit" (2), the first control, round to it
    // The rounds of the shared table (tests/program_cases), which the
    // Windows programs are held to as well.
    addTabRounds("Corvane");
    addTabRounds("Haldrin");
    addTabRounds("Pessick");
  }

  void tabOrder() {
    QFETCH(QString, program);
    QFETCH(bool, backwards);
    QFETCH(QList<int>, path);
    const auto dialog = makeDialog(program);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    if (auto* haldrin = dynamic_cast<CHaldrinDlg*>(dialog.get())) {
      QCOMPARE(focusedId(*dialog), int(frame::IDCANCEL));
      QVERIFY(fillHaldrinsList(*haldrin));
      dialog->item(frame::IDCANCEL)->setFocus(Qt::TabFocusReason);
    }
    QCOMPARE(focusPath(*dialog, static_cast<int>(path.size()), backwards),
             QList<int>{frame::IDCANCEL} + path);
  }

  void arrowsMoveInsideHaldrinsList() {
    CHaldrinDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(fillHaldrinsList(dialog));
    dialog.item(haldrin::aiBoxId(15))->setFocus(Qt::TabFocusReason);
    QCOMPARE(tabPath(dialog, 1), QList<int>{haldrin::IDC_RESULT_LIST});
    QCOMPARE(dialog.resultList->currentIndex().row(), 0);
    pressOnFocused(dialog, Qt::Key_Down, 5);
    QCOMPARE(focusedId(dialog), haldrin::IDC_RESULT_LIST);
    QCOMPARE(dialog.resultList->currentIndex().row(), 5);
    pressOnFocused(dialog, Qt::Key_PageDown, 1);
    QVERIFY(dialog.resultList->currentIndex().row() > 5);
    QCOMPARE(tabPath(dialog, 1), QList<int>{haldrin::IDC_START});
    QCOMPARE(tabPath(dialog, 2, true), (QList<int>{haldrin::IDC_RESULT_LIST, haldrin::aiBoxId(15)}));
  }
};

QTEST_MAIN(AcqKeyboardTest)
#include "acq_keyboard_test.moc"
