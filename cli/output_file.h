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

// Why the result may not go to outputPath, empty when it may: the output is a link or no
// regular file, or it is the input itself under another name.
QString outputRefusal(const QString& inputPath, const QString& outputPath);

// Why no file can be written at path, empty when one can: checked before a batch sends
// anything, so that the report it ends with is not lost after the batch was paid for.
QString reportRefusal(const QString& path);

}  // namespace quenvaro
