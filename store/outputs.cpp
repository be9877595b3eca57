/*
 * Remembers, in the outputs table, what each written file was made with, and gives that back only
 * while the file is unchanged. Recording stores the file's modification time and size beside a
 * digest of its path, and looking up demands all three, so an edited or replaced file finds no
 * row. Recording therefore has to follow the last write to the file.
 */
#include "store/outputs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include "store/database.h"

namespace quenvaro {
namespace {

// Cleaning the absolute path gives "out/../a.txt" and "a.txt" the same key. Symbolic links are not
// resolved, so a link and its target have different keys.
QByteArray pathKey(const QString& path) {
    return QCryptographicHash::hash(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8(),
                                    QCryptographicHash::Sha256);
}

}  // namespace

bool recordOutputOrigin(const QString& outputPath, const OutputOrigin& origin) {
    const QFileInfo written(outputPath);
    if (!written.isFile()) return false;
    QSqlQuery* insert = statement(
        "INSERT OR REPLACE INTO outputs (path_key, modified_ms, size, level, first_level, target)"
        " VALUES (?, ?, ?, ?, ?, ?)");
    if (!insert) return false;
    insert->addBindValue(pathKey(outputPath));
    insert->addBindValue(written.lastModified().toMSecsSinceEpoch());
    insert->addBindValue(written.size());
    insert->addBindValue(origin.level);
    insert->addBindValue(origin.firstLevel);
    // An empty QVariant binds as NULL, which keeps "no target" apart from a target of 0.
    insert->addBindValue(origin.targetPercent ? QVariant(*origin.targetPercent) : QVariant());
    return execute(*insert);
}

std::optional<OutputOrigin> outputOrigin(const QString& outputPath) {
    const QFileInfo output(outputPath);
    if (!output.isFile()) return std::nullopt;
    QSqlQuery* query = statement(
        "SELECT level, first_level, target FROM outputs"
        " WHERE path_key = ? AND modified_ms = ? AND size = ?");
    if (!query) return std::nullopt;
    query->addBindValue(pathKey(outputPath));
    query->addBindValue(output.lastModified().toMSecsSinceEpoch());
    query->addBindValue(output.size());
    std::optional<OutputOrigin> origin;
    if (execute(*query) && query->next()) {
        origin.emplace();
        origin->level = query->value(0).toInt();
        origin->firstLevel = query->value(1).toInt();
        if (!query->value(2).isNull()) origin->targetPercent = query->value(2).toDouble();
    }
    query->finish();
    return origin;
}

}  // namespace quenvaro
