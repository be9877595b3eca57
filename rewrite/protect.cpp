#include "rewrite/protect.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>

#include "similarity/sentences.h"

namespace quenvaro {
namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiAlnum(QChar c) { return isAsciiLetter(c) || isAsciiDigit(c); }
bool isFullWidthDigit(QChar c) { return c >= u'０' && c <= u'９'; }
bool isDigit(QChar c) { return isAsciiDigit(c) || isFullWidthDigit(c); }
bool isLatinLetter(QChar c) {
    return isAsciiLetter(c) ||
           (c.unicode() >= 0xC0 && c.isLetter() && c.script() == QChar::Script_Latin);
}
bool isGreekLetter(QChar c) { return c.unicode() >= 0x391 && c.unicode() <= 0x3C9 && c.isLetter(); }
// The mathematical symbols beyond ASCII's (≤, ×, ∑, ...): a formula of their own.
bool isMathSymbol(QChar c) { return c.unicode() >= 0x80 && c.category() == QChar::Symbol_Math; }
// What a placeholder's number may have become: other digits, or Chinese numerals.
bool isNumeral(QChar c) {
    return isDigit(c) || QStringView(u"〇零一二三四五六七八九十百千").contains(c);
}

bool at(const QString& text, int index, QChar c) { return index < text.size() && text[index] == c; }
int skipSpaces(const QString& text, int index) {
    while (index < text.size() &&
           (text[index] == u' ' || text[index] == u'\t' || text[index] == u'\u3000'))
        ++index;
    return index;
}
bool startsWithNoCase(const QString& text, int index, QLatin1String prefix) {
    return QStringView(text).mid(index, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0 &&
           index + prefix.size() <= text.size();
}

// A stretch that looks like a placeholder of either form, however a hop changed it: "[#3]",
// "【#3】", "# 3", "#三", "ZQX3", "zqx 3". Its end, or -1.
int looseEnd(const QString& text, int start) {
    const int size = text.size();
    int index = start;
    if (index < size && QStringView(u"[【［").contains(text[index]))
        index = skipSpaces(text, index + 1);
    if (index < size && (text[index] == u'#' || text[index] == u'＃')) {
        index = skipSpaces(text, index + 1);
        if (index >= size || !isNumeral(text[index])) return -1;
        while (index < size && isNumeral(text[index])) ++index;
        const int closing = skipSpaces(text, index);
        if (closing < size && QStringView(u"]】］").contains(text[closing])) return closing + 1;
        return index;
    }
    index = start;
    if (index + 2 < size && (text[index] == u'Z' || text[index] == u'z')) {
        index = skipSpaces(text, index + 1);
        if (index >= size || (text[index] != u'Q' && text[index] != u'q')) return -1;
        index = skipSpaces(text, index + 1);
        if (index >= size || (text[index] != u'X' && text[index] != u'x')) return -1;
        index = skipSpaces(text, index + 1);
        if (index >= size || !isNumeral(text[index])) return -1;
        while (index < size && isNumeral(text[index])) ++index;
        return index;
    }
    return -1;
}

bool mayStartLoose(QChar c) { return QStringView(u"[【［#＃Zz").contains(c); }

// "[12]", "[3,5]", "[3-5]", "［3–5］": its end, or -1.
int citationEnd(const QString& text, int start) {
    static const QString opens = QStringLiteral("[［【");
    static const QString closes = QStringLiteral("]］】");
    const int open = opens.indexOf(text[start]);
    if (open < 0) return -1;
    int index = skipSpaces(text, start + 1);
    bool number = false;
    for (;;) {
        if (index >= text.size() || !isDigit(text[index])) return -1;
        while (index < text.size() && isDigit(text[index])) ++index;
        number = true;
        index = skipSpaces(text, index);
        if (index < text.size() && QStringView(u",，、-–—~～").contains(text[index])) {
            index = skipSpaces(text, index + 1);
            continue;
        }
        break;
    }
    if (number && at(text, index, closes[open])) return index + 1;
    return -1;
}

bool isUrlCharacter(QChar c) {
    return c.unicode() > 0x20 && c.unicode() < 0x7F && !QStringView(u"<>\"`{}|\\^").contains(c);
}

int linkEnd(const QString& text, int start) {
    if (start > 0 && isAsciiAlnum(text[start - 1])) return -1;
    const bool url = startsWithNoCase(text, start, QLatin1String("http://")) ||
                     startsWithNoCase(text, start, QLatin1String("https://")) ||
                     startsWithNoCase(text, start, QLatin1String("ftp://")) ||
                     startsWithNoCase(text, start, QLatin1String("www."));
    if (url) {
        int end = start;
        while (end < text.size() && isUrlCharacter(text[end])) ++end;
        // Punctuation after a link ends the sentence, not the link.
        while (end > start && QStringView(u".,;:!?'").contains(text[end - 1])) --end;
        if (end > start && (text[end - 1] == u')' || text[end - 1] == u']')) {
            const QStringView link = QStringView(text).mid(start, end - start);
            const QChar opening = text[end - 1] == u')' ? u'(' : u'[';
            if (link.count(opening) < link.count(text[end - 1])) --end;
        }
        return end;
    }
    // An e-mail address: local@domain.tld
    auto isLocal = [](QChar c) { return isAsciiAlnum(c) || QStringView(u"._%+-").contains(c); };
    if (start > 0 && isLocal(text[start - 1])) return -1;
    int index = start;
    while (index < text.size() && isLocal(text[index])) ++index;
    if (index == start || !at(text, index, u'@')) return -1;
    ++index;
    int end = -1;
    int label = index;
    for (;;) {
        int labelEnd = label;
        while (labelEnd < text.size() && (isAsciiAlnum(text[labelEnd]) || text[labelEnd] == u'-'))
            ++labelEnd;
        if (labelEnd == label) break;
        if (label > index) {
            bool letters = labelEnd - label >= 2;
            for (int i = label; i < labelEnd && letters; ++i) letters = isAsciiLetter(text[i]);
            if (letters) end = labelEnd;
        }
        if (!at(text, labelEnd, u'.')) break;
        label = labelEnd + 1;
    }
    return end;
}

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
    if (QStringView(u"+-−").contains(text[index])) {
        if (start > 0 && (isAsciiAlnum(text[start - 1]) || text[start - 1] == u')')) return -1;
        ++index;
    }
    if (index >= size || !isDigit(text[index])) return -1;
    for (;;) {
        while (index < size && isDigit(text[index])) ++index;
        if (index + 1 < size && QStringView(u".,:/-．").contains(text[index]) &&
            isDigit(text[index + 1])) {
            ++index;
            continue;
        }
        break;
    }
    if (index < size && QStringView(u"%‰‱％").contains(text[index])) return index + 1;
    // A unit symbol right after it, or after one space.
    const int unitStart = at(text, index, u' ') ? index + 1 : index;
    int unitEnd = unitStart;
    while (unitEnd < size &&
           (isLatinLetter(text[unitEnd]) || QStringView(u"μ°℃").contains(text[unitEnd])))
        ++unitEnd;
    if (unitEnd > unitStart && units().contains(text.mid(unitStart, unitEnd - unitStart)) &&
        !(unitEnd < size && isAsciiDigit(text[unitEnd])))
        return unitEnd;
    return index;
}

bool isFormulaOperator(QChar c) { return QStringView(u"=<>+^_*/").contains(c) || isMathSymbol(c); }
bool isFormulaCharacter(QChar c) {
    return isAsciiAlnum(c) || QStringView(u".=<>+-^_*/()").contains(c) || isGreekLetter(c) ||
           isMathSymbol(c);
}
bool isOperand(QChar c) { return isAsciiAlnum(c) || isGreekLetter(c); }

// "y=ax+b", "x^2", "y = ax + b", "α", "≤": its end, or -1.
int formulaEnd(const QString& text, int start) {
    const int size = text.size();
    if (!isFormulaCharacter(text[start]) || text[start] == u')' || text[start] == u'.') return -1;
    if (start > 0 && isAsciiAlnum(text[start - 1])) return -1;
    int end = start;
    for (;;) {
        while (end < size && isFormulaCharacter(text[end])) ++end;
        // A space joins the run where an operator stands beside it.
        if (end < size && text[end] == u' ') {
            const int next = skipSpaces(text, end);
            if (next < size && isFormulaCharacter(text[next]) &&
                (isFormulaOperator(text[end - 1]) || isFormulaOperator(text[next]))) {
                end = next;
                continue;
            }
        }
        break;
    }
    while (end > start && QStringView(u".(-").contains(text[end - 1])) --end;
    {
        const QStringView run = QStringView(text).mid(start, end - start);
        if (run.count(u')') > run.count(u'(') && text[end - 1] == u')') --end;
    }
    bool operandBefore = false;
    bool qualifies = false;
    for (int i = start; i < end && !qualifies; ++i) {
        const QChar c = text[i];
        if (isGreekLetter(c) || isMathSymbol(c)) qualifies = true;
        if (isOperand(c)) operandBefore = true;
        if (operandBefore && isFormulaOperator(c))
            for (int j = i + 1; j < end && !qualifies; ++j) qualifies = isOperand(text[j]);
    }
    return qualifies ? end : -1;
}

// "CNN", "ResNet-50", "Early Stopping": its end, or -1.
int latinEnd(const QString& text, int start) {
    const int size = text.size();
    if (!isLatinLetter(text[start])) return -1;
    if (start > 0 && (isLatinLetter(text[start - 1]) || isAsciiDigit(text[start - 1]))) return -1;
    auto isRun = [](QChar c) {
        return isLatinLetter(c) || isAsciiDigit(c) || QStringView(u"-_.").contains(c);
    };
    int end = start;
    int lastSpace = -1;
    for (;;) {
        while (end < size && isRun(text[end])) ++end;
        if (end + 1 < size && text[end] == u' ' && isLatinLetter(text[end + 1]) &&
            linkEnd(text, end + 1) < 0) {
            lastSpace = end;
            ++end;
            continue;
        }
        break;
    }
    // "lr=0.01" after a space is a formula of its own.
    if (lastSpace > 0 && end < size && isFormulaOperator(text[end])) end = lastSpace;
    while (end > start && QStringView(u"-_.").contains(text[end - 1])) --end;
    return end;
}

// The text inside 《》: its start and end, or -1.
int titleEnd(const QString& text, int start) {
    if (text[start] != u'《') return -1;
    for (int i = start + 1; i < text.size(); ++i) {
        if (text[i] == u'》') return i > start + 1 ? i : -1;
        if (text[i] == u'\n' || text[i] == u'《') return -1;
    }
    return -1;
}

struct Found {
    int start;
    int end;
    int number;
};

// The exact placeholders of a form.
QVector<Found> exactPlaceholders(const QString& text, PlaceholderForm form) {
    QVector<Found> found;
    const int size = text.size();
    const QLatin1String opening =
        form == PlaceholderForm::Bracket ? QLatin1String("[#") : QLatin1String("ZQX");
    for (int index = text.indexOf(opening); index >= 0; index = text.indexOf(opening, index + 1)) {
        int end = index + opening.size();
        int number = 0;
        while (end < size && isAsciiDigit(text[end]) && number < 100000000)
            number = number * 10 + (text[end++].unicode() - u'0');
        if (end == index + opening.size()) continue;
        if (form == PlaceholderForm::Bracket) {
            if (!at(text, end, u']')) continue;
            ++end;
        }
        found.append(Found{index, end, number});
    }
    return found;
}

}  // namespace

