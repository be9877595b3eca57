#include "rewrite/escalate.h"

#include <QStringList>
#include <cmath>

#include "platform/settings.h"
#include "rewrite/pieces.h"
#include "rewrite/traffic.h"

namespace quenvaro {
namespace {

QString percentText(double percent) { return QString::number(percent) + QLatin1Char('%'); }

// The white space around a unit's text, which its takes keep: the service drops it.
struct Padding {
    QString before;
    QString after;
};
Padding paddingOf(const QString& text) {
    int start = 0;
    while (start < text.size() && text[start].isSpace()) ++start;
    int end = text.size();
    while (end > start && text[end - 1].isSpace()) --end;
    return Padding{text.left(start), text.mid(end)};
}

}  // namespace

const Level& levelNumbered(int number) {
    if (number == 3) return advancedLevel();
    if (number == 2) return intermediateLevel();
    return simpleLevel();
}

QString levelTitle(int number) {
    if (number == 3) return QStringLiteral("高级去重");
    if (number == 2) return QStringLiteral("中级去重");
    return QStringLiteral("简单去重");
}

QString levelShortTitle(int number) {
    switch (number) {
        case 1:
            return QStringLiteral("简单");
        case 2:
            return QStringLiteral("中级");
        case 3:
            return QStringLiteral("高级");
        default:
            return QString();
    }
}

bool meetsTarget(const RepeatFigures& figures, double targetPercent) {
    const int tenths = rateTenths(figures.repeatedCharacters, figures.textCharacters);
    return tenths < 0 || tenths <= std::lround(targetPercent * 10);
}

// Passes a level's lines on as they come; the characters of every level, and what protection
// kept, are told once, when the escalation ends: the items are the whole text's, found by the
// first level, and so are the sentences put back.
class Escalation::LevelSink : public RunSink {
  public:
    explicit LevelSink(RunSink& outer) : outer_(outer) {}
    void line(const QString& text) override { outer_.line(text); }
    void progress(const RunProgress& where) override { outer_.progress(where); }
    void stepReached(const RunProgress& where) override { outer_.stepReached(where); }
    void retrying(const QString& text) override { outer_.retrying(text); }
    // The first level's sentences are placed in the whole text; a later level's are of the
    // units sent on, one a line, and are told as lines only, by the unit's number as the step's
    // line names it: the request's line numbers are no paragraphs of the text. The place ends
    // at the line's first "：".
    void putBack(const PutBack& where, const QString& text) override {
        if (wholeText) return outer_.putBack(where, text);
        const int placeEnd = text.indexOf(QStringLiteral("："));
        if (where.line < 1 || where.line > going.size() || placeEnd < 0) return outer_.line(text);
        outer_.line(QStringLiteral("第 %1 句").arg(going[where.line - 1] + 1) + text.mid(placeEnd));
    }
    // A later level's units are sentences that the first level already counted, when it put
    // them back, or whose earlier take is shown, when it did not: counting them again told more
    // sentences put back than the text shows.
    void protection(int items, int sentencesPutBack) override {
        if (!protectedItems) protectedItems = items;
        if (wholeText) putBackSentences += sentencesPutBack;
    }
    void finished(qint64 charactersSent, qint64 charactersReused) override {
        sent += charactersSent;
        reused += charactersReused;
    }
    bool stopRequested() const override { return outer_.stopRequested(); }
    bool abandonRequested() const override { return outer_.abandonRequested(); }

    bool wholeText = true;  // the level under way was given the whole text
    QVector<int> going;     // else the units it was given, one a line
    qint64 sent = 0;
    qint64 reused = 0;
    std::optional<int> protectedItems;
    int putBackSentences = 0;

