// Any two texts the user and the service can produce, as UTF-16 code units (lone surrogates and
// NUL included), compared with a match_chars given by the first byte and the point where the
// original ends by the second: every mark lies inside its text, in order and apart, covers at
// least match_chars text characters and starts and ends on one; the lines add up to the whole;
// and for small texts the marks are exactly those of the plain quadratic search.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "similarity/repeat.h"
#include "tests/repeat_reference.h"

namespace {

using quenvaro::fuzz::require;

void requireMarksSound(const QVector<quenvaro::Mark>& marks, const QString& text, int k) {
    const quenvaro::TextCharacters characters = quenvaro::textCharacters(text);
    int previousEnd = -1;
    for (const quenvaro::Mark& mark : marks) {
        require(mark.start > previousEnd && mark.start < mark.end && mark.end <= text.size(),
                "marks lie inside the text, in order and apart");
        require(mark.characters >= k, "a mark covers at least match_chars text characters");
        require(characters.starts.contains(mark.start) && characters.ends.contains(mark.end),
                "a mark starts and ends on a text character");
        previousEnd = mark.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int k = quenvaro::kMinMatchChars + data[0] % 8;
    const size_t units = (size - 2) / 2;
    QString both(int(units), Qt::Uninitialized);
    std::memcpy(both.data(), data + 2, units * sizeof(QChar));
    const int split = units == 0 ? 0 : int(data[1] % (units + 1));
    const QString original = both.left(split);
    const QString result = both.mid(split);

    const quenvaro::RepeatFigures figures = quenvaro::findRepeats(original, result, k);
    require(figures.matchChars == k, "match_chars is the one asked for");
    require(figures.textCharacters == quenvaro::textCharacters(result).characters.size(),
            "every text character of the result is counted");
    require(figures.repeatedCharacters <= figures.textCharacters, "no more repeated than there is");
    requireMarksSound(figures.runs, result, k);
    requireMarksSound(figures.originalMarks, original, k);
    require(figures.runs.isEmpty() == figures.originalMarks.isEmpty(),
            "a run in the result stands in the original too");
    int text = 0, repeated = 0;
    for (const quenvaro::ParagraphFigure& paragraph : figures.paragraphs) {
        text += paragraph.textCharacters;
        repeated += paragraph.repeatedCharacters;
    }
    require(figures.paragraphs.size() == result.count(QLatin1Char('\n')) + 1,
            "one figure for each line");
    require(text == figures.textCharacters && repeated == figures.repeatedCharacters,
            "the lines add up to the whole");
    const int tenths = quenvaro::rateTenths(figures.repeatedCharacters, figures.textCharacters);
    require(figures.textCharacters == 0 ? tenths == -1 : tenths >= 0 && tenths <= 1000,
            "the figure is a share");
    if (units <= 600)
        require(quenvaro::reference::described(figures) ==
                    quenvaro::reference::described(
                        quenvaro::reference::findRepeats(original, result, k)),
                "the marks are those of the plain search");
    return 0;
}
