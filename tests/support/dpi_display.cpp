#include "dpi_display.h"

#include <QProcessEnvironment>

namespace quenvaro::testing {

namespace {

// Bounds on waiting, so that a server that does not come up fails the test instead of hanging it.
constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;

}  // namespace

DpiDisplay::DpiDisplay(int dpi, int xftDpi) {
    // -displayfd makes the server pick a free display and write its number once it accepts
    // clients; it counts up from :0, clear of the numbers xvfb-run -a takes for the other
    // tests (from :99 up). -noreset keeps the resources set below when the last client
    // leaves. The screen holds the window at 200 %.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-dpi"),
                   QString::number(dpi), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("2000x1500x24")});
    QByteArray number;
    while (!number.endsWith('\n') && server_.waitForReadyRead(kStartMs))
        number += server_.readAllStandardOutput();
    if (!number.endsWith('\n')) {
        failure_ = QStringLiteral("Xvfb did not start: ") + server_.readAllStandardError();
        return;
    }
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    if (xftDpi == 0) {
        name_ = display;
        return;
    }

    QProcess resources;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    resources.setProcessEnvironment(environment);
    resources.start(QStringLiteral("xrdb"), {QStringLiteral("-nocpp"), QStringLiteral("-merge")});
    resources.write("Xft.dpi: " + QByteArray::number(xftDpi) + '\n');
    resources.closeWriteChannel();
    if (!resources.waitForFinished(kStartMs) || resources.exitStatus() != QProcess::NormalExit ||
        resources.exitCode() != 0) {
        resources.kill();
        resources.waitForFinished();
        failure_ = QStringLiteral("xrdb failed: ") + resources.readAllStandardError();
        return;
    }
    name_ = display;
}

DpiDisplay::~DpiDisplay() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(kStopMs)) {
        server_.kill();
        server_.waitForFinished();
    }
}

}  // namespace quenvaro::testing
