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

QList<int> ids(int first, int last) {
  QList<int> range;
  for (int id = first; id <= last; ++id) range.append(id);
  return range;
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
    // Exit, device list, SampleRate, ai 0 to ai 15, Start (Stop is
    // disabled), the sixteen value boxes, Din 0 to 3 and 4 to 7, Dout 0 and
    // 1 to 7, the four counters, AiFifoFree, AiRange, ChanMode, TrigSource.
    const QList<int> corvane = QList<int>{1000, 1002} + ids(1004, 1020) + ids(1022, 1041) + ids(1043, 1046) +
                               QList<int>{1042} + ids(1055, 1061) + ids(1070, 1077) +
                               QList<int>{frame::IDCANCEL};
    // Exit, device list, SampleRate, ChanMode, Points/Chan, ai 0 to ai 15,
    // the list of samples, Start, AiRange, TrigSource.
    const QList<int> haldrin =
        QList<int>{1000, 1003, 1004, 1005} + ids(1009, 1026) + QList<int>{1029, 1031, frame::IDCANCEL};
    // Exit, device list, Start (Stop is disabled), DO 0 to 7, DI 0 to 7.
    const QList<int> pessick =
        QList<int>{1000, 1001} + ids(1003, 1011) + ids(1016, 1022) + QList<int>{frame::IDCANCEL};
    addTabRounds("Corvane", corvane);
    addTabRounds("Haldrin", haldrin);
    addTabRounds("Pessick", pessick);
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
