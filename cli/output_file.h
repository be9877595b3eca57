#pragma once

#include <QByteArray>
#include <QString>

#include "platform/result.h"

namespace quenvaro {

// Where an input's result goes: its name with ".去重" before the extension (文章.txt →
// 文章.去重.txt; a name without one, such as README, gets it at the end), in outDirectory when
// that is given and beside the input otherwise.
QString outputPath(const QString& inputPath, const QString& outDirectory);

// The result of an earlier run that may stand: the output exists and was written after the
// input last changed.
bool outputIsCurrent(const QString& inputPath, const QString& outputPath);

// Writes the whole file or nothing: the bytes go to a temporary file beside it, which then
// takes its name. The result is the path written.
Result<QString> writeWhole(const QString& path, const QByteArray& bytes);

}  // namespace quenvaro
