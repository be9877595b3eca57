/*
 * Answers a text from stored translations where it can, and files new ones so that later lookups
 * succeed. Lookup and filing share one key: the account's base address, the language pair and the
 * exact text. keepTranslated files an answer whole and then by line, which lets keptAnswerOf
 * assemble a text that was never sent in that combination. The placeholder form choice rests on
 * per-language-pair loss records instead.
 */
#include "rewrite/reuse.h"

#include <QStringList>
#include <QVector>
#include <algorithm>

#include "platform/settings.h"
#include "rewrite/pieces.h"
#include "rewrite/protect.h"
#include "store/answers.h"
#include "store/ledger.h"

namespace quenvaro {

namespace {

// Whether a line's answer holds exactly the placeholders of the line, in either form: one that
// took another line's would carry it wherever the line goes next.
bool samePlaceholders(const QString& line, const QString& answer) {
    for (const PlaceholderForm form : {PlaceholderForm::Bracket, PlaceholderForm::Word}) {
        QVector<int> sent = placeholdersIn(line, form);
        QVector<int> answered = placeholdersIn(answer, form);
        std::sort(sent.begin(), sent.end());
        std::sort(answered.begin(), answered.end());
        // Sorting makes order irrelevant while repeats still count: placeholders 2, 1 match 1, 2,
        // but 1, 1 does not match 1.
        if (sent != answered) return false;
    }
    return true;
}

}  // namespace

std::optional<QString> keptAnswerOf(const Settings& account, const QString& from_lang,
                                    const QString& to_lang, const QString& text) {
    std::optional<QString> kept = keptAnswer(account.base_url, from_lang, to_lang, text);
    if (kept || !text.contains(QLatin1Char('\n'))) return kept;
    QStringList answers;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // An empty line needs no lookup, but must still add an entry, or the joined answer would
        // have fewer lines than the text.
        if (line.isEmpty()) {
            answers << line;
            continue;
        }
        const std::optional<QString> answer =
            keptAnswer(account.base_url, from_lang, to_lang, line);
        // One line without an answer fails the whole text, so a caller never gets a partial
        // translation.
        if (!answer) return std::nullopt;
        answers << *answer;
    }
    return answers.join(QLatin1Char('\n'));
}

std::optional<QString> reusedAnswer(const Settings& account, const QString& from_lang,
                                    const QString& to_lang, const QString& text) {
    std::optional<QString> kept = keptAnswerOf(account, from_lang, to_lang, text);
    // Counted once for the whole text, even when the answer was joined from lines.
    if (kept) countReused(account.appid, billedCharacters(text));
    return kept;
}

void keepTranslated(const Settings& account, const QString& from_lang, const QString& to_lang,
                    const QString& text, const QString& answer) {
    keepAnswer(account.base_url, account.appid, from_lang, to_lang, text, answer,
               billedCharacters(text), billedCharacters(answer));
    if (!text.contains(QLatin1Char('\n'))) return;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList answers = answer.split(QLatin1Char('\n'));
    // With unequal line counts, pairing by index could file an answer under the wrong line, so
    // only the whole text stays kept.
    if (lines.size() != answers.size()) return;
    QStringList keptLines;
    QStringList keptAnswers;
    for (int line = 0; line < lines.size(); ++line)
        if (!lines[line].trimmed().isEmpty() && samePlaceholders(lines[line], answers[line])) {
            keptLines << lines[line];
            keptAnswers << answers[line];
        }
    keepLineAnswers(account.base_url, from_lang, to_lang, keptLines, keptAnswers);
}

PlaceholderForm firstPlaceholderForm(const QString& from, const QString& to) {
    const PlaceholderRecord bracket = placeholderRecord(from, to, int(PlaceholderForm::Bracket));
    const PlaceholderRecord word = placeholderRecord(from, to, int(PlaceholderForm::Word));
    // Only a form that was tried is judged: the word form is sent as the first form only once
    // it has done better, as second tries give it a record of its own.
    if (bracket.sent == 0 || word.sent == 0) return PlaceholderForm::Bracket;
    // Cross-multiplying compares the loss shares without dividing: word 3 of 50 against bracket 10
    // of 100 gives 300 < 500, so Word. A tie stays with Bracket.
    return word.lost * bracket.sent < bracket.lost * word.sent ? PlaceholderForm::Word
                                                               : PlaceholderForm::Bracket;
}

}  // namespace quenvaro
