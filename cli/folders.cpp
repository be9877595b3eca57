/*
 * Turns folder arguments into a flat list of input files, then works out where each input's result
 * goes. The two steps share relativeFolders, filled during expansion and keyed by the file string
 * exactly as listed, so outputOf needs that same string and the expanded arguments.
 */
#include "cli/folders.h"

#include <QDir>
#include <QFileInfo>

#include "cli/output_file.h"
#include "documents/docx.h"
#include "platform/files.h"

namespace quenvaro {

Arguments withFolderContents(const Arguments& arguments, QStringList& notes) {
    Arguments expanded = arguments;
    expanded.files.clear();
    for (const QString& named : arguments.files) {
        if (!QFileInfo(named).isDir()) {
            expanded.files << named;
            continue;
        }
        const QDir folder(QFileInfo(named).absoluteFilePath());
        const FolderContents contents = filesInFolder(
            named, QStringList{QStringLiteral("txt")} + wordPackageSuffixes(), arguments.recursive);
        for (const QString& unreadable : contents.unreadable)
            expanded.unreadableFolders.insert(unreadable);
        int found = 0;
        for (const QString& file : contents.files) {
            // An earlier run's outputs beside their inputs are no inputs of their own.
            if (QFileInfo(file).completeBaseName().endsWith(QStringLiteral(".去重"))) continue;
            expanded.files << file;
            // An unreadable folder listed here stays an input but gets no relative folder and
            // doesn't count as found.
            if (expanded.unreadableFolders.contains(file)) continue;
            // Both sides are absolute, so the working directory cancels out: for folder "in",
            // "in/a/b.txt" gives "a", and "in/b.txt" gives ".", which is not stored.
            const QString below =
                QFileInfo(folder.relativeFilePath(QFileInfo(file).absoluteFilePath())).path();
            if (below != QLatin1String(".")) expanded.relativeFolders.insert(file, below);
            ++found;
        }
        if (found == 0 && contents.unreadable.isEmpty())
            notes << QStringLiteral("文件夹 %1 中没有 .txt 或 .docx 文件%2")
                         .arg(QDir::toNativeSeparators(named),
                              arguments.recursive ? QString()
                                                  : QStringLiteral("（用 -r 处理子文件夹）"));
    }
    return expanded;
}

QString outputOf(const Arguments& arguments, const QString& input) {
    // Empty for files named directly or lying at the top of their folder; these go straight into
    // the output directory, if one is set.
    const QString below = arguments.relativeFolders.value(input);
    if (arguments.outDirectory.isEmpty() || below.isEmpty())
        return outputPath(input, arguments.outDirectory);
    return outputPath(
        input, QDir::fromNativeSeparators(arguments.outDirectory) + QLatin1Char('/') + below);
}

}  // namespace quenvaro
