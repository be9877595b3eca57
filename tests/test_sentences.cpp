// The sentence rule that the 重复率's units and the put-back of protected items share.
#include <QtTest>

#include "similarity/sentences.h"

using namespace quenvaro;

class TestSentences : public QObject {
    Q_OBJECT

  private slots:
    void cutsAtTheEndMarks_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("sentences");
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
        for (const SentenceSpan& span : sentenceSpans(line)) {
            QCOMPARE(span.start, end);
            end = span.end;
        }
        QCOMPARE(end, line.size());
    }
};

QTEST_GUILESS_MAIN(TestSentences)
#include "test_sentences.moc"
