#pragma once

#include <QString>

class QLabel;

namespace quenvaro {

// Where a text of the status bar stands: the run's on the left, taking the room the others
// leave; the others on the right, in the order they are first asked for.
enum class StatusSide { Left, Right };

// The status bar's label of that name, made the first time it is asked for: plain text, with
// the tool tip given, and shortened rather than widening the window, since the status bar's
// texts together run longer than the window is wide at its first size.
QLabel* statusBarLabel(const char* name, StatusSide side = StatusSide::Right,
                       const QString& toolTip = QString());

// How the status bar's texts share its width: the run's on the left, the 重复率 and the month's
// count on the right. Each text that has too little room is drawn shortened with "…", whole in
// its tool tip, so that none runs under another; the month's count shows only while all three
// fit whole, and is named in the run's tool tip while it does not. Installs once.
void arrangeStatusTexts();

}  // namespace quenvaro