QString defaultProtectList() { return QStringLiteral("numbers,citations,formulas,latin,links"); }

ParsedKinds parseProtectKinds(const QString& list) {
    ParsedKinds parsed;
    ProtectKinds& kinds = parsed.kinds;
    kinds.numbers = kinds.citations = kinds.formulas = kinds.latin = kinds.links = kinds.titles =
        false;
    const QString trimmed = list.trimmed().toLower();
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

QStringList glossaryTerms(const QString& fileText) {
    QStringList terms;
    for (const QString& line : fileText.split(QLatin1Char('\n'))) {
        const QString term = line.trimmed();
        if (!term.isEmpty() && !terms.contains(term)) terms << term;
    }
    return terms;
}

QVector<ProtectedItem> findProtectedItems(const QString& text, const ProtectKinds& kinds) {
    QVector<ProtectedItem> items;
    if (!kinds.any()) return items;
    // The glossary by first character, longest first.
    QHash<QChar, QStringList> terms;
    for (const QString& term : kinds.glossary)
        if (!term.isEmpty()) terms[term[0]] << term;
    for (QStringList& list : terms)
        std::sort(list.begin(), list.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });

    const int size = text.size();
    for (int index = 0; index < size;) {
        const QChar c = text[index];
        // Most of a Chinese text starts nothing.
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF && terms.isEmpty()) {
            ++index;
            continue;
        }
        ProtectedItem best{index, -1, ProtectedKind::Number};
        auto consider = [&](int end, ProtectedKind kind) {
            if (end > index && end > best.end) best = ProtectedItem{index, end, kind};
        };
        if (mayStartLoose(c)) consider(looseEnd(text, index), ProtectedKind::Placeholder);
        if (kinds.citations) consider(citationEnd(text, index), ProtectedKind::Citation);
        if (kinds.links && isAsciiAlnum(c)) consider(linkEnd(text, index), ProtectedKind::Link);
        if (kinds.formulas) consider(formulaEnd(text, index), ProtectedKind::Formula);
        if (kinds.numbers && (isDigit(c) || QStringView(u"+-−").contains(c)))
            consider(numberEnd(text, index), ProtectedKind::Number);
        if (kinds.latin) consider(latinEnd(text, index), ProtectedKind::Latin);
        if (const auto found = terms.constFind(c); found != terms.constEnd())
            for (const QString& term : *found)
                if (QStringView(text).mid(index, term.size()) == term) {
                    consider(index + term.size(), ProtectedKind::Glossary);
                    break;
                }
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

PlaceholderForm otherForm(PlaceholderForm form) {
    return form == PlaceholderForm::Bracket ? PlaceholderForm::Word : PlaceholderForm::Bracket;
}

QString placeholderText(PlaceholderForm form, int number) {
    return form == PlaceholderForm::Bracket ? QStringLiteral("[#%1]").arg(number)
                                            : QStringLiteral("ZQX%1").arg(number);
}

Masking maskText(const QString& text, const ProtectKinds& kinds, PlaceholderForm form) {
    Masking masking;
    masking.form = form;
    const QVector<ProtectedItem> items = findProtectedItems(text, kinds);
    if (items.isEmpty()) {
        masking.masked = text;
        return masking;
    }
    masking.masked.reserve(text.size() + items.size() * 3);
    int from = 0;
    for (const ProtectedItem& item : items) {
        int end = item.end;
        // A word placeholder followed by a digit would read as another number.
        while (end < text.size() && isAsciiDigit(text[end])) ++end;
        masking.masked.append(QStringView(text).mid(from, item.start - from));
        masking.items << text.mid(item.start, end - item.start);
        masking.kinds << item.kind;
        masking.masked += placeholderText(form, masking.count());
        from = end;
    }
    masking.masked.append(QStringView(text).mid(from));
    return masking;
}

QString unmask(const QString& text, const Masking& masking, PlaceholderForm form) {
    const QVector<Found> found = exactPlaceholders(text, form);
    if (found.isEmpty()) return text;
    QString restored;
    restored.reserve(text.size() + masking.count() * 4);
    int from = 0;
    for (const Found& placeholder : found) {
        if (placeholder.number < 1 || placeholder.number > masking.count()) continue;
        restored.append(QStringView(text).mid(from, placeholder.start - from));
        restored += masking.items[placeholder.number - 1];
        from = placeholder.end;
    }
    restored.append(QStringView(text).mid(from));
    return restored;
}

QVector<int> placeholdersIn(const QString& text, PlaceholderForm form) {
    QVector<int> numbers;
    for (const Found& found : exactPlaceholders(text, form)) numbers << found.number;
    return numbers;
}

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
        const int end = mayStartLoose(answer[index]) ? looseEnd(answer, index) : -1;
        if (end < 0) {
            ++index;
            continue;
        }
        if (knownEnds.value(index, -1) != end) check.strays = true;
        index = end;
    }
    return check;
}

