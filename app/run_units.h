#pragma once

#include <QList>
#include <QTextEdit>

namespace quenvaro {

class Escalation;

// While a run goes, the input view holds still: read-only and greyed, as the output view is,
// so that the figure is counted against the text that was sent. A file dropped or opened then
// is refused (app/files.cpp).
class InputHeld {
  public:
    InputHeld();
    ~InputHeld();
    InputHeld(const InputHeld&) = delete;
    InputHeld& operator=(const InputHeld&) = delete;
};

// After a run whose result the output view now shows: its units with their takes. The units
// that met no level are marked in red, and hovering one shows its takes with their own 重复率.
// Alt+Down on a unit, or its entry in the context menu, opens the list of its takes, 原文, 简单,
// 中级, 高级 and a hand edit's 手改, with "还原原句"; choosing one puts it in place. Ctrl+Alt+Up
// and Ctrl+Alt+Down go to the previous or next unit that still repeats. The view's context menu
// gains "只重做这一句…", which sends the unit alone through a level chosen there. The units
// follow the text as it is edited, until the next run.
void showUnits(const Escalation& escalation);

// No units for the result shown: its text is not the one that was sent.
void forgetUnits();

// The red marks, drawn after the marks of repeated runs.
QList<QTextEdit::ExtraSelection> unmetSelections();

// The output view's tips, keys and clicks for the units. Runs once, with the menu entries.
void setUpUnitsView();

}  // namespace quenvaro
