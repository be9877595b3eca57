#include "similarity/sentences.h"

#include <QStringList>

namespace quenvaro {

bool endsSentence(QChar mark) { return QStringView(u"。！？；…").contains(mark); }
bool endsSentenceBeforeSpace(QChar mark) { return QStringView(u".!?;").contains(mark); }
bool closesSentence(QChar mark) { return QStringView(u"”’」』）》】〉\"')]").contains(mark); }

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
