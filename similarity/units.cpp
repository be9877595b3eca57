/*
 * Cuts a rewritten text into units, each matched to its own piece of the original, and joins them
 * back from whichever take each unit shows. pairUnits gets the places from unitPlaces, figures
 * each unit against its source and fills its first takes; setTake later adds or replaces one. The
 * text is never stored whole: TextUnits::text and unitSpans walk lineFirsts and the shown takes in
 * the same order, so their positions agree. Spans and run marks therefore hold only until a shown
 * take changes.
 */
#include "similarity/units.h"

#include <QStringList>

#include "similarity/repeat.h"
#include "similarity/sentences.h"

namespace quenvaro {

QString TextUnits::text() const {
    QString joined;
    for (int line = 0; line < lineCount(); ++line) {
        if (line > 0) joined += QLatin1Char('\n');
        for (int unit = lineFirsts[line]; unit < lineEnd(line); ++unit)
            joined += units[unit].shown().text;
    }
    return joined;
}

UnitTake figuredTake(const QString& source, const QString& text, int matchChars) {
    const RepeatCounts counts = repeatCounts(source, text, matchChars);
    return UnitTake{text, counts.textCharacters, counts.repeatedCharacters};
}

namespace {

// Where a unit stands: its line, and its stretches of the original and of the result.
struct UnitPlace {
    int line;
    SentenceSpan source;
    SentenceSpan text;
};

// The lines of a text as stretches of it, line feeds left out.
QVector<SentenceSpan> lineSpans(const QString& text) {
    // There is one stretch more than there are line feeds: "a\n" gives [0,1) and [2,2), and an
    // empty text gives one empty stretch.
    QVector<SentenceSpan> lines;
    int start = 0;
    for (int end; (end = text.indexOf(QLatin1Char('\n'), start)) >= 0; start = end + 1)
        lines.append(SentenceSpan{start, end});
    lines.append(SentenceSpan{start, int(text.size())});
    return lines;
}

// The units' places, as pairUnits pairs them, and each line's first unit.
QVector<UnitPlace> unitPlaces(const QString& original, const QString& result,
                              QVector<int>& lineFirsts) {
    QVector<UnitPlace> places;
    const QVector<SentenceSpan> sourceLines = lineSpans(original);
    const QVector<SentenceSpan> resultLines = lineSpans(result);
    // Lines cannot be matched by number here. The single unit keeps its line feeds inside its own
    // text, and with one entry in lineFirsts the joining adds none.
    if (sourceLines.size() != resultLines.size()) {
        lineFirsts = {0};
        places.append(UnitPlace{0, {0, int(original.size())}, {0, int(result.size())}});
        return places;
    }
    QVector<SentenceSpan> sourceSentences;
    QVector<SentenceSpan> sentences;
    lineFirsts.reserve(resultLines.size());
    for (int line = 0; line < resultLines.size(); ++line) {
        // Noted before the skip below, so that an empty line still has an entry: "a\n\nb" on both
        // sides gives 0, 1, 1, and the middle line's range from 1 to 1 is empty.
        lineFirsts.append(places.size());
        const SentenceSpan source = sourceLines[line];
        const SentenceSpan text = resultLines[line];
        // Only when both sides are empty. With text on one side the sentence counts differ, and
        // the line becomes a unit with one empty side.
        if (source.start == source.end && text.start == text.end) continue;
        sourceSentences.clear();
        sentences.clear();
        appendSentenceSpans(QStringView(original).mid(source.start, source.end - source.start),
                            source.start, sourceSentences);
        appendSentenceSpans(QStringView(result).mid(text.start, text.end - text.start), text.start,
                            sentences);
        if (sourceSentences.size() != sentences.size()) {
            places.append(UnitPlace{line, source, text});
            continue;
        }
        for (int sentence = 0; sentence < sentences.size(); ++sentence)
            places.append(UnitPlace{line, sourceSentences[sentence], sentences[sentence]});
    }
    return places;
}

}  // namespace

TextUnits pairUnits(const QString& original, const QString& result, int level, int matchChars) {
    TextUnits paired;
    paired.matchChars = matchChars;
    const QVector<UnitPlace> places = unitPlaces(original, result, paired.lineFirsts);
    paired.units.resize(places.size());
    for (int index = 0; index < places.size(); ++index) {
        const UnitPlace& place = places[index];
        const QStringView source =
            QStringView(original).mid(place.source.start, place.source.end - place.source.start);
        const QStringView text =
            QStringView(result).mid(place.text.start, place.text.end - place.text.start);
        const RepeatCounts counts = repeatCounts(source, text, matchChars);
        TextUnit& unit = paired.units[index];
        unit.line = place.line;
        unit.source = source.toString();
        // The source against itself repeats all of it, once it is as long as a run.
        const int characters = counts.originalCharacters;
        unit.takes[kSourceTake] =
            UnitTake{unit.source, characters, characters >= matchChars ? characters : 0};
        // The level is used directly as an index into the takes, so it must be one of 1 to kLevels
        // to leave the source take in place.
        unit.takes[level] =
            UnitTake{text.toString(), counts.textCharacters, counts.repeatedCharacters};
        unit.chosen = level;
    }
    return paired;
}

QVector<SentenceSpan> unitSpans(const TextUnits& units) {
    QVector<SentenceSpan> spans;
    spans.reserve(units.units.size());
    int position = 0;
    for (int line = 0; line < units.lineCount(); ++line) {
        if (line > 0) ++position;  // its line feed
        for (int unit = units.lineFirsts[line]; unit < units.lineEnd(line); ++unit) {
            const int end = position + units.units[unit].shown().text.size();
            spans.append(SentenceSpan{position, end});
            position = end;
        }
    }
    return spans;
}

// One pass over both lists, which needs the runs in ascending order and apart from each other. A
// run is passed only once it ends at or before a unit's start, so one run can touch several units:
// [8,15) touches both [0,10) and [10,20), while [8,10) touches only the first.
QVector<int> unitsInRuns(const TextUnits& units, const QVector<Mark>& runs) {
    QVector<int> touched;
    const QVector<SentenceSpan> spans = unitSpans(units);
    int run = 0;
    for (int unit = 0; unit < spans.size(); ++unit) {
        while (run < runs.size() && runs[run].end <= spans[unit].start) ++run;
        if (run < runs.size() && runs[run].start < spans[unit].end) touched.append(unit);
    }
    return touched;
}

void setTake(TextUnits& units, int unit, int take, const QString& text, bool show) {
    TextUnit& changed = units.units[unit];
    // Filled before it is chosen, since shown() reads the chosen take without checking that it is
    // there. Replacing the take already chosen changes the text even when `show` is false.
    changed.takes[take] = figuredTake(changed.source, text, units.matchChars);
    if (show) changed.chosen = take;
}

}  // namespace quenvaro
