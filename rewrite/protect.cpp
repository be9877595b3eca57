/*
 * Finds the parts of a text that must come through several hops unchanged, swaps them for numbered
 * placeholders, checks after each hop that the placeholders survived, and puts the parts back at
 * the end. maskText runs findProtectedItems, where one scan offers each possible start to the
 * matchers of the wanted kinds and the longest match wins. ProtectedText then follows the masked
 * text line by line: checkHop names what to ask again, applyRetries merges the new answers and
 * records what stays lost, and restore comes last, putting source text back where items were lost.
 * For each hop checkHop must run before applyRetries, because both work on the same hop counts and
 * losses.
 */
#include "rewrite/protect.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <map>

#include "similarity/sentences.h"

namespace quenvaro {
namespace {

// Whether the character is one of the set's: a plain loop, where QStringView::contains would
// search for a one-character string.
inline bool oneOf(QChar c, const char16_t* set) {
    // The set ends at its terminating zero, so a NUL character in the text matches no set.
    for (; *set; ++set)
        if (c.unicode() == *set) return true;
    return false;
}

// What each ASCII character may be part of, looked up once per character of a scan.
enum AsciiClass : unsigned char {
    kLetter = 1,
    kDigit = 2,
    kFormulaOperator = 4,   // = < > + ^ _ * /
    kFormulaCharacter = 8,  // letters, digits, the operators and . - ( )
    kUrlCharacter = 16,
    kEmailLocal = 32,  // letters, digits and . _ % + -
    kLatinRun = 64,    // letters, digits and - _ .
};

// The table is filled at compile time, and a character may have several bits. '-' gets the
// formula, URL, e-mail and Latin-run bits but not the operator bit, so the hyphen in "ResNet-50"
// does not make it a formula.
struct AsciiClasses {
    unsigned char of[128] = {};
    constexpr AsciiClasses() {
        for (int c = 0; c < 128; ++c) {
            unsigned char bits = 0;
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (letter) bits |= kLetter;
            if (digit) bits |= kDigit;
            if (letter || digit) bits |= kFormulaCharacter | kEmailLocal | kLatinRun;
            for (const char op : {'=', '<', '>', '+', '^', '_', '*', '/'})
                if (c == op) bits |= kFormulaOperator | kFormulaCharacter;
            for (const char other : {'.', '-', '(', ')'})
                if (c == other) bits |= kFormulaCharacter;
            for (const char local : {'.', '_', '%', '+', '-'})
                if (c == local) bits |= kEmailLocal;
            for (const char run : {'-', '_', '.'})
                if (c == run) bits |= kLatinRun;
            // Space, the control characters and DEL get no URL bit, so a link ends at white space
            // and at a line feed.
            if (c > 0x20 && c < 0x7F) {
                bool url = true;
                for (const char refused : {'<', '>', '"', '`', '{', '}', '|', '\\', '^'})
                    if (c == refused) url = false;
                if (url) bits |= kUrlCharacter;
            }
            of[c] = bits;
        }
    }
};
constexpr AsciiClasses kAscii;

inline bool asciiIs(QChar c, unsigned char classes) {
    // The bound is tested first, because the table has 128 entries and a larger code would read
    // past it.
    return c.unicode() < 128 && (kAscii.of[c.unicode()] & classes);
}

inline bool isAsciiLetter(QChar c) { return asciiIs(c, kLetter); }
inline bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiAlnum(QChar c) { return asciiIs(c, kLetter | kDigit); }
inline bool isFullWidthDigit(QChar c) { return c >= u'０' && c <= u'９'; }
inline bool isDigit(QChar c) { return isAsciiDigit(c) || isFullWidthDigit(c); }
// Latin-1, Latin Extended-A and -B, and Latin Extended Additional: é, ü, ø, ...
inline bool isLatinLetter(QChar c) {
    const char16_t code = c.unicode();
    if (code < 0x80) return isAsciiLetter(c);
    // 0xD7 and 0xF7 are × and ÷, which sit among the Latin-1 letters but count as mathematical
    // symbols here.
    return (code >= 0xC0 && code <= 0x24F && code != 0xD7 && code != 0xF7) ||
           (code >= 0x1E00 && code <= 0x1EFF);
}
inline bool isGreekLetter(QChar c) {
    return c.unicode() >= 0x391 && c.unicode() <= 0x3C9 && c.isLetter();
}
// The mathematical symbols beyond ASCII's (≤, ×, ∑, ...): a formula of their own.
inline bool isMathSymbol(QChar c) {
    const char16_t code = c.unicode();
    // Past the symbols' blocks only the full-width ＋ ＜ ＝ ＞ ｜ ～ and the like are any.
    if (code < 0x80 || (code >= 0x3000 && code < 0xFB00)) return false;
    return c.category() == QChar::Symbol_Math;
}
// What a placeholder's number may have become: other digits, or Chinese numerals.
inline bool isNumeral(QChar c) { return isDigit(c) || oneOf(c, u"〇零一二三四五六七八九十百千"); }

bool at(const QString& text, int index, QChar c) {
    return index < text.size() && text.constData()[index] == c;
}
// Line feeds are not skipped, so a match that steps over blanks with this stays within its line.
int skipSpaces(const QString& text, int index) {
    while (index < text.size() &&
           (text.constData()[index] == u' ' || text.constData()[index] == u'\t' ||
            text.constData()[index] == u'\u3000'))
        ++index;
    return index;
}
bool startsWithNoCase(const QString& text, int index, QLatin1String prefix) {
    // Near the end of the text mid() gives a shorter view, which compares unequal, so a cut-off
    // prefix does not match.
    return QStringView(text).mid(index, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0 &&
           index + prefix.size() <= text.size();
}

// A stretch that looks like a placeholder of either form, however a hop changed it: "[#3]",
// "【#3】", "# 3", "#三", "ZQX3", "zqx 3". Its end, or -1.
int looseEnd(const QString& text, int start) {
    // Brackets are optional around the # form, and any closing one fits any opening one: "【#3]"
    // ends after the "]". Without a closing bracket the end is just past the number, and blanks
    // after it stay outside. "[3]" has no # and is left to citationEnd.
    const int size = text.size();
    int index = start;
    if (index < size && oneOf(text.constData()[index], u"[【［"))
        index = skipSpaces(text, index + 1);
    if (index < size && (text.constData()[index] == u'#' || text.constData()[index] == u'＃')) {
        index = skipSpaces(text, index + 1);
        if (index >= size || !isNumeral(text.constData()[index])) return -1;
        while (index < size && isNumeral(text.constData()[index])) ++index;
        const int closing = skipSpaces(text, index);
        if (closing < size && oneOf(text.constData()[closing], u"]】］")) return closing + 1;
        return index;
    }
    // The second form starts again from the first character, so a bracket before "ZQX3" is not
    // part of the match: "[ZQX3]" gives -1 at the bracket and matches one place later.
    index = start;
    if (index + 2 < size && (text.constData()[index] == u'Z' || text.constData()[index] == u'z')) {
        index = skipSpaces(text, index + 1);
        if (index >= size || (text.constData()[index] != u'Q' && text.constData()[index] != u'q'))
            return -1;
        index = skipSpaces(text, index + 1);
        if (index >= size || (text.constData()[index] != u'X' && text.constData()[index] != u'x'))
            return -1;
        index = skipSpaces(text, index + 1);
        if (index >= size || !isNumeral(text.constData()[index])) return -1;
        while (index < size && isNumeral(text.constData()[index])) ++index;
        return index;
    }
    return -1;
}

// This filter stands before looseEnd and has to list every character that looseEnd accepts first.
// One missing here would let a changed placeholder pass unseen in checkPlaceholders.
inline bool mayStartLoose(QChar c) {
    switch (c.unicode()) {
        case u'[':
        case u'#':
        case u'Z':
        case u'z':
        case u'【':
        case u'［':
        case u'＃':
            return true;
        default:
            return false;
    }
}

// Whether any kind's item may start with the character: most of a Chinese text starts none.
inline bool mayStartItem(QChar c) {
    // A cheap test before the matchers. A matcher that learns a new first character needs it added
    // here, and in skipUnstartable too when it lies above U+2FFF, or the scan steps over its
    // items.
    const char16_t code = c.unicode();
    if (code < 0x80)
        return isAsciiAlnum(c) || code == u'[' || code == u'#' || code == u'+' || code == u'-' ||
               code == u'(';
    if (code >= 0x3000)
        return code == u'【' || code == u'［' || code == u'＃' || code == u'《' ||
               isFullWidthDigit(c);
    return code == u'−' || isLatinLetter(c) || isGreekLetter(c) || isMathSymbol(c);
}

// "[12]", "[3,5]", "[3-5]", "［3–5］": its end, or -1.
int citationEnd(const QString& text, int start) {
    // The closing bracket must be of the same style as the opening one, unlike in looseEnd.
    QChar close;
    switch (text.constData()[start].unicode()) {
        case u'[':
            close = u']';
            break;
        case u'［':
            close = u'］';
            break;
        case u'【':
            close = u'】';
            break;
        default:
            return -1;
    }
    int index = skipSpaces(text, start + 1);
    bool number = false;
    // Each round takes one number and perhaps a separator, after which another number is required.
    // In "[3, 5]" the rounds end at 2 and 5, the bracket stands at 5 and the result is 6. "[3,]"
    // fails, since no digit follows the comma.
    for (;;) {
        if (index >= text.size() || !isDigit(text.constData()[index])) return -1;
        while (index < text.size() && isDigit(text.constData()[index])) ++index;
        number = true;
        index = skipSpaces(text, index);
        if (index < text.size() && oneOf(text.constData()[index], u",，、-–—~～")) {
            index = skipSpaces(text, index + 1);
            continue;
        }
        break;
    }
    if (number && at(text, index, close)) return index + 1;
    return -1;
}

inline bool isUrlCharacter(QChar c) { return asciiIs(c, kUrlCharacter); }

int linkEnd(const QString& text, int start) {
    // A start in the middle of a word is refused, so a prefix that only ends a longer word is not
    // taken for a link.
    if (start > 0 && isAsciiAlnum(text.constData()[start - 1])) return -1;
    const bool url = oneOf(text.constData()[start], u"hHfFwW") &&
                     (startsWithNoCase(text, start, QLatin1String("http://")) ||
                      startsWithNoCase(text, start, QLatin1String("https://")) ||
                      startsWithNoCase(text, start, QLatin1String("ftp://")) ||
                      startsWithNoCase(text, start, QLatin1String("www.")));
    if (url) {
        int end = start;
        while (end < text.size() && isUrlCharacter(text.constData()[end])) ++end;
        // Punctuation after a link ends the sentence, not the link.
        while (end > start && oneOf(text.constData()[end - 1], u".,;:!?'")) --end;
        // A closing bracket at the end belongs to the link only if the link holds its opening one.
        // A link written inside round brackets loses the final ")", while one ending in "x_(y)"
        // has one of each and keeps it.
        if (end > start &&
            (text.constData()[end - 1] == u')' || text.constData()[end - 1] == u']')) {
            const QStringView link = QStringView(text).mid(start, end - start);
            const QChar opening = text.constData()[end - 1] == u')' ? u'(' : u'[';
            if (link.count(opening) < link.count(text.constData()[end - 1])) --end;
        }
        return end;
    }
    // An e-mail address: local@domain.tld
    auto isLocal = [](QChar c) { return asciiIs(c, kEmailLocal); };
    // An address must start where its run of local characters starts; otherwise each later letter
    // of the local part would match an address of its own.
    if (start > 0 && isLocal(text.constData()[start - 1])) return -1;
    int index = start;
    while (index < text.size() && isLocal(text.constData()[index])) ++index;
    if (index == start || !at(text, index, u'@')) return -1;
    ++index;
    int end = -1;
    int label = index;
    // The first label is the domain and never sets the end. A later label sets it when it has at
    // least two characters, all ASCII letters. With the labels "b", "co" and "x9" the end stays
    // after "co"; with "b" alone it stays -1. A full stop closing the sentence is left out, as the
    // label after it is empty.
    for (;;) {
        int labelEnd = label;
        while (labelEnd < text.size() &&
               (isAsciiAlnum(text.constData()[labelEnd]) || text.constData()[labelEnd] == u'-'))
            ++labelEnd;
        if (labelEnd == label) break;
        if (label > index) {
            bool letters = labelEnd - label >= 2;
            for (int i = label; i < labelEnd && letters; ++i)
                letters = isAsciiLetter(text.constData()[i]);
            if (letters) end = labelEnd;
        }
        if (!at(text, labelEnd, u'.')) break;
        label = labelEnd + 1;
    }
    return end;
}

// Built once, on the first call. The lookup is case-sensitive: "MW" is a unit and "mW" is not, so
// "5 mW" is matched by numberEnd as "5" alone.
const QSet<QString>& units() {
    static const QSet<QString> known = [] {
        QSet<QString> set;
        for (const char* unit :
             {"kg",  "g",   "mg",  "t",   "km", "m",   "cm",  "mm",  "nm", "um", "s",  "ms",
              "us",  "ns",  "min", "h",   "Hz", "kHz", "MHz", "GHz", "W",  "kW", "MW", "GW",
              "kWh", "MWh", "GWh", "TWh", "V",  "kV",  "mV",  "A",   "mA", "J",  "kJ", "MJ",
              "Pa",  "kPa", "MPa", "GPa", "N",  "K",   "L",   "mL",  "B",  "KB", "MB", "GB",
              "TB",  "bit", "bps", "dB",  "px", "mol", "rpm", "fps"})
            set.insert(QString::fromLatin1(unit));
        set.insert(QStringLiteral("μm"));
        set.insert(QStringLiteral("μs"));
        set.insert(QStringLiteral("℃"));
        set.insert(QStringLiteral("°C"));
        set.insert(QStringLiteral("°"));
        return set;
    }();
    return known;
}

// "3.42%", "-1,234.5", "2019-01-05", "12:30", "50 ms", "86372": its end, or -1.
int numberEnd(const QString& text, int start) {
    const int size = text.size();
    int index = start;
    // After a letter, a digit or ")" the sign is a hyphen or an operator, as in "5-3", and no
    // number starts there.
    if (oneOf(text.constData()[index], u"+-−")) {
        if (start > 0 &&
            (isAsciiAlnum(text.constData()[start - 1]) || text.constData()[start - 1] == u')'))
            return -1;
        ++index;
    }
    if (index >= size || !isDigit(text.constData()[index])) return -1;
    // A separator joins only when a digit follows it. "2019-01-05." ends before the full stop, and
    // "3, 4" ends after the 3.
    for (;;) {
        while (index < size && isDigit(text.constData()[index])) ++index;
        if (index + 1 < size && oneOf(text.constData()[index], u".,:/-．") &&
            isDigit(text.constData()[index + 1])) {
            ++index;
            continue;
        }
        break;
    }
    if (index < size && oneOf(text.constData()[index], u"%‰‱％")) return index + 1;
    // A unit symbol right after it, or after one space.
    const int unitStart = at(text, index, u' ') ? index + 1 : index;
    // The whole run of letters must be a known unit, so "50 msec" gives only "50", not "50 ms". A
    // digit after the unit refuses it too: in "5 m2" only the 5 is matched. The space is included
    // only together with a unit.
    int unitEnd = unitStart;
    while (unitEnd < size &&
           (isLatinLetter(text.constData()[unitEnd]) || oneOf(text.constData()[unitEnd], u"μ°℃")))
        ++unitEnd;
    if (unitEnd > unitStart && units().contains(text.mid(unitStart, unitEnd - unitStart)) &&
        !(unitEnd < size && isAsciiDigit(text.constData()[unitEnd])))
        return unitEnd;
    return index;
}

inline bool isFormulaOperator(QChar c) {
    return c.unicode() < 128 ? asciiIs(c, kFormulaOperator) : isMathSymbol(c);
}
inline bool isFormulaCharacter(QChar c) {
    return c.unicode() < 128 ? asciiIs(c, kFormulaCharacter) : isGreekLetter(c) || isMathSymbol(c);
}
inline bool isOperand(QChar c) { return isAsciiAlnum(c) || isGreekLetter(c); }

// "y=ax+b", "x^2", "y = ax + b", "α", "≤": its end, or -1.
int formulaEnd(const QString& text, int start) {
    const int size = text.size();
    // A formula may not open with ")" or "."; the tests below look only at its end and at what it
    // contains.
    if (!isFormulaCharacter(text.constData()[start]) || text.constData()[start] == u')' ||
        text.constData()[start] == u'.')
        return -1;
    if (start > 0 && isAsciiAlnum(text.constData()[start - 1])) return -1;
    int end = start;
    bool anyOperator = false;
    // Collects the longest run first; what it holds is judged afterwards. The look at end - 1 is
    // within the run, since the first character has already been accepted.
    for (;;) {
        for (; end < size && isFormulaCharacter(text.constData()[end]); ++end)
            anyOperator = anyOperator || isFormulaOperator(text.constData()[end]) ||
                          isGreekLetter(text.constData()[end]);
        // A space joins the run where an operator stands beside it.
        if (end < size && text.constData()[end] == u' ') {
            const int next = skipSpaces(text, end);
            if (next < size && isFormulaCharacter(text.constData()[next]) &&
                (isFormulaOperator(text.constData()[end - 1]) ||
                 isFormulaOperator(text.constData()[next]))) {
                end = next;
                continue;
            }
        }
        break;
    }
    // A plain word, or one with a hyphen only, leaves here before the closer tests.
    if (!anyOperator) return -1;
    while (end > start && oneOf(text.constData()[end - 1], u".(-")) --end;
    // A last ")" without its "(" in the run belongs to the text around the formula and is dropped.
    if (end > start && text.constData()[end - 1] == u')') {
        const QStringView run = QStringView(text).mid(start, end - start);
        if (run.count(u')') > run.count(u'(')) --end;
    }
    bool operandBefore = false;
    bool qualifies = false;
    // A Greek letter or a mathematical symbol is enough by itself. An ASCII operator needs an
    // operand somewhere before it and one after it: "y = ax + b" qualifies at the "=", with y
    // before and a after, and ends at 10. "C++" has nothing after its operators and gives -1.
    for (int i = start; i < end && !qualifies; ++i) {
        const QChar c = text.constData()[i];
        if (isGreekLetter(c) || isMathSymbol(c)) qualifies = true;
        if (isOperand(c)) operandBefore = true;
        if (operandBefore && isFormulaOperator(c))
            for (int j = i + 1; j < end && !qualifies; ++j)
                qualifies = isOperand(text.constData()[j]);
    }
    return qualifies ? end : -1;
}

// "CNN", "ResNet-50", "Early Stopping": its end, or -1.
int latinEnd(const QString& text, int start) {
    const int size = text.size();
    if (!isLatinLetter(text.constData()[start])) return -1;
    // A start inside a word is refused, so a word is matched from its first letter or not at all.
    if (start > 0 &&
        (isLatinLetter(text.constData()[start - 1]) || isAsciiDigit(text.constData()[start - 1])))
        return -1;
    auto isRun = [](QChar c) {
        return c.unicode() < 128 ? asciiIs(c, kLatinRun) : isLatinLetter(c);
    };
    int end = start;
    int lastSpace = -1;
    for (;;) {
        while (end < size && isRun(text.constData()[end])) ++end;
        // A phrase goes on over exactly one space, and only to a word that begins with a Latin
        // letter and is not a link, which is left to become an item of its own. In "use lr=0.01"
        // the run first reaches "lr", then the "=" sends the end back to the last space, leaving
        // "use".
        if (end + 1 < size && text.constData()[end] == u' ' &&
            isLatinLetter(text.constData()[end + 1]) && linkEnd(text, end + 1) < 0) {
            lastSpace = end;
            ++end;
            continue;
        }
        break;
    }
    // "lr=0.01" after a space is a formula of its own.
    if (lastSpace > 0 && end < size && isFormulaOperator(text.constData()[end])) end = lastSpace;
    while (end > start && oneOf(text.constData()[end - 1], u"-_.")) --end;
    return end;
}

// The text inside 《》: its start and end, or -1.
int titleEnd(const QString& text, int start) {
    // Returns the place of the 》 itself, not the one past it. An empty title, a line feed or a
    // second 《 before the 》 gives -1.
    if (text.constData()[start] != u'《') return -1;
    for (int i = start + 1; i < text.size(); ++i) {
        if (text.constData()[i] == u'》') return i > start + 1 ? i : -1;
        if (text.constData()[i] == u'\n' || text.constData()[i] == u'《') return -1;
    }
    return -1;
}

// The first place from `at` whose character may start an item (mayStartItem), or size: past
// U+3000 only 《 【 ＃ ［ and the full-width digits do, so Chinese characters and punctuation
// go by eight at a time where the processor can.
int skipUnstartable(const char16_t* units, int at, int size) {
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi16(short(0x2FFF));
    const __m128i digits = _mm_set1_epi16(short(0xFF10));
    const __m128i nine = _mm_set1_epi16(9);
    const __m128i zero = _mm_setzero_si128();
    // Any unit up to U+2FFF stops this loop, a space or a line feed included, so the place
    // returned is only a candidate. The caller must still test it with mayStartItem.
    for (; at + 8 <= size; at += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        // Saturating subtraction leaves 0 exactly for the units up to the bound.
        __m128i may = _mm_cmpeq_epi16(_mm_subs_epu16(eight, below), zero);
        // The first subtraction wraps, so only the ten full-width digits land in 0 to 9. U+4E00
        // becomes 0x4EF0, and taking 9 from it leaves more than 0.
        may = _mm_or_si128(
            may, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(eight, digits), nine), zero));
        for (const char16_t starter : {u'《', u'【', u'＃', u'［'})
            may = _mm_or_si128(may, _mm_cmpeq_epi16(eight, _mm_set1_epi16(short(starter))));
        // The mask has two bits for each 16-bit unit, hence the halving: if the third unit is the
        // first hit, the lowest set bit is 4 and the offset is 2.
        const int found = _mm_movemask_epi8(may);
        if (found) return at + __builtin_ctz(unsigned(found)) / 2;
    }
#endif
    while (at < size && !mayStartItem(QChar(units[at]))) ++at;
    return at;
}

// What the run of printable ASCII from a place holds, found in one pass, so that only the kinds
// that may match there look at it.
struct AsciiRun {
    bool at = false;  // an "@": maybe an e-mail address
    bool operators =
        false;  // an operator in it or just after a space, or a formula symbol after it
};

// The answers may only be too generous, never too strict, because findProtectedItems skips
// formulaEnd when operators is false. Hence the look past the run: in "x ≤ 3" the run is just "x",
// and the ≤ behind the space sets the flag.
AsciiRun asciiRunFrom(const QString& text, int start) {
    AsciiRun run;
    const int size = text.size();
    int end = start;
    for (; end < size && text.constData()[end].unicode() > 0x20 &&
           text.constData()[end].unicode() < 0x7F;
         ++end) {
        const char16_t code = text.constData()[end].unicode();
        run.at = run.at || code == u'@';
        run.operators = run.operators || (kAscii.of[code] & kFormulaOperator);
    }
    if (!run.operators && end < size) {
        const int next = text.constData()[end] == u' ' ? skipSpaces(text, end) : end;
        run.operators = next < size && (isFormulaOperator(text.constData()[next]) ||
                                        isGreekLetter(text.constData()[next]));
    }
    return run;
}

// The end is one past the last character, brackets included.
struct Found {
    int start;
    int end;
    int number;
};

// The exact placeholders of a form.
// Calls visit(start, end, number) for each exact placeholder of the form, in order.
template <typename Visit>
void forEachPlaceholder(const QString& text, PlaceholderForm form, Visit visit) {
    // Exact means as writePlaceholder spells it: capital letters, no blanks, ASCII digits.
    // Everything else is left to looseEnd. The text must not change while visit runs, because the
    // units are read straight from it.
    const int size = text.size();
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.utf16());
    const bool bracket = form == PlaceholderForm::Bracket;
    const QChar first = bracket ? QLatin1Char('[') : QLatin1Char('Z');
    const int opening = bracket ? 2 : 3;
    // The bound leaves room for the opening and at least one digit, so the look at index + 2 stays
    // inside the text.
    for (int index = text.indexOf(first); index >= 0 && index + opening < size;
         index = text.indexOf(first, index + 1)) {
        if (bracket ? units[index + 1] != u'#'
                    : units[index + 1] != u'Q' || units[index + 2] != u'X')
            continue;
        int end = index + opening;
        int number = 0;
        // The limit keeps the number within an int: a ninth digit can still be added, up to
        // 999999999, but not a tenth.
        while (end < size && units[end] >= u'0' && units[end] <= u'9' && number < 100000000)
            number = number * 10 + (units[end++] - u'0');
        if (end == index + opening) continue;
        if (bracket) {
            if (end >= size || units[end] != u']') continue;
            ++end;
        }
        visit(index, end, number);
        // The loop's step searches from index + 1, which is the placeholder's end, so matches do
        // not overlap.
        index = end - 1;
    }
}

