// The keyboard's way through a dialog: where Tab and Shift+Tab take the
// focus, named by control id.
#pragma once

#include <QList>

namespace frame {
class Dialog;
}

namespace programs_test {

// The id of the control that has the dialog's focus; -1 for none.
int focusedId(const frame::Dialog& dialog);

// Presses Tab (Shift+Tab when `backwards`) `presses` times on the focused
// control, as a user does, and gives the id that has the focus after each.
QList<int> tabPath(frame::Dialog& dialog, int presses, bool backwards = false);

// Presses key `key` on the focused control `presses` times.
void pressOnFocused(frame::Dialog& dialog, int key, int presses);

}  // namespace programs_test