QString convertPlaceholders(const QString& text, PlaceholderForm from, PlaceholderForm to) {
    const QVector<Found> found = exactPlaceholders(text, from);
    if (found.isEmpty()) return text;
    QString converted;
    int start = 0;
    for (const Found& placeholder : found) {
        converted.append(QStringView(text).mid(start, placeholder.start - start));
        converted += placeholderText(to, placeholder.number);
        start = placeholder.end;
    }
    converted.append(QStringView(text).mid(start));
    return converted;
}

ProtectedText::ProtectedText(const QString& masked, PlaceholderForm form, int firstLine,
                             int firstSentence)
    : form_(form), firstLine_(firstLine), firstSentence_(firstSentence) {
    sourceLines_ = masked.split(QLatin1Char('\n'));
    lineCount_ = int(sourceLines_.size());
    lineNumbers_.resize(lineCount_);
    for (int line = 0; line < lineCount_; ++line) {
        const QString& text = sourceLines_[line];
        const QVector<Found> found = exactPlaceholders(text, form);
        if (found.isEmpty()) continue;
        const QVector<SentenceSpan> spans = sentenceSpans(text);
        int sentence = 0;
        for (const Found& placeholder : found) {
            while (sentence + 1 < spans.size() && spans[sentence].end <= placeholder.start)
                ++sentence;
            lineNumbers_[line] << placeholder.number;
            owner_.insert(placeholder.number, Owner{line, sentence});
        }
    }
}