QVector<Found> exactPlaceholders(const QString& text, PlaceholderForm form) {
    QVector<Found> found;
    forEachPlaceholder(text, form, [&found](int start, int end, int number) {
        found.append(Found{start, end, number});
    });
    return found;
}

}  // namespace

// Titles are not in the default and have to be asked for by name.
QString defaultProtectList() { return QStringLiteral("numbers,citations,formulas,latin,links"); }

ParsedKinds parseProtectKinds(const QString& list) {
    ParsedKinds parsed;
    ProtectKinds& kinds = parsed.kinds;
    // Cleared first, so the result depends on the list alone, whatever values a new ProtectKinds
    // starts with. An empty list therefore switches on nothing.
    kinds.numbers = kinds.citations = kinds.formulas = kinds.latin = kinds.links = kinds.titles =
        false;
    const QString trimmed = list.trimmed().toLower();
    // These two words count only when they are the whole list. In "off,latin" the "off" ends up
    // among the unknown words and latin is switched on.
    if (trimmed == QLatin1String("off") || trimmed == QLatin1String("none")) return parsed;
    for (const QString& word :
         trimmed.split(QRegularExpression(QStringLiteral("[,，\\s]+")), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("numbers"))
            kinds.numbers = true;
        else if (word == QLatin1String("citations"))
            kinds.citations = true;
        else if (word == QLatin1String("formulas"))
            kinds.formulas = true;
        else if (word == QLatin1String("latin"))
            kinds.latin = true;
        else if (word == QLatin1String("links"))
            kinds.links = true;
        else if (word == QLatin1String("titles"))
            kinds.titles = true;
        else
            parsed.unknown << word;
    }
    return parsed;
}

