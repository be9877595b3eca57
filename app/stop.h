#pragma once

namespace quenvaro {

// A rewrite run under way, and the three ways to end it early: the start button's 停止, the
// exit entry and closing the window. A stop is a request that the run answers at its next event
// pass: no further request goes out, the one in flight is abandoned (platform/events.h), and the
// run returns as stopped. Nothing is asked of the user: a rerun is cheap.

// Held by the rewrite command for the length of one run.
class RunUnderWay {
  public:
    RunUnderWay();
    ~RunUnderWay();
    RunUnderWay(const RunUnderWay&) = delete;
    RunUnderWay& operator=(const RunUnderWay&) = delete;
};

bool runGoing();
// True once the run under way was asked to stop, by 停止 or by a quit.
bool runStopped();

// 停止: ends the run under way at its next event pass; nothing when none is going.
void stopRun();

// 退出, and closing the last window: stops the run under way and ends the event loop, which
// then returns as soon as the run has. Waits of start-up end too, and start-up ends with them.
void quitProgram();
bool quitAsked();

// Makes closing the main window (during start-up too, before the event loop runs) and closing
// the last window quit the way the exit entry does, and forgets a quit once the event loop has
// ended on it; connects once for each main window, however often it is called.
void connectCloseToQuit();
// Forgets a stop or a quit asked for: for a window built anew in the same process.
void forgetQuit();

}  // namespace quenvaro
