#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/result.h"

namespace quenvaro {

// What the command line asks for.
struct Arguments {
    int level = 1;           // 1, 2 or 3
    QString outDirectory;    // empty: each output beside its input
    bool force = false;      // redo files whose output is newer than the input
    QByteArray encoding;     // the inputs' encoding; empty: UTF-8, else GB18030
    QStringList files;       // empty: standard input to standard output
    bool recursive = false;  // a folder's subfolders too
    // Of the files found in a folder argument, the folder each is in below it ("第一章").
    QHash<QString, QString> relativeFolders;
    // Folder arguments, and with -r their subfolders, that could not be read: they stand among
    // the files in their place, each to be counted as failed.
    QSet<QString> unreadableFolders;
    // A result that repeats more of its original than this many percent goes again at the next
    // level, up to 3.
    std::optional<double> targetPercent;
    QString reportPath;  // empty: no report
    // What protection keeps (--protect LIST, "off" for --no-protect) and the glossary file;
    // null: as the settings say.
    QString protect;
    QString glossaryPath;
    bool help = false;
    bool version = false;
    bool yes = false;     // go on when the estimate passes what is left of the month's allowance
    bool dryRun = false;  // tell the estimate and send nothing
};

// Reads the arguments after the program's name. A failure is one line saying what was wrong.
Result<Arguments> parseArguments(const QStringList& arguments);

// The text of --help, in Chinese and in English.
QString usageText();

// The exit statuses, as --help and the manual page tell them.
enum ExitStatus {
    kExitDone = 0,
    kExitSomeFailed = 1,
    kExitUsage = 2,
    kExitVersionCheck = 3,
    kExitAboveTarget = 4,
    kExitNoAccount = 5,
    kExitCostRefused = 6,
    kExitInterrupted = 130,
};

}  // namespace quenvaro
