#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace quenvaro {

// The whole content of a regular file. Anything else (a directory, a named pipe, a device) is
// refused with the reason, without waiting: opening a named pipe to read would otherwise wait
// for a writer that may never come.
Result<QByteArray> readRegularFile(const QString& path);

// The files that a name with * or ? in its last part stands for, in order of their names, with
// the name's folder before each; the name itself when it has no wildcard or matches nothing.
QStringList filesMatching(const QString& name);

// File names from the command line as a POSIX shell hands them on. A Windows program gets them
// unexpanded, so there each one goes through filesMatching(); elsewhere the shell has done it.
QStringList shellExpanded(const QStringList& names);

}  // namespace quenvaro
