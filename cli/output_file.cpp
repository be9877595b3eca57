/*
 * Names the file that a result goes to and decides, before anything is written, whether that place
 * can be used. outputPath() works on the strings alone, while the other functions ask the file
 * system. Both refusal functions share one convention: an empty string means yes, and anything
 * else is the reason to show.
 */
#include "cli/output_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "platform/files.h"

namespace quenvaro {

QString outputPath(const QString& inputPath, const QString& outDirectory) {
    const QString input = QDir::fromNativeSeparators(inputPath);
    // A bare name has no slash, so this is -1: mid(0) then takes the whole name and left(0) below
    // gives an empty directory.
    const int slash = input.lastIndexOf(QLatin1Char('/'));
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
    // The output must be strictly newer, so equal time stamps count as out of date.
    return output.isFile() && output.lastModified() > QFileInfo(inputPath).lastModified();
}

QString outputRefusal(const QString& inputPath, const QString& outputPath) {
    const QString refusal = writeRefusal(outputPath);
    if (!refusal.isEmpty())
        return QStringLiteral("输出文件 %1 %2，未写入")
            .arg(QDir::toNativeSeparators(outputPath), refusal);
    if (sameFile(inputPath, outputPath))
        return QStringLiteral("输出文件 %1 就是输入本身，未写入")
            .arg(QDir::toNativeSeparators(outputPath));
    return QString();
}

QString reportRefusal(const QString& path) {
    const QString refusal = writeRefusal(path);
    if (!refusal.isEmpty()) return refusal;
    // The report is written as replaceFile() writes it: a new file beside it, renamed.
    const QFileInfo report(path);
    // Opening the probe really creates a file in the report's directory; QTemporaryFile removes it
    // again when the function returns.
    QTemporaryFile probe(report.absolutePath() + QStringLiteral("/.") + report.fileName() +
                         QStringLiteral(".XXXXXX"));
    return probe.open() ? QString() : probe.errorString();
}

}  // namespace quenvaro
