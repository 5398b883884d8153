// The two halves of a dialog test's fixture, as every program test has
// them: a fresh dialog before each test function, gone after it.
#pragma once

#include <QtTest>

#include "tamrak.h"

namespace programs_test {

// Makes the dialog and shows it; false when it never got exposed (clicks
// and keys would reach nothing).
template <class Dialog>
bool showNewDialog(Dialog*& dialog) {
  dialog = new Dialog;
  dialog->show();
  return QTest::qWaitForWindowExposed(dialog);
}

// Deletes the dialog and closes devices 0 to `devices` - 1: a failed test
// may leave one open or acquiring, and the next one starts afresh.
template <class Dialog>
void deleteDialog(Dialog*& dialog, int devices = 0) {
  delete dialog;
  dialog = nullptr;
  for (int i = 0; i < devices; ++i) CloseDevice(i);
}

}  // namespace programs_test
