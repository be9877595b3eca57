#pragma once

#include <QString>
#include <array>
#include <map>
#include <vector>

#include "platform/result.h"
#include "platform/settings.h"
#include "rewrite/pieces.h"
#include "rewrite/protect.h"
#include "rewrite/traffic.h"
#include "store/ledger.h"

namespace quenvaro {

// One translation of a chain; a hop without a line posts nothing when it returns.
struct Hop {
    const char* from;
    const char* to;
    bool postsLine;
};

struct Level {
    const char* selectionMessage;
    const char* completionMessage;
    std::vector<Hop> chain;
};

const Level& simpleLevel();
const Level& intermediateLevel();
const Level& advancedLevel();

// "中文>>>英文" for zh -> en.
QString hopName(const Hop& hop);
// "中文>>>英文完成：" for zh -> en.
QString hopLabel(const Hop& hop);

// Where a run is, told before each of its requests goes out.
struct RunProgress {
    int hop = 0;   // 1-based hop of the chain
    int hops = 0;  // hops in the chain
    QString hopName;
    int piece = 1;  // 1-based piece of the text
    int pieces = 1;
    qint64 charactersSent = 0;    // characters that the service translated so far in this run
    qint64 charactersReused = 0;  // characters whose kept answers were used instead
};

// What a run tells as it goes. The window posts the lines to its log and shows the progress in
// its status bar; the batch companion drives its progress line.
class RunSink {
  public:
    virtual ~RunSink() = default;
    // One log line, in order: hop results, a failure, the completion message.
    virtual void line(const QString& text) = 0;
    // Told as each request goes out.
    virtual void progress(const RunProgress&) {}
    // Told when a step's line has been told and the run goes on with the next one, before its
    // first request goes out: the run may wait there for its turn or an answer.
    virtual void stepReached(const RunProgress&) {}
    // A request failed in a way that waiting may mend and goes again after a wait: the line
    // that says so.
    virtual void retrying(const QString& text) { line(text); }
    // Told once a run that protected items has its result, before its completion message:
    // the items protected and the sentences put back as the source wrote them.
    virtual void protection(int /*items*/, int /*sentencesPutBack*/) {}
    // A sentence put back as the source wrote it because a hop lost a protected item in it, and
    // the line that says so; told before protection().
    virtual void putBack(const PutBack& /*where*/, const QString& text) { line(text); }
    // The run has ended, done or failed, with this many characters translated by the service
    // and kept answers taken for that many more.
    virtual void finished(qint64 /*charactersSent*/, qint64 /*charactersReused*/) {}
    // Asked before each request: true sends nothing more and ends the run as a failure without
    // a line, once the requests out have come back or been dropped. The batch companion's
    // Ctrl-C; the window's stop is the one that the traffic's turn answers (platform/events.h).
    virtual bool stopRequested() const { return false; }
    // Asked while a stopped run waits: true drops the requests out at once.
    virtual bool abandonRequested() const { return stopRequested(); }
};

// One run of a level's chain on a text. The text's pieces go out together, each moving on to
// its next hop as soon as its own answer is in, cut again when it has outgrown the account's
// limit; a hop's line is told once every piece has passed that hop, so the lines come in the
// chain's order and read as one request's results. Empty lines are never sent: they stay where
// they stand. The run goes forward in the traffic's turns, so that several runs can share them.
class LevelRun : public TrafficListener {
  public:
    LevelRun(const Level& level, const QString& content0, RunSink& sink,
             TranslationTraffic& traffic);
    ~LevelRun() override;
    LevelRun(const LevelRun&) = delete;
    LevelRun& operator=(const LevelRun&) = delete;

    // Sends the first hop's pieces.
    void start();
    // Looks at the sink's stop and abandon requests; to be called before each turn.
    void checkStop();
    bool done() const { return result_.has_value(); }
    // The last hop's text, or the failure line (empty after a stop), once done().
    const Result<QString>& result() const { return *result_; }

