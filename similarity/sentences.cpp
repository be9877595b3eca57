#include "similarity/sentences.h"

#include <QStringList>

namespace quenvaro {
namespace {

// Whether the character is one of the set's: a plain loop, where QStringView::contains would
// search for a one-character string.
inline bool oneOf(QChar c, const char16_t* set) {
    for (; *set; ++set)
        if (c.unicode() == *set) return true;
    return false;
}

}  // namespace

bool endsSentence(QChar mark) { return oneOf(mark, u"。！？；…"); }
bool endsSentenceBeforeSpace(QChar mark) { return oneOf(mark, u".!?;"); }
bool closesSentence(QChar mark) { return oneOf(mark, u"”’」』）》】〉\"')]"); }

QVector<SentenceSpan> sentenceSpans(const QString& line) {
    QVector<SentenceSpan> spans;
    const int size = line.size();
    int start = 0;
    int at = 0;
    while (at < size) {
        const QChar mark = line[at];
        int end = -1;
        if (endsSentence(mark)) {
            end = at + 1;
            while (end < size && endsSentence(line[end])) ++end;
            while (end < size && closesSentence(line[end])) ++end;
        } else if (endsSentenceBeforeSpace(mark)) {
            int after = at + 1;
            while (after < size && endsSentenceBeforeSpace(line[after])) ++after;
            while (after < size && closesSentence(line[after])) ++after;
            if (after == size || line[after].isSpace()) end = after;
        }
        if (end < 0) {
            ++at;
            continue;
        }
        while (end < size && line[end].isSpace()) ++end;
        spans.append(SentenceSpan{start, end});
        start = at = end;
    }
    if (start < size) spans.append(SentenceSpan{start, size});
    return spans;
}

QStringList sentencesOf(const QString& line) {
    QStringList texts;
    for (const SentenceSpan& span : sentenceSpans(line))
        texts << line.mid(span.start, span.end - span.start);
    return texts;
}

}  // namespace quenvaro
