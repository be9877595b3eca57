#pragma once

#include <QList>
#include <QString>
#include <QTextEdit>
#include <QVector>
#include <optional>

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
// A click on a unit, Alt+Down on it, or its entry in the context menu, opens the list of its
// takes, 原文, 简单, 中级, 高级 and a hand edit's 手改, with "还原原句"; choosing one puts it in
// place, and a take not fetched yet, shown with its cost, is fetched first. Ctrl+Alt+Up and
// Ctrl+Alt+Down go to the previous or next unit that still repeats. The view's context menu
// gains "只重做这一句…", which sends the unit alone through a level chosen there. The units
// follow the text as it is edited, until the next run. shownLines: for each line of the text
// sent, its line in the view (empty: the view shows the text sent); a unit of several lines
// of a document with kept paragraphs between them has no place, and then none is shown.
void showUnits(const Escalation& escalation, const QVector<int>& shownLines);

// The units shown with the take each shows, as the history keeps them; empty when none are.
QString unitsRecord();
// The history's entry of the run shown, which the takes chosen from now on keep up to date.
void unitsRecorded(std::optional<qint64> historyId);
// The units of a run restored from the history, from its record, over the result just put
// into the output view; none when the record does not fit that text.
void restoreUnits(qint64 historyId, const QString& record);

// Whether the unit at a position of the output view shows the take of the first level it went
// through (or its text), which a sentence put back by protection is part of; true where no unit
// stands.
bool unitShowsFirstTakeAt(int position);

// The red marks, drawn after the marks of repeated runs.
QList<QTextEdit::ExtraSelection> unmetSelections();

// The output view's tips, keys and clicks for the units. Runs once, with the menu entries.
void setUpUnitsView();

}  // namespace quenvaro
