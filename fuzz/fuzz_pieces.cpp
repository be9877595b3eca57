// Any text the user can paste, as UTF-16 code units (lone surrogates and NUL included), cut into
// pieces within a limit given by the first byte: the pieces put back together are the text,
// each piece keeps within the limit, no cut falls inside a surrogate pair, and the pieces taken
// as their own answers join into a text with the same lines and the same characters but for
// the blanks at the cuts. Each piece without its empty lines holds no empty line, and its answer
// put back with them is the piece.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "rewrite/pieces.h"

namespace {

bool onlyLineFeeds(const QString& text) {
    for (QChar ch : text)
        if (ch != u'\n') return false;
    return true;
}

QString withoutWhiteSpace(const QString& text) {
    QString kept;
    for (QChar ch : text)
        if (!ch.isSpace() || ch == u'\n') kept += ch;
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenvaro::fuzz::require;
    if (size < 1) return 0;
    const int maxChars = 1 + data[0] % 64;
    QString text(int((size - 1) / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data + 1, size_t(text.size()) * sizeof(QChar));

    const quenvaro::Pieces pieces = quenvaro::cutIntoPieces(text, maxChars);
    require(!pieces.texts.isEmpty(), "there is at least one piece");
    require(pieces.between.size() == pieces.texts.size() - 1,
            "one separator between each two pieces");
    QString rebuilt = pieces.head;
    for (int i = 0; i < pieces.texts.size(); ++i) {
        rebuilt += pieces.texts[i];
        if (i < pieces.between.size()) rebuilt += pieces.between[i];
    }
    rebuilt += pieces.tail;
    require(rebuilt == text, "the pieces and what lies between them are the text");
    require(onlyLineFeeds(pieces.head) && onlyLineFeeds(pieces.tail),
            "only line feeds stay out at either end");

    if (pieces.texts.size() > 1) {
        for (int i = 0; i < pieces.texts.size(); ++i) {
            const QString& piece = pieces.texts[i];
            require(!piece.isEmpty(), "no piece is empty");
            require(quenvaro::codePoints(piece) <= maxChars, "every piece keeps within the limit");
            require(!piece.startsWith(u'\n') && !piece.endsWith(u'\n'),
                    "no piece begins or ends with a line feed");
            if (i + 1 < pieces.texts.size()) {
                require(onlyLineFeeds(pieces.between[i]), "pieces are parted by line feeds only");
                require(!(pieces.between[i].isEmpty() && piece.back().isHighSurrogate() &&
                          pieces.texts[i + 1].front().isLowSurrogate()),
                        "no cut falls inside a surrogate pair");
            }
        }
    }

    for (const QString& piece : pieces.texts) {
        const QString sent = quenvaro::withoutEmptyLines(piece);
        require(!sent.startsWith(u'\n') && !sent.endsWith(u'\n') &&
                    !sent.contains(QStringLiteral("\n\n")),
                "no empty line is sent");
        require(quenvaro::withEmptyLinesBack(piece, sent) == piece,
                "the sent lines put back with the empty ones are the piece");
    }

    for (const char* to : {"zh", "en"}) {
        const QString joined = quenvaro::joinAnswers(pieces, pieces.texts, QString::fromLatin1(to));
        require(joined.count(u'\n') == text.count(u'\n'), "the joined text has the text's lines");
        require(withoutWhiteSpace(joined) == withoutWhiteSpace(text),
                "the joined text has the text's characters but for blanks");
    }
    return 0;
}
