/*
 * Decides for each paragraph of a Word document whether its text may be reworded, and gathers the
 * text that shows. A paragraph comes as a flat list of tokens, with the paragraph itself at index
 * 0, and the helpers move through it by parent, child and matching end. judge() collects the text
 * first, then looks for content that a rewording would lose and for runs formatted differently,
 * and settles on one kind. It carries a drop cap over to the next paragraph, so paragraphs must
 * come in document order.
 */
#include "documents/docx_judge.h"

#include <QSet>

namespace quenvaro {
namespace {

bool isOneOf(const XmlToken& token, std::initializer_list<const char*> names) {
    // A start without the word flag matches no name, so the two checks below treat it as content
    // to be left alone even when its name is listed.
    if (token.type != XmlToken::Start || !token.word) return false;
    for (const char* name : names)
        if (token.name == name) return true;
    return false;
}

// What may stand directly in a paragraph, and in a run, whose text is rewritten: anything else
// (a field, an equation, a drawing, a hyperlink, a comment, a tracked change, a break) would be
// lost or misplaced by the rewording, so its paragraph is left alone.
bool keptInParagraph(const XmlToken& child) {
    return child.type != XmlToken::Start ||
           isOneOf(child, {"pPr", "r", "bookmarkStart", "bookmarkEnd", "proofErr", "permStart",
                           "permEnd"});
}

// br and cr are not in the list, so a paragraph with a line break in a run is left untouched.
bool keptInRun(const XmlToken& child) {
    return child.type != XmlToken::Start ||
           isOneOf(child,
                   {"rPr", "t", "tab", "lastRenderedPageBreak", "softHyphen", "noBreakHyphen"});
}

// The part of keptInRun()'s list that puts characters on the page; rPr and lastRenderedPageBreak
// add none.
bool isRunText(const XmlToken& child) {
    return isOneOf(child, {"t", "tab", "softHyphen", "noBreakHyphen"});
}

// Tracked changes of properties, inside a paragraph's or a run's properties.
bool holdsTrackedChange(const ParagraphTokens& paragraph, int element) {
    // The loop runs up to the element's matching end and so sees every depth: a change marked in
    // the rPr inside a pPr is found too.
    for (int i = element; i <= paragraph.tokens[size_t(element)].match; ++i)
        if (isOneOf(paragraph.tokens[size_t(i)], {"pPrChange", "rPrChange", "ins", "del",
                                                  "moveFrom", "moveTo", "numberingChange"}))
            return true;
    return false;
}

// A switch property (w:vanish, w:b) is on unless its value says off.
bool isOn(const XmlToken& property) {
    const QString value = property.attribute("val");
    // A property without the attribute gives a null string and is on: <w:vanish/> hides a run,
    // w:val="0" does not.
    return value.isNull() || !(value == QLatin1String("0") || value == QLatin1String("false") ||
                               value == QLatin1String("off"));
}

// The child of an element with the given Word name, or -1.
int childNamed(const ParagraphTokens& paragraph, int element, const char* name) {
    for (int child : paragraph.childrenOf(element))
        if (paragraph.tokens[size_t(child)].isStart(name)) return child;
    return -1;
}

// A run's properties as text, without those that do not show (the language, the spelling
// check), so that runs split only by the editor's bookkeeping count as alike.
QString formattingOf(const ParagraphTokens& paragraph, int properties) {
    QString shape;
    for (int i = properties; i <= paragraph.tokens[size_t(properties)].match; ++i) {
        const XmlToken& token = paragraph.tokens[size_t(i)];
        if (isOneOf(token, {"lang", "noProof"})) {
            // Goes to the element's end, which ++i then steps over, so nothing inside it enters
            // the shape.
            i = token.match;
            continue;
        }
        // The brackets keep the nesting in the string: properties that hold only bold give
        // <rPr<b>>.
        if (token.type == XmlToken::Start) {
            shape += QLatin1Char('<') + QString::fromUtf8(token.name);
            for (const XmlToken::Attribute& attribute : token.attributes)
                shape += QLatin1Char(' ') + QString::fromUtf8(attribute.name) + QLatin1Char('=') +
                         attribute.value;
        }
        if (token.type == XmlToken::End || token.empty) shape += QLatin1Char('>');
    }
    return shape;
}

bool isDropCap(const ParagraphTokens& paragraph) {
    const int properties = childNamed(paragraph, 0, "pPr");
    if (properties < 0) return false;
    const int frame = childNamed(paragraph, properties, "framePr");
    if (frame < 0) return false;
    const QString dropCap = paragraph.tokens[size_t(frame)].attribute("dropCap");
    // A frame alone makes no drop cap, as text frames use framePr too; the attribute must be there
    // and say something other than "none".
    return !dropCap.isEmpty() && dropCap != QLatin1String("none");
}

// What Word shows of the paragraph: the text of its visible runs, wherever they stand in it.
QString shownText(const ParagraphTokens& paragraph) {
    // One flag per token, used at the runs' starts. A run's start comes before its contents, so
    // its flag is set by the time its text is reached.
    std::vector<char> hidden(paragraph.tokens.size(), 0);
    QString text;
    // All tokens are visited, not just the paragraph's children, so that text in a hyperlink or a
    // tracked insertion shows as well. Deleted text stands in delText, not t, and stays out.
    for (int i = 0; i < int(paragraph.tokens.size()); ++i) {
        const XmlToken& token = paragraph.tokens[size_t(i)];
        if (token.isStart("r")) hidden[size_t(i)] = isHiddenRun(paragraph, i);
        const int parent = token.parent;
        if (parent < 0) continue;
        const XmlToken& around = paragraph.tokens[size_t(parent)];
        if (token.type == XmlToken::Text && around.isStart("t")) {
            const int run = around.parent;
            if (run >= 0 && paragraph.tokens[size_t(run)].isStart("r") && hidden[size_t(run)])
                continue;
            // A paragraph is one line of the text that the service gets.
            text += QString(token.text)
                        .replace(QLatin1Char('\n'), QLatin1Char(' '))
                        .replace(QLatin1Char('\r'), QLatin1Char(' '));
            continue;
        }
        // Only a run's own tab is text; the tab stops of the paragraph's properties are not.
        if (!around.isStart("r") || hidden[size_t(parent)]) continue;
        if (token.isStart("tab"))
            text += QLatin1Char('\t');
        else if (token.isStart("softHyphen"))
            text += QChar(kSoftHyphen);
        else if (token.isStart("noBreakHyphen"))
            text += QChar(kNoBreakHyphen);
        else if (isOneOf(token, {"br", "cr"}))
            text += QLatin1Char(' ');
    }
    return text;
}

}  // namespace

// shownText() and judge() both go by this answer, so a hidden run adds no text and its formatting
// is not compared.
bool isHiddenRun(const ParagraphTokens& paragraph, int run) {
    const int properties = childNamed(paragraph, run, "rPr");
    if (properties < 0) return false;
    const int vanish = childNamed(paragraph, properties, "vanish");
    return vanish >= 0 && isOn(paragraph.tokens[size_t(vanish)]);
}

// Asks for elements, not characters: a run with an empty t element holds text in this sense.
bool runHoldsText(const ParagraphTokens& paragraph, int run) {
    for (int child : paragraph.childrenOf(run))
        if (isRunText(paragraph.tokens[size_t(child)])) return true;
    return false;
}

// True when the text's only words are units. Letters are gathered into a word until another
// character ends it, and the word must then be in the list exactly, case included: "2024年5月" and
// "12 mm × 3 kg" pass, "3 apples" and "12 MM" do not. An empty text passes too, which is why
// judge() tests for empty paragraphs first.
bool isOnlyFigures(const QString& text) {
    // Units as a table or a measurement writes them after a number.
    static const QSet<QString> units{
        QStringLiteral("mm"),   QStringLiteral("cm"),   QStringLiteral("dm"),
        QStringLiteral("m"),    QStringLiteral("km"),   QStringLiteral("μm"),
        QStringLiteral("µm"),   QStringLiteral("nm"),   QStringLiteral("mg"),
        QStringLiteral("g"),    QStringLiteral("kg"),   QStringLiteral("t"),
        QStringLiteral("ml"),   QStringLiteral("mL"),   QStringLiteral("L"),
        QStringLiteral("l"),    QStringLiteral("s"),    QStringLiteral("ms"),
        QStringLiteral("min"),  QStringLiteral("h"),    QStringLiteral("d"),
        QStringLiteral("Hz"),   QStringLiteral("kHz"),  QStringLiteral("MHz"),
        QStringLiteral("GHz"),  QStringLiteral("V"),    QStringLiteral("mV"),
        QStringLiteral("kV"),   QStringLiteral("A"),    QStringLiteral("mA"),
        QStringLiteral("W"),    QStringLiteral("kW"),   QStringLiteral("MW"),
        QStringLiteral("kWh"),  QStringLiteral("J"),    QStringLiteral("kJ"),
        QStringLiteral("N"),    QStringLiteral("kN"),   QStringLiteral("Pa"),
        QStringLiteral("kPa"),  QStringLiteral("MPa"),  QStringLiteral("K"),
        QStringLiteral("mol"),  QStringLiteral("dB"),   QStringLiteral("Ω"),
        QStringLiteral("kΩ"),   QStringLiteral("B"),    QStringLiteral("KB"),
        QStringLiteral("kB"),   QStringLiteral("MB"),   QStringLiteral("GB"),
        QStringLiteral("TB"),   QStringLiteral("e"),    QStringLiteral("E"),
        QStringLiteral("x"),    QStringLiteral("ppm"),  QStringLiteral("万"),
        QStringLiteral("亿"),   QStringLiteral("元"),   QStringLiteral("万元"),
        QStringLiteral("亿元"), QStringLiteral("个"),   QStringLiteral("次"),
        QStringLiteral("人"),   QStringLiteral("年"),   QStringLiteral("月"),
        QStringLiteral("日"),   QStringLiteral("天"),   QStringLiteral("小时"),
        QStringLiteral("分"),   QStringLiteral("秒"),   QStringLiteral("米"),
        QStringLiteral("厘米"), QStringLiteral("毫米"), QStringLiteral("千米"),
        QStringLiteral("公里"), QStringLiteral("克"),   QStringLiteral("千克"),
        QStringLiteral("吨"),   QStringLiteral("倍"),   QStringLiteral("度"),
        QStringLiteral("升"),   QStringLiteral("毫升"), QStringLiteral("页"),
    };
    QString word;
    const auto wordIsUnit = [&] {
        // An empty word passes because most non-letters end no word, like the second digit of
        // "12". The word is cleared either way, ready for the next one.
        const bool unit = word.isEmpty() || units.contains(word);
        word.clear();
        return unit;
    };
    for (const QChar c : text) {
        if (c.isLetter()) {
            word += c;
            continue;
        }
        // Anything outside these classes, such as U+00AD or half of a surrogate pair, makes the
        // text more than figures.
        if (!(c.isNumber() || c.isSpace() || c.isPunct() || c.isSymbol())) return false;
        if (!wordIsUnit()) return false;
    }
    // A word at the very end, like the kg of "5 kg", has no character after it to end it and is
    // checked here.
    return wordIsUnit();
}

DocxParagraph ParagraphJudge::judge(const ParagraphTokens& paragraph) {
    DocxParagraph judged;
    judged.text = shownText(paragraph);
    bool untouched = false;
    bool firstFormatting = true;
    QString formatting;
    for (int child : paragraph.childrenOf(0)) {
        const XmlToken& token = paragraph.tokens[size_t(child)];
        if (!keptInParagraph(token) ||
            (token.isStart("pPr") && holdsTrackedChange(paragraph, child))) {
            // One such child settles the kind, so the rest need no look. The text was collected
            // before the loop and stays complete for allText().
            untouched = true;
            break;
        }
        if (!token.isStart("r")) continue;
        QString runFormatting;
        for (int part : paragraph.childrenOf(child)) {
            const XmlToken& piece = paragraph.tokens[size_t(part)];
            if (!keptInRun(piece) || (piece.isStart("rPr") && holdsTrackedChange(paragraph, part)))
                untouched = true;
            if (piece.isStart("rPr")) runFormatting = formattingOf(paragraph, part);
        }
        // Runs without text, or hidden ones, are passed over: their formatting cannot be seen and
        // must not make the paragraph count as mixed.
        if (runHoldsText(paragraph, child) && !isHiddenRun(paragraph, child)) {
            // Comparing each run with the one before is enough, since runs that all equal their
            // neighbour are all alike. The separate flag is needed because an empty string is a
            // real value here, that of a run without properties.
            if (!firstFormatting && runFormatting != formatting) judged.mixedFormatting = true;
            formatting = runFormatting;
            firstFormatting = false;
        }
    }
    const bool dropCap = isDropCap(paragraph);
    const bool begunByDropCap = afterDropCap_;
    // Cleared before the kind is chosen, so a drop cap reaches only the paragraph directly after
    // it, even when that one is empty. With "A" in a frame and "lice went" after it, both become
    // DropCap, because neither holds a whole first word.
    afterDropCap_ = false;
    // The order decides where several kinds fit: a paragraph with only a picture has no text but
    // counts as Untouched, not Empty, and a drop cap "3" counts as DropCap, not Figures.
    if (untouched) {
        judged.kind = DocxParagraph::Untouched;
    } else if (judged.text.trimmed().isEmpty()) {
        judged.kind = DocxParagraph::Empty;
    } else if (dropCap || begunByDropCap) {
        judged.kind = DocxParagraph::DropCap;
    } else if (isOnlyFigures(judged.text)) {
        judged.kind = DocxParagraph::Figures;
    } else {
        judged.kind = DocxParagraph::Rewritable;
    }
    // The letter of a drop cap begins the next paragraph's first word, whatever its own kind.
    afterDropCap_ = dropCap && !judged.text.trimmed().isEmpty();
    // docxCountsLine() tells mixed paragraphs as ones whose formatting the rewording reduced, so
    // only a paragraph that is reworded may keep the mark.
    if (judged.kind != DocxParagraph::Rewritable) judged.mixedFormatting = false;
    return judged;
}

}  // namespace quenvaro
