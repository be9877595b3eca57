// The 重复率 the plain way, for holding the fast one to it: every window of the result compared
// with every window of the original, character by character. Quadratic, so for small texts only.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "similarity/repeat.h"

namespace quenvaro::reference {

// Turns per-character flags into marks, one for each unbroken stretch of true flags, in text
// order. Flags 0,1,1,0,1 give two marks, of 2 characters and of 1.
inline QVector<Mark> coveredStretches(const std::vector<bool>& covered,
                                      const TextCharacters& text) {
    QVector<Mark> marks;
    for (int i = 0; i < int(covered.size());) {
        if (!covered[i]) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < int(covered.size()) && covered[last + 1]) ++last;
        // The bounds are taken from the text's starts and ends, but the count from the flag
        // indexes, so the span's width need not equal the count.
        marks.append(Mark{text.starts[i], text.ends[last], last - i + 1});
        i = last + 1;
    }
    return marks;
}

inline RepeatFigures findRepeats(const QString& original, const QString& result, int k) {
    const TextCharacters o = textCharacters(original);
    const TextCharacters r = textCharacters(result);
    std::vector<bool> inResult(r.characters.size(), false);
    std::vector<bool> inOriginal(o.characters.size(), false);
    // A text shorter than k has no window, so nothing is marked.
    for (int j = 0; j + k <= r.characters.size(); ++j) {
        for (int p = 0; p + k <= o.characters.size(); ++p) {
            bool same = true;
            for (int i = 0; i < k && same; ++i) same = r.characters[j + i] == o.characters[p + i];
            if (!same) continue;
            // The scan goes on after a match, so every occurrence in the original gets marked.
            // Overlapping windows merge: with k = 3, ABCD against XABCDY matches at j = 1 and j =
            // 2 and flags indexes 1 to 4, a single run of 4.
            for (int i = 0; i < k; ++i) inResult[j + i] = inOriginal[p + i] = true;
        }
    }
    RepeatFigures figures;
    figures.matchChars = k;
    figures.textCharacters = r.characters.size();
    figures.runs = coveredStretches(inResult, r);
    figures.originalMarks = coveredStretches(inOriginal, o);
    // Counting flags instead of matches keeps a character shared by several windows from counting
    // twice.
    for (bool covered : inResult) figures.repeatedCharacters += covered ? 1 : 0;
    for (int line = 0; line <= result.count(QLatin1Char('\n')); ++line)
        figures.paragraphs.append(ParagraphFigure{line + 1, 0, 0});
    for (int i = 0; i < r.characters.size(); ++i) {
        // The newlines before a character give its zero-based paragraph index.
        ParagraphFigure& paragraph =
            figures.paragraphs[result.left(r.starts[i]).count(QLatin1Char('\n'))];
        ++paragraph.textCharacters;
        if (inResult[i]) ++paragraph.repeatedCharacters;
    }
    return figures;
}

// Everything the figures hold, one line each, so that two of them compare as text and a
// difference shows where it is.
inline QString described(const RepeatFigures& figures) {
    QStringList lines;
    lines << QStringLiteral("k %1, %2 of %3 text characters")
                 .arg(figures.matchChars)
                 .arg(figures.repeatedCharacters)
                 .arg(figures.textCharacters);
    // Marks are listed in stored order, so the same marks in another order compare as different.
    for (const Mark& run : figures.runs)
        lines << QStringLiteral("run [%1,%2) %3").arg(run.start).arg(run.end).arg(run.characters);
    for (const Mark& mark : figures.originalMarks)
        lines << QStringLiteral("original [%1,%2) %3")
                     .arg(mark.start)
                     .arg(mark.end)
                     .arg(mark.characters);
    for (const ParagraphFigure& paragraph : figures.paragraphs)
        lines << QStringLiteral("line %1: %2 of %3")
                     .arg(paragraph.line)
                     .arg(paragraph.repeatedCharacters)
                     .arg(paragraph.textCharacters);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace quenvaro::reference
