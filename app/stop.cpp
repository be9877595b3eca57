#include "app/stop.h"

#include <QApplication>

#include "app/names.h"
#include "platform/events.h"

namespace quenvaro {
namespace {

struct RunState {
    bool going = false;
    bool stopped = false;
    bool quitting = false;
};

RunState& state() {
    static RunState run;
    return run;
}

}  // namespace

RunUnderWay::RunUnderWay() {
    state().going = true;
    state().stopped = false;
    // A stop left from the run before must not end this one; a quit still does.
    setWaitsStopped(state().quitting);
}

RunUnderWay::~RunUnderWay() {
    state().going = false;
    setWaitsStopped(state().quitting);
}

bool runGoing() { return state().going; }

bool runStopped() { return state().stopped || state().quitting; }

void stopRun() {
    if (!state().going) return;
    state().stopped = true;
    setWaitsStopped(true);
}

void quitProgram() {
    state().quitting = true;
    setWaitsStopped(true);
    QCoreApplication::quit();
}

void forgetQuit() {
    state() = RunState();
    setWaitsStopped(false);
}

bool quitAsked() { return state().quitting; }

void connectCloseToQuit() {
    static bool connected = false;
    if (connected) return;
    connected = true;
    // The toolkit quits by itself when the last window has closed, but only once the command
    // running the pass has returned; this makes the command return at once.
    QObject::connect(app, &QGuiApplication::lastWindowClosed, quitProgram);
    // Once the loop has ended, the quit has been carried out; a loop run after it (the tests
    // run one per case) starts afresh.
    QObject::connect(app, &QCoreApplication::aboutToQuit, forgetQuit);
}

}  // namespace quenvaro