// One term per line, in the file's order. Trimming also removes the carriage return of a Windows
// line end; empty lines and repeated terms are dropped.
QStringList glossaryTerms(const QString& fileText) {
    QStringList terms;
    for (const QString& line : fileText.split(QLatin1Char('\n'))) {
        const QString term = line.trimmed();
        if (!term.isEmpty() && !terms.contains(term)) terms << term;
    }
    return terms;
}

// Unknown words are dropped here; a caller that wants to report them has to use parseProtectKinds.
ProtectKinds protectedKindsOf(const QString& list, const QString& glossaryText) {
    ProtectKinds kinds = parseProtectKinds(list).kinds;
    kinds.glossary = glossaryTerms(glossaryText);
    return kinds;
}

// The items come out in text order and do not overlap, because the scan goes on from the end of
// the item just found. maskText copies the text between items in one pass and relies on this
// order.
QVector<ProtectedItem> findProtectedItems(const QString& text, const ProtectKinds& kinds) {
    QVector<ProtectedItem> items;
    if (!kinds.any()) return items;
    items.reserve(text.size() / 32);
    // The glossary by first character, longest first.
    QHash<QChar, QStringList> terms;
    for (const QString& term : kinds.glossary)
        if (!term.isEmpty()) terms[term[0]] << term;
    // With the longest term first, the search below can stop at its first match and still have the
    // longest.
    for (QStringList& list : terms)
        std::sort(list.begin(), list.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });

    const int size = text.size();
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.utf16());
    // With a glossary the fast skip is off, since a term may begin with any character, a Chinese
    // one included.
    const bool glossary = !terms.isEmpty();
    for (int index = 0; index < size;) {
        // Chinese characters and punctuation start no kind's item.
        if (!glossary) {
            int at = skipUnstartable(units, index, size);
            if (at == size) break;
            index = at;
        }
        const QChar c = text.constData()[index];
        if (!mayStartItem(c) && (!glossary || !terms.contains(c))) {
            ++index;
            continue;
        }
        // The longest match wins; the first kind on a tie.
        ProtectedItem best{index, -1, ProtectedKind::Number};
        const int start = index;
        // The strict comparison lets an earlier kind keep a tie, so the order of the calls below
        // is the order of preference. At "y=ax+b" with both kinds on, the formula ends at 6 and
        // beats the Latin match, which ends at 1.
        const auto consider = [&best, start](int end, ProtectedKind kind) {
            if (end > start && end > best.end) best = ProtectedItem{start, end, kind};
        };
        const AsciiRun run = c.unicode() < 0x7F ? asciiRunFrom(text, start) : AsciiRun{};
        // Tried whichever kinds are on: a "[#3]" that stands in the text itself becomes an item,
        // so that unmask cannot take it for the third item. It also means that anything
        // placeholder-like in an answer did not come from the source.
        if (mayStartLoose(c)) consider(looseEnd(text, start), ProtectedKind::Placeholder);
        if (kinds.citations) consider(citationEnd(text, start), ProtectedKind::Citation);
        if (kinds.links && isAsciiAlnum(c) && (run.at || oneOf(c, u"hHfFwW")))
            consider(linkEnd(text, start), ProtectedKind::Link);
        if (kinds.formulas && (c.unicode() < 0x7F ? run.operators : isFormulaCharacter(c)))
            consider(formulaEnd(text, start), ProtectedKind::Formula);
        if (kinds.numbers && (isDigit(c) || oneOf(c, u"+-−")))
            consider(numberEnd(text, start), ProtectedKind::Number);
        if (kinds.latin) consider(latinEnd(text, start), ProtectedKind::Latin);
        if (glossary)
            if (const auto found = terms.constFind(c); found != terms.constEnd())
                for (const QString& term : *found)
                    if (QStringView(text).mid(start, term.size()) == term) {
                        consider(start + term.size(), ProtectedKind::Glossary);
                        break;
                    }
        // Only the words between the marks are the item; 《 and 》 stay in the masked text. A
        // glossary term that matches at the 《 goes first. The scan resumes after the 》, so nothing
        // inside the title becomes a second item.
        if (kinds.titles && c == u'《' && best.end < 0) {
            const int close = titleEnd(text, index);
            if (close > 0) {
                items.append(ProtectedItem{index + 1, close, ProtectedKind::Title});
                index = close + 1;
                continue;
            }
        }
        if (best.end < 0) {
            ++index;
            continue;
        }
        items.append(best);
        index = best.end;
    }
    return items;
}

