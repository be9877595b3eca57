/*
 * Puts new texts into the paragraphs of a main part and leaves its other bytes as they were. The
 * part is walked once: each paragraph is judged, takes the next line if it is rewritable, and is
 * built anew only when that line differs from its text, while the stretches between are copied by
 * offset. Before the result is handed out, the old and new parts are read side by side and
 * compared. Token offsets count into the part they were read from, so tokens and part must be
 * passed together.
 */
#include "documents/docx_writer.h"

#include <cstring>

#include "documents/docx_judge.h"

namespace quenvaro {
namespace {

// Both indices are inclusive: the same index twice gives one token, a start with its match gives
// the whole element.
QByteArray bytesOf(const QByteArray& part, const ParagraphTokens& paragraph, int first, int last) {
    const qint64 begin = paragraph.tokens[size_t(first)].begin;
    return part.mid(int(begin), int(paragraph.tokens[size_t(last)].end - begin));
}

// XML 1.0 allows no control characters but tab, line feed and carriage return; a service's
// answer could hold one. A paragraph is one line, so no line ends either.
bool isAllowed(char16_t c) { return c >= 0x20 && c != 0xFFFE && c != 0xFFFF; }

// The run content for a text: w:t elements, with w:tab, w:softHyphen and w:noBreakHyphen where
// the text has their characters.
QByteArray runContent(const QByteArray& prefix, const QString& text) {
    const QByteArray qualified = prefix.isEmpty() ? QByteArray() : prefix + ':';
    QByteArray content;
    QString pending;
    bool wroteText = false;
    const auto flush = [&] {
        if (pending.isEmpty()) return;
        QByteArray escaped = pending.toUtf8();
        // The ampersand goes first; done last, it would escape the ampersands of the references
        // just made.
        escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
        content +=
            '<' + qualified + "t xml:space=\"preserve\">" + escaped + "</" + qualified + "t>";
        pending.clear();
        wroteText = true;
    };
    for (const QChar c : text) {
        const char* element = c == QLatin1Char('\t') ? "tab"
                              : c == kSoftHyphen     ? "softHyphen"
                              : c == kNoBreakHyphen  ? "noBreakHyphen"
                                                     : nullptr;
        // The text gathered so far must go out before the element to keep the order: a, tab, b
        // gives a text, a tab and a text.
        if (element) {
            flush();
            content += '<' + qualified + element + "/>";
            wroteText = true;
        } else if (isAllowed(c.unicode())) {
            // What is not allowed is dropped. Both halves of a surrogate pair pass and stay side
            // by side in pending, so toUtf8 gets the whole character.
            pending += c;
        }
    }
    flush();
    // An empty text, or one of dropped characters only, still gives the run one empty t element.
    if (!wroteText) content += '<' + qualified + "t xml:space=\"preserve\"></" + qualified + "t>";
    return content;
}

}  // namespace

QByteArray rewrittenParagraph(const QByteArray& part, const ParagraphTokens& paragraph,
                              const QString& text) {
    const int last = int(paragraph.tokens.size()) - 1;
    QByteArray rewritten = bytesOf(part, paragraph, 0, 0);
    bool written = false;
    for (int child : paragraph.childrenOf(0)) {
        const XmlToken& token = paragraph.tokens[size_t(child)];
        const int childEnd = token.type == XmlToken::Start ? token.match : child;
        if (!token.isStart("r") || isHiddenRun(paragraph, child)) {
            rewritten += bytesOf(part, paragraph, child, childEnd);
            continue;
        }
        // Only the first visible run with text is written anew; visible runs without text go too,
        // even those before it.
        if (written || !runHoldsText(paragraph, child)) continue;
        written = true;
        rewritten += bytesOf(part, paragraph, child, child);
        // Of the run's old content only rPr is kept; runContent supplies the rest.
        for (int piece : paragraph.childrenOf(child))
            if (paragraph.tokens[size_t(piece)].isStart("rPr"))
                rewritten += bytesOf(part, paragraph, piece, paragraph.tokens[size_t(piece)].match);
        rewritten += runContent(token.prefix, text);
        rewritten += bytesOf(part, paragraph, childEnd, childEnd);
    }
    return rewritten + bytesOf(part, paragraph, last, last);
}

Result<QByteArray> rewriteMainPart(const QByteArray& part, const QString& name,
                                   const QString& rewritten) {
    // The lines are taken one at a time: a big document's result is not held twice.
    const int lineCount = int(rewritten.count(QLatin1Char('\n'))) + 1;
    int lineStart = 0;
    MainPartReader reader(part);
    ParagraphJudge judge;
    ParagraphTokens paragraph;
    QByteArray written;
    written.reserve(part.size() + part.size() / 8);
    std::vector<bool> given;
    // The offset in part up to which written is complete. Unchanged paragraphs do not move it and
    // go along with the next copy: after a rewrite of bytes 100 to 180, one at 300 first appends
    // 180 to 300.
    qint64 copiedTo = 0;
    int line = 0;
    int expected = 0;
    while (reader.nextParagraph(paragraph)) {
        const DocxParagraph judged = judge.judge(paragraph);
        // Once the lines have run out, rewritable paragraphs are still counted, so that the
        // message below can give their full number.
        if (judged.kind != DocxParagraph::Rewritable || line == lineCount) {
            given.push_back(false);
            expected += judged.kind == DocxParagraph::Rewritable;
            continue;
        }
        ++expected;
        // A text that comes back as it was keeps its paragraph as it was, formatting and all.
        int lineEnd = rewritten.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0) lineEnd = rewritten.size();
        const QString text = rewritten.mid(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++line;
        given.push_back(text != judged.text);
        if (!given.back()) continue;
        written.append(part.constData() + copiedTo, int(paragraph.begin() - copiedTo));
        written += rewrittenParagraph(part, paragraph, text);
        copiedTo = paragraph.end();
    }
    // A read error also ends the loop and leaves the count short, so it is reported before the
    // counts are compared.
    if (!reader.error().isEmpty())
        return Result<QByteArray>::failure(
            QStringLiteral("%1 无法读取（%2），未写入").arg(name, reader.error()));
    if (line != lineCount || expected != lineCount)
        return Result<QByteArray>::failure(
            QStringLiteral("改写结果有 %1 段，原文有 %2 段可改写的段落，对不上，未写入")
                .arg(lineCount)
                .arg(expected));
    // When nothing was rewritten, copiedTo is still 0 and this copies the whole part.
    written.append(part.constData() + copiedTo, int(part.size() - copiedTo));
    const Result<bool> checked = checkRewrittenPart(part, written, given, name);
    if (!checked) return Result<QByteArray>::failure(checked.error());
    return Result<QByteArray>::success(written);
}

Result<bool> checkRewrittenPart(const QByteArray& before, const QByteArray& after,
                                const std::vector<bool>& rewritten, const QString& name) {
    const auto failed = [&name](const QString& reason) {
        return Result<bool>::failure(
            QStringLiteral("改写后的 %1 有误（%2），未写入；请把原文档报告给开发者")
                .arg(name, reason));
    };
    const Result<bool> wellFormed = checkMainPart(after, name);
    if (!wellFormed) return failed(wellFormed.error());
    MainPartReader oldReader(before);
    MainPartReader newReader(after);
    ParagraphTokens oldParagraph;
    ParagraphTokens newParagraph;
    size_t index = 0;
    for (;; ++index) {
        const bool oldOne = oldReader.nextParagraph(oldParagraph);
        const bool newOne = newReader.nextParagraph(newParagraph);
        if (!oldOne || !newOne) {
            if (!newReader.error().isEmpty()) return failed(newReader.error());
            if (oldOne != newOne || index != rewritten.size())
                return failed(QStringLiteral("段落数与原文不同"));
            return Result<bool>::success(true);
        }
        // The caller must give a flag for each paragraph of before, since index runs over them
        // all.
        if (rewritten[index]) continue;
        const qint64 oldSize = oldParagraph.end() - oldParagraph.begin();
        // Earlier rewrites shift the offsets, so each side uses its own. The sizes are compared
        // first because memcmp reads oldSize bytes from both.
        if (oldSize != newParagraph.end() - newParagraph.begin() ||
            std::memcmp(before.constData() + oldParagraph.begin(),
                        after.constData() + newParagraph.begin(), size_t(oldSize)) != 0)
            return failed(QStringLiteral("未改写的第 %1 段与原文不同").arg(index + 1));
    }
}

}  // namespace quenvaro
