#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace quenvaro {

// Every finished run, with the user's texts: kept in the database until deleted, or not at all
// with history=off.
struct HistoryEntry {
    qint64 id = 0;
    QDateTime finishedAt;  // UTC
    int level = 0;         // 1, 2 or 3
    int lastLevel = 0;     // the last level its units went on to; 0: none after the first
    QString original;      // in a list: its first characters only
    QString result;        // in a list: its first characters only
    qint64 originalCharacters = 0;
    qint64 resultCharacters = 0;
    qint64 charactersSent = 0;
    qint64 charactersReused = 0;
    std::optional<double> repeatRate;  // the share of the result found in the original
    // The batch companion's input; the window's opened file as a whole path, empty for a
    // pasted text.
    QString fileName;
    // The window's units of the result with the take each shows, in the window's own record;
    // empty when it has none. Only the whole entry carries it, not the list.
    QString units;
};

// Keeps a finished run (finishedAt is the store's clock); its id, or nothing when nothing was
// kept.
std::optional<qint64> recordRun(HistoryEntry entry);

// A kept run's result as the user has since chosen its takes, with its figure and its units.
bool updateRunResult(qint64 id, const QString& result, std::optional<double> repeatRate,
                     const QString& units);

// The kept runs, newest first, whose original or result holds the search text (all of them
// for an empty one), with the first previewCharacters of their originals and results.
std::vector<HistoryEntry> historyList(const QString& search, int previewCharacters = 40);

// One kept run with its whole texts.
std::optional<HistoryEntry> historyEntry(qint64 id);

bool deleteHistoryEntry(qint64 id);
// Deletes every kept run; false when that failed.
bool clearHistory();

}  // namespace quenvaro
