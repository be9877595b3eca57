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

// Waits until the time point, with an event pass at least every kEventPassInterval. Returns at
// once when the time point has passed, and early when the waits are stopped.
void waitUntil(std::chrono::steady_clock::time_point deadline);

// A stop that every wait answers. An event pass may run the user's 停止 or a quit; the wait
// that made the pass looks at this right after it, so a request under way is abandoned there
// and a paced wait ends there, rather than after the whole wait. While it is set, a request
// asked for fails before anything is sent. Set by the window's stop and quit, cleared when the
// next run begins; the batch companion never sets it.
void setWaitsStopped(bool stopped);
bool waitsStopped();

}  // namespace quenvaro
