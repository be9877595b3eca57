// The sentence rule that the 重复率's units and the put-back of protected items share.
#include <QRandomGenerator>
#include <QtTest>

#include "similarity/sentences.h"

using namespace quenvaro;

namespace {

// The rule the plain way, one character after the other.
QVector<SentenceSpan> plainSpans(const QString& line) {
    QVector<SentenceSpan> spans;
    const int size = line.size();
    int start = 0;
    int at = 0;
    while (at < size) {
        // -1 stands for no sentence end at this character.
        int end = -1;
        if (endsSentence(line[at])) {
            // A full-width mark ends the sentence whatever follows it. In “真的吗？！好。” the mark at 3
            // gives 4, the next mark makes it 5, and the first span is 0 to 5.
            end = at + 1;
            while (end < size && endsSentence(line[end])) ++end;
            while (end < size && closesSentence(line[end])) ++end;
        } else if (endsSentenceBeforeSpace(line[at])) {
            // Looked ahead in a variable of its own, since the mark may turn out to end nothing.
            // In “增长3.5%。其后” the stop at 3 is followed by “5”, so end stays -1 and the scan goes
            // on.
            int after = at + 1;
            while (after < size && endsSentenceBeforeSpace(line[after])) ++after;
            while (after < size && closesSentence(line[after])) ++after;
            // The line's end counts as white space, and is tested first because line[after] would
            // then be out of range.
            if (after == size || line[after].isSpace()) end = after;
        }
        if (end < 0) {
            ++at;
            continue;
        }
        while (end < size && line[end].isSpace()) ++end;
        // A span takes in the white space behind its mark, and the next one starts exactly where
        // it stops, so no character is lost or counted twice.
        spans.append(SentenceSpan{start, end});
        start = at = end;
    }
    // Text after the last mark is a sentence too; an empty line adds none, as start and size are
    // both 0.
    if (start < size) spans.append(SentenceSpan{start, size});
    return spans;
}

}  // namespace

class TestSentences : public QObject {
    Q_OBJECT

  private slots:
    void cutsAtTheEndMarks_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("sentences");
        // Gives the brace lists a type, which a plain << into the row could not do.
        auto row = [](const char* name, const QString& line, const QStringList& sentences) {
            QTest::newRow(name) << line << sentences;
        };
        row("empty line", "", {});
        row("no end mark", "没有句号的一行", {"没有句号的一行"});
        row("each full-width mark", "一。二！三？四；五…六",
            {"一。", "二！", "三？", "四；", "五…", "六"});
        row("an ellipsis is one mark", "等一下……然后", {"等一下……", "然后"});
        row("marks in a row end one sentence", "真的吗？！好。", {"真的吗？！", "好。"});
        row("a quote after the mark stays with it", "他说：“好。”然后走了。",
            {"他说：“好。”", "然后走了。"});
        row("a bracket after the mark stays with it", "（见上文。）下文", {"（见上文。）", "下文"});
        row("English marks before a space", "One two. Three? Four",
            {"One two. ", "Three? ", "Four"});
        row("an English mark at the line's end", "It ends.", {"It ends."});
        row("a full stop inside a number ends nothing", "增长3.5%。其后", {"增长3.5%。", "其后"});
        row("white space after a mark stays with it", "一。  二。", {"一。  ", "二。"});
        row("nothing after the last mark", "一。二。", {"一。", "二。"});
    }

    void cutsAtTheEndMarks() {
        QFETCH(QString, line);
        QFETCH(QStringList, sentences);
        QCOMPARE(sentencesOf(line), sentences);
        // The spans tile the line.
        int end = 0;
        // Each span must start where the one before it ended, and the last must end with the line.
        for (const SentenceSpan& span : sentenceSpans(line)) {
            QCOMPARE(span.start, end);
            end = span.end;
        }
        QCOMPARE(end, line.size());
    }

    // The rule as the plain one on random lines of every mark, closer and kind of white space,
    // long and short, so that marks fall at every place of the eight units gone over at once.
    void cutsAsThePlainRule() {
        static const QStringList pieces = {
            QStringLiteral("中"),     QStringLiteral("文字"), QStringLiteral("。"),
            QStringLiteral("！"),     QStringLiteral("？"),   QStringLiteral("；"),
            QStringLiteral("…"),      QStringLiteral("."),    QStringLiteral("!"),
            QStringLiteral("?"),      QStringLiteral(";"),    QStringLiteral("”"),
            QStringLiteral("）"),     QStringLiteral("\""),   QStringLiteral(" "),
            QStringLiteral("\u3000"), QStringLiteral("\t"),   QStringLiteral("a"),
            QStringLiteral("3"),      QStringLiteral("，"),   QStringLiteral("\U00020001"),
            QStringLiteral("\uff0e")};
        // A fixed seed, so that a failing line comes back on the next run.
        QRandomGenerator random(20270104);
        for (int round = 0; round < 2000; ++round) {
            QString line;
            // Every fourth round draws up to 199 pieces, the others up to 23. Odd rounds use the
            // first four pieces alone, which packs the marks densely; even rounds use them all.
            for (int piece = random.bounded(round % 4 == 0 ? 200 : 24); piece > 0; --piece)
                line += pieces[random.bounded(round % 2 ? 4 : pieces.size())];
            QCOMPARE(sentenceSpans(line), plainSpans(line));
        }
    }
};

QTEST_GUILESS_MAIN(TestSentences)
#include "test_sentences.moc"
