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

// After a run whose result the output view now shows: the units that met no level are marked
// in red, and hovering one shows its takes with their own 重复率. The marks follow the text as
// it is edited, until the next run.
void markUnmetUnits(const Escalation& escalation);

// The red marks, drawn after the marks of repeated runs.
QList<QTextEdit::ExtraSelection> unmetSelections();

// Where hovering shows an unmet unit's takes. Runs once, with the menu entries.
void setUpUnmetTips();

}  // namespace quenvaro
