#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#endif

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

#ifndef Q_OS_WIN
// Runs the program with a pseudo-terminal of this many columns as its standard error, as a
// user at a terminal has it; standard input and output are /dev/null. The run's `errors` hold
// what the terminal was sent, redraws and escapes included (the terminal makes each line feed
// a carriage return and a line feed). Stopped after waitMs.
inline CliRun runOnTerminal(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment, const QString& workingDirectory,
                            int columns, int waitMs) {
    // Everything the child needs is made before the fork: after it, in a process whose other
    // threads are gone, only calls that are safe there are made.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments) words.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (const QString& variable : environment.toStringList())
        variables.push_back(variable.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);

    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) return CliRun();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        if (::chdir(directory.constData()) == 0) ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    CliRun run;
    const QDeadlineTimer deadline(waitMs);
    bool stopped = false;
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0) {
            ::kill(child, SIGKILL);
            stopped = true;
            break;
        }
        char bytes[4096];
        const ssize_t read = ::read(terminal, bytes, sizeof bytes);
        // Linux answers EIO once the last process holding the terminal has closed it.
        if (read <= 0) break;
        run.errors.append(bytes, int(read));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!stopped && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}
#endif

}  // namespace quenvaro::testing
