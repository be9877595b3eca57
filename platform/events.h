#pragma once

#include <chrono>

namespace quenvaro {

// The longest the program goes without handling the window's events while it waits for the
// network or for its turn at the service: short enough that the window repaints, moves and
// answers the desktop's "are you alive" ping as if nothing were running.
constexpr std::chrono::milliseconds kEventPassInterval{10};

// One pass over the pending events, when there is an application object to have them (the
// window's, or a command-line program's). A pass may run for long: a modal box opened in it
// holds the caller until it is closed.
void keepEventsTurning();

// The one stop. An event pass may run the user's 停止 or a quit; the wait that made the pass
// looks at this right after it: the translation traffic's turn drops every request, queued or
// out, and tells their owners (rewrite/traffic.h), and an HttpClient abandons its request.
// While it is set, nothing is sent. Set by the window's stop and quit, cleared when the next run
// begins; the batch companion never sets it.
void setWaitsStopped(bool stopped);
bool waitsStopped();

}  // namespace quenvaro
