// Main parts built at random from what real tools write: a byte-order mark, indentation, CR LF,
// comments, processing instructions, CDATA, character references, the Word namespace under w:,
// another prefix, the default namespace or the strict one, with w: bound elsewhere; paragraphs
// with tab stops, drop caps, hidden and bold runs, tabs, hyphens, breaks, bookmarks, hyperlinks,
// tracked insertions, text boxes, tables and elements of other namespaces. The reader finds
// every paragraph at the bytes it was built from; a rewrite that changes nothing gives the part
// back byte for byte; one that tags every rewritable paragraph is accepted by its own check,
// is well-formed, keeps every other paragraph byte for byte and reads back as the tagged text.
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "documents/docx_judge.h"
#include "documents/docx_part_reader.h"
#include "documents/docx_writer.h"
#include "fuzz_check.h"

namespace {

using namespace quenvaro;

// The input as a string of choices; past its end every choice is the first one.
struct Choices {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Each choice takes one byte modulo count, so count must not be 0: a byte of 27 with 12
    // choices gives 3. Once the input is used up the answer stays 0, which also ends the nesting
    // of text boxes, as a paragraph then gets no children.
    int next(int count) { return at < size ? data[at++] % count : 0; }
    bool done() const { return at >= size; }
};

// Builds the part from the inside out: each method takes its choices from the shared input and
// returns finished bytes, which its caller wraps in an element of its own. The prefix, line end
// and indentation must be set before the first call, because they go straight into those bytes.
struct Builder {
    Choices& in;
    QByteArray p;  // the Word prefix with its colon, or nothing for the default namespace
    QByteArray lineEnd;
    bool indented = false;
    // They stand in document order, since each is added as soon as it is built and blocks are
    // built one after another. The reader's findings are compared with this list one for one.
    std::vector<QByteArray> paragraphs;  // the outermost ones, as built

    QByteArray between(int depth) {
        QByteArray gap;
        if (indented) gap = lineEnd + QByteArray(depth * 2, ' ');
        switch (in.next(12)) {
            case 0:
                // The paragraph tag inside the comment must not be taken for a paragraph.
                gap += "<!-- a comment, <w:p> in it -->";
                break;
            case 1:
                gap += "<?editor keep this?>";
                break;
            default:
                break;
        }
        return gap;
    }

    QByteArray text() {
        QByteArray text;
        const int pieces = 1 + in.next(5);
        for (int i = 0; i < pieces; ++i) {
            switch (in.next(14)) {
                case 0:
                    text += "&amp;&lt;&gt;&quot;&apos;";
                    break;
                case 1:
                    text += "&#x4E2D;&#25991;";
                    break;
                case 2:
                    text += "<![CDATA[a<b & c]]>";
                    break;
                case 3:
                    // An XML parser hands this on as a single line feed while the part holds two
                    // bytes, so offsets cannot be counted from the parsed text.
                    text += "\r\n";
                    break;
                case 4:
                    text += "  ";
                    break;
                case 5:
                    text += "3.42%";
                    break;
                case 6:
                    text += "abc";
                    break;
                case 7:
                    text += "\t";
                    break;
                case 8:
                    text += "\xC2\xAD";
                    break;  // a soft hyphen written as a character
                default:
                    text += QString(QChar(0x4E00 + in.next(200))).toUtf8();
                    break;
            }
        }
        return text;
    }

    QByteArray element(const char* name, const QByteArray& inner = QByteArray(),
                       const QByteArray& attributes = QByteArray()) {
        // Attributes bring their own leading blank. Without inner content the element is one
        // self-closing tag, so a run or a paragraph can also come out without an end tag.
        if (inner.isEmpty()) return '<' + p + name + attributes + "/>";
        return '<' + p + name + attributes + '>' + inner + "</" + p + name + '>';
    }

