#include "rewrite/estimate.h"

#include <QStringList>
#include <optional>

#include "platform/settings.h"
#include "rewrite/levels.h"
#include "rewrite/pieces.h"
#include "rewrite/protect.h"
#include "rewrite/reuse.h"
#include "store/answers.h"
#include "store/ledger.h"

namespace quenvaro {

CostEstimate& CostEstimate::operator+=(const CostEstimate& other) {
    characters += other.characters;
    reused += other.reused;
    return *this;
}

CostEstimate monthAllowance() {
    CostEstimate estimate;
    const MonthCount count = monthCount(settings().appid);
    estimate.sentThisMonth = count.sent;
    estimate.monthKnown = count.known;
    estimate.allowance = settings().free_chars;
    estimate.pricePerMillion = settings().price_per_million;
    return estimate;
}

// The run's own way: the text cut once into the pieces that travel the chain on their own, each
// cut again for every hop, each of those sent without its empty lines, and a piece of line
// feeds alone never sent.
CostEstimate estimateRun(const std::vector<Hop>& chain, const QString& text) {
    const Settings& configured = settings();
    CostEstimate estimate = monthAllowance();
    // The first hop is given the text as a run sends it, its protected items masked.
    const Masking masking =
        maskText(text, protectedKindsOf(configured.protect, configured.glossary_text),
                 PlaceholderForm::Bracket);
    const bool masked = masking.count() > 0;
    for (const QString& travelling :
         cutIntoPieces(masked ? masking.masked : text, configured.max_chars).texts) {
        QString current = travelling;
        bool exact = true;  // current is the text that the hop will be given
        double length = 0;  // else the characters it is expected to have
        for (const Hop& hop : chain) {
            const QString from = QString::fromLatin1(hop.from);
            const QString to = QString::fromLatin1(hop.to);
            if (!exact) {
                estimate.characters += qRound64(length);
                length *= lengthRatio(from, to);
                continue;
            }
            const Pieces pieces = cutIntoPieces(current, configured.max_chars);
            // A hop whose pair keeps the other placeholder form better sends that one.
            const PlaceholderForm form =
                masked ? firstPlaceholderForm(from, to) : PlaceholderForm::Bracket;
            QStringList answers = pieces.texts;
            bool allKept = true;
            for (int piece = 0; piece < pieces.texts.size(); ++piece) {
                const QString sent = convertPlaceholders(withoutEmptyLines(pieces.texts[piece]),
                                                         PlaceholderForm::Bracket, form);
                if (sent.isEmpty()) continue;
                std::optional<QString> kept = keptAnswerOf(configured, from, to, sent);
                // As the run does: a hop kept in the other form, before this one fared better.
                if (!kept && masked) {
                    const QString other = convertPlaceholders(sent, form, otherForm(form));
                    if (other != sent)
                        if (const std::optional<QString> otherKept =
                                keptAnswerOf(configured, from, to, other))
                            kept = convertPlaceholders(*otherKept, otherForm(form), form);
                }
                if (kept) {
                    answers[piece] = withEmptyLinesBack(
                        pieces.texts[piece],
                        convertPlaceholders(*kept, form, PlaceholderForm::Bracket));
                    estimate.reused += billedCharacters(sent);
                } else {
                    allKept = false;
                    estimate.characters += billedCharacters(sent);
                }
            }
            if (allKept) {
                current = joinAnswers(pieces, answers, to);
                continue;
            }
            exact = false;
            length = double(billedCharacters(current)) * lengthRatio(from, to);
        }
    }
    return estimate;
}

QString costText(const CostEstimate& estimate) {
    QString text = QStringLiteral("本次预计提交约 %1 字符").arg(groupedCount(estimate.characters));
    if (estimate.reused > 0)
        text += QStringLiteral("（另有 %1 字符可复用已保存的译文，不再提交）")
                    .arg(groupedCount(estimate.reused));
    if (estimate.monthKnown)
        text += QStringLiteral("。本月本机已提交 %1 字符，每月免费 %2 字符，还剩 %3 字符")
                    .arg(groupedCount(estimate.sentThisMonth), groupedCount(estimate.allowance),
                         groupedCount(estimate.left()));
    else
        text += QStringLiteral("。%1，每月免费 %2 字符")
                    .arg(QString::fromUtf8(kMonthCountUnknown), groupedCount(estimate.allowance));
    if (estimate.beyond() > 0)
        text += QStringLiteral("；超出的约 %1 字符按每百万字符 ¥%2 计，约 ¥%3")
                    .arg(groupedCount(estimate.beyond()))
                    .arg(estimate.pricePerMillion)
                    .arg(QString::number(estimate.price(), 'f', 2));
    text += QStringLiteral("。\n这里只计本机提交的字符：同一账户在其他电脑或程序上的用量看不到。");
    return text;
}

}  // namespace quenvaro
