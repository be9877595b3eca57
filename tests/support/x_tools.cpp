/*
 * Drives X clients from outside by running command-line tools as child processes. Each copy
 * attempt goes through the bounded runner twice, first to send the mouse and key input, then to
 * read the clipboard. No state is kept between calls, and the display used is the one named in the
 * environment passed in.
 */
#include "x_tools.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

namespace quenvaro::testing {
namespace {

// Bounds on waiting, so that a fault shows as a failure and never as a hang.
constexpr int kToolMs = 10000;

}  // namespace

std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments,
                                  const QProcessEnvironment& environment) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    // False also when the program could not be started, so a missing tool gives nullopt like a
    // time-out.
    if (!tool.waitForFinished(kToolMs)) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
    return tool.readAllStandardOutput();
}

QStringList copiedLines(const QString& window, QPoint view, const QStringList& expected,
                        const QProcessEnvironment& environment) {
    QStringList lines;
    QElapsedTimer waited;
    waited.start();
    // The whole click and copy is repeated, since a copy made before the view has its text would
    // leave old lines in the clipboard.
    do {
        if (!runTool(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                      QString::number(view.x()), QString::number(view.y()), QStringLiteral("click"),
                      QStringLiteral("1"), QStringLiteral("key"), QStringLiteral("ctrl+a"),
                      QStringLiteral("ctrl+c")},
                     environment))
            return {QStringLiteral("<xdotool failed>")};
        const std::optional<QByteArray> copied = runTool(
            QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
            environment);
        // A failed xclip only means another try. Empty parts are kept: "a\nb\n" gives three
        // entries, the last one empty.
        lines = copied ? QString::fromUtf8(*copied).split(QLatin1Char('\n')) : QStringList();
        if (lines == expected) break;
        QTest::qWait(100);
    } while (waited.elapsed() < kToolMs);
    return lines;
}

}  // namespace quenvaro::testing
