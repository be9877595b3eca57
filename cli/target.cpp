/*
 * Runs one text through an escalation, and separately turns finished rows into a CSV report.
 * runToTarget() builds the Escalation, lets runEscalation() drive it and hands it to
 * targetedRun(), which copies the outcome into a plain struct, so that nothing of the Escalation
 * is needed afterwards.
 */
#include "cli/target.h"

#include <QStringList>

#include "rewrite/traffic.h"

namespace quenvaro {
namespace {

QString csvField(QString field) {
    // A name like "=HYPERLINK(…)" would otherwise run as a formula when the report is opened.
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    // Quoting follows the apostrophe, so a name can get both: =a,b ends as "'=a,b". A quote inside
    // is doubled: a"b ends as "a""b".
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return field;
}

}  // namespace

TargetedRun targetedRun(const Escalation& escalation) {
    TargetedRun run;
    run.result = escalation.result();
    run.level = escalation.level();
    run.figures = escalation.figures();
    // Levels count from 1, so entry 0 stays zero; the array has four entries, which bounds kLevels
    // at 3.
    for (int level = 1; level <= kLevels; ++level)
        run.unitsSentTo[size_t(level)] = escalation.unitsSentTo(level);
    run.unmetUnits = escalation.unmetUnits();
    return run;
}

TargetedRun runToTarget(const QString& original, int firstLevel,
                        const std::optional<double>& targetPercent, RunSink& sink) {
    Escalation escalation(original, firstLevel, targetPercent, sink, translationTraffic());
    runEscalation(escalation);
    return targetedRun(escalation);
}

QByteArray reportCsv(const QVector<ReportRow>& rows) {
    QStringList lines{
        QStringLiteral("文件,等级,字符数,已提交字符,重复率,重复处数,保护处数,还原句数,中级句数,"
                       "高级句数")};
    for (const ReportRow& row : rows) {
        // A rate needs some text to be a share of: a rewritten row without any leaves that cell
        // blank but still gives its counts.
        const bool figured = row.rewritten && row.textCharacters > 0;
        // The cells follow the header's order, and a value that does not apply becomes an empty
        // cell, not a missing one, so that later columns keep their place.
        lines << QStringList{csvField(row.file),
                             QString::number(row.level),
                             QString::number(row.characters),
                             QString::number(row.charactersSent),
                             figured ? rateText(row.repeatedCharacters, row.textCharacters)
                                     : QString(),
                             row.rewritten ? QString::number(row.runs) : QString(),
                             row.rewritten ? QString::number(row.protectedItems) : QString(),
                             row.rewritten ? QString::number(row.sentencesPutBack) : QString(),
                             row.rewritten ? QString::number(row.intermediateUnits) : QString(),
                             row.rewritten ? QString::number(row.advancedUnits) : QString()}
                     .join(QLatin1Char(','));
    }
    // Spreadsheet programs read a file without the mark in the system's code page.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

}  // namespace quenvaro
