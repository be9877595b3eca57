#include "rewrite/reuse.h"

#include "platform/settings.h"
#include "rewrite/pieces.h"
#include "rewrite/protect.h"
#include "store/answers.h"
#include "store/ledger.h"

namespace quenvaro {

std::optional<QString> reusedAnswer(const Settings& account, const QString& from_lang,
                                    const QString& to_lang, const QString& text) {
    std::optional<QString> kept = keptAnswer(account.base_url, from_lang, to_lang, text);
    if (kept) countReused(account.appid, billedCharacters(text));
    return kept;
}

void keepTranslated(const Settings& account, const QString& from_lang, const QString& to_lang,
                    const QString& text, const QString& answer) {
    keepAnswer(account.base_url, account.appid, from_lang, to_lang, text, answer,
               billedCharacters(text), billedCharacters(answer));
}

PlaceholderForm firstPlaceholderForm(const QString& from, const QString& to) {
    const PlaceholderRecord bracket = placeholderRecord(from, to, int(PlaceholderForm::Bracket));
    const PlaceholderRecord word = placeholderRecord(from, to, int(PlaceholderForm::Word));
    // Only a form that was tried is judged: the word form is sent as the first form only once
    // it has done better, as second tries give it a record of its own.
    if (bracket.sent == 0 || word.sent == 0) return PlaceholderForm::Bracket;
    return word.lost * bracket.sent < bracket.lost * word.sent ? PlaceholderForm::Word
                                                               : PlaceholderForm::Bracket;
}

}  // namespace quenvaro