    QByteArray run(int depth) {
        QByteArray inner;
        switch (in.next(6)) {
            case 0:
                inner += between(depth + 1) + element("rPr", element("b"));
                break;
            case 1:
                inner += between(depth + 1) + element("rPr", element("vanish"));
                break;
            case 2:
                // With the value 0 vanish is switched off, so this run is visible although it has
                // the element.
                inner += between(depth + 1) +
                         element("rPr", element("vanish", {}, " " + p + "val=\"0\"") +
                                            element("lang", {}, " " + p + "eastAsia=\"zh-CN\""));
                break;
            default:
                break;
        }
        const int contents = in.next(4);
        for (int i = 0; i < contents; ++i) {
            inner += between(depth + 1);
            switch (in.next(12)) {
                case 0:
                    inner += element("tab");
                    break;
                case 1:
                    inner += element("softHyphen");
                    break;
                case 2:
                    inner += element("noBreakHyphen");
                    break;
                case 3:
                    inner += element("br");
                    break;
                case 4:
                    inner += element("lastRenderedPageBreak");
                    break;
                case 5:
                    // The false keeps this inner paragraph out of the list: the reader gives it as
                    // part of the one around it.
                    inner += element("txbxContent", paragraph(depth + 2, false));
                    break;
                case 6:
                    inner += element("t", {});
                    break;
                default:
                    inner += element("t", text(), in.next(2) ? " xml:space=\"preserve\"" : "");
                    break;
            }
        }
        // The closing tag gets a line of its own only when there is content; otherwise the blanks
        // would turn a self-closing run into one with an end tag.
        if (indented && !inner.isEmpty()) inner += lineEnd + QByteArray(depth * 2, ' ');
        return element("r", inner);
    }

    QByteArray paragraph(int depth, bool outermost) {
        // The first two of the four are alike, so two choices give no attributes. In the last, a
        // line feed stands inside the tag and a greater-than sign inside a value, where a scan for
        // the next such sign would end the tag too early.
        const QByteArray attributes[] = {
            {},
            {},
            " " + p + "rsidR=\"00A1\"",
            // An empty value, references and the other quote.
            "\n  " + p + "rsidR=\"\" " + p + "rsidP='&#x30;&amp;&quot;>'"};
        QByteArray inner;
        switch (in.next(8)) {
            case 0:
                // A tab stop has the same element name as a tab in a run, but it is a property and
                // not text.
                inner += between(depth + 1) +
                         element("pPr", element("tabs", element("tab", {},
                                                                " " + p + "val=\"left\" " + p +
                                                                    "pos=\"720\"")));
                break;
            case 1:
                inner += between(depth + 1) +
                         element("pPr", element("framePr", {}, " " + p + "dropCap=\"drop\""));
                break;
            case 2:
                inner += between(depth + 1) +
                         element("pPr", element("jc", {}, " " + p + "val=\"center\""));
                break;
            default:
                break;
        }
        const int children = in.next(5);
        for (int i = 0; i < children; ++i) {
            inner += between(depth + 1);
            switch (in.next(10)) {
                case 0:
                    inner += element("bookmarkStart", {}, " " + p + "id=\"0\"");
                    break;
                case 1:
                    inner += element("hyperlink", run(depth + 2));
                    break;
                case 2:
                    inner += element("ins", run(depth + 2));
                    break;
                case 3:
                    inner += element("proofErr");
                    break;
                default:
                    inner += run(depth + 1);
                    break;
            }
        }
        if (indented && !inner.isEmpty()) inner += lineEnd + QByteArray(depth * 2, ' ');
        const QByteArray built = element("p", inner, attributes[in.next(4)]);
        if (outermost) paragraphs.push_back(built);
        return built;
    }

    QByteArray block(int depth, bool otherWIsForeign) {
        switch (in.next(10)) {
            case 0: {
                QByteArray cells;
                for (int i = 1 + in.next(3); i > 0; --i)
                    cells += element("tc", between(depth + 3) + paragraph(depth + 3, true));
                return element("tbl", element("tr", cells));
            }
            case 1:
                // Neither is a Word paragraph: when Word has x:, w: is bound elsewhere, and o:p
                // brings its own namespace. They are not added to the list, so a reader that went
                // by the name p or the prefix w: alone would fail the comparison.
                return otherWIsForeign ? "<w:p><w:r><w:t>foreign</w:t></w:r></w:p>"
                                       : "<o:p xmlns:o=\"urn:other\"><o:t>foreign</o:t></o:p>";
            default:
                return paragraph(depth, true);
        }
    }
};

bool wellFormed(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) reader.readNext();
    return !reader.hasError();
}

// Entry i of both lists belongs to the same paragraph.
struct Read {
    std::vector<QByteArray> bytes;
    std::vector<DocxParagraph> judged;
};