// checkHop converts retries to the other form and applyRetries converts them back, so applying
// this twice must give the first form again.
PlaceholderForm otherForm(PlaceholderForm form) {
    return form == PlaceholderForm::Bracket ? PlaceholderForm::Word : PlaceholderForm::Bracket;
}

// The placeholder's characters, written from `out` on; at most 15. Returns where they end.
char16_t* writePlaceholder(char16_t* out, PlaceholderForm form, int number) {
    // The digits come out last one first and are then written in reverse: 42 is stored as '2', '4'
    // and written as "[#42]". The number must not be negative. No terminating zero is written, so
    // callers use the returned end.
    char16_t digits[12];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + number % 10);
        number /= 10;
    } while (number > 0);
    const bool bracket = form == PlaceholderForm::Bracket;
    for (const char16_t c : bracket ? std::u16string_view(u"[#") : std::u16string_view(u"ZQX"))
        *out++ = c;
    while (count > 0) *out++ = digits[--count];
    if (bracket) *out++ = u']';
    return out;
}

void appendPlaceholder(QString& text, PlaceholderForm form, int number) {
    char16_t written[16];
    const char16_t* end = writePlaceholder(written, form, number);
    text += QStringView(written, end - written);
}

QString placeholderText(PlaceholderForm form, int number) {
    QString text;
    appendPlaceholder(text, form, number);
    return text;
}

