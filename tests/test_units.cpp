// A result's units against its original: sentences paired one to one where a line's counts
// agree, the line as one unit where they do not, and each unit's own 重复率.
#include <QtTest>

#include "similarity/units.h"

using namespace quenvaro;

namespace {

// Fourteen characters and more: long enough to repeat by the 13-character rule.
const QString kFirst = QStringLiteral("研究表明该方法在多个数据集上效果显著。");
const QString kSecond = QStringLiteral("实验结果进一步验证了模型的稳定性与可靠性！");
const QString kThird = QStringLiteral("未来的工作将扩展到更大规模的语料之上");
const QString kReworded = QStringLiteral("这一段已经完全换了一种说法。");

}  // namespace

class TestUnits : public QObject {
    Q_OBJECT

  private slots:
    void pairsSentencesOrLines_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QList<bool>>("repeats");
        auto row = [](const char* name, const QString& original, const QString& result,
                      const QStringList& sources, const QStringList& texts, const QList<int>& lines,
                      const QList<bool>& repeats) {
            QTest::newRow(name) << original << result << sources << texts << lines << repeats;
        };
        row("equal counts pair one to one", kFirst + kSecond, kReworded + kSecond,
            {kFirst, kSecond}, {kReworded, kSecond}, {0, 0}, {false, true});
        row("unequal counts make the line one unit", kFirst + kSecond,
            kFirst + kReworded + kReworded, {kFirst + kSecond}, {kFirst + kReworded + kReworded},
            {0}, {true});
        row("each line by itself", kFirst + kSecond + "\n" + kThird,
            kFirst + kReworded + "\n" + kReworded + kReworded, {kFirst, kSecond, kThird},
            {kFirst, kReworded, kReworded + kReworded}, {0, 0, 1}, {true, false, false});
        const QString quoted = QStringLiteral("他说：“这个结论在所有的对照组中都成立。”");
        row("a quote after 。 stays with its sentence", quoted + kSecond, quoted + kReworded,
            {quoted, kSecond}, {quoted, kReworded}, {0, 0}, {true, false});
        const QString trailing = QStringLiteral("结果如何还需要等待更多的观察和验证……");
        row("an ellipsis ends one sentence", trailing + kThird,
            QStringLiteral("还要再看……") + kThird, {trailing, kThird},
            {QStringLiteral("还要再看……"), kThird}, {0, 0}, {false, true});
        row("a line with no end mark is a sentence", kThird, kThird, {kThird}, {kThird}, {0},
            {true});
        row("empty lines have no units", kFirst + "\n\n" + kThird, kReworded + "\n\n" + kThird,
            {kFirst, kThird}, {kReworded, kThird}, {0, 2}, {false, true});
        row("another count of lines makes the text one unit", kFirst + "\n" + kThird,
            kFirst + kThird, {kFirst + "\n" + kThird}, {kFirst + kThird}, {0}, {true});
    }

    void pairsSentencesOrLines() {
        QFETCH(QString, original);
        QFETCH(QString, result);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, lines);
        QFETCH(QList<bool>, repeats);
        const TextUnits units = pairUnits(original, result, 1, 13);
        QStringList gotSources, gotTexts;
        QList<int> gotLines;
        QList<bool> gotRepeats;
        for (const TextUnit& unit : units.units) {
            gotSources << unit.source;
            gotTexts << unit.shown().text;
            gotLines << unit.line;
            gotRepeats << unit.shown().repeats();
            QCOMPARE(unit.chosen, 1);
            QCOMPARE(unit.takes[kSourceTake]->text, unit.source);
        }
        QCOMPARE(gotSources, sources);
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotLines, lines);
        QCOMPARE(gotRepeats, repeats);
        // The units give back the result they were cut from.
        QCOMPARE(units.text(), result);
    }

    // A run across two short sentences touches both, though neither repeats by itself.
    void runsTouchTheirUnits() {
        const QString first = QStringLiteral("春眠不觉晓处处。闻啼鸟夜来风雨。");
        const QString original = first + QStringLiteral("\n另一行完全不同的文字内容在这里。");
        const TextUnits units = pairUnits(original, first + "\n" + kReworded, 1, 13);
        QCOMPARE(units.units.size(), 3);
        QVERIFY(!units.units[0].shown().repeats());
        QVERIFY(!units.units[1].shown().repeats());
        QCOMPARE(unitsInRuns(units, findRepeats(original, units.text(), 13).runs),
                 (QVector<int>{0, 1}));
        QCOMPARE(unitsInRuns(units, {}), QVector<int>{});
    }

    // A unit keeps every take; the one shown is what the text reads, with its own figure.
    void keepsTakesAndShowsTheChosenOne() {
        TextUnits units = pairUnits(kFirst + kSecond, kFirst + kSecond, 1, 13);
        QCOMPARE(units.units.size(), 2);
        QCOMPARE(units.units[1].shown().repeatedCharacters, 20);
        QCOMPARE(units.units[1].shown().textCharacters, 20);
        setTake(units, 1, 2, kReworded, true);
        QCOMPARE(units.text(), kFirst + kReworded);
        QVERIFY(!units.units[1].shown().repeats());
        QCOMPARE(units.units[1].takes[1]->text, kSecond);
        setTake(units, 1, 3, kSecond, false);
        QCOMPARE(units.units[1].chosen, 2);
        QVERIFY(units.units[1].takes[3]->repeats());
        units.units[1].chosen = kSourceTake;
        QCOMPARE(units.text(), kFirst + kSecond);
    }
};

QTEST_GUILESS_MAIN(TestUnits)
#include "test_units.moc"