QVector<int> ProtectedText::expectedIn(int line) const {
    QVector<int> expected;
    for (const int number : lineNumbers_[line])
        if (!lost_.contains(number)) expected << number;
    return expected;
}

QVector<int> ProtectedText::givenUpIn(int line) const {
    QVector<int> given;
    for (const int number : lineNumbers_[line])
        if (lost_.contains(number)) given << number;
    return given;
}

void ProtectedText::giveUp(int hop, int number) {
    if (!lost_.contains(number)) lost_.insert(number, Loss{hop, number});
}

QVector<ProtectedText::Retry> ProtectedText::checkHop(int hop, const QString& input,
                                                      const QString& answer) {
    QVector<Retry> retries;
    if (owner_.isEmpty() || linesLostAt_) return retries;
    const QStringList inLines = input.split(QLatin1Char('\n'));
    const QStringList outLines = answer.split(QLatin1Char('\n'));
    if (inLines.size() != lineCount_ || outLines.size() != lineCount_) {
        linesLostAt_ = hop;
        return retries;
    }
    const PlaceholderForm other = otherForm(form_);
    for (int line = 0; line < lineCount_; ++line) {
        const QVector<int> expected = expectedIn(line);
        if (expected.isEmpty()) continue;
        const QVector<int> tolerated = givenUpIn(line);
        if (checkPlaceholders(outLines[line], expected, tolerated, form_).kept()) continue;
        const QVector<SentenceSpan> inSpans = sentenceSpans(inLines[line]);
        const QVector<SentenceSpan> outSpans = sentenceSpans(outLines[line]);
        if (inSpans.size() == outSpans.size()) {
            for (int sentence = 0; sentence < inSpans.size(); ++sentence) {
                const QString in = inLines[line].mid(
                    inSpans[sentence].start, inSpans[sentence].end - inSpans[sentence].start);
                const QString out = outLines[line].mid(
                    outSpans[sentence].start, outSpans[sentence].end - outSpans[sentence].start);
                QVector<int> mine;
                for (const int number : placeholdersIn(in, form_))
                    if (expected.contains(number)) mine << number;
                if (checkPlaceholders(out, mine, tolerated, form_).kept()) continue;
                retries.append(
                    Retry{line, sentence, mine, convertPlaceholders(in.trimmed(), form_, other)});
            }
            if (!retries.isEmpty() && retries.back().line == line) continue;
        }
        retries.append(Retry{line, -1, expected, convertPlaceholders(inLines[line], form_, other)});
    }
    return retries;
}

