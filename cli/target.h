#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <array>
#include <optional>

#include "platform/result.h"
#include "rewrite/escalate.h"
#include "rewrite/levels.h"
#include "similarity/repeat.h"

namespace quenvaro {

// What came of one input's run or runs.
struct TargetedRun {
    Result<QString> result = Result<QString>::failure(QString());
    int level = 1;                     // the last level run, or the level of the run that failed
    RepeatFigures figures;             // of the result against the original
    std::array<int, 4> unitsSentTo{};  // by level 1..3: the units that went through it
    int unmetUnits = 0;                // units that still repeat after 高级去重
    int protectedItems = 0;
    int sentencesPutBack = 0;
};

// What an escalation that has ended came to.
TargetedRun targetedRun(const Escalation& escalation);

// Runs the level on the original; with a target, the units that still repeat go on alone to
// the next levels, up to level 3, until the text meets it. A failed or stopped run ends it there.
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
    int protectedItems = 0;
    int sentencesPutBack = 0;
    int intermediateUnits = 0;  // units sent to level 2 and 3
    int advancedUnits = 0;
};

// The report as a spreadsheet program opens it: UTF-8 with a byte-order mark, a header row,
// one row per file, fields quoted where they must be, and a file name that a spreadsheet would
// take for a formula written as text.
QByteArray reportCsv(const QVector<ReportRow>& rows);

}  // namespace quenvaro
