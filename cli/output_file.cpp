/*
 * Derives the path a result is written to, judges by file times whether a result already there may
 * stand, and replaces a file in one step, with no state kept between calls.
 */
#include "cli/output_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace quenvaro {

QString outputPath(const QString& inputPath, const QString& outDirectory) {
    const QString input = QDir::fromNativeSeparators(inputPath);
    const int slash = input.lastIndexOf(QLatin1Char('/'));
    // With no slash the index is -1, so the name is the whole input and the folder part below is
    // empty, leaving the output relative too.
    const QString name = input.mid(slash + 1);
    // A dot that starts the name (.profile) or ends it begins no extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString marked = dot > 0 && dot < name.size() - 1
                               ? name.left(dot) + QStringLiteral(".去重") + name.mid(dot)
                               : name + QStringLiteral(".去重");
    if (outDirectory.isEmpty()) return input.left(slash + 1) + marked;
    QString directory = QDir::fromNativeSeparators(outDirectory);
    if (!directory.endsWith(QLatin1Char('/'))) directory += QLatin1Char('/');
    return directory + marked;
}

bool outputIsCurrent(const QString& inputPath, const QString& outputPath) {
    const QFileInfo output(outputPath);
    // Equal times count as out of date, so a tie means the file is rewritten.
    return output.isFile() && output.lastModified() > QFileInfo(inputPath).lastModified();
}

Result<QString> writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The order matters: only the commit puts the new bytes under the path, so a failed open or
    // short write leaves an earlier file there untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Result<QString>::failure(
            QStringLiteral("无法写入 %1：%2")
                .arg(QDir::toNativeSeparators(path), file.errorString()));
    return Result<QString>::success(path);
}

}  // namespace quenvaro