QString ProtectedText::applyRetries(int hop, const QString& answer, const QVector<Retry>& retries,
                                    const QStringList& retryAnswers) {
    QStringList outLines = answer.split(QLatin1Char('\n'));
    if (outLines.size() != lineCount_) return answer;
    const PlaceholderForm other = otherForm(form_);
    QSet<int> lines;
    // From the last to the first, so that the positions of those before still hold.
    for (int index = int(retries.size()) - 1; index >= 0; --index) {
        const Retry& retry = retries[index];
        lines.insert(retry.line);
        if (index >= retryAnswers.size()) continue;
        const QString& retried = retryAnswers[index];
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
        int lead = 0;
        while (lead < old.size() && old[lead].isSpace()) ++lead;
        int trail = old.size();
        while (trail > lead && old[trail - 1].isSpace()) --trail;
        line.replace(span.start, span.end - span.start,
                     old.left(lead) + back.trimmed() + old.mid(trail));
    }
    for (const int line : lines) {
        const PlaceholderCheck check =
            checkPlaceholders(outLines[line], expectedIn(line), givenUpIn(line), form_);
        for (const int number : check.failing) giveUp(hop, number);
        // A changed copy that cannot be told apart from the rest gives up the whole line.
        if (check.failing.isEmpty() && check.strays)
            for (const int number : expectedIn(line)) giveUp(hop, number);
    }
    return outLines.join(QLatin1Char('\n'));
}

