/*
 * Takes a text through a level's chain of translation hops and gives back the text of the last
 * one. The text is cut once into pieces that travel the chain independently: sendHop() looks a
 * piece's parts up in the store or submits them, answered() collects the translations, hopDone()
 * joins and checks them, and goOn() starts the next hop. A hop is told to the sink only when all
 * the pieces have passed it, so the lines come in the chain's order though the pieces do not.
 * Requests are known by ticket in sent_, and finish() fixes the result once. After start() the
 * traffic has to be turned, with checkStop() before each turn, until done().
 */
#include "rewrite/levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/pace.h"
#include "rewrite/pieces.h"
#include "rewrite/reuse.h"
#include "similarity/sentences.h"
#include "store/ledger.h"

namespace quenvaro {
namespace {

// About what the window takes to show a line of a long text's hop.
constexpr std::chrono::milliseconds kWaitForSlotBeforeLine{5};

// A code that is not in the table comes back as it is, so a hop through a new language still has a
// name to show.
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

// A hop from zh to en gives "中文>>>英文".
QString hopName(const Hop& hop) {
    return languageName(hop.from) + QStringLiteral(">>>") + languageName(hop.to);
}

const Level& simpleLevel() {
    static const Level level{"选择了简单去重",
                             "简单去重已完成！请查看输出窗口",
                             {{"zh", "en", true}, {"en", "de", true}, {"de", "zh", true}}};
    return level;
}

// The last hop posts no line: its text is told only as the run's result, after the completion
// message. In 简单去重 the last hop's text is posted as a line too.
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

// A hop's answer is the next hop's source, so each hop has to start from the language that the one
// before it ends in.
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

// Prepares the run without sending anything: masks the protected items, picks a placeholder form
// for each hop and cuts the text into the pieces that travel on their own.
LevelRun::LevelRun(const Level& level, const QString& content0, RunSink& sink,
                   TranslationTraffic& traffic)
    : level_(level), sink_(sink), traffic_(traffic), account_(settings()) {
    const ProtectKinds kinds = protectedKindsOf(account_.protect, account_.glossary_text);
    // Without items to protect, every request is what it would be without protection.
    if (kinds.any()) {
        Masking masking = maskText(content0, kinds, PlaceholderForm::Bracket);
        // Kept only when something was masked; the rest of the class takes a set masking_ to mean
        // that there are placeholders to convert, check and restore.
        if (masking.count() > 0) masking_ = std::move(masking);
    }
    if (masking_) {
        // Each hop sends first the form that has fared better on its pair here.
        for (const Hop& hop : level_.chain)
            hopForms_.push_back(account_.store ? firstPlaceholderForm(QString::fromLatin1(hop.from),
                                                                      QString::fromLatin1(hop.to))
                                               : masking_->form);
        // One record per hop and placeholder form. Without masking both this and hopForms_ stay
        // empty, so they may be indexed only after masking_ has been tested.
        records_.resize(level_.chain.size());
    }
    const QString& text = masking_ ? masking_->masked : content0;
    top_ = cutIntoPieces(text, account_.max_chars);
    // The offset of the current piece in the text: past the head at first, then past each piece
    // and what stood between it and the next. A head of 2, a piece of 100 and 1 between put the
    // second piece at 103.
    int position = top_.head.size();
    int line = 0;
    int counted = 0;  // where the line feeds before position were counted up to
    for (int index = 0; index < top_.texts.size(); ++index) {
        const QString& piece = top_.texts[index];
        TextPiece textPiece;
        textPiece.text = piece;
        if (masking_) {
            // The piece's line number from 0. Only the line feeds since the last piece's start are
            // counted, so a long text is scanned once rather than from its start for each piece.
            line += int(QStringView(text).mid(counted, position - counted).count(u'\n'));
            counted = position;
            // A piece that starts inside a line is numbered on from the sentences before it.
            const int lineStart = position == 0 ? 0 : text.lastIndexOf(u'\n', position - 1) + 1;
            int lineEnd = text.indexOf(u'\n', position);
            if (lineEnd < 0) lineEnd = text.size();
            // How many of the line's sentences lie wholly before the piece. With the line starting
            // at 100 and the piece at 140, the spans that end at 40 or less count.
            int before = 0;
            for (const SentenceSpan& span : sentenceSpans(text.mid(lineStart, lineEnd - lineStart)))
                if (span.end <= position - lineStart) ++before;
            textPiece.guard.emplace(piece, masking_->form, line, before);
        }
        textPieces_.push_back(std::move(textPiece));
        position += piece.size() + (index < top_.between.size() ? top_.between[index].size() : 0);
    }
}

// The traffic was given this object to call back, so its requests are given up before the object
// goes. The traffic has to outlive the run.
LevelRun::~LevelRun() { traffic_.abandon(*this); }

// done() is tested between pieces because sendHop() can end the run at once, by a stop or by the
// store holding every answer.
void LevelRun::start() {
    for (int textPiece = 0; textPiece < int(textPieces_.size()) && !done(); ++textPiece)
        sendHop(textPiece);
}

// The hop is counted from 1 and the piece from 0: hop 2 and piece 2 of 4 give "第 2 步（英文>>>德语）第 3/4
// 段". A text of one piece is named by its step alone.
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
    // Cut anew for each hop, since a translation can be longer than its source and pass max_chars.
    textPiece.cut = cutIntoPieces(textPiece.text, account_.max_chars);
    // The answers start as the source, so a piece that is not sent keeps its own text when they
    // are joined.
    textPiece.answers = textPiece.cut.texts;
    textPiece.missing = 0;
    const QString from = QString::fromLatin1(hop.from);
    const QString to = QString::fromLatin1(hop.to);
    for (int piece = 0; piece < textPiece.cut.texts.size(); ++piece) {
        const QString sent =
            asSent(textPiece.hopsDone, withoutEmptyLines(textPiece.cut.texts[piece]), false);
        if (sent.isEmpty()) continue;
        // Asked before each piece, so a stop in the middle of a long text submits no more of it.
        // The return also skips hopDone(), since the hop is incomplete.
        if (sink_.stopRequested()) return stopSending();
        // A piece goes store, then pace, then network: a kept answer takes no slot of the pace
        // and costs nothing.
        if (const std::optional<QString> kept = keptInEitherForm(textPiece.hopsDone, sent)) {
            charactersReused_ += billedCharacters(sent);
            textPiece.answers[piece] = withEmptyLinesBack(textPiece.cut.texts[piece],
                                                          asKept(textPiece.hopsDone, *kept, false));
            continue;
        }
        const quint64 ticket = traffic_.submit(*this, account_, sent, from, to);
        // The callbacks find their piece through this entry and ignore a ticket that has none. It
        // also keeps the text as sent, which is what is billed and what the store is keyed by.
        sent_.emplace(ticket, Sent{index, piece, textPiece.cut.texts[piece], sent});
        ++textPiece.missing;
    }
    expectNextHops(index);
    // With every piece kept or empty no callback will come, so the hop ends here. A text whose
    // hops are all in the store can thus pass the whole chain inside start().
    if (textPiece.missing == 0) hopDone(index);
}

// Tells the traffic how many requests the run is likely to have at a time, the next hop's
// included, before its text is known.
void LevelRun::expectNextHops(int index) {
    TextPiece& textPiece = textPieces_[size_t(index)];
    textPiece.nextPieces = 0;
    if (textPiece.hopsDone + 1 < int(level_.chain.size())) {
        const Hop& hop = level_.chain[size_t(textPiece.hopsDone)];
        const double answerLength =
            double(textPiece.text.size()) *
            lengthRatio(QString::fromLatin1(hop.from), QString::fromLatin1(hop.to));
        // Rounded up to whole requests: 5000 characters at a ratio of 2 with max_chars 4000 make
        // 10000 / 4000 = 2.5, so 3. The lower bound of 1 keeps a zero setting from dividing by
        // zero. On the last hop the count stays 0.
        textPiece.nextPieces = int(std::ceil(answerLength / std::max(account_.max_chars, 1)));
    }
    int requests = 0;
    // A text piece starts its next hop only when the present one is complete, so the larger of the
    // two counts, not their sum, is what it adds: 2 missing and 3 to follow add 3.
    for (const TextPiece& each : textPieces_) requests += std::max(each.missing, each.nextPieces);
    traffic_.expect(*this, account_, requests);
}

// Called once no answer of the hop is missing. The joined answer goes on at once, or waits in
// hopAnswer while the units whose protected items failed the check are sent again.
void LevelRun::hopDone(int index) {
    TextPiece& textPiece = textPieces_[size_t(index)];
    const Hop& hop = level_.chain[size_t(textPiece.hopsDone)];
    const QString answer =
        joinAnswers(textPiece.cut, textPiece.answers, QString::fromLatin1(hop.to));
    textPiece.cut = Pieces();
    textPiece.answers.clear();
    // The check may ask for new requests, so it is left out once the run is stopping.
    if (textPiece.guard && !stopping_) {
        textPiece.retries =
            textPiece.guard->checkHop(textPiece.hopsDone + 1, textPiece.text, answer);
        // textPiece.text stays the hop's source until the retries are in. The hop is not counted
        // here either: retriesDone() does that, so it enters the records once.
        if (!textPiece.retries.isEmpty()) {
            textPiece.hopAnswer = answer;
            return sendRetries(index);
        }
        count(textPiece.hopsDone, textPiece.guard->lastHop());
    }
    textPiece.text = answer;
    goOn(index);
}

// Each unit goes alone, cut as a hop's text is, in the other placeholder form.
void LevelRun::sendRetries(int index) {
    TextPiece& textPiece = textPieces_[size_t(index)];
    const Hop& hop = level_.chain[size_t(textPiece.hopsDone)];
    const QString from = QString::fromLatin1(hop.from);
    const QString to = QString::fromLatin1(hop.to);
    textPiece.retryCuts.clear();
    textPiece.retryAnswers.clear();
    for (const ProtectedText::Retry& retry : textPiece.retries) {
        // The cuts, the answers and the retries share one index, which Sent::retry carries back to
        // answered().
        textPiece.retryCuts.push_back(cutIntoPieces(retry.text, account_.max_chars));
        textPiece.retryAnswers.push_back(textPiece.retryCuts.back().texts);
    }
    textPiece.missing = 0;
    for (int retry = 0; retry < int(textPiece.retries.size()); ++retry) {
        const Pieces& cut = textPiece.retryCuts[size_t(retry)];
        for (int piece = 0; piece < cut.texts.size(); ++piece) {
            const QString sent =
                asSent(textPiece.hopsDone, withoutEmptyLines(cut.texts[piece]), true);
            // White space alone is not worth a request; the unit's own text stays as its answer.
            if (sent.trimmed().isEmpty()) continue;
            if (sink_.stopRequested()) return stopSending();
            // Looked up in this form only: the first form is the one whose answer the check has
            // just turned down.
            if (const std::optional<QString> kept = reusedAnswer(account_, from, to, sent)) {
                charactersReused_ += billedCharacters(sent);
                textPiece.retryAnswers[size_t(retry)][piece] =
                    asKept(textPiece.hopsDone, *kept, true);
                continue;
            }
            const quint64 ticket = traffic_.submit(*this, account_, sent, from, to);
            sent_.emplace(ticket, Sent{index, piece, cut.texts[piece], sent, retry});
            ++textPiece.missing;
        }
    }
    if (textPiece.missing == 0) retriesDone(index);
}

// Joins each unit's answers in the order of the retries and lets the guard work them into the
// first answer. hopsDone + 1 is the same hop number that checkHop() was given, so this comes
// before goOn() raises it.
void LevelRun::retriesDone(int index) {
    TextPiece& textPiece = textPieces_[size_t(index)];
    const QString to = QString::fromLatin1(level_.chain[size_t(textPiece.hopsDone)].to);
    QStringList answers;
    for (size_t retry = 0; retry < textPiece.retryCuts.size(); ++retry)
        answers << joinAnswers(textPiece.retryCuts[retry], textPiece.retryAnswers[retry], to);
    textPiece.text = textPiece.guard->applyRetries(textPiece.hopsDone + 1, textPiece.hopAnswer,
                                                   textPiece.retries, answers);
    count(textPiece.hopsDone, textPiece.guard->lastHop());
    textPiece.retries.clear();
    textPiece.retryCuts.clear();
    textPiece.retryAnswers.clear();
    textPiece.hopAnswer.clear();
    goOn(index);
}

// Closes a hop for one text piece. after[h] holds its text after hop h, counted from 0, until the
// hop's line has been told; pushing and counting together keep that index right.
void LevelRun::goOn(int index) {
    TextPiece& textPiece = textPieces_[size_t(index)];
    textPiece.after.push_back(textPiece.text);
    ++textPiece.hopsDone;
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
    // Reached after the last hop or once a stop is asked for: there is nothing to send first, so
    // the finished hops are told straight away.
    tellFinishedHops();
    if (done()) return;
    if (stopping_) {
        // Requests already on their way are waited for, so the run is not ended here while a
        // ticket is still out. An empty failure text means a stop.
        if (sent_.empty()) finish(Result<QString>::failure(QString()));
        return;
    }
    // A stop asked for but not yet acted on comes through here; sendHop() meets it at its first
    // piece to be sent and calls stopSending().
    if (more) sendHop(index);
}

// The hop's text as it was kept when the other placeholder form was the pair's first, before
// this one fared better on it, is the same hop: the answer comes back in this hop's form.
std::optional<QString> LevelRun::keptInEitherForm(int hop, const QString& sent) const {
    const QString from = QString::fromLatin1(level_.chain[size_t(hop)].from);
    const QString to = QString::fromLatin1(level_.chain[size_t(hop)].to);
    if (std::optional<QString> kept = reusedAnswer(account_, from, to, sent)) return kept;
    // This has to come before hopForms_ is indexed, which is empty without masking.
    if (!masking_) return std::nullopt;
    const PlaceholderForm form = hopForms_[size_t(hop)];
    const QString other = convertPlaceholders(sent, form, otherForm(form));
    // A text without placeholders is the same in both forms, and it has just been looked up.
    if (other == sent) return std::nullopt;
    const std::optional<QString> kept = reusedAnswer(account_, from, to, other);
    if (!kept) return std::nullopt;
    return convertPlaceholders(*kept, otherForm(form), form);
}

// A hop's first try goes in its own form, its second in the other; the text pieces hold the
// masking's form, and their retries that form's other.
QString LevelRun::asSent(int hop, const QString& text, bool retry) const {
    // When the hop's form is the masking's, both tries are already held in the form they go in.
    // Otherwise both are turned round: with Bracket masking and a Word hop, a first try goes from
    // Bracket to Word and a retry from Word to Bracket.
    if (!masking_ || hopForms_[size_t(hop)] == masking_->form) return text;
    const PlaceholderForm held = retry ? otherForm(masking_->form) : masking_->form;
    return convertPlaceholders(text, held, otherForm(held));
}

// The reverse of asSent(): an answer in the form that was sent comes back in the form the text
// piece or its retry holds. Both need the same hop and retry flag.
QString LevelRun::asKept(int hop, const QString& answer, bool retry) const {
    if (!masking_ || hopForms_[size_t(hop)] == masking_->form) return answer;
    const PlaceholderForm held = retry ? otherForm(masking_->form) : masking_->form;
    return convertPlaceholders(answer, otherForm(held), held);
}

// Books a hop under both forms, as the retries went in the other one. With 10 sent, 3 lost, 3
// retried and 2 recovered, the first form gets 10, 3 and 2, and the other gets 3 tried, 1 lost and
// 0 recovered.
void LevelRun::count(int hop, const ProtectedText::HopCounts& counts) {
    const PlaceholderForm first = hopForms_[size_t(hop)];
    PlaceholderRecord& tried = records_[size_t(hop)][size_t(first)];
    tried += PlaceholderRecord{counts.sent, counts.lost, counts.recovered};
    records_[size_t(hop)][size_t(otherForm(first))] +=
        PlaceholderRecord{counts.retried, counts.retried - counts.recovered, 0};
}

// Puts the protected items back after the last hop, piece by piece against the unmasked source.
// Needs masking_ and the last entry of each piece's after, and reports to the sink, so it is
// called once.
QString LevelRun::restored() {
    QStringList texts;
    QVector<PutBack> putBacks;
    for (size_t index = 0; index < textPieces_.size(); ++index) {
        const QString source = unmask(top_.texts[int(index)], *masking_, masking_->form);
        texts << textPieces_[index].guard->restore(textPieces_[index].after.back(), *masking_,
                                                   source, putBacks);
    }
    int sentences = 0;
    for (const PutBack& putBack : putBacks) {
        sentences += putBack.sentences;
        // Hops are numbered from 1 here; a put-back with hop 0 belongs to none and is told without
        // a name.
        sink_.putBack(
            putBack,
            putBackLine(putBack, putBack.hop > 0 ? hopName(level_.chain[size_t(putBack.hop - 1)])
                                                 : QString()));
    }
    sink_.protection(masking_->count(), sentences);
    return joinAnswers(top_, texts, QString::fromLatin1(level_.chain.back().to));
}

// Whether the next hop to be told is behind every piece. With one hop told and pieces at 2, 3 and
// 1 hops, the last one still holds the line back.
bool LevelRun::lineDue() const {
    for (const TextPiece& textPiece : textPieces_)
        if (textPiece.hopsDone <= hopsTold_) return false;
    return true;
}

// Tells the line of every hop that all the pieces have passed, in the chain's order.
void LevelRun::tellFinishedHops() {
    // Loops because one slow piece can release several hops at once when the others are far ahead.
    const int hops = int(level_.chain.size());
    while (!done() && hopsTold_ < hops) {
        if (!lineDue()) return;
        const Hop& hop = level_.chain[size_t(hopsTold_)];
        QStringList texts;
        const bool last = hopsTold_ + 1 == hops;
        for (TextPiece& textPiece : textPieces_) {
            texts << textPiece.after[size_t(hopsTold_)];
            // The last hop's texts are what protection restores from.
            if (!last) textPiece.after[size_t(hopsTold_)].clear();
        }
        // The first cut is used for every hop, as its pieces are the ones that travelled; the cuts
        // within a hop were joined in hopDone().
        QString current = joinAnswers(top_, texts, QString::fromLatin1(hop.to));
        ++hopsTold_;
        // The lines show the items, never their placeholders.
        if (masking_) current = last ? restored() : unmask(current, *masking_, masking_->form);
        // A hop without a line still counts as told and still moves the progress on.
        if (hop.postsLine) sink_.line(hopLabel(hop) + current);
        if (hopsTold_ < hops) {
            RunProgress next;
            next.hops = hops;
            next.hop = hopsTold_ + 1;
            next.hopName = hopName(level_.chain[size_t(hopsTold_)]);
            next.pieces = int(textPieces_.size());
            next.charactersSent = charactersSent_;
            next.charactersReused = charactersReused_;
            sink_.stepReached(next);
        }
        if (hopsTold_ == hops) {
            // Before finish(), so that the completion message reaches the sink ahead of
            // finished().
            sink_.line(QString::fromUtf8(level_.completionMessage));
            finish(Result<QString>::success(current));
        }
    }
}

// The first result stands and later calls do nothing, so the callbacks may meet a run that is
// already over. The placeholder records are noted after a failure or a stop too, but only when the
// store is on.
void LevelRun::finish(Result<QString> result) {
    if (done()) return;
    traffic_.abandon(*this);
    sent_.clear();
    if (account_.store)
        for (size_t hop = 0; hop < records_.size(); ++hop)
            for (const PlaceholderForm form : {PlaceholderForm::Bracket, PlaceholderForm::Word})
                notePlaceholders(QString::fromLatin1(level_.chain[hop].from),
                                 QString::fromLatin1(level_.chain[hop].to), int(form),
                                 records_[hop][size_t(form)]);
    // Set before the sink is told, so that done() already holds inside finished().
    result_ = std::move(result);
    sink_.finished(charactersSent_, charactersReused_);
}

// Takes back what the traffic has not yet let go. Tickets that withdraw() does not return stay in
// sent_, and their answers are still counted and kept when they come.
void LevelRun::stopSending() {
    stopping_ = true;
    for (const quint64 ticket : traffic_.withdraw(*this)) sent_.erase(ticket);
    if (sent_.empty()) finish(Result<QString>::failure(QString()));
}

// A stop alone lets the requests on their way come in; with an abandon request as well the run
// ends at once and their answers are given up. stopping_ keeps a lasting stop request from
// withdrawing again at each turn.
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
    progress.hops = int(level_.chain.size());
    progress.hop = textPiece.hopsDone + 1;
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
    // Copied, because the entry is erased before its fields are used.
    const Sent sent = found->second;
    sent_.erase(found);
    // The service bills what it translated.
    charactersSent_ += billedCharacters(sent.sent);
    TextPiece& textPiece = textPieces_[size_t(sent.textPiece)];
    const Hop& hop = level_.chain[size_t(textPiece.hopsDone)];
    // Stored in the form it was sent in, before any conversion, so that the same request finds it
    // again. This comes before the stop is looked at: a paid answer is kept even if the run goes
    // no further. hopsDone still names the ticket's hop, as the piece cannot go on while an answer
    // is missing.
    keepTranslated(account_, QString::fromLatin1(hop.from), QString::fromLatin1(hop.to), sent.sent,
                   translation);
    if (sent.retry >= 0) {
        textPiece.retryAnswers[size_t(sent.retry)][sent.piece] =
            asKept(textPiece.hopsDone, translation, true);
        // First tries and retries share the missing count, which works because the retries start
        // only when the first tries are all in.
        if (--textPiece.missing == 0) retriesDone(sent.textPiece);
        return;
    }
    textPiece.answers[sent.piece] =
        withEmptyLinesBack(sent.pieceText, asKept(textPiece.hopsDone, translation, false));
    if (--textPiece.missing == 0) hopDone(sent.textPiece);
}

// One request that fails for good ends the run for all the pieces. Unlike a stop, the failure has
// a text, which is also told as a line.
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

// The request is still under way: its ticket and the missing count stay as they are, and only a
// line is told.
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

// Blocks until the run has a result. It turns the shared traffic, so the run has to be built on
// translationTraffic(), as runLevel() does. A run that start() has already ended takes no turn.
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
