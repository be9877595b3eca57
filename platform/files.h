#pragma once

#include <QByteArray>
#include <QString>

#include "platform/result.h"

namespace quenvaro {

// The whole content of a regular file. Anything else (a directory, a named pipe, a device) is
// refused with the reason, without waiting: opening a named pipe to read would otherwise wait
// for a writer that may never come.
Result<QByteArray> readRegularFile(const QString& path);

}  // namespace quenvaro
