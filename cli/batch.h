#pragma once

#include <QString>

#include "cli/arguments.h"
#include "cli/target.h"
#include "rewrite/levels.h"

namespace quenvaro {

// How a batch went, file by file.
struct BatchOutcome {
    int rewritten = 0;
    int skipped = 0;  // their output was current, or they are another input's output
    int failed = 0;
    int left = 0;  // never reached: the batch stopped or was interrupted first
    qint64 charactersSent = 0;
    qint64 charactersReused = 0;
    bool stopped = false;      // by an error that would fail every file
    bool interrupted = false;  // by Ctrl-C
    // The results' text characters and those repeated from their originals, over all files.
    qint64 textCharacters = 0;
    qint64 repeatedCharacters = 0;
    int aboveTarget = 0;  // results that still repeat more than --target at level 3
    // Protected items over all files, and the sentences put back because a hop lost one.
    qint64 protectedItems = 0;
    qint64 sentencesPutBack = 0;
    int unmetUnits = 0;         // their units that still repeat after 高级去重
    QVector<ReportRow> report;  // each file that was run, in order
    bool refused = false;       // the estimate passed the month's allowance without --yes
    bool dryRun = false;        // the estimate was told and nothing sent
};

// Rewrites each file of the arguments into its output at the arguments' level (and the ones
// above it, with a target), going on after a file's failure.
BatchOutcome rewriteFiles(const Arguments& arguments);
// Rewrites standard input onto standard output.
BatchOutcome rewriteStandardInput(const Arguments& arguments);

// The line that ends every batch.
QString summaryLine(const BatchOutcome& outcome);
// 0 when every file was rewritten or skipped (or only estimated), 1 when one failed (or, in a
// dry run, would fail) or the batch stopped, 4 when none failed but one stayed above --target or
// has a unit that met no level, 6 when the estimate was refused, 130 after Ctrl-C.
int exitStatus(const BatchOutcome& outcome);

// The service's errors that are about the account, its address or its state rather than the
// text: once one is answered, every further request would be answered the same.
bool failsEveryRequest(const QString& errorCode);

}  // namespace quenvaro
