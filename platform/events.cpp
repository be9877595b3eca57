/*
 * Turns pending events for code that waits, and keeps the one process-wide stop flag, which starts
 * out false.
 */
#include "platform/events.h"

#include <QCoreApplication>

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

}  // namespace quenvaro
