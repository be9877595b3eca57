#include "platform/events.h"

#include <QCoreApplication>
#include <algorithm>
#include <thread>

namespace quenvaro {

void keepEventsTurning() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

namespace {

bool& stopFlag() {
    static bool stopped = false;
    return stopped;
}

}  // namespace

void setWaitsStopped(bool stopped) { stopFlag() = stopped; }

bool waitsStopped() { return stopFlag(); }

void waitUntil(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    for (Clock::time_point now = Clock::now(); now < deadline && !waitsStopped();
         now = Clock::now()) {
        keepEventsTurning();
        if (waitsStopped()) return;
        std::this_thread::sleep_until(std::min(deadline, Clock::now() + kEventPassInterval));
    }
}

}  // namespace quenvaro
