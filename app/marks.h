#pragma once

#include "similarity/repeat.h"

class QAction;

namespace quenvaro {

// The menu entry that switches the marks of repeated runs off and on, held for the whole run.
extern QAction* marksAction;

// Makes the output view editable, adds the marks' menu entry before the exit entry and lets the
// figure follow the user's edits of either view. Runs once, with the menu entries.
void setUpRepeatMarks();

// After a finished run: the result's 重复率 in the status bar, its repeated runs marked in the
// output view and the same text in the input view; the figures shown.
// The figure is always of the result against the input it was made from: once the input is
// changed, the status bar keeps that figure, marked as of the input before the change, and
// the input view's marks go. Here the output view's text is the result of the input view's.
RepeatFigures showRepeats();
// The same for a new result, which the output view is given here, its marks with it.
RepeatFigures showResult(const QString& result);
// The result shown has changed (a take put in place): its figure against the input it was made
// from, at once.
RepeatFigures showResultChanged();
// The input that the result shown was made from.
QString resultOriginal();

// While a run goes, the output view shows the last result greyed; its marks are greyed with it.
// Draws what lies over the output view's marks: the units that met no level and the sentences
// put back because a hop lost a protected item.
void drawOutputOverlays();
void greyOutputMarks(bool greyed);

// The output view no longer holds a result of the input view's text (another file was opened):
// its marks, the input view's and the figure go until the next result is shown.
void clearRepeats();

}  // namespace quenvaro
