#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace quenvaro {

// What the command line asks for.
struct Arguments {
    int level = 1;         // 1, 2 or 3
    QString outDirectory;  // empty: each output beside its input
    bool force = false;    // redo files whose output is newer than the input
    QByteArray encoding;   // the inputs' encoding; empty: UTF-8, else GB18030
    QStringList files;     // empty: standard input to standard output
    bool help = false;
    bool yes = false;     // go on when the estimate passes what is left of the month's allowance
    bool dryRun = false;  // tell the estimate and send nothing
};

// Reads the arguments after the program's name. A failure is one line saying what was wrong.
Result<Arguments> parseArguments(const QStringList& arguments);

// The text of --help, in Chinese and in English.
QString usageText();

}  // namespace quenvaro