// One judge sees all the paragraphs in order, as in rewriteMainPart, so both put the same sequence
// to it.
Read readBack(const QByteArray& part) {
    Read read;
    MainPartReader reader(part);
    ParagraphJudge judge;
    ParagraphTokens paragraph;
    while (reader.nextParagraph(paragraph)) {
        read.bytes.push_back(
            part.mid(int(paragraph.begin()), int(paragraph.end() - paragraph.begin())));
        read.judged.push_back(judge.judge(paragraph));
    }
    // nextParagraph gives false at the end and on an error alike; only the error text tells them
    // apart.
    fuzz::require(reader.error().isEmpty(), "a well-formed part reads to its end");
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenvaro::fuzz::require;
    Choices in{data, size};
    Builder builder{in, {}, {}, false, {}};
    // 0 is w: for Word, 1 is x: with w: bound to something else, 2 is the default namespace and 3
    // is the strict namespace under w:.
    const int space = in.next(4);
    const QByteArray word = space == 3
                                ? "http://purl.oclc.org/ooxml/wordprocessingml/main"
                                : "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    builder.p = space == 1 ? "x:" : space == 2 ? "" : "w:";
    builder.lineEnd = in.next(2) ? "\r\n" : "\n";
    builder.indented = in.next(2);
    // The mark's three bytes count in the token offsets, so they shift the position of each
    // paragraph.
    QByteArray part = in.next(2) ? "\xEF\xBB\xBF" : "";
    if (in.next(4))
        part += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + builder.lineEnd;
    const QByteArray declaration = space == 1 ? "xmlns:x=\"" + word + "\" xmlns:w=\"urn:elsewhere\""
                                   : space == 2 ? "xmlns=\"" + word + "\""
                                                : "xmlns:w=\"" + word + "\"";
    QByteArray body;
    // Without the test for used-up input, short inputs would be padded with the block of choice 0
    // up to the limit of 40.
    for (int blocks = 0; blocks < 40 && !in.done(); ++blocks)
        body += builder.between(2) + builder.block(2, space == 1);
    part += '<' + builder.p + "document " + declaration + '>' + builder.between(1) +
            builder.element("body", body + builder.between(1) + builder.element("sectPr")) +
            builder.lineEnd + "</" + builder.p + "document>";

    const QString name = QStringLiteral("word/document.xml");
    require(checkMainPart(part, name).ok(), "the built part is well-formed");
    const Read read = readBack(part);
    require(read.bytes == builder.paragraphs,
            "every paragraph is found at the bytes it was built from");

    // The texts become lines matched by position, so this relies on their holding no line feed:
    // one inside a text would count as a further line.
    QStringList texts;
    for (const DocxParagraph& paragraph : read.judged)
        if (paragraph.kind == DocxParagraph::Rewritable) texts << paragraph.text;
    // An empty list would join to an empty string, which rewriteMainPart counts as one line and
    // refuses, as there is no paragraph to take it.
    if (texts.isEmpty()) return 0;
    const Result<QByteArray> same = rewriteMainPart(part, name, texts.join(QLatin1Char('\n')));
    require(same.ok() && *same == part, "a rewrite that changes nothing gives the part back");

    QStringList tagged;
    // The tag makes each line differ from its paragraph's text, so each rewritable paragraph is
    // really written anew.
    for (const QString& text : texts) tagged << QStringLiteral("[zh] ") + text;
    const Result<QByteArray> written = rewriteMainPart(part, name, tagged.join(QLatin1Char('\n')));
    require(written.ok(), "a tagged rewrite passes its own check");
    require(wellFormed(*written), "the tagged part is well-formed");
    const Read again = readBack(*written);
    // This must come before the loop, which uses the same index in both reads.
    require(again.bytes.size() == read.bytes.size(), "the tagged part has the same paragraphs");
    int line = 0;
    for (size_t i = 0; i < read.bytes.size(); ++i) {
        // The kind comes from the first read, and line moves on only at rewritable paragraphs, in
        // step with how rewriteMainPart hands out its lines.
        if (read.judged[i].kind != DocxParagraph::Rewritable) {
            require(again.bytes[i] == read.bytes[i], "an untouched paragraph stays byte for byte");
            continue;
        }
        require(again.judged[i].text == tagged[line++],
                "a rewritten paragraph reads as its new text");
    }
    return 0;
}
