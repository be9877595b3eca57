#pragma once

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
    RunProgress run;            // of the file whose request went last
    qint64 charactersSent = 0;  // translated by the service in the whole batch
    double secondsLeft = -1;    // below 0: not known
};

// 约剩 40 秒, 约剩 6 分钟, 约剩 2 小时 5 分钟
QString timeLeftText(double seconds);
// [3/12] 文章3.txt 第 4/9 步 第 2/3 段 · 已提交 48,210 字符 · 约剩 6 分钟; the piece only when a
// step takes more than one request. The line fits in fewer than this many columns (0: no
// limit): the file name is shortened in its middle, keeping its extension, and on a narrow
// terminal the time left, the characters sent and the piece give way, in that order, before
// the name is cut to less than its first character and its extension.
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

// The batch's face on standard error: a line per finished file and messages in between, and on
// a terminal below them one line redrawn as each request goes out. Several files may be under way
// at once; the line tells of the one whose request went last.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(int filesTotal);

    // A request of the file's run goes out; secondsLeft is the time left for the rest of the batch.
    void requestSent(const QString& fileName, const RunProgress& where, double secondsLeft);
    // Characters that the service translated, counted as their answers come, and those that
    // kept answers saved.
    void addSent(qint64 characters);
    void addReused(qint64 characters);
    // A file has ended and its line is told above the progress line, on a terminal as
    // elsewhere; `written` is where its result went (empty when it has none), `charactersSent`
    // what its own runs sent, and `figure` what its line tells of the result's 重复率.
    void fileDone(const QString& fileName, const QString& written, qint64 charactersSent,
                  const QString& figure = QString());
    // A file that ends without a result told by fileDone: skipped, refused or failed.
    void fileSettled();
    // One line of its own, kept above the progress line.
    void message(const QString& text);
    // Takes the progress line off the terminal, before the summary.
    void close();

    qint64 charactersSent() const { return charactersSent_; }
    qint64 charactersReused() const { return charactersReused_; }

  private:
    void redraw();
    void erase();

    const bool terminal_;
    BatchPosition position_;
    qint64 charactersSent_ = 0;
    qint64 charactersReused_ = 0;
    int shownWidth_ = 0;  // columns of the progress line now on the terminal
    int columns_ = 0;     // the terminal's width, read again after each resize
};

}  // namespace quenvaro
