#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

#include "platform/result.h"
#include "rewrite/escalate.h"
#include "rewrite/levels.h"
#include "similarity/repeat.h"

namespace quenvaro {

// What came of one input's run or runs.
struct TargetedRun {
    Result<QString> result = Result<QString>::failure(QString());
    int level = 1;          // of the result, or of the run that failed
    RepeatFigures figures;  // of the result against the original
};

// Runs the level on the original; with a target, a result that repeats more goes again from
// the original at the next level, up to level 3. The result is the first that meets the target,
// or the last level's. A failed or stopped run ends it there.
TargetedRun runToTarget(const QString& original, int firstLevel,
                        const std::optional<double>& targetPercent, RunSink& sink);

// One row of the report.
struct ReportRow {
    QString file;
    int level = 1;
    qint64 characters = 0;
    qint64 charactersSent = 0;
    bool rewritten = false;  // a failed file has no figure
    int repeatedCharacters = 0;
    int textCharacters = 0;
    int runs = 0;
};

// The report as a spreadsheet program opens it: UTF-8 with a byte-order mark, a header row,
// one row per file, fields quoted where they must be, and a file name that a spreadsheet would
// take for a formula written as text.
QByteArray reportCsv(const QVector<ReportRow>& rows);

}  // namespace quenvaro
