#pragma once

#include <QString>
#include <QVector>
#include <optional>

#include "similarity/repeat.h"
#include "similarity/sentences.h"

namespace quenvaro {

// The takes a unit can show: its source, and each level's result for it.
constexpr int kSourceTake = 0;
constexpr int kLevels = 3;
// A take the user typed over the one shown.
constexpr int kHandTake = kLevels + 1;
constexpr int kTakeKinds = kHandTake + 1;

// One text a unit can show, with its own 重复率 against the unit's source.
struct UnitTake {
    QString text;
    int textCharacters = 0;
    int repeatedCharacters = 0;
    // Shares a run of match_chars or more with its source: what a checker flags.
    bool repeats() const { return repeatedCharacters > 0; }
};

// A sentence of the result paired with the sentence of the original it came from, or a whole
// line when the two lines do not have as many sentences: what a checker passes or fails.
struct TextUnit {
    int line = 0;  // 0-based, of both texts
    QString source;
    std::optional<UnitTake> takes[kTakeKinds];  // by kSourceTake, level 1..3, kHandTake
    int chosen = kSourceTake;
    const UnitTake& shown() const { return *takes[chosen]; }
};

// A result cut into units against its original, in the order they stand, with every line's
// units together: the text is the lines' units' shown takes, line feeds between the lines.
struct TextUnits {
    int matchChars = 0;
    QVector<TextUnit> units;
    QVector<int> lineFirsts;  // the first unit of each line; a line without text has none
    QString text() const;
    int lineCount() const { return lineFirsts.size(); }
    int lineEnd(int line) const {
        return line + 1 < lineFirsts.size() ? lineFirsts[line + 1] : units.size();
    }
};

// A take's text with its figure against the source, by the rule of findRepeats.
UnitTake figuredTake(const QString& source, const QString& text, int matchChars);

// Pairs each line of the result with the same line of the original: sentence by sentence when
// they have as many sentences by the sentence rule, else the line is one unit. When the texts
// do not have as many lines, the whole text is one unit. Each unit's takes are its source and
// the result's text as the take of `level`, which is shown.
TextUnits pairUnits(const QString& original, const QString& result, int level, int matchChars);

// Where each unit stands in the text.
QVector<SentenceSpan> unitSpans(const TextUnits& units);

// The units of the text that a repeated run of it touches, in order: `runs` are the marks of
// findRepeats(original, units.text(), …). A run that crosses from one sentence into the next
// is counted by the checkers even where each sentence alone is too short to repeat.
QVector<int> unitsInRuns(const TextUnits& units, const QVector<Mark>& runs);

// Puts a level's take of a unit beside the others, figured; `show` makes it the one shown.
void setTake(TextUnits& units, int unit, int take, const QString& text, bool show);

}  // namespace quenvaro
