#include "cli/target.h"

#include <QStringList>
#include <cmath>

#include "platform/settings.h"

namespace quenvaro {
namespace {

QString csvField(QString field) {
    // A name like "=HYPERLINK(…)" would otherwise run as a formula when the report is opened.
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return field;
}

}  // namespace

TargetedRun runToTarget(const QString& original, int firstLevel,
                        const std::optional<double>& targetPercent, RunSink& sink) {
    TargetedRun run;
    for (run.level = firstLevel;; ++run.level) {
        run.result = runLevel(levelNumbered(run.level), original, sink);
        if (!run.result) return run;
        run.figures = findRepeats(original, *run.result, settings().match_chars);
        if (!targetPercent || run.level >= 3 || meetsTarget(run.figures, *targetPercent))
            return run;
    }
}

QByteArray reportCsv(const QVector<ReportRow>& rows) {
    QStringList lines{QStringLiteral("文件,等级,字符数,已提交字符,重复率,重复处数")};
    for (const ReportRow& row : rows) {
        const bool figured = row.rewritten && row.textCharacters > 0;
        lines << QStringList{csvField(row.file),
                             QString::number(row.level),
                             QString::number(row.characters),
                             QString::number(row.charactersSent),
                             figured ? rateText(row.repeatedCharacters, row.textCharacters)
                                     : QString(),
                             row.rewritten ? QString::number(row.runs) : QString()}
                     .join(QLatin1Char(','));
    }
    // Spreadsheet programs read a file without the mark in the system's code page.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

}  // namespace quenvaro
