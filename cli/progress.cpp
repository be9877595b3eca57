#include "cli/progress.h"

#include <QVector>
#include <algorithm>
#include <cmath>

#include "platform/console.h"
#include "platform/settings.h"
#include "store/ledger.h"

namespace quenvaro {
namespace {

bool isWide(uint c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Columns of one character as wcwidth() counts them in a UTF-8 locale: none for combining
// marks and invisible format characters, two for East Asian wide ones. The C library's own
// answers depend on the user's locale, which a script often leaves at "C".
int columnsOf(uint c) {
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
        category == QChar::Other_Format)
        return 0;
    return isWide(c) ? 2 : 1;
}

// Marks that reorder the text shown after them (U+202E shows the rest of a name reversed).
bool isBidirectionalControl(uint c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The text with control and bidirectional characters as \xHH or \uHHHH; line feeds and tabs
// are kept when keepLayout is set.
QString escaped(const QString& text, bool keepLayout) {
    QString shown;
    for (const uint c : text.toUcs4()) {
        const bool layout = c == '\n' || c == '\t';
        if (layout && keepLayout) {
            shown += QChar(c);
        } else if (QChar::category(c) == QChar::Other_Control) {
            shown += QStringLiteral("\\x") +
                     QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else if (isBidirectionalControl(c) || c == 0x2028 || c == 0x2029) {
            shown += QStringLiteral("\\u") +
                     QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        } else {
            shown += QString::fromUcs4(&c, 1);
        }
    }
    return shown;
}

// The name cut in its middle to at most this many columns, "…" marking the cut.
QString elided(const QString& name, int columns) {
    if (displayWidth(name) <= columns) return name;
    const QVector<uint> characters = name.toUcs4();
    int head = 0;
    int tail = characters.size();
    int width = 1;  // the ellipsis
    // Takes characters from both ends in turn while they fit.
    for (bool fromHead = true; head < tail; fromHead = !fromHead) {
        const uint next = fromHead ? characters[head] : characters[tail - 1];
        const int nextWidth = columnsOf(next);
        if (width + nextWidth > columns) break;
        width += nextWidth;
        fromHead ? ++head : --tail;
    }
    return QString::fromUcs4(characters.constData(), head) + QChar(0x2026) +
           QString::fromUcs4(characters.constData() + tail, characters.size() - tail);
}

// A file name's extension with its dot (".txt"), kept whole when the name is cut: without it
// 文章01.txt and 文章01.docx look alike. Empty for a name without one, or one so long that it
// says little.
QString extensionOf(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.size() - dot > 6) return QString();
    return name.mid(dot);
}

// The name cut to at most this many columns, in its middle but before its extension
// (一篇名…放下.txt); the middle of the whole name when even one character and the extension do
// not fit.
QString elidedName(const QString& name, int columns) {
    if (displayWidth(name) <= columns) return name;
    const QString extension = extensionOf(name);
    const QString stem = name.left(name.size() - extension.size());
    const int stemColumns = columns - displayWidth(extension);
    if (extension.isEmpty() || stemColumns < 1 + columnsOf(stem.toUcs4().value(0)))
        return elided(name, columns);
    return elided(stem, stemColumns) + extension;
}

// The fewest columns a cut name is given before the parts after it give way: enough for the
// start of its name, four Chinese characters, the ellipsis and its extension.
int fewestNameColumns(const QString& name) {
    const QString extension = extensionOf(name);
    const int stem = displayWidth(name) - displayWidth(extension);
    return std::min(displayWidth(name), std::min(stem, 8) + 1 + displayWidth(extension));
}

}  // namespace

qint64 pieceCharacters() { return settings().max_chars; }

qint64 estimatedPieces(qint64 characters) {
    // Rounds up: 2500 characters give 3499 / 1000 = 3 requests, and an empty text still counts as
    // one.
    return std::max<qint64>(1, (characters + pieceCharacters() - 1) / pieceCharacters());
}

QString timeLeftText(double seconds) {
    const qint64 whole = qint64(std::ceil(std::max(seconds, 1.0)));
    if (whole < 60) return QStringLiteral("约剩 %1 秒").arg(whole);
    // Rounds up as well, so 61 seconds read as 2 minutes and 7201 as 2 hours 1 minute.
    const qint64 minutes = (whole + 59) / 60;
    if (minutes < 60) return QStringLiteral("约剩 %1 分钟").arg(minutes);
    return QStringLiteral("约剩 %1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

QString progressLine(const BatchPosition& position, int columns) {
    const QString before =
        QStringLiteral("[%1/%2] ").arg(position.filesDone).arg(position.filesTotal);
    const RunProgress& run = position.run;
    // The parts after the name, in the order they give way on a narrow terminal: the time left
    // first, the hop last.
    QString hop;
    QString piece;
    if (run.hops > 0) {
        hop = QStringLiteral(" 第 %1/%2 步").arg(run.hop).arg(run.hops);
        if (run.pieces > 1) piece = QStringLiteral(" 第 %1/%2 段").arg(run.piece).arg(run.pieces);
    }
    QString sent = QStringLiteral(" · 已提交 %1 字符").arg(groupedCount(position.charactersSent));
    QString left;
    if (position.secondsLeft >= 0)
        left = QStringLiteral(" · ") + timeLeftText(position.secondsLeft);
    const QString name = printableName(position.fileName);
    const auto joined = [&](const QString& shownName) {
        return before + shownName + hop + piece + sent + left;
    };
    if (columns <= 0) return joined(name);
    // The line stays at least one column short of the terminal's width, so that the cursor
    // after it never moves to a line of its own.
    const int room = columns - 1;
    for (QString* part : {&left, &sent, &piece}) {
        if (displayWidth(joined(QString())) + fewestNameColumns(name) <= room) break;
        part->clear();
    }
    const QString line =
        joined(elidedName(name, std::max(1, room - displayWidth(joined(QString())))));
    return displayWidth(line) <= room ? line : elided(line, std::max(1, room));
}

int displayWidth(const QString& text) {
    int width = 0;
    for (const uint c : text.toUcs4()) width += columnsOf(c);
    return width;
}

QString printable(const QString& text) { return escaped(text, true); }

QString printableName(const QString& name) { return escaped(name, false); }

ProgressDisplay::ProgressDisplay(int filesTotal) : terminal_(standardErrorIsTerminal()) {
    position_.filesTotal = filesTotal;
    if (terminal_) {
        watchTerminalSize();
        columns_ = terminalColumns();
    }
}

void ProgressDisplay::requestSent(const QString& fileName, const RunProgress& where,
                                  double secondsLeft) {
    position_.fileName = fileName;
    position_.run = where;
    position_.charactersSent = charactersSent_;
    position_.secondsLeft = secondsLeft;
    redraw();
}

void ProgressDisplay::addSent(qint64 characters) {
    charactersSent_ += characters;
    position_.charactersSent = charactersSent_;
}

void ProgressDisplay::addReused(qint64 characters) { charactersReused_ += characters; }

void ProgressDisplay::fileDone(const QString& fileName, const QString& written,
                               qint64 charactersSent, const QString& figure) {
    ++position_.filesDone;
    // The progress line of a file that has ended would tell a hop it has passed.
    if (position_.fileName == printableName(fileName)) {
        erase();
        position_.fileName.clear();
    }
    if (!written.isEmpty())
        message(QStringLiteral("[%1/%2] %3 → %4 · 已提交 %5 字符")
                    .arg(position_.filesDone)
                    .arg(position_.filesTotal)
                    .arg(printableName(fileName), written, groupedCount(charactersSent)) +
                (figure.isEmpty() ? QString() : QStringLiteral(" · ") + figure));
}

void ProgressDisplay::fileSettled() { ++position_.filesDone; }

void ProgressDisplay::message(const QString& text) {
    // The line is cleared first so the message starts on an empty row, then drawn again below it.
    // Off a terminal both calls do nothing.
    erase();
    writeStandardError(printable(text).toUtf8() + '\n');
    redraw();
}

void ProgressDisplay::close() {
    erase();
    // Without a name, a later message cannot bring the line back.
    position_.fileName.clear();
}

void ProgressDisplay::redraw() {
    if (!terminal_ || position_.fileName.isEmpty()) return;
    if (terminalResized()) columns_ = terminalColumns();
    const QString shown = progressLine(position_, columns_);
    const int width = displayWidth(shown);
    // Blanks cover what is left of a longer line drawn before, where no escape clears it.
    const int blanks =
        std::max(0, std::min(shownWidth_, columns_ > 0 ? columns_ - 1 : shownWidth_) - width);
    redrawTerminalLine(shown.toUtf8(), blanks);
    shownWidth_ = std::max(width, shownWidth_);
}

void ProgressDisplay::erase() {
    if (!terminal_ || shownWidth_ == 0) return;
    if (terminalResized()) columns_ = terminalColumns();
    redrawTerminalLine(QByteArray(),
                       columns_ > 0 ? std::min(shownWidth_, columns_ - 1) : shownWidth_);
    writeStandardError("\r");
    shownWidth_ = 0;
}

}  // namespace quenvaro
