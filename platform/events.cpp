/*
 * Keeps an application's events handled during a wait, by sleeping in short slices with a pass
 * before each.
 */
#include "platform/events.h"

#include <QCoreApplication>
#include <algorithm>
#include <thread>

namespace quenvaro {

void keepEventsTurning() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void waitUntil(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
        keepEventsTurning();
        // The deadline caps the last slice: with 4 ms left it sleeps 4 ms, not 10.
        std::this_thread::sleep_until(std::min(deadline, Clock::now() + kEventPassInterval));
    }
}

}  // namespace quenvaro