namespace {

// Text written into a buffer that grows by doubling: QString::append's checks for each of
// thousands of short parts cost as much as the copying.
class TextWriter {
  public:
    // The string starts with undefined contents and only its first size_ characters count. take()
    // cuts it to them and moves it out, so it is the writer's last call.
    explicit TextWriter(int capacity) : text_(std::max(capacity, 16), Qt::Uninitialized) {}
    void put(QStringView part) {
        // Room has to be made before data() is asked for, because growing may move the buffer.
        room(int(part.size()));
        std::copy(part.utf16(), part.utf16() + part.size(),
                  reinterpret_cast<char16_t*>(text_.data()) + size_);
        size_ += int(part.size());
    }
    void putPlaceholder(PlaceholderForm form, int number) {
        // Enough for the longest placeholder, which is at most 15 characters.
        room(16);
        char16_t* const start = reinterpret_cast<char16_t*>(text_.data());
        size_ = int(writePlaceholder(start + size_, form, number) - start);
    }
    QString take() {
        text_.truncate(size_);
        return std::move(text_);
    }

  private:
    void room(int more) {
        if (size_ + more > text_.size()) text_.resize(std::max(size_ + more, text_.size() * 2));
    }
    QString text_;
    int size_ = 0;
};

}  // namespace

Masking maskText(const QString& text, const ProtectKinds& kinds, PlaceholderForm form) {
    Masking masking;
    masking.form = form;
    const QVector<ProtectedItem> items = findProtectedItems(text, kinds);
    // With nothing to protect, the text itself is the masked one, and neither the original nor any
    // span is stored.
    if (items.isEmpty()) {
        masking.masked = text;
        return masking;
    }
    masking.original = text;
    masking.spans.reserve(items.size());
    TextWriter masked(text.size() + int(items.size()) * 4);
    int from = 0;
    for (ProtectedItem item : items) {
        // A word placeholder followed by a digit would read as another number: the digits join
        // the item, and so does an item that they run into.
        while (item.end < text.size() && isAsciiDigit(text.constData()[item.end])) ++item.end;
        // The digits added above made the item before reach into this one, so the two share one
        // span and one placeholder. With the glossary term "A1" and numbers on but latin off,
        // "A123" gives the items 0-2 and 2-4; the first grows to 4 and swallows the second.
        if (item.start < from) {
            masking.spans.back().end = std::max(from, item.end);
            from = masking.spans.back().end;
            continue;
        }
        masked.put(QStringView(text).mid(from, item.start - from));
        // The span goes in before count() is read for its placeholder, so that the numbers start
        // at 1, the lowest that unmask accepts.
        masking.spans.append(item);
        masked.putPlaceholder(form, masking.count());
        from = item.end;
    }
    masked.put(QStringView(text).mid(from));
    masking.masked = masked.take();
    return masking;
}

