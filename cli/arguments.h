#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/result.h"

namespace quenvaro {

// What the command line asks for.
struct Arguments {
    int level = 1;         // 1, 2 or 3
    QString outDirectory;  // empty: each output beside its input
    bool force = false;    // redo files whose output is newer than the input
    QByteArray encoding;   // the inputs' encoding; empty: UTF-8, else GB18030
    QStringList files;     // empty: standard input to standard output
    // A result that repeats more of its original than this many percent goes again at the next
    // level, up to 3.
    std::optional<double> targetPercent;
    QString reportPath;  // empty: no report
    bool help = false;
};

// Reads the arguments after the program's name. A failure is one line saying what was wrong.
Result<Arguments> parseArguments(const QStringList& arguments);

// The text of --help, in Chinese and in English.
QString usageText();

}  // namespace quenvaro
