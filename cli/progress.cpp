#include "cli/progress.h"

#include <QLocale>
#include <QVector>
#include <algorithm>
#include <cmath>

#include "platform/console.h"
#include "platform/settings.h"

namespace quenvaro {
namespace {

bool isWide(uint c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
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
        const int nextWidth = isWide(next) ? 2 : 1;
        if (width + nextWidth > columns) break;
        width += nextWidth;
        fromHead ? ++head : --tail;
    }
    return QString::fromUcs4(characters.constData(), head) + QChar(0x2026) +
           QString::fromUcs4(characters.constData() + tail, characters.size() - tail);
}

}  // namespace

qint64 pieceCharacters() { return settings().max_chars; }

qint64 estimatedPieces(qint64 characters) {
    return std::max<qint64>(1, (characters + pieceCharacters() - 1) / pieceCharacters());
}

QString groupedNumber(qint64 number) { return QLocale(QLocale::English).toString(number); }

QString timeLeftText(double seconds) {
    const qint64 whole = qint64(std::ceil(std::max(seconds, 1.0)));
    if (whole < 60) return QStringLiteral("约剩 %1 秒").arg(whole);
    const qint64 minutes = (whole + 59) / 60;
    if (minutes < 60) return QStringLiteral("约剩 %1 分钟").arg(minutes);
    return QStringLiteral("约剩 %1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

QString progressLine(const BatchPosition& position, int columns) {
    QString before = QStringLiteral("[%1/%2] ").arg(position.filesDone).arg(position.filesTotal);
    QString after;
    const RunProgress& run = position.run;
    if (run.steps > 0) {
        after += QStringLiteral(" 第 %1/%2 步").arg(run.step).arg(run.steps);
        if (run.pieces > 1) after += QStringLiteral(" 第 %1/%2 段").arg(run.piece).arg(run.pieces);
    }
    after += QStringLiteral(" · 已提交 %1 字符").arg(groupedNumber(position.charactersSent));
    if (position.secondsLeft >= 0)
        after += QStringLiteral(" · ") + timeLeftText(position.secondsLeft);
    QString name = printable(position.fileName);
    if (columns > 0)
        name = elided(name, std::max(1, columns - 1 - displayWidth(before) - displayWidth(after)));
    return before + name + after;
}

int displayWidth(const QString& text) {
    int width = 0;
    for (const uint c : text.toUcs4()) width += isWide(c) ? 2 : 1;
    return width;
}

QString printable(const QString& text) {
    QString shown = text;
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') &&
            c != QLatin1Char('\t'))
            c = QChar::ReplacementCharacter;
    return shown;
}

ProgressDisplay::ProgressDisplay(int filesTotal) : terminal_(standardErrorIsTerminal()) {
    position_.filesTotal = filesTotal;
}

void ProgressDisplay::requestSent(const QString& fileName, const RunProgress& where,
                                  double secondsLeft) {
    position_.fileName = fileName;
    position_.run = where;
    position_.charactersSent = charactersSent_;
    position_.secondsLeft = secondsLeft;
    redraw();
}

void ProgressDisplay::addCharacters(qint64 characters) {
    charactersSent_ += characters;
    position_.charactersSent = charactersSent_;
}

void ProgressDisplay::fileDone(const QString& fileName, const QString& written) {
    ++position_.filesDone;
    if (!terminal_ && !written.isEmpty())
        message(QStringLiteral("[%1/%2] %3 → %4 · 已提交 %5 字符")
                    .arg(position_.filesDone)
                    .arg(position_.filesTotal)
                    .arg(fileName, written, groupedNumber(charactersSent_)));
    erase();
}

void ProgressDisplay::fileSettled() { ++position_.filesDone; }

void ProgressDisplay::message(const QString& text) {
    erase();
    writeStandardError(printable(text).toUtf8() + '\n');
    redraw();
}

void ProgressDisplay::close() {
    erase();
    position_.fileName.clear();
}

void ProgressDisplay::redraw() {
    if (!terminal_ || position_.fileName.isEmpty()) return;
    const QString shown = progressLine(position_, terminalColumns());
    const int width = displayWidth(shown);
    // Blanks cover what is left of a longer line drawn before.
    writeStandardError('\r' + shown.toUtf8() + QByteArray(std::max(0, shownWidth_ - width), ' '));
    shownWidth_ = std::max(width, shownWidth_);
}

void ProgressDisplay::erase() {
    if (!terminal_ || shownWidth_ == 0) return;
    writeStandardError('\r' + QByteArray(shownWidth_, ' ') + '\r');
    shownWidth_ = 0;
}

}  // namespace quenvaro
