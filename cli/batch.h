#pragma once

#include <QString>

#include "cli/arguments.h"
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
    bool refused = false;      // the estimate passed the month's allowance without --yes
    bool dryRun = false;       // the estimate was told and nothing sent
};

// Rewrites each file of the arguments into its output, going on after a file's failure.
BatchOutcome rewriteFiles(const Arguments& arguments, const Level& level);
// Rewrites standard input onto standard output.
BatchOutcome rewriteStandardInput(const Arguments& arguments, const Level& level);

// The line that ends every batch.
QString summaryLine(const BatchOutcome& outcome);
// 0 when every file was rewritten or skipped (or only estimated), 1 when one failed or the
// batch stopped, 4 when the estimate was refused, 130 after Ctrl-C.
int exitStatus(const BatchOutcome& outcome);

// The service's errors that are about the account, its address or its state rather than the
// text: once one is answered, every further request would be answered the same.
bool failsEveryRequest(const QString& errorCode);

}  // namespace quenvaro
