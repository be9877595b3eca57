#include "app/stop.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>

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

// The toolkit tells lastWindowClosed only from within its event loop. A close during start-up,
// while the version check waits for its answer in event passes of its own, would otherwise
// leave the program waiting for that answer, up to the check's time limit, with no window.
class MainWindowCloseQuits : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A plain main window takes every close it is sent; one blocked by a box never gets it.
        if (watched == MainWindow && event->type() == QEvent::Close) quitProgram();
        return false;
    }
};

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
    // Once for each main window, which the tests build anew.
    const QString closeQuitsName = QStringLiteral("closeQuits");
    if (MainWindow &&
        !MainWindow->findChild<QObject*>(closeQuitsName, Qt::FindDirectChildrenOnly)) {
        auto* closeQuits = new MainWindowCloseQuits(MainWindow);
        closeQuits->setObjectName(closeQuitsName);
        MainWindow->installEventFilter(closeQuits);
    }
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
