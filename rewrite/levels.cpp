#include "rewrite/levels.h"

#include <cstring>

#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/pace.h"
#include "rewrite/pieces.h"
#include "rewrite/reuse.h"

namespace quenvaro {
namespace {

// About what the window takes to show a line of a long text's hop.
constexpr std::chrono::milliseconds kWaitForSlotBeforeLine{5};

QString languageName(const char* code) {
    static const struct {
        const char* code;
        const char* name;
    } names[] = {{"zh", "中文"},   {"en", "英文"},        {"de", "德语"},
                 {"jp", "日语"},   {"pt", "葡萄牙语"},    {"it", "意大利语"},
                 {"pl", "波兰语"}, {"bul", "保加利亚语"}, {"est", "爱沙尼亚语"}};
    for (const auto& entry : names)
        if (std::strcmp(entry.code, code) == 0) return QString::fromUtf8(entry.name);
    return QString::fromLatin1(code);
}

}  // namespace

QString hopName(const Hop& hop) {
    return languageName(hop.from) + QStringLiteral(">>>") + languageName(hop.to);
}

const Level& simpleLevel() {
    static const Level level{"选择了简单去重",
                             "简单去重已完成！请查看输出窗口",
                             {{"zh", "en", true}, {"en", "de", true}, {"de", "zh", true}}};
    return level;
}

const Level& intermediateLevel() {
    static const Level level{"选择了中级去重",
                             "中级去重已完成！请查看输出窗口",
                             {{"zh", "en", true},
                              {"en", "de", true},
                              {"de", "jp", true},
                              {"jp", "pt", true},
                              {"pt", "zh", false}}};
    return level;
}

const Level& advancedLevel() {
    static const Level level{"选择了高级去重",
                             "超级去重已完成！请查看输出窗口",
                             {{"zh", "en", true},
                              {"en", "de", true},
                              {"de", "jp", true},
                              {"jp", "pt", true},
                              {"pt", "it", true},
                              {"it", "pl", true},
                              {"pl", "bul", true},
                              {"bul", "est", true},
                              {"est", "zh", false}}};
    return level;
}

QString hopLabel(const Hop& hop) { return hopName(hop) + QStringLiteral("完成："); }

LevelRun::LevelRun(const Level& level, const QString& content0, RunSink& sink,
                   TranslationTraffic& traffic)
    : level_(level), sink_(sink), traffic_(traffic), account_(settings()) {
    top_ = cutIntoPieces(content0, account_.max_chars);
    for (const QString& piece : top_.texts) {
        TextPiece textPiece;
        textPiece.text = piece;
        textPieces_.push_back(std::move(textPiece));
    }
}

LevelRun::~LevelRun() { traffic_.abandon(*this); }

void LevelRun::start() {
    for (int textPiece = 0; textPiece < int(textPieces_.size()) && !done(); ++textPiece)
        sendHop(textPiece);
}

QString LevelRun::where(int hop, int textPiece) const {
    const Hop& through = level_.chain[size_t(hop - 1)];
    if (textPieces_.size() == 1)
        return QStringLiteral("第 %1 步（%2）").arg(hop).arg(hopName(through));
    return QStringLiteral("第 %1 步（%2）第 %3/%4 段")
        .arg(hop)
        .arg(hopName(through))
        .arg(textPiece + 1)
        .arg(textPieces_.size());
}

// Cuts the text piece for its next hop and hands its pieces to the traffic; a piece of
// line feeds alone is its own answer.
void LevelRun::sendHop(int index) {
    TextPiece& textPiece = textPieces_[size_t(index)];
    const Hop& hop = level_.chain[size_t(textPiece.hopsDone)];
    textPiece.cut = cutIntoPieces(textPiece.text, account_.max_chars);
    textPiece.answers = textPiece.cut.texts;
    textPiece.missing = 0;
    const QString from = QString::fromLatin1(hop.from);
    const QString to = QString::fromLatin1(hop.to);
    for (int piece = 0; piece < textPiece.cut.texts.size(); ++piece) {
        const QString sent = withoutEmptyLines(textPiece.cut.texts[piece]);
        if (sent.isEmpty()) continue;
        if (sink_.stopRequested()) return stopSending();
        // A piece goes store, then pace, then network: a kept answer takes no slot of the pace
        // and costs nothing.
        if (const std::optional<QString> kept = reusedAnswer(account_, from, to, sent)) {
            charactersReused_ += billedCharacters(sent);
            textPiece.answers[piece] = withEmptyLinesBack(textPiece.cut.texts[piece], *kept);
            continue;
        }
        const quint64 ticket = traffic_.submit(*this, account_, sent, from, to);
        sent_.emplace(ticket, Sent{index, piece, textPiece.cut.texts[piece], sent});
        ++textPiece.missing;
    }
    if (textPiece.missing == 0) hopDone(index);
}

void LevelRun::hopDone(int index) {
    TextPiece& textPiece = textPieces_[size_t(index)];
    const Hop& hop = level_.chain[size_t(textPiece.hopsDone)];
    textPiece.text = joinAnswers(textPiece.cut, textPiece.answers, QString::fromLatin1(hop.to));
    textPiece.after.push_back(textPiece.text);
    ++textPiece.hopsDone;
    textPiece.cut = Pieces();
    textPiece.answers.clear();
    const bool more = textPiece.hopsDone < int(level_.chain.size());
    if (more && !stopping_ && !sink_.stopRequested()) {
        // The piece goes on before the hop's line is told: showing a long line takes the window
        // a while, and the run would wait that long for the piece's next answer. A slot that
        // comes sooner than the line would be shown is waited for.
        sendHop(index);
        traffic_.sendDue(lineDue() ? kWaitForSlotBeforeLine : std::chrono::milliseconds::zero());
        tellFinishedHops();
        return;
    }
    tellFinishedHops();
    if (done()) return;
    if (stopping_) {
        if (sent_.empty()) finish(Result<QString>::failure(QString()));
        return;
    }
    if (more) sendHop(index);
}

bool LevelRun::lineDue() const {
    for (const TextPiece& textPiece : textPieces_)
        if (textPiece.hopsDone <= hopsTold_) return false;
    return true;
}

// Tells the line of every hop that all the pieces have passed, in the chain's order.
void LevelRun::tellFinishedHops() {
    const int hops = int(level_.chain.size());
    while (!done() && hopsTold_ < hops) {
        if (!lineDue()) return;
        const Hop& hop = level_.chain[size_t(hopsTold_)];
        QStringList texts;
        for (TextPiece& textPiece : textPieces_) {
            texts << textPiece.after[size_t(hopsTold_)];
            textPiece.after[size_t(hopsTold_)].clear();
        }
        const QString current = joinAnswers(top_, texts, QString::fromLatin1(hop.to));
        ++hopsTold_;
        if (hop.postsLine) sink_.line(hopLabel(hop) + current);
        if (hopsTold_ < hops) {
            RunProgress next;
            next.steps = hops;
            next.step = hopsTold_ + 1;
            next.hopName = hopName(level_.chain[size_t(hopsTold_)]);
            next.pieces = int(textPieces_.size());
            next.charactersSent = charactersSent_;
            next.charactersReused = charactersReused_;
            sink_.stepReached(next);
        }
        if (hopsTold_ == hops) {
            sink_.line(QString::fromUtf8(level_.completionMessage));
            finish(Result<QString>::success(current));
        }
    }
}

void LevelRun::finish(Result<QString> result) {
    if (done()) return;
    traffic_.abandon(*this);
    sent_.clear();
    result_ = std::move(result);
    sink_.finished(charactersSent_, charactersReused_);
}

void LevelRun::stopSending() {
    stopping_ = true;
    for (const quint64 ticket : traffic_.withdraw(*this)) sent_.erase(ticket);
    if (sent_.empty()) finish(Result<QString>::failure(QString()));
}

void LevelRun::checkStop() {
    if (done()) return;
    if (sink_.abandonRequested() && (stopping_ || sink_.stopRequested()))
        return finish(Result<QString>::failure(QString()));
    if (!stopping_ && sink_.stopRequested()) stopSending();
}

void LevelRun::stopped() { finish(Result<QString>::failure(QString())); }

void LevelRun::sending(quint64 ticket) {
    const auto found = sent_.find(ticket);
    if (found == sent_.end()) return;
    const TextPiece& textPiece = textPieces_[size_t(found->second.textPiece)];
    RunProgress progress;
    progress.steps = int(level_.chain.size());
    progress.step = textPiece.hopsDone + 1;
    progress.hopName = hopName(level_.chain[size_t(textPiece.hopsDone)]);
    progress.piece = found->second.textPiece + 1;
    progress.pieces = int(textPieces_.size());
    progress.charactersSent = charactersSent_;
    progress.charactersReused = charactersReused_;
    sink_.progress(progress);
}

void LevelRun::answered(quint64 ticket, const QString& translation) {
    const auto found = sent_.find(ticket);
    if (found == sent_.end() || done()) return;
    const Sent sent = found->second;
    sent_.erase(found);
    // The service bills what it translated.
    charactersSent_ += billedCharacters(sent.sent);
    TextPiece& textPiece = textPieces_[size_t(sent.textPiece)];
    const Hop& hop = level_.chain[size_t(textPiece.hopsDone)];
    keepTranslated(account_, QString::fromLatin1(hop.from), QString::fromLatin1(hop.to), sent.sent,
                   translation);
    textPiece.answers[sent.piece] = withEmptyLinesBack(sent.pieceText, translation);
    if (--textPiece.missing == 0) hopDone(sent.textPiece);
}

void LevelRun::failed(quint64 ticket, const QString& reason, const QString& errorCode) {
    const auto found = sent_.find(ticket);
    if (found == sent_.end() || done()) return;
    const int textPiece = found->second.textPiece;
    const QString failure =
        QStringLiteral("%1失败：%2。本次去重已中止")
            .arg(where(textPieces_[size_t(textPiece)].hopsDone + 1, textPiece), reason);
    traffic_.abandon(*this);
    sent_.clear();
    sink_.line(failure);
    finish(Result<QString>::failure(failure, errorCode));
}

void LevelRun::retrying(quint64 ticket, const AttemptFailure& failure,
                        std::chrono::milliseconds wait, int retry) {
    const auto found = sent_.find(ticket);
    if (found == sent_.end() || done()) return;
    const int textPiece = found->second.textPiece;
    sink_.retrying(retryLine(where(textPieces_[size_t(textPiece)].hopsDone + 1, textPiece), failure,
                             wait, retry));
}

void LevelRun::paceChanged(const QString& line) {
    // Told as a retry is: a line between the hops' lines that the run goes on after.
    if (!done()) sink_.retrying(line);
}

Result<QString> runToEnd(LevelRun& run) {
    TranslationTraffic& traffic = translationTraffic();
    run.start();
    for (run.checkStop(); !run.done(); run.checkStop()) traffic.turn();
    return run.result();
}

Result<QString> runLevel(const Level& level, const QString& content0, RunSink& sink) {
    LevelRun run(level, content0, sink, translationTraffic());
    return runToEnd(run);
}

Result<QString> level1(const QString& content0, RunSink& sink) {
    return runLevel(simpleLevel(), content0, sink);
}
Result<QString> level2(const QString& content0, RunSink& sink) {
    return runLevel(intermediateLevel(), content0, sink);
}
Result<QString> level3(const QString& content0, RunSink& sink) {
    return runLevel(advancedLevel(), content0, sink);
}

}  // namespace quenvaro
