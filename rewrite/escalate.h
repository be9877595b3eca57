#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "platform/result.h"
#include "rewrite/levels.h"
#include "similarity/repeat.h"
#include "similarity/units.h"

namespace quenvaro {

// Level 1, 2 or 3 by its number.
const Level& levelNumbered(int number);
// "简单去重", "中级去重" or "高级去重".
QString levelTitle(int number);
// "简单", "中级", "高级" for the levels 1 to 3; empty for any other number.
QString levelShortTitle(int number);

// Whether a result's figure, as it is told (one decimal), is at most targetPercent. A result
// without text characters repeats nothing.
bool meetsTarget(const RepeatFigures& figures, double targetPercent);

// A run at a level and, with a target, the units that still repeat going on alone to the next
// levels. The first level's chain takes the whole text; then, while the text's figure is above
// the target and 高级去重 is not spent, the units that a repeated run of match_chars or more
// still touches go, in the text's order and one a line, through the next level's chain from
// their source; the rest stay as they are. A unit keeps the take of each level it went through
// and shows the one that repeats least (the later of equals). Each step, the figure reached and
// the units that meet no level are told as lines of the sink.
class Escalation {
  public:
    Escalation(const QString& original, int firstLevel, std::optional<double> targetPercent,
               RunSink& sink, TranslationTraffic& traffic);
    ~Escalation();
    Escalation(const Escalation&) = delete;
    Escalation& operator=(const Escalation&) = delete;

    // The figure that the target is judged by and that is told is the whole text's, when the
    // text sent is part of what the user sees and a checker reads: a document's kept
    // paragraphs, never sent, repeat their source all the same. wholeOf turns the units' text
    // into the whole text. Before start().
    void figureWhole(const QString& wholeOriginal, std::function<QString(const QString&)> wholeOf);

    void start();
    // Looks at the stop requests and moves on once a level's run has ended; to be called
    // before each turn of the traffic.
    void checkStop();
    bool done() const { return result_.has_value(); }
    // The units' text, or the failure of a level's run (empty after a stop), once done().
    const Result<QString>& result() const { return *result_; }

    // The last level that was run.
    int level() const { return level_; }
    // The units of the result with their takes, and the units' text's figure against the
    // original sent.
    const TextUnits& units() const { return units_; }
    const RepeatFigures& figures() const { return figures_; }
    // How many units went through a level (1..3): every unit at the first.
    int unitsSentTo(int level) const { return sentTo_[size_t(level)]; }
    // Units still repeating once 高级去重 was spent with the text above the target.
    int unmetUnits() const { return unmet_.size(); }
    const QVector<int>& unmet() const { return unmet_; }

  private:
    class LevelSink;

    void startLevel(const QString& text);
    void levelEnded();
    void takeAnswers(const QString& answered);
    void finish(Result<QString> result);

    const QString original_;
    QString wholeOriginal_;
    std::function<QString(const QString&)> wholeOf_;
    const std::optional<double> target_;
    const int matchChars_;
    RunSink& sink_;
    TranslationTraffic& traffic_;
    std::unique_ptr<LevelSink> levelSink_;
    std::unique_ptr<LevelRun> run_;
    int level_;
    QVector<int> going_;  // the units the level under way rewrites, after the first
    TextUnits units_;
    RepeatFigures figures_;
    std::array<int, 4> sentTo_{};
    QVector<int> unmet_;
    std::optional<Result<QString>> result_;
};

// Drives the runs' traffic until the escalation is done.
Result<QString> runEscalation(Escalation& escalation);

}  // namespace quenvaro
