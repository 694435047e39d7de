#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace cylidex {

// The keyboard rules every form shown inside the main window follows, set in
// one place as the form is shown rather than form by form:
// - Enter (or the keypad's Enter) on a focused push button presses it, as
//   Space does; no button becomes a default one, so Enter in a text box
//   still does only what that box does with it.
// - A list or table is one stop of the tab order: Tab and Backtab leave it,
//   the arrow keys move inside it.
namespace formkeys {

// Notes the tab order a form's design gives (the names of its tab stops, in
// order), for the forms of the class named `form` (without its namespace). Qt keeps a form's tab
// order as a ring that may start anywhere; this is where it starts.
void designTabOrder(const QString &form, const QStringList &stops);

// Applies the rules to the form's buttons and lists and notes its tab order
// as designed (once per form, before the form is put into a child window).
void prepare(QWidget *form);

// The first control of the form's tab order that can take the focus now
// (enabled, shown, taking focus by Tab and not passing it to another), or
// nullptr when none can.
QWidget *firstTabStop(QWidget *form);

// Gives the keyboard to the form: to the control inside it that had the
// focus last when it still can take it, otherwise to its first tab stop.
// `fresh` (a form just opened) always takes the first tab stop.
void focus(QWidget *form, bool fresh);

} // namespace formkeys
} // namespace cylidex