    void answered(quint64 ticket, const QString& translation) override;
    void failed(quint64 ticket, const QString& reason, const QString& errorCode) override;
    void retrying(quint64 ticket, const AttemptFailure& failure, std::chrono::milliseconds wait,
                  int retry) override;
    void sending(quint64 ticket) override;
    void stopped() override;
    void paceChanged(const QString& line) override;

  private:
    // One piece of the text as it goes along the chain.
    struct TextPiece {
        QString text;  // the next hop's input
        int hopsDone = 0;
        Pieces cut;                  // the text, cut for the hop under way
        QStringList answers;         // one per piece of the cut
        int missing = 0;             // answers still to come
        int nextPieces = 0;          // the pieces its next hop is likely to be cut into
        std::vector<QString> after;  // the text after each hop, until that hop's line is told
        // Under protection: its placeholders, and the units that go through the hop again.
        std::optional<ProtectedText> guard;
        QString hopInput;
        QString hopAnswer;
        QVector<ProtectedText::Retry> retries;
        std::vector<Pieces> retryCuts;
        std::vector<QStringList> retryAnswers;
    };
    struct Sent {
        int textPiece;
        int piece;
        QString pieceText;
        QString sent;
        int retry = -1;  // the unit of the textPiece's retries, or -1 for the hop's own piece
    };

    void sendHop(int textPiece);
    // Tells the traffic how many requests the run will soon have out: each text piece's next
    // hop, cut from its answer as long as the pair's usual length ratio makes it, or the
    // requests of its hop under way when those are more.
    void expectNextHops(int textPiece);
    void hopDone(int textPiece);
    // Under protection: sends the units that the hop's answer did not keep once more.
    void sendRetries(int textPiece);
    void retriesDone(int textPiece);
    void goOn(int textPiece);
    // The last hop's text with the items put back, each put-back sentence told.
    QString restored();
    // The kept answer for a hop's text in the hop's form, or in the other one.
    std::optional<QString> keptInEitherForm(int hop, const QString& sent) const;
    // A text of the hop as it goes out in the hop's form, and an answer back in the text pieces'.
    QString asSent(int hop, const QString& text, bool retry) const;
    QString asKept(int hop, const QString& answer, bool retry) const;
    // How the hop's placeholders fared, for the store's record of each form on the pair.
    void count(int hop, const ProtectedText::HopCounts& counts);
    // Whether every piece has passed the next hop whose line is still to be told.
    bool lineDue() const;
    void tellFinishedHops();
    void finish(Result<QString> result);
    void stopSending();
    QString where(int hop, int textPiece) const;

    const Level& level_;
    RunSink& sink_;
    TranslationTraffic& traffic_;
    const Settings account_;
    Pieces top_;
    std::optional<Masking> masking_;                         // none: protection is off
    std::vector<PlaceholderForm> hopForms_;                  // the form each hop tries first
    std::vector<std::array<PlaceholderRecord, 2>> records_;  // by hop, then by form
    std::vector<TextPiece> textPieces_;
    std::map<quint64, Sent> sent_;
    int hopsTold_ = 0;
    bool stopping_ = false;
    qint64 charactersSent_ = 0;
    qint64 charactersReused_ = 0;
    std::optional<Result<QString>> result_;
};

// Drives the runs' traffic until the run is done.
Result<QString> runToEnd(LevelRun& run);

// Runs a level's chain on the text, telling the sink its lines, through the process's traffic.
// On failure, the error is the
// one line, already told, that says which hop failed and why, and the error code is the
// service's own when it refused the request. A run that the sink stopped fails with no error.
Result<QString> runLevel(const Level& level, const QString& content0, RunSink& sink);
Result<QString> level1(const QString& content0, RunSink& sink);
Result<QString> level2(const QString& content0, RunSink& sink);
Result<QString> level3(const QString& content0, RunSink& sink);

}  // namespace quenvaro
