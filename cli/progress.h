#pragma once

#include <QElapsedTimer>
#include <QString>

#include "rewrite/levels.h"

namespace quenvaro {

// The most characters that one request carries (max_chars), for estimating how many requests a
// text takes.
qint64 pieceCharacters();
// Requests for one hop of a text of this many characters.
qint64 estimatedPieces(qint64 characters);

// Where a batch is, as the progress line tells it.
struct BatchPosition {
    int filesDone = 0;
    int filesTotal = 0;
    QString fileName;
    RunProgress run;            // of the current file
    qint64 charactersSent = 0;  // in the whole batch, the current request not yet counted
    double secondsLeft = -1;    // below 0: not known
};

// 48,210
QString groupedNumber(qint64 number);
// 约剩 40 秒, 约剩 6 分钟, 约剩 2 小时 5 分钟
QString timeLeftText(double seconds);
// [3/12] 文章3.txt 第 4/9 步 第 2/3 段 · 已提交 48,210 字符 · 约剩 6 分钟; the piece only when a
// step takes more than one request. The line fits in fewer than this many columns (0: no
// limit): the file name is shortened in its middle, and on a narrow terminal the time left,
// the characters sent and the piece give way, in that order.
QString progressLine(const BatchPosition& position, int columns);

// Columns that the text takes on a terminal, as wcwidth() counts them: two for each East Asian
// wide character, none for a combining mark.
int displayWidth(const QString& text);
// The text with every control character but the line feed and the tab, and every
// bidirectional control, shown escaped (\x1B, \u202E), so that text from outside (a file
// name, a server's message) can neither steer the terminal nor show itself reversed.
QString printable(const QString& text);
// A file name as printable() shows it, with line feeds and tabs escaped too: a name is one line.
QString printableName(const QString& name);

// The batch's face on standard error: on a terminal one line redrawn as each request goes out,
// otherwise one line per finished file; messages in between. As a run's sink it hears where
// each file's run is and asks it to stop after the first Ctrl-C.
class ProgressDisplay : public RunSink {
  public:
    ProgressDisplay(int filesTotal, double qps);

    // A file's run begins: its name, its characters and the requests of the files after it.
    void startFile(const QString& fileName, qint64 characters, qint64 requestsAfter);
    // The current file has ended; `written` is where its result went (empty when it has none),
    // and `figure` what its line tells of the result's 重复率.
    void fileDone(const QString& written, const QString& figure = QString());
    // A file that ends without a run: skipped or refused.
    void fileSettled();
    // One line of its own, kept above the progress line.
    void message(const QString& text);
    // Takes the progress line off the terminal, before the summary.
    void close();

    qint64 charactersSent() const { return charactersSent_; }
    qint64 charactersReused() const { return charactersReused_; }
    // Of the file's run that finished last.
    qint64 lastRunSent() const { return lastRunSent_; }
    qint64 lastRunReused() const { return lastRunReused_; }

    void line(const QString&) override {}
    void progress(const RunProgress& where) override;
    void finished(qint64 charactersSent, qint64 charactersReused) override;
    bool stopRequested() const override;

  private:
    void redraw();
    void erase();

    const bool terminal_;
    const double qps_;
    BatchPosition position_;
    qint64 fileCharacters_ = 0;
    qint64 requestsAfter_ = 0;
    qint64 requestsStarted_ = 0;
    qint64 charactersSent_ = 0;
    qint64 charactersReused_ = 0;
    qint64 lastRunSent_ = 0;
    qint64 lastRunReused_ = 0;
    QElapsedTimer sinceFirstRequest_;
    int shownWidth_ = 0;  // columns of the progress line now on the terminal
    int columns_ = 0;     // the terminal's width, read again after each resize
};

}  // namespace quenvaro
