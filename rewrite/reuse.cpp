#include "rewrite/reuse.h"

#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/pieces.h"
#include "store/answers.h"
#include "store/ledger.h"

namespace quenvaro {

Result<PieceAnswer> translatePiece(const QString& piece, const QString& from_lang,
                                   const QString& to_lang) {
    // Copied: the request turns the event loop, and the values must be the ones it was sent with.
    const QString service = settings().base_url;
    const QString appid = settings().appid;
    if (std::optional<QString> kept = keptAnswer(service, from_lang, to_lang, piece)) {
        countReused(appid, codePoints(piece));
        return Result<PieceAnswer>::success({std::move(*kept), true});
    }
    const Result<QString> translated = translate(piece, from_lang, to_lang);
    if (!translated)
        return Result<PieceAnswer>::failure(translated.error(), translated.errorCode());
    keepAnswer(service, appid, from_lang, to_lang, piece, *translated);
    return Result<PieceAnswer>::success({*translated, false});
}

}  // namespace quenvaro
