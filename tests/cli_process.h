#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quenvaro::testing {

// What a run of the built quenvaro-cli left: its exit status and its two streams.
struct CliRun {
    int exitCode = -1;  // -1 when it crashed or had to be stopped
    QByteArray output;
    QByteArray errors;

    QString outputText() const { return QString::fromUtf8(output); }
    QString errorText() const { return QString::fromUtf8(errors); }
    QStringList errorLines() const {
        QStringList lines = errorText().split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    QString describe() const {
        return QStringLiteral("exit %1\nstdout: %2\nstderr: %3")
            .arg(exitCode)
            .arg(outputText(), errorText());
    }
};

// Waits for a started quenvaro-cli to end, stopping it after waitMs so that a fault shows as a
// failure and never as a hang. One that ended during an event pass of the test's own (a run of
// the window) has ended already.
inline CliRun finishCli(QProcess& cli, int waitMs) {
    CliRun run;
    if (cli.state() != QProcess::NotRunning && !cli.waitForFinished(waitMs)) {
        cli.kill();
        cli.waitForFinished();
    } else if (cli.exitStatus() == QProcess::NormalExit) {
        run.exitCode = cli.exitCode();
    }
    run.output = cli.readAllStandardOutput();
    run.errors = cli.readAllStandardError();
    return run;
}

}  // namespace quenvaro::testing
