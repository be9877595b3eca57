#include "similarity/sentences.h"

#include <QStringList>

namespace quenvaro {

// Asked of every character of a text: a switch, which the compiler makes a few comparisons.
bool endsSentence(QChar mark) {
    switch (mark.unicode()) {
        case u'。':
        case u'！':
        case u'？':
        case u'；':
        case u'…':
            return true;
        default:
            return false;
    }
}

bool endsSentenceBeforeSpace(QChar mark) {
    switch (mark.unicode()) {
        case u'.':
        case u'!':
        case u'?':
        case u';':
            return true;
        default:
            return false;
    }
}

bool closesSentence(QChar mark) {
    switch (mark.unicode()) {
        case u'”':
        case u'’':
        case u'」':
        case u'』':
        case u'）':
        case u'》':
        case u'】':
        case u'〉':
        case u'"':
        case u'\'':
        case u')':
        case u']':
            return true;
        default:
            return false;
    }
}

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