QString unmask(const QString& text, const Masking& masking, PlaceholderForm form) {
    std::optional<TextWriter> restored;
    int from = 0;
    forEachPlaceholder(text, form, [&](int start, int end, int number) {
        // A number that no item has is left in the text as it stands. The search runs over the
        // given text and not over the result, so a restored item that looks like a placeholder is
        // not replaced in turn.
        if (number < 1 || number > masking.count()) return;
        if (!restored) restored.emplace(text.size() + masking.count() * 4);
        restored->put(QStringView(text).mid(from, start - from));
        restored->put(masking.itemView(number));
        from = end;
    });
    // Without a single known placeholder no buffer was made, and the text comes back as it is.
    if (!restored) return text;
    restored->put(QStringView(text).mid(from));
    return restored->take();
}

QVector<int> placeholdersIn(const QString& text, PlaceholderForm form) {
    QVector<int> numbers;
    for (const Found& found : exactPlaceholders(text, form)) numbers << found.number;
    return numbers;
}

// An expected number must stand in the answer exactly once; a missing and a doubled one fail
// alike. Tolerated numbers, those already given up, may appear any number of times or not at all.
// Any other number is a stray. For an expected 3, the answer "[# 3]" gives both: 3 is failing, and
// the changed copy is a stray.
PlaceholderCheck checkPlaceholders(const QString& answer, const QVector<int>& expected,
                                   const QVector<int>& tolerated, PlaceholderForm form) {
    PlaceholderCheck check;
    QHash<int, int> counts;
    QHash<int, int> knownEnds;  // start -> end of the exact placeholders expected or tolerated
    for (const Found& found : exactPlaceholders(answer, form)) {
        if (expected.contains(found.number) || tolerated.contains(found.number))
            knownEnds.insert(found.start, found.end);
        else
            check.strays = true;
        ++counts[found.number];
    }
    for (const int number : expected)
        if (counts.value(number) != 1) check.failing << number;
    // Anything else that looks like a placeholder is one that a hop changed.
    for (int index = 0; index < answer.size() && !check.strays;) {
        // An exact one may be followed by what reads as more of its number ("ZQX4一").
        if (const auto known = knownEnds.constFind(index); known != knownEnds.constEnd()) {
            index = *known;
            continue;
        }
        const int end = mayStartLoose(answer.constData()[index]) ? looseEnd(answer, index) : -1;
        if (end < 0) {
            ++index;
            continue;
        }
        // One stray settles the question, and the loop ends with it.
        check.strays = true;
        index = end;
    }
    return check;
}

// Every exact placeholder is converted, whatever its number; changed ones such as "[# 3]" stay as
// they are.
QString convertPlaceholders(const QString& text, PlaceholderForm from, PlaceholderForm to) {
    const QVector<Found> found = exactPlaceholders(text, from);
    if (found.isEmpty()) return text;
    QString converted;
    int start = 0;
    for (const Found& placeholder : found) {
        converted.append(QStringView(text).mid(start, placeholder.start - start));
        appendPlaceholder(converted, to, placeholder.number);
        start = placeholder.end;
    }
    converted.append(QStringView(text).mid(start));
    return converted;
}

ProtectedText::ProtectedText(const QString& masked, PlaceholderForm form, int firstLine,
                             int firstSentence)
    : form_(form), firstLine_(firstLine), firstSentence_(firstSentence), masked_(masked) {
    const QVector<Found> found = exactPlaceholders(masked, form);
    anyPlaceholders_ = !found.isEmpty();
    numbers_.reserve(found.size());
    // lineStarts_ holds, for each line, the index in numbers_ of its first placeholder, and one
    // closing entry. "[#1] a\n\n[#2]" gives 0, 1, 1, 2: the empty middle line runs from 1 to 1 and
    // has none.
    lineStarts_ << 0;
    int lineEnd = masked.indexOf(QLatin1Char('\n'));
    for (const Found& placeholder : found) {
        for (; lineEnd >= 0 && lineEnd < placeholder.start;
             lineEnd = masked.indexOf(QLatin1Char('\n'), lineEnd + 1))
            lineStarts_ << int(numbers_.size());
        numbers_ << placeholder.number;
    }
    for (; lineEnd >= 0; lineEnd = masked.indexOf(QLatin1Char('\n'), lineEnd + 1))
        lineStarts_ << int(numbers_.size());
    lineStarts_ << int(numbers_.size());
    lineCount_ = int(lineStarts_.size()) - 1;
}

QVector<int> ProtectedText::numbersIn(int line) const {
    // Reads the entry after the line's own, so the line must be from 0 to lineCount_ - 1.
    return numbers_.mid(lineStarts_[line], lineStarts_[line + 1] - lineStarts_[line]);
}

