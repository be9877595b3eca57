#pragma once

namespace quenvaro {

class RunSink;

// The window's face of a run: each line posted to the progress log, in order, with its
// pending-event pass.
RunSink& windowSink();

// The rewrite command behind the start button.
void buttonClicked();

// Connects the start button to the rewrite command, once.
void connectStartButton();

}  // namespace quenvaro
