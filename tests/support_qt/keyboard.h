// The keyboard's way through a dialog: where Tab and Shift+Tab take the
// focus, named by control id.
#pragma once

#include <QList>
#include <QString>

namespace frame {
class Dialog;
}

namespace programs_test {

// The id of the control that has the dialog's focus; -1 for none.
int focusedId(const frame::Dialog& dialog);

// Presses Tab (Shift+Tab when `backwards`) `presses` times on the focused
// control, as a user does, and gives the id that has the focus after each.
QList<int> tabPath(frame::Dialog& dialog, int presses, bool backwards = false);

// The id that has the focus now, then after each of `presses` presses of
// Tab (Shift+Tab when `backwards`): a round from the first control is
// QList<int>{first} + the stops + first again.
QList<int> focusPath(frame::Dialog& dialog, int presses, bool backwards = false);

// The Shift+Tab round of a Tab round: `round` is the stops after each Tab,
// ending where it began; this gives the same stops the other way round,
// ending there too.
QList<int> reversedRound(QList<int> round);

// The two rows of a tab-order table (columns program, backwards, path) for
// `program`: "<program>, Tab" with its Tab round, and "<program>, Shift+Tab"
// with the same round the other way.
void addTabRounds(const QString& program, const QList<int>& round);
// The same with the program's round of the shared table (tests/program_cases).
void addTabRounds(const QString& program);

// Presses key `key` on the focused control `presses` times.
void pressOnFocused(frame::Dialog& dialog, int key, int presses);

}  // namespace programs_test