// The last copy decides if the number stands there more than once. A number that is absent counts
// as in the first sentence, and a place after the last span as in the last one.
int ProtectedText::sentenceOf(const QString& text, int number) const {
    int at = -1;
    for (const Found& found : exactPlaceholders(text, form_))
        if (found.number == number) at = found.start;
    const QVector<SentenceSpan> spans = sentenceSpans(text);
    for (int sentence = 0; sentence < spans.size(); ++sentence)
        if (at < spans[sentence].end) return sentence;
    return int(spans.size()) - 1;
}

// expectedIn and givenUpIn split a line's numbers by lost_. What is given up after one hop is only
// tolerated in the next, and so is not reported or retried again.
QVector<int> ProtectedText::expectedIn(int line) const {
    QVector<int> expected;
    for (const int number : numbersIn(line))
        if (!lost_.contains(number)) expected << number;
    return expected;
}

QVector<int> ProtectedText::givenUpIn(int line) const {
    QVector<int> given;
    for (const int number : numbersIn(line))
        if (lost_.contains(number)) given << number;
    return given;
}

void ProtectedText::giveUp(int hop, int number) {
    // The first loss stays, so that a later hop is not named for an item that was already gone.
    if (!lost_.contains(number)) lost_.insert(number, Loss{hop, number});
}

// Finds what to ask again but does not mark single items as lost; applyRetries does that. When
// retries are returned, it must be called even without any answers, or restore will not know of
// the losses.
QVector<ProtectedText::Retry> ProtectedText::checkHop(int hop, const QString& input,
                                                      const QString& answer) {
    QVector<Retry> retries;
    lastHop_ = HopCounts();
    if (!anyPlaceholders_ || linesLostAt_) return retries;
    const QStringList inLines = input.split(QLatin1Char('\n'));
    const QStringList outLines = answer.split(QLatin1Char('\n'));
    // Lines are matched by position, so another number of lines leaves nothing to compare.
    // Everything still expected counts as lost, later hops are not checked, and restore returns
    // the source.
    if (inLines.size() != lineCount_ || outLines.size() != lineCount_) {
        linesLostAt_ = hop;
        for (int line = 0; line < lineCount_; ++line) lastHop_.sent += expectedIn(line).size();
        lastHop_.lost = lastHop_.sent;
        return retries;
    }
    const PlaceholderForm other = otherForm(form_);
    for (int line = 0; line < lineCount_; ++line) {
        const QVector<int> expected = expectedIn(line);
        if (expected.isEmpty()) continue;
        lastHop_.sent += expected.size();
        const QVector<int> tolerated = givenUpIn(line);
        if (checkPlaceholders(outLines[line], expected, tolerated, form_).kept()) continue;
        const QVector<SentenceSpan> inSpans = sentenceSpans(inLines[line]);
        const QVector<SentenceSpan> outSpans = sentenceSpans(outLines[line]);
        // With the same number of sentences on both sides, only the damaged ones are asked again;
        // otherwise they cannot be paired and the whole line is.
        if (inSpans.size() == outSpans.size()) {
            for (int sentence = 0; sentence < inSpans.size(); ++sentence) {
                const QString in = inLines[line].mid(
                    inSpans[sentence].start, inSpans[sentence].end - inSpans[sentence].start);
                const QString out = outLines[line].mid(
                    outSpans[sentence].start, outSpans[sentence].end - outSpans[sentence].start);
                QVector<int> mine;
                for (const int number : placeholdersIn(in, form_))
                    if (expected.contains(number)) mine << number;
                // A placeholder that moved to another sentence fails both: it is missing from its
                // own and a stray in the one that it went to.
                if (checkPlaceholders(out, mine, tolerated, form_).kept()) continue;
                // The text is sent in the other form and without the white space at its ends,
                // which applyRetries puts back.
                retries.append(
                    Retry{line, sentence, mine, convertPlaceholders(in.trimmed(), form_, other)});
            }
            // All sentences may pass in a line that failed, for instance when an expected number
            // is absent from the input line too, so that no sentence asks for it. The whole line
            // is then retried.
            if (!retries.isEmpty() && retries.back().line == line) continue;
        }
        retries.append(Retry{line, -1, expected, convertPlaceholders(inLines[line], form_, other)});
    }
    for (const Retry& retry : retries) lastHop_.lost += retry.expected.size();
    return retries;
}

QString ProtectedText::applyRetries(int hop, const QString& answer, const QVector<Retry>& retries,
                                    const QStringList& retryAnswers) {
    QStringList outLines = answer.split(QLatin1Char('\n'));
    if (outLines.size() != lineCount_) return answer;
    const PlaceholderForm other = otherForm(form_);
    // Kept to tell the losses of this hop from earlier ones when the recovered items are counted
    // below.
    const int lostBefore = int(lost_.size());
    for (const Retry& retry : retries) lastHop_.retried += retry.expected.size();
    QSet<int> lines;
    // From the last to the first, so that the positions of those before still hold.
    for (int index = int(retries.size()) - 1; index >= 0; --index) {
        const Retry& retry = retries[index];
        lines.insert(retry.line);
        // The line is already noted, so a retry without an answer is still judged below by what
        // the hop first gave.
        if (index >= retryAnswers.size()) continue;
        const QString& retried = retryAnswers[index];
        // A line feed in the retried text would shift the lines after it. The check uses the other
        // form, the one in which the retry was sent; an answer that fails is dropped and the first
        // one stands.
        if (retried.contains(QLatin1Char('\n')) ||
            !checkPlaceholders(retried, retry.expected, givenUpIn(retry.line), other).kept())
            continue;
        const QString back = convertPlaceholders(retried, other, form_);
        QString& line = outLines[retry.line];
        if (retry.sentence < 0) {
            line = back;
            continue;
        }
        const QVector<SentenceSpan> spans = sentenceSpans(line);
        if (retry.sentence >= spans.size()) continue;
        const SentenceSpan span = spans[retry.sentence];
        const QString old = line.mid(span.start, span.end - span.start);
        // The sentence was sent trimmed, so the white space around the old one is kept and only
        // the words between are replaced.
        int lead = 0;
        while (lead < old.size() && old[lead].isSpace()) ++lead;
        int trail = old.size();
        while (trail > lead && old[trail - 1].isSpace()) --trail;
        line.replace(span.start, span.end - span.start,
                     old.left(lead) + back.trimmed() + old.mid(trail));
    }
    // Judged only after all replacements, since a line may have had several retries. Whatever
    // still fails here is lost for good.
    for (const int line : lines) {
        const PlaceholderCheck check =
            checkPlaceholders(outLines[line], expectedIn(line), givenUpIn(line), form_);
        for (const int number : check.failing) giveUp(hop, number);
        // A changed copy that cannot be told apart from the rest gives up the whole line.
        if (check.failing.isEmpty() && check.strays)
            for (const int number : expectedIn(line)) giveUp(hop, number);
    }
    // With 3 items retried and 1 newly lost, 2 are recovered. The floor is needed because a stray
    // gives up the whole line: 1 item retried and 4 lost would give -3.
    lastHop_.recovered = std::max(0, lastHop_.retried - (int(lost_.size()) - lostBefore));
    return outLines.join(QLatin1Char('\n'));
}

