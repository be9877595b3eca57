#include "similarity/sentences.h"

#include <QStringList>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenvaro {

// A switch, which the compiler makes a few comparisons.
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

namespace {

bool endsAnySentence(char16_t unit) { return endsSentence(unit) || endsSentenceBeforeSpace(unit); }

// White space as QChar::isSpace has it, without asking Qt's tables for the ideographs and
// punctuation that follow most end marks.
bool isSpace(char16_t unit) { return unit < u'\u3001' && QChar(unit).isSpace(); }

// The first place from `at` that holds an end mark of either kind, or `size`: a line is mostly
// text between its marks, gone over eight units at a time where the processor can.
int nextEndMark(const char16_t* units, int at, int size) {
#if defined(__SSE2__)
    constexpr char16_t kMarks[] = {u'。', u'！', u'？', u'；', u'…', u'.', u'!', u'?', u';'};
    for (; at + 8 <= size; at += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        __m128i marks = _mm_setzero_si128();
        for (const char16_t mark : kMarks)
            marks = _mm_or_si128(marks, _mm_cmpeq_epi16(eight, _mm_set1_epi16(short(mark))));
        const int found = _mm_movemask_epi8(marks);
        if (found) return at + __builtin_ctz(unsigned(found)) / 2;
    }
#endif
    while (at < size && !endsAnySentence(units[at])) ++at;
    return at;
}

}  // namespace

void appendSentenceSpans(QStringView line, int offset, QVector<SentenceSpan>& spans) {
    const int size = int(line.size());
    const char16_t* const units = line.utf16();
    int start = 0;
    for (int at = nextEndMark(units, 0, size); at < size; at = nextEndMark(units, at, size)) {
        int end = -1;
        if (endsSentence(units[at])) {
            end = at + 1;
            while (end < size && endsSentence(units[end])) ++end;
            while (end < size && closesSentence(units[end])) ++end;
        } else {
            int after = at + 1;
            while (after < size && endsSentenceBeforeSpace(units[after])) ++after;
            while (after < size && closesSentence(units[after])) ++after;
            if (after == size || isSpace(units[after])) end = after;
        }
        if (end < 0) {
            ++at;
            continue;
        }
        while (end < size && isSpace(units[end])) ++end;
        spans.append(SentenceSpan{offset + start, offset + end});
        start = at = end;
    }
    if (start < size) spans.append(SentenceSpan{offset + start, offset + size});
}

QVector<SentenceSpan> sentenceSpans(QStringView line) {
    QVector<SentenceSpan> spans;
    appendSentenceSpans(line, 0, spans);
    return spans;
}

QStringList sentencesOf(QStringView line) {
    QStringList texts;
    for (const SentenceSpan& span : sentenceSpans(line))
        texts << line.mid(span.start, span.end - span.start).toString();
    return texts;
}

}  // namespace quenvaro
