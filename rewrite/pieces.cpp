#include "rewrite/pieces.h"

#include <algorithm>

#include "similarity/sentences.h"

namespace quenvaro {
namespace {

const QChar kLineFeed(u'\n');

bool isPair(const QString& text, int at) {
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate();
}

// The index maxChars code points after from, or end when the text ends sooner.
int advance(const QString& text, int from, int maxChars, int end) {
    int at = from;
    for (int counted = 0; counted < maxChars && at < end; ++counted) at += isPair(text, at) ? 2 : 1;
    return std::min(at, end);
}

bool isComma(QChar mark) { return QStringView(u"，、").contains(mark); }
bool isCommaBeforeSpace(QChar mark) { return mark == u','; }
// Closing quotes and brackets belong to the clause they end as they do to a sentence.
bool closes(QChar mark) { return closesSentence(mark); }

// Whether a cut before index cut, in a line that started at from, falls just after one of the
// marks: a full-width one (then the closing marks after it), or one that needs a space after it
// (then closing marks and the spaces). It never falls between such a mark and what still belongs
// to it, so not inside "……" or between "。" and "”".
bool cutsAfter(const QString& text, int from, int cut, bool (*mark)(QChar),
               bool (*markBeforeSpace)(QChar)) {
    int at = cut;
    if (text[at - 1] == u' ') {
        if (text[cut] == u' ') return false;
        while (at > from && text[at - 1] == u' ') --at;
        while (at > from && closes(text[at - 1])) --at;
        return at > from && markBeforeSpace(text[at - 1]);
    }
    if (closes(text[cut]) || mark(text[cut])) return false;
    while (at > from && closes(text[at - 1])) --at;
    return at > from && mark(text[at - 1]);
}

// The last cut in (from, limit] after one of the marks; -1 when there is none.
int lastCutAfter(const QString& text, int from, int limit, bool (*mark)(QChar),
                 bool (*markBeforeSpace)(QChar)) {
    for (int cut = limit; cut > from; --cut)
        if (cutsAfter(text, from, cut, mark, markBeforeSpace)) return cut;
    return -1;
}

// Where a line that starts at from and runs past limit is cut.
int cutInLine(const QString& text, int from, int limit) {
    const int sentence = lastCutAfter(text, from, limit, endsSentence, endsSentenceBeforeSpace);
    if (sentence > 0) return sentence;
    const int clause = lastCutAfter(text, from, limit, isComma, isCommaBeforeSpace);
    return clause > 0 ? clause : limit;
}

// White space within a line: a line feed at a cut belongs to a line of its own.
bool isBlank(QChar ch) { return ch.isSpace() && ch != kLineFeed; }

QString trimmedLeft(const QString& text) {
    int begin = 0;
    while (begin < text.size() && isBlank(text[begin])) ++begin;
    return text.mid(begin);
}

QString trimmedRight(const QString& text) {
    int end = text.size();
    while (end > 0 && isBlank(text[end - 1])) --end;
    return text.left(end);
}

}  // namespace

int codePoints(const QString& text) {
    int pairs = 0;
    for (int at = 0; at + 1 < text.size(); ++at)
        if (isPair(text, at)) {
            ++pairs;
            ++at;
        }
    return text.size() - pairs;
}

int billedCharacters(const QString& text) { return codePoints(text) - int(text.count(kLineFeed)); }

Pieces cutIntoPieces(const QString& text, int maxChars) {
    maxChars = std::max(1, maxChars);
    Pieces pieces;
    int begin = 0;
    int end = text.size();
    while (begin < end && text[begin] == kLineFeed) ++begin;
    while (end > begin && text[end - 1] == kLineFeed) --end;
    // Within the limit, or nothing to send but line feeds: the whole text goes as it is.
    if (advance(text, 0, maxChars, text.size()) == text.size() || begin == end) {
        pieces.texts << text;
        return pieces;
    }
    pieces.head = text.left(begin);
    pieces.tail = text.mid(end);
    int from = begin;  // never a line feed
    for (;;) {
        const int limit = advance(text, from, maxChars, end);
        if (limit == end) {
            pieces.texts << text.mid(from, end - from);
            return pieces;
        }
        // The whole lines that fit; a line feed at limit ends a line that fits exactly.
        int lineFeed = limit;
        while (lineFeed > from && text[lineFeed] != kLineFeed) --lineFeed;
        if (lineFeed > from) {
            int runStart = lineFeed;
            while (text[runStart - 1] == kLineFeed) --runStart;
            int runEnd = lineFeed + 1;
            while (text[runEnd] == kLineFeed) ++runEnd;
            pieces.texts << text.mid(from, runStart - from);
            pieces.between << text.mid(runStart, runEnd - runStart);
            from = runEnd;
            continue;
        }
        const int cut = cutInLine(text, from, limit);
        pieces.texts << text.mid(from, cut - from);
        pieces.between << QString();
        from = cut;
    }
}

QString joinAnswers(const Pieces& pieces, const QStringList& answers, const QString& to_lang) {
    const bool spaced = to_lang != QLatin1String("zh") && to_lang != QLatin1String("jp");
    QString joined = pieces.head;
    for (int i = 0; i < answers.size(); ++i) {
        const bool cutBefore = i > 0 && pieces.between[i - 1].isEmpty();
        const bool cutAfter = i < pieces.between.size() && pieces.between[i].isEmpty();
        QString answer = answers[i];
        if (cutBefore) answer = trimmedLeft(answer);
        if (cutAfter) answer = trimmedRight(answer);
        // The line so far ends in its last word, trimmed at the cut, unless nothing of it came.
        const bool lineSoFar = !joined.isEmpty() && joined.back() != kLineFeed;
        const bool lineGoesOn = !answer.isEmpty() && answer.front() != kLineFeed;
        if (cutBefore && spaced && lineSoFar && lineGoesOn) joined += u' ';
        joined += answer;
        if (i < pieces.between.size()) joined += pieces.between[i];
    }
    return joined + pieces.tail;
}

QString withoutEmptyLines(const QString& piece) {
    if (!piece.contains(kLineFeed)) return piece;
    QStringList lines = piece.split(kLineFeed);
    lines.removeAll(QString());
    return lines.join(kLineFeed);
}

QString withEmptyLinesBack(const QString& piece, const QString& answer) {
    if (!piece.contains(kLineFeed)) return answer;
    QStringList lines = piece.split(kLineFeed);
    const int sent = int(lines.size() - lines.count(QString()));
    if (sent == 0) return piece;
    const QStringList answered = answer.split(kLineFeed);
    if (answered.size() != sent) return answer;
    int next = 0;
    for (QString& line : lines)
        if (!line.isEmpty()) line = answered[next++];
    return lines.join(kLineFeed);
}

}  // namespace quenvaro