QString ProtectedText::restore(const QString& answer, const Masking& masking, const QString& source,
                               QVector<PutBack>& putBacks) const {
    // With nothing lost there is no line to compare, and the source is not used.
    if (!anyPlaceholders_ || (lost_.isEmpty() && !linesLostAt_))
        return unmask(answer, masking, form_);
    QStringList outLines = answer.split(QLatin1Char('\n'));
    const QStringList sourceLines = source.split(QLatin1Char('\n'));
    const QStringList maskedLines = masked_.split(QLatin1Char('\n'));
    auto firstItem = [&](int line) {
        const QVector<int> numbers = numbersIn(line);
        return numbers.isEmpty() ? QString() : masking.item(numbers.first());
    };
    auto sentenceNumber = [&](int line, int sentence) {
        // Only the first line's sentences are shifted: with firstSentence_ at 2, its first
        // sentence is number 3, while the next line starts at 1 again.
        return (line == 0 ? firstSentence_ : 0) + sentence + 1;
    };
    std::optional<int> linesLost = linesLostAt_;
    // Hop 0 stands for a loss that no single hop is known for; putBackLine then names no step.
    if (!linesLost && anyPlaceholders_ && outLines.size() != lineCount_) linesLost = 0;
    if (linesLost) {
        for (int line = 0; line < lineCount_; ++line)
            if (!numbersIn(line).isEmpty())
                putBacks.append(PutBack{firstLine_ + line + 1, 0,
                                        int(sentenceSpans(maskedLines[line]).size()), *linesLost,
                                        firstItem(line)});
        // Without matching lines the whole source goes back, and one entry is added for each line
        // that held an item.
        return source;
    }
    for (int line = 0; line < lineCount_; ++line) {
        if (numbersIn(line).isEmpty()) {
            outLines[line] = unmask(outLines[line], masking, form_);
            continue;
        }
        // The sentences given up, each with the first hop that lost one of its items.
        std::map<int, Loss> givenUp;
        for (const int number : numbersIn(line)) {
            const auto loss = lost_.constFind(number);
            if (loss == lost_.constEnd()) continue;
            const int sentence = sentenceOf(maskedLines[line], number);
            const auto known = givenUp.find(sentence);
            // The map holds one entry per sentence, that of the earliest hop. Its order by
            // sentence is what lets the replacement below run from the last to the first.
            if (known == givenUp.end() || loss->hop < known->second.hop) givenUp[sentence] = *loss;
        }
        QString candidate = outLines[line];
        bool kept = true;
        if (!givenUp.empty()) {
            const QVector<SentenceSpan> sourceSpans = sentenceSpans(maskedLines[line]);
            const QVector<SentenceSpan> outSpans = sentenceSpans(candidate);
            // A given-up sentence is replaced by its masked source, not the plain one, so that the
            // check below still sees its placeholders. The last sentence goes first to keep the
            // positions of the earlier ones valid.
            kept = sourceSpans.size() == outSpans.size();
            for (auto sentence = givenUp.rbegin(); kept && sentence != givenUp.rend(); ++sentence) {
                const SentenceSpan from = sourceSpans[sentence->first];
                const SentenceSpan to = outSpans[sentence->first];
                candidate.replace(to.start, to.end - to.start,
                                  maskedLines[line].mid(from.start, from.end - from.start));
            }
        }
        // Nothing is tolerated now: every number of the line must be there once, the given-up ones
        // included. If a lost item's placeholder had moved to another sentence, putting its own
        // sentence back makes two copies, and the line goes back whole.
        kept = kept && checkPlaceholders(candidate, numbersIn(line), {}, form_).kept();
        if (kept) {
            for (const auto& [sentence, loss] : givenUp)
                putBacks.append(PutBack{firstLine_ + line + 1, sentenceNumber(line, sentence), 1,
                                        loss.hop, masking.item(loss.number)});
            outLines[line] = unmask(candidate, masking, form_);
            continue;
        }
        // The line is one unit: it goes back whole.
        int hop = 0;
        // The line's first item and hop 0 are reported when the check failed though nothing had
        // been given up; otherwise the earliest loss is named.
        QString item = firstItem(line);
        if (!givenUp.empty()) {
            const auto first = std::min_element(
                givenUp.begin(), givenUp.end(),
                [](const auto& a, const auto& b) { return a.second.hop < b.second.hop; });
            hop = first->second.hop;
            item = masking.item(first->second.number);
        }
        // Sentence 0 means the whole line, and the count beside it says how many sentences went
        // back.
        putBacks.append(PutBack{firstLine_ + line + 1, 0,
                                int(sentenceSpans(maskedLines[line]).size()), hop, item});
        // The source line is plain text and needs no unmask. value() gives an empty string should
        // the source have fewer lines.
        outLines[line] = sourceLines.value(line);
    }
    return outLines.join(QLatin1Char('\n'));
}

QString putBackLine(const PutBack& putBack, const QString& hopName) {
    const QString where =
        putBack.sentence > 0
            ? QStringLiteral("第 %1 段第 %2 句").arg(putBack.line).arg(putBack.sentence)
            : QStringLiteral("第 %1 段").arg(putBack.line);
    // The name and the item are filled in by one call, so a "%3" inside the name is not taken for
    // the item's place.
    const QString what = putBack.hop > 0
                             ? QStringLiteral("第 %1 步（%2）丢失了受保护的“%3”")
                                   .arg(putBack.hop)
                                   .arg(hopName, putBack.item)
                             : QStringLiteral("受保护的“%1”未能原样保留").arg(putBack.item);
    const QString done =
        putBack.sentence > 0 ? QStringLiteral("已还原原句") : QStringLiteral("整段已还原原文");
    return where + QStringLiteral("：") + what + QStringLiteral("，") + done;
}

QString protectionSummary(int items, int sentencesPutBack) {
    // Only the number of sentences put back chooses the wording; the number of items appears in
    // both.
    if (sentencesPutBack == 0) return QStringLiteral("保护 %1 处，全部保留").arg(items);
    return QStringLiteral("保护 %1 处；%2 句因保护内容丢失已还原原句")
        .arg(items)
        .arg(sentencesPutBack);
}

}  // namespace quenvaro
