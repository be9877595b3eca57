#include "rewrite/reuse.h"

#include "platform/settings.h"
#include "rewrite/pieces.h"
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

}  // namespace quenvaro
