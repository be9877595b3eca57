#pragma once

#include <QString>
#include <optional>

namespace quenvaro {

class RunSink;

// The window's face of a run: each line posted to the progress log, in order, with its
// pending-event pass.
RunSink& windowSink();

// The status bar's text about the run or the document opened (empty clears it).
void showRunStatus(const QString& text);

// The rewrite command behind the start button.
void buttonClicked();

// A run is under way, or a command is getting one ready: the keyring's wait and the cost
// question come before the run and turn the event loop as it does. The text it sends holds
// still from the first of them.
bool runComingOrGoing();

// Sends one text alone through a level's chain (1 to 3) as a run of its own, the way the start
// button does: the account's secret looked up, the question asked when the cost passes what is
// left of the month's allowance, the start button its 停止, the input held still; `told` is
// the run's first log line. The last hop's text, or nothing when the run did not go or failed.
std::optional<QString> runTextAlone(int level, const QString& text, const QString& told);

// Connects the start button to the rewrite command, once.
void connectStartButton();

}  // namespace quenvaro