  private:
    RunSink& outer_;
};

Escalation::Escalation(const QString& original, int firstLevel, std::optional<double> targetPercent,
                       RunSink& sink, TranslationTraffic& traffic)
    : original_(original),
      target_(targetPercent),
      matchChars_(settings().match_chars),
      sink_(sink),
      traffic_(traffic),
      levelSink_(std::make_unique<LevelSink>(sink)),
      level_(firstLevel) {}

Escalation::~Escalation() = default;

void Escalation::figureWhole(const QString& wholeOriginal,
                             std::function<QString(const QString&)> wholeOf) {
    wholeOriginal_ = wholeOriginal;
    wholeOf_ = std::move(wholeOf);
}

void Escalation::start() { startLevel(original_); }

void Escalation::startLevel(const QString& text) {
    // A later level given the units that go on is not the whole text, even where one unit is
    // all of it: its sentences put back were counted by the first.
    levelSink_->wholeText = going_.isEmpty();
    levelSink_->going = going_;
    run_ = std::make_unique<LevelRun>(levelNumbered(level_), text, *levelSink_, traffic_);
    run_->start();
}

void Escalation::checkStop() {
    if (done() || !run_) return;
    run_->checkStop();
    // A level whose answers were all kept ends as it starts.
    while (!done() && run_->done()) levelEnded();
}

void Escalation::levelEnded() {
    const Result<QString> ended = run_->result();
    // A stop between the levels, or during a later one, keeps the text reached: it is whole.
    const bool stopped = !going_.isEmpty() && !ended && ended.error().isEmpty();
    if (!ended && !stopped) return finish(ended);
    if (stopped) {
        sentTo_[size_t(level_)] = 0;
        --level_;
    } else if (going_.isEmpty()) {
        units_ = pairUnits(original_, *ended, level_, matchChars_);
        sentTo_[size_t(level_)] = units_.units.size();
    } else {
        takeAnswers(*ended);
    }
    // The runs of the units' text tell which units go on; the figure told may be the whole's.
    figures_ = findRepeats(original_, units_.text(), matchChars_);
    if (!target_) return finish(Result<QString>::success(units_.text()));
    const RepeatFigures told =
        wholeOf_ ? findRepeats(wholeOriginal_, wholeOf_(units_.text()), matchChars_) : figures_;
    const QString figure = rateText(told);
    const QString target = percentText(*target_);
    if (meetsTarget(told, *target_)) {
        sink_.line(QStringLiteral("重复率 %1，已达到目标 %2").arg(figure, target));
        return finish(Result<QString>::success(units_.text()));
    }
    going_.clear();
    for (const int unit : unitsInRuns(units_, figures_.runs))
        // Only a unit within a line can go alone as one line of a request.
        if (!units_.units[unit].source.contains(QLatin1Char('\n'))) going_.append(unit);
    if (level_ >= kLevels || going_.isEmpty() || stopped || sink_.stopRequested()) {
        if (level_ >= kLevels && !stopped) unmet_ = going_;
        if (!unmet_.isEmpty())
            sink_.line(
                QStringLiteral("%1 句到%2仍未达标").arg(unmet_.size()).arg(levelTitle(kLevels)));
        sink_.line(QStringLiteral("重复率 %1，仍高于目标 %2").arg(figure, target));
        return finish(Result<QString>::success(units_.text()));
    }
    QStringList numbers;
    QStringList texts;
    qint64 characters = 0;
    for (const int unit : going_) {
        numbers << QString::number(unit + 1);
        texts << units_.units[unit].source.trimmed();
        characters += codePoints(texts.back());
    }
    ++level_;
    sentTo_[size_t(level_)] = going_.size();
    sink_.line(QStringLiteral("重复率 %1，高于目标 %2：第 %3 句（共 %4 句，%5 字）继续%6")
                   .arg(figure, target, numbers.join(QStringLiteral("、")))
                   .arg(going_.size())
                   .arg(characters)
                   .arg(levelTitle(level_)));
    startLevel(texts.join(QLatin1Char('\n')));
}

// The service answers line for line; a count that differs leaves the units as they were.
void Escalation::takeAnswers(const QString& answered) {
    const QStringList answers = answered.split(QLatin1Char('\n'));
    if (answers.size() != going_.size()) return;
    for (int index = 0; index < going_.size(); ++index) {
        const QString answer = answers[index].trimmed();
        if (answer.isEmpty()) continue;
        const int unit = going_[index];
        const Padding padding = paddingOf(units_.units[unit].source);
        const int shownRepeats = units_.units[unit].shown().repeatedCharacters;
        setTake(units_, unit, level_, padding.before + answer + padding.after, false);
        if (units_.units[unit].takes[level_]->repeatedCharacters <= shownRepeats)
            units_.units[unit].chosen = level_;
    }
}

void Escalation::finish(Result<QString> result) {
    result_ = std::move(result);
    if (levelSink_->protectedItems)
        sink_.protection(*levelSink_->protectedItems, levelSink_->putBackSentences);
    sink_.finished(levelSink_->sent, levelSink_->reused);
}

Result<QString> runEscalation(Escalation& escalation) {
    TranslationTraffic& traffic = translationTraffic();
    escalation.start();
    for (escalation.checkStop(); !escalation.done(); escalation.checkStop()) traffic.turn();
    return escalation.result();
}

}  // namespace quenvaro
