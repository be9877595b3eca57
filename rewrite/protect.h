#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace quenvaro {

// What a chain of translations must hand back exactly as it went in. Everything here is pure:
// text and the choice of kinds in, masked text and a map out; the map and an answer in,
// restored text or what was lost out.

enum class ProtectedKind { Number, Citation, Formula, Latin, Link, Title, Glossary, Placeholder };

struct ProtectKinds {
    bool numbers = true;
    bool citations = true;
    bool formulas = true;
    bool latin = true;
    bool links = true;
    bool titles = false;
    QStringList glossary;  // terms, protected wherever they occur; the longest match wins
    bool any() const {
        return numbers || citations || formulas || latin || links || titles || !glossary.isEmpty();
    }
};

// The kinds of a list as the setting writes it ("numbers,citations,formulas,latin,links,titles");
// "off" or an empty list turns every kind off. The words that name no kind, when there are any.
struct ParsedKinds {
    ProtectKinds kinds;
    QStringList unknown;
};
ParsedKinds parseProtectKinds(const QString& list);
// The default list, as the setting shows it.
QString defaultProtectList();

// The glossary file's terms: one a line, blank lines and surrounding white space left out.
QStringList glossaryTerms(const QString& fileText);

// The kinds that the settings' list and glossary file protect.
ProtectKinds protectedKindsOf(const QString& list, const QString& glossaryText);

struct ProtectedItem {
    int start = 0;  // UTF-16 positions in the text
    int end = 0;
    ProtectedKind kind = ProtectedKind::Number;
};

// The protected items of a text, in order and without overlap. At each place the longest of the
// kinds' matches wins. Text that looks like a placeholder is always protected, so that the
// check never takes the user's own for one.
QVector<ProtectedItem> findProtectedItems(const QString& text, const ProtectKinds& kinds);

// The two shapes a placeholder takes: "[#3]", and a word of rare letters, "ZQX3", for the
// engines that drop or convert brackets.
enum class PlaceholderForm { Bracket, Word };
PlaceholderForm otherForm(PlaceholderForm form);
QString placeholderText(PlaceholderForm form, int number);
void appendPlaceholder(QString& text, PlaceholderForm form, int number);

// A text with its items replaced by placeholders, numbered from 1 in order.
struct Masking {
    QString masked;
    QString original;
    QVector<ProtectedItem> spans;  // spans[n - 1]: where placeholder n's item stands in original
    PlaceholderForm form = PlaceholderForm::Bracket;
    int count() const { return int(spans.size()); }
    // What placeholder n stands for; empty for a number that is none of them.
    QStringView itemView(int number) const {
        if (number < 1 || number > count()) return {};
        const ProtectedItem& span = spans[number - 1];
        return QStringView(original).mid(span.start, span.end - span.start);
    }
    QString item(int number) const { return itemView(number).toString(); }
};
Masking maskText(const QString& text, const ProtectKinds& kinds, PlaceholderForm form);

// Every exact placeholder of the form put back by its item; anything else stays as it is.
QString unmask(const QString& text, const Masking& masking, PlaceholderForm form);

// The placeholders of the form in the text, by number, in order (a number may repeat).
QVector<int> placeholdersIn(const QString& text, PlaceholderForm form);

// How a line that went out with some placeholders came back: the numbers that are not there
// exactly once, and whether something else that looks like a placeholder is there (a changed
// or split one, another form's, or one of another line).
struct PlaceholderCheck {
    QVector<int> failing;
    bool strays = false;
    bool kept() const { return failing.isEmpty() && !strays; }
};
// expected: the numbers that must be there once each; tolerated: numbers that may be there any
// number of times (items already given up).
PlaceholderCheck checkPlaceholders(const QString& answer, const QVector<int>& expected,
                                   const QVector<int>& tolerated, PlaceholderForm form);

// The text with each exact placeholder of one form written in the other.
QString convertPlaceholders(const QString& text, PlaceholderForm from, PlaceholderForm to);

// A sentence of the source that protection put back as it stood.
struct PutBack {
    int line = 0;       // 1-based line (段) of the whole text
    int sentence = 0;   // 1-based sentence in that line; 0: the whole line went back
    int sentences = 1;  // sentences of the source that went back with it
    int hop = 0;        // 1-based hop that lost the item; 0 when none is known
    QString item;       // the item that was lost, as the source writes it
};

// One text (a piece of the whole) as it goes along a chain under protection: which placeholder
// went into which line and sentence, what each hop lost, and the put-back at the end.
class ProtectedText {
  public:
    // masked: the piece's text as masked; firstLine and firstSentence: 0-based line of the whole
    // text where it starts and the sentences of that line before it.
    ProtectedText(const QString& masked, PlaceholderForm form, int firstLine, int firstSentence);

    // A unit to send through the hop again in the other form: a sentence, or a whole line.
    struct Retry {
        int line = 0;       // 0-based line of the piece
        int sentence = -1;  // index in the hop's answer line; -1: the whole line
        QVector<int> expected;
        QString text;  // the hop's input for it, in the other form
    };
    // After a hop: the hop's input and answer (the piece's text before and after). Returns the
    // units to try again; empty when the answer keeps everything it must.
    QVector<Retry> checkHop(int hop, const QString& input, const QString& answer);
    // The answer with the retried units' answers (one each, in the other form; none when the
    // retry could not be sent) put in where they keep their placeholders. What still fails is
    // given up. Returns the answer to go on with.
    QString applyRetries(int hop, const QString& answer, const QVector<Retry>& retries,
                         const QStringList& retryAnswers);

    // The last hop's answer with every placeholder put back, and the sentences given up put
    // back as the source wrote them. Each put-back is appended to putBacks. It takes the hops'
    // checks as done: a line none of whose items was given up kept each of them once.
    QString restore(const QString& answer, const Masking& masking, const QString& source,
                    QVector<PutBack>& putBacks) const;

    // What the last hop's check found: the placeholders that went out, those that came back
    // lost, doubled or changed, and of those that went again in the other form, how many came
    // back right.
    struct HopCounts {
        int sent = 0;
        int lost = 0;
        int retried = 0;
        int recovered = 0;
    };
    const HopCounts& lastHop() const { return lastHop_; }

  private:
    struct Loss {
        int hop;
        int number;
    };
    void giveUp(int hop, int number);
    // The sentence of the source line that holds the placeholder.
    int sentenceOf(const QString& maskedLine, int number) const;
    QVector<int> numbersIn(int line) const;
    QVector<int> expectedIn(int line) const;
    QVector<int> givenUpIn(int line) const;

    PlaceholderForm form_;
    int firstLine_;
    int firstSentence_;
    int lineCount_;
    QString masked_;
    // The placeholders of line l: numbers_[lineStarts_[l]] up to numbers_[lineStarts_[l + 1]].
    QVector<int> numbers_;
    QVector<int> lineStarts_;
    bool anyPlaceholders_ = false;
    QHash<int, Loss> lost_;           // placeholder -> the first hop that lost it
    std::optional<int> linesLostAt_;  // the hop after which the lines no longer matched
    HopCounts lastHop_;
};

// One log line for a put-back: "第 3 段第 2 句：第 5 步（日语>>>葡萄牙语）丢失了受保护的“[12]”，
// 已还原原句". hopName names the hop, e.g. "日语>>>葡萄牙语".
QString putBackLine(const PutBack& putBack, const QString& hopName);

// "保护 42 处，全部保留", or "保护 42 处；2 句因保护内容丢失已还原原句".
QString protectionSummary(int items, int sentencesPutBack);

}  // namespace quenvaro
