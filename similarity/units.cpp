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
    const RepeatFigures figures = findRepeats(source, text, matchChars);
    return UnitTake{text, figures.textCharacters, figures.repeatedCharacters};
}

TextUnits pairUnits(const QString& original, const QString& result, int level, int matchChars) {
    TextUnits paired;
    paired.matchChars = matchChars;
    const auto add = [&](int line, const QString& source, const QString& text) {
        TextUnit unit;
        unit.line = line;
        unit.source = source;
        // The source against itself repeats all of it, once it is as long as a run.
        const int characters = textCharacters(source).characters.size();
        unit.takes[kSourceTake] =
            UnitTake{source, characters, characters >= matchChars ? characters : 0};
        unit.takes[level] = figuredTake(source, text, matchChars);
        unit.chosen = level;
        paired.units.append(std::move(unit));
    };
    const QStringList sourceLines = original.split(QLatin1Char('\n'));
    const QStringList resultLines = result.split(QLatin1Char('\n'));
    if (sourceLines.size() != resultLines.size()) {
        paired.lineFirsts = {0};
        add(0, original, result);
        return paired;
    }
    for (int line = 0; line < resultLines.size(); ++line) {
        paired.lineFirsts.append(paired.units.size());
        const QString& source = sourceLines[line];
        const QString& text = resultLines[line];
        if (source.isEmpty() && text.isEmpty()) continue;
        const QStringList sourceSentences = sentencesOf(source);
        const QStringList sentences = sentencesOf(text);
        if (sourceSentences.size() != sentences.size()) {
            add(line, source, text);
            continue;
        }
        for (int sentence = 0; sentence < sentences.size(); ++sentence)
            add(line, sourceSentences[sentence], sentences[sentence]);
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
    changed.takes[take] = figuredTake(changed.source, text, units.matchChars);
    if (show) changed.chosen = take;
}

}  // namespace quenvaro
