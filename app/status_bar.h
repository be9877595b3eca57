#pragma once

namespace quenvaro {

// How the status bar's texts share its width: the run's on the left, the 重复率 and the month's
// count on the right. Each text that has too little room is drawn shortened with "…", whole in
// its tool tip, so that none runs under another; the month's count shows only while all three
// fit whole, and is named in the run's tool tip while it does not. Installs once.
void arrangeStatusTexts();

}  // namespace quenvaro
