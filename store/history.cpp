/*
 * Keeps finished runs as rows of the history table and turns rows back into HistoryEntry values.
 * Each function takes a prepared statement from the database, binds its values in the order of the
 * question marks and executes it. The two that write a run's data look at the history setting
 * first; reading and deleting do not, so runs kept earlier can still be listed and removed with
 * history off. Without a database, callers get an empty list, nothing or false.
 */
#include "store/history.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "platform/settings.h"
#include "store/database.h"

namespace quenvaro {
namespace {

// The text searched for as itself: LIKE's own marks in it match only themselves.
QString likePattern(const QString& search) {
    QString escaped = search;
    // The backslash goes first: done later, it would double the ones put before % and _. A search
    // for 5%_a becomes %5\%\_a%.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Reads columns by position, so both SELECTs that feed it must keep the same order for columns 0
// to 11.
HistoryEntry entryOf(const QSqlQuery& row) {
    HistoryEntry entry;
    entry.id = row.value(0).toLongLong();
    entry.finishedAt = QDateTime::fromSecsSinceEpoch(row.value(1).toLongLong(), Qt::UTC);
    entry.level = row.value(2).toInt();
    entry.original = row.value(3).toString();
    entry.result = row.value(4).toString();
    entry.originalCharacters = row.value(5).toLongLong();
    entry.charactersSent = row.value(6).toLongLong();
    entry.charactersReused = row.value(7).toLongLong();
    // A NULL rate leaves the optional empty, which keeps "no figure" apart from a rate of 0.
    if (!row.value(8).isNull()) entry.repeatRate = row.value(8).toDouble();
    entry.fileName = row.value(9).toString();
    entry.resultCharacters = row.value(10).toLongLong();
    if (!row.value(11).isNull()) entry.lastLevel = row.value(11).toInt();
    // The list selects 12 columns and the single entry 13, the last being units.
    if (row.record().count() > 12) entry.units = row.value(12).toString();
    return entry;
}

}  // namespace

std::optional<qint64> recordRun(HistoryEntry entry) {
    if (!settings().history) return std::nullopt;
    QSqlQuery* insert = statement(
        "INSERT INTO history (finished_at, level, original, result, chars_sent, chars_reused,"
        " repeat_rate, file_name, units, last_level) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return std::nullopt;
    // Whole seconds, so two runs can share a time; the list then puts the higher id first. The
    // caller's finishedAt is not used.
    insert->addBindValue(storeNow().toSecsSinceEpoch());
    insert->addBindValue(entry.level);
    insert->addBindValue(entry.original);
    insert->addBindValue(entry.result);
    insert->addBindValue(entry.charactersSent);
    insert->addBindValue(entry.charactersReused);
    insert->addBindValue(entry.repeatRate ? QVariant(*entry.repeatRate) : QVariant());
    insert->addBindValue(entry.fileName.isEmpty() ? QVariant() : QVariant(entry.fileName));
    insert->addBindValue(entry.units.isEmpty() ? QVariant() : QVariant(entry.units));
    // Kept only when above the first level: level 1 with last level 3 stores 3, while 2 with 2
    // stores NULL and reads back as 0.
    insert->addBindValue(entry.lastLevel > entry.level ? QVariant(entry.lastLevel) : QVariant());
    if (!execute(*insert)) return std::nullopt;
    return insert->lastInsertId().toLongLong();
}

bool updateRunResult(qint64 id, const QString& result, std::optional<double> repeatRate,
                     const QString& units) {
    if (!settings().history) return false;
    QSqlQuery* update =
        statement("UPDATE history SET result = ?, repeat_rate = ?, units = ? WHERE id = ?");
    if (!update) return false;
    update->addBindValue(result);
    update->addBindValue(repeatRate ? QVariant(*repeatRate) : QVariant());
    update->addBindValue(units.isEmpty() ? QVariant() : QVariant(units));
    update->addBindValue(id);
    // An UPDATE that matches no row still succeeds, so the row count is what tells that the run is
    // gone.
    return execute(*update) && update->numRowsAffected() == 1;
}

std::vector<HistoryEntry> historyList(const QString& search, int previewCharacters) {
    std::vector<HistoryEntry> entries;
    // SQLite's substr() and length() count code points, as the service counts characters.
    QSqlQuery* query = statement(
        "SELECT id, finished_at, level, substr(original, 1, ?), substr(result, 1, ?),"
        " length(original), chars_sent, chars_reused, repeat_rate, file_name, length(result),"
        " last_level FROM history"
        " WHERE ? = '' OR original LIKE ? ESCAPE '\\' OR result LIKE ? ESCAPE '\\'"
        " ORDER BY finished_at DESC, id DESC");
    if (!query) return entries;
    const QString pattern = likePattern(search);
    query->addBindValue(previewCharacters);
    query->addBindValue(previewCharacters);
    // The bare text serves the test for an empty search; the two LIKEs take the escaped pattern.
    query->addBindValue(search);
    query->addBindValue(pattern);
    query->addBindValue(pattern);
    if (execute(*query))
        while (query->next()) entries.push_back(entryOf(*query));
    query->finish();
    return entries;
}

std::optional<HistoryEntry> historyEntry(qint64 id) {
    QSqlQuery* query = statement(
        "SELECT id, finished_at, level, original, result, length(original), chars_sent,"
        " chars_reused, repeat_rate, file_name, length(result), last_level, units FROM history"
        " WHERE id = ?");
    if (!query) return std::nullopt;
    query->addBindValue(id);
    std::optional<HistoryEntry> entry;
    if (execute(*query) && query->next()) entry = entryOf(*query);
    query->finish();
    return entry;
}

bool deleteHistoryEntry(qint64 id) {
    QSqlQuery* remove = statement("DELETE FROM history WHERE id = ?");
    if (!remove) return false;
    remove->addBindValue(id);
    return execute(*remove) && remove->numRowsAffected() == 1;
}

bool clearHistory() {
    QSqlQuery* remove = statement("DELETE FROM history");
    // Unlike deleting one entry, this does not look at the row count, so clearing an already empty
    // history succeeds.
    return remove && execute(*remove);
}

}  // namespace quenvaro
