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
// once when the time point has passed.
void waitUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace quenvaro
