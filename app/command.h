#pragma once

class QString;

namespace quenvaro {

class RunSink;

// The window's face of a run: each line posted to the progress log, in order, with its
// pending-event pass.
RunSink& windowSink();

// The status bar's text about the run or the document opened (empty clears it).
void showRunStatus(const QString& text);

// The rewrite command behind the start button.
void buttonClicked();

// Connects the start button to the rewrite command, once.
void connectStartButton();

}  // namespace quenvaro
