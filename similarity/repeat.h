#pragma once

#include <QString>
#include <QStringView>
#include <QVector>
#include <optional>

namespace quenvaro {

// How many consecutive text characters a result must share with the original before they count
// as repeated: the threshold the common checkers use, and the range the setting takes.
constexpr int kDefaultMatchChars = 13;
constexpr int kMinMatchChars = 8;
constexpr int kMaxMatchChars = 50;

// A stretch of a text, in UTF-16 positions of that text: from the first text character of the
// stretch to just after its last one, so that punctuation and white space inside it are covered
// and those around it are not.
struct Mark {
    int start = 0;
    int end = 0;
    int characters = 0;  // text characters inside it
    bool operator==(const Mark& other) const {
        return start == other.start && end == other.end && characters == other.characters;
    }
};

// One line of the result (parted by line feeds), numbered from 1.
struct ParagraphFigure {
    int line = 0;
    int textCharacters = 0;
    int repeatedCharacters = 0;
    bool operator==(const ParagraphFigure& other) const {
        return line == other.line && textCharacters == other.textCharacters &&
               repeatedCharacters == other.repeatedCharacters;
    }
};

// What a result repeats of its original.
struct RepeatFigures {
    int matchChars = kDefaultMatchChars;
    int textCharacters = 0;      // of the result
    int repeatedCharacters = 0;  // of the result, inside a repeated run
    // The repeated runs of the result: each a longest stretch of text characters that are each
    // inside some match_chars consecutive text characters standing as well in the original.
    QVector<Mark> runs;
    // The same shared text where it stands in the original.
    QVector<Mark> originalMarks;
    QVector<ParagraphFigure> paragraphs;  // one for each line of the result
};

// The letters and digits of a text, the characters that are compared: Unicode categories L and
// N, one for each code point (a surrogate pair is one), full-width Latin letters and digits as
// their ASCII forms and Latin letters in lower case. Everything else is skipped.
struct TextCharacters {
    QVector<uint> characters;
    QVector<int> starts;  // the UTF-16 position of each character
    QVector<int> ends;    // just after it
};
TextCharacters textCharacters(const QString& text);

// Compares a result with its original in time linear in their lengths. Equal hashes are
// confirmed character by character, so a collision never marks anything. matchChars is
// clamped into kMinMatchChars..kMaxMatchChars. Keeps its buffers for the next call on the same
// thread while they hold no more than about 1.3 million characters.
RepeatFigures findRepeats(const QString& original, const QString& result, int matchChars);

// What findRepeats counts, without the marks.
struct RepeatCounts {
    int originalCharacters = 0;
    int textCharacters = 0;      // of the result
    int repeatedCharacters = 0;  // of the result, inside a repeated run
};
// The same counts as findRepeats(original, result, matchChars), found without the marks, the
// lines' figures or an allocation for texts as short as sentences: a result's units are figured
// by the hundreds, each too short for a whole search to pay for setting up.
RepeatCounts repeatCounts(QStringView original, QStringView result, int matchChars);

// The share of repeated text characters in tenths of a percent, rounded, but never 0 when some
// are repeated nor 1000 when some are not; -1 for a text without text characters, which has no
// figure.
int rateTenths(int repeatedCharacters, int textCharacters);
// The same in percent, as the history keeps it; none for a text without text characters.
std::optional<double> ratePercent(const RepeatFigures& figures);
// "6.2%"; "—" for a text without text characters.
QString rateText(int repeatedCharacters, int textCharacters);
inline QString rateText(const RepeatFigures& figures) {
    return rateText(figures.repeatedCharacters, figures.textCharacters);
}

// "重复率 6.2%（连续 13 字以上与原文相同：3 处，共 58 字）", as the window and the CLI tell it:
// the places counted are the repeated runs, or those given.
QString repeatSummary(const RepeatFigures& figures);
QString repeatSummary(const RepeatFigures& figures, int places);

}  // namespace quenvaro
