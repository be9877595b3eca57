#pragma once

#include <QString>
#include <QStringView>
#include <QVector>

namespace quenvaro {

// A sentence of a line, in UTF-16 positions of that line: [start, end).
struct SentenceSpan {
    int start = 0;
    int end = 0;
    bool operator==(const SentenceSpan& other) const {
        return start == other.start && end == other.end;
    }
};

// The marks that end a sentence: 。！？；…, and . ! ? ; when white space or the line's end
// follows them (the hops through other languages write those), so that "3.5" ends nothing.
bool endsSentence(QChar mark);
bool endsSentenceBeforeSpace(QChar mark);
// Closing quotes and brackets, which belong to the sentence that they close.
bool closesSentence(QChar mark);

// The sentences of one line (no line feed inside), one after the other with nothing between:
// each runs to the end of a run of end marks, with the closing quotes and brackets and the
// white space after them; what follows the last end mark is the last sentence. "……" is one
// mark. An empty line has none. The 重复率's units and the put-back of protected items cut
// by this one rule.
QVector<SentenceSpan> sentenceSpans(QStringView line);
// The same appended to `spans`, `offset` added to each: many lines cut into one vector, in
// positions of the text they stand in.
void appendSentenceSpans(QStringView line, int offset, QVector<SentenceSpan>& spans);

// The same as texts.
QStringList sentencesOf(QStringView line);

}  // namespace quenvaro
