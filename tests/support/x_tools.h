// Driving windows on an X display from a test, as a user would: run xdotool and xclip, copy a
// view's text.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace quenvaro::testing {

// Runs a helper tool to its end within a bound; its standard output, or nothing when it failed
// or had to be stopped.
std::optional<QByteArray> runTool(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Clicks into a view of a window and selects and copies all of it, the way a user would, until
// the clipboard holds the expected lines or the bound has passed; returns the last lines read.
QStringList copiedLines(
    const QString& window, QPoint view, const QStringList& expected,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

}  // namespace quenvaro::testing