QString ProtectedText::restore(const QString& answer, const Masking& masking, const QString& source,
                               QVector<PutBack>& putBacks) const {
    QStringList outLines = answer.split(QLatin1Char('\n'));
    const QStringList sourceLines = source.split(QLatin1Char('\n'));
    auto firstItem = [&](int line) {
        const QVector<int>& numbers = lineNumbers_[line];
        return numbers.isEmpty() ? QString() : masking.items.value(numbers.first() - 1);
    };
    auto sentenceNumber = [&](int line, int sentence) {
        return (line == 0 ? firstSentence_ : 0) + sentence + 1;
    };
    std::optional<int> linesLost = linesLostAt_;
    if (!linesLost && !owner_.isEmpty() && outLines.size() != lineCount_) linesLost = 0;
    if (linesLost) {
        for (int line = 0; line < lineCount_; ++line)
            if (!lineNumbers_[line].isEmpty())
                putBacks.append(PutBack{firstLine_ + line + 1, 0,
                                        int(sentenceSpans(sourceLines_[line]).size()), *linesLost,
                                        firstItem(line)});
        return source;
    }
    if (owner_.isEmpty()) return unmask(answer, masking, form_);
    for (int line = 0; line < lineCount_; ++line) {
        if (lineNumbers_[line].isEmpty()) {
            outLines[line] = unmask(outLines[line], masking, form_);
            continue;
        }
        // The sentences given up, each with the first hop that lost one of its items.
        std::map<int, Loss> givenUp;
        for (const int number : lineNumbers_[line]) {
            const auto loss = lost_.constFind(number);
            if (loss == lost_.constEnd()) continue;
            const int sentence = owner_.value(number).sentence;
            const auto known = givenUp.find(sentence);
            if (known == givenUp.end() || loss->hop < known->second.hop) givenUp[sentence] = *loss;
        }
        QString candidate = outLines[line];
        bool kept = true;
        if (!givenUp.empty()) {
            const QVector<SentenceSpan> sourceSpans = sentenceSpans(sourceLines_[line]);
            const QVector<SentenceSpan> outSpans = sentenceSpans(candidate);
            kept = sourceSpans.size() == outSpans.size();
            for (auto sentence = givenUp.rbegin(); kept && sentence != givenUp.rend(); ++sentence) {
                const SentenceSpan from = sourceSpans[sentence->first];
                const SentenceSpan to = outSpans[sentence->first];
                candidate.replace(to.start, to.end - to.start,
                                  sourceLines_[line].mid(from.start, from.end - from.start));
            }
        }
        kept = kept && checkPlaceholders(candidate, lineNumbers_[line], {}, form_).kept();
        if (kept) {
            for (const auto& [sentence, loss] : givenUp)
                putBacks.append(PutBack{firstLine_ + line + 1, sentenceNumber(line, sentence), 1,
                                        loss.hop, masking.items.value(loss.number - 1)});
            outLines[line] = unmask(candidate, masking, form_);
            continue;
        }
        // The line is one unit: it goes back whole.
        int hop = 0;
        QString item = firstItem(line);
        if (!givenUp.empty()) {
            const auto first = std::min_element(
                givenUp.begin(), givenUp.end(),
                [](const auto& a, const auto& b) { return a.second.hop < b.second.hop; });
            hop = first->second.hop;
            item = masking.items.value(first->second.number - 1);
        }
        putBacks.append(PutBack{firstLine_ + line + 1, 0,
                                int(sentenceSpans(sourceLines_[line]).size()), hop, item});
        outLines[line] = sourceLines.value(line);
    }
    return outLines.join(QLatin1Char('\n'));
}

QString putBackLine(const PutBack& putBack, const QString& hopName) {
    const QString where =
        putBack.sentence > 0
            ? QStringLiteral("第 %1 段第 %2 句").arg(putBack.line).arg(putBack.sentence)
            : QStringLiteral("第 %1 段").arg(putBack.line);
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
    if (sentencesPutBack == 0) return QStringLiteral("保护 %1 处，全部保留").arg(items);
    return QStringLiteral("保护 %1 处；%2 句因保护内容丢失已还原原句")
        .arg(items)
        .arg(sentencesPutBack);
}

}  // namespace quenvaro
