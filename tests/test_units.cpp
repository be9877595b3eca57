// A result's units against its original: sentences paired one to one where a line's counts
// agree, the line as one unit where they do not, and each unit's own 重复率.
#include <QRandomGenerator>
#include <QtTest>

#include "similarity/units.h"

using namespace quenvaro;

namespace {

// Fourteen characters and more: long enough to repeat by the 13-character rule.
const QString kFirst = QStringLiteral("研究表明该方法在多个数据集上效果显著。");
// Twenty counted characters and a closing ！ that is not counted, which is why
// keepsTakesAndShowsTheChosenOne expects 20 and not 21. An edit here has to be followed there.
const QString kSecond = QStringLiteral("实验结果进一步验证了模型的稳定性与可靠性！");
// It has no end mark on purpose: the rows use it as the last sentence of a line, where the end of
// the line has to close it.
const QString kThird = QStringLiteral("未来的工作将扩展到更大规模的语料之上");
// It must share no run of 13 characters with the other texts, since the rows expect a unit
// reworded into it to have no repeats.
const QString kReworded = QStringLiteral("这一段已经完全换了一种说法。");

// The pairing the plain way: every line and sentence a string of its own, each unit's figure a
// search of its own.
TextUnits plainPairing(const QString& original, const QString& result, int level, int k) {
    // This is the reference that pairUnits is compared with, so it stays simple and slow. Sharing
    // the faster code's shortcuts would let both go wrong in the same way.
    TextUnits paired;
    paired.matchChars = k;
    const auto add = [&](int line, const QString& source, const QString& text) {
        TextUnit unit;
        unit.line = line;
        unit.source = source;
        const int characters = textCharacters(source).characters.size();
        // A source compared with itself is one run over its whole length, so no search is needed.
        // It counts in full from k characters on and as nothing below: with k at 13, 18 characters
        // give 18 of 18, and 7 give 0 of 7.
        unit.takes[kSourceTake] = UnitTake{source, characters, characters >= k ? characters : 0};
        const RepeatFigures figures = findRepeats(source, text, k);
        // The figure comes from this unit's source and text alone. A run that reaches over into
        // the next sentence therefore adds nothing here.
        unit.takes[level] = UnitTake{text, figures.textCharacters, figures.repeatedCharacters};
        unit.chosen = level;
        paired.units.append(unit);
    };
    const QStringList sourceLines = original.split(QLatin1Char('\n'));
    const QStringList resultLines = result.split(QLatin1Char('\n'));
    if (sourceLines.size() != resultLines.size()) {
        paired.lineFirsts = {0};
        add(0, original, result);
        return paired;
    }
    for (int line = 0; line < resultLines.size(); ++line) {
        // Recorded before the skip below, so an empty line still has an entry. It equals the index
        // of the next unit, or the number of units when none follows: lines with 2, 0 and 1 units
        // give 0, 2, 2.
        paired.lineFirsts.append(paired.units.size());
        // A line is skipped just when both sides are empty. If one side has text, the line still
        // needs a unit, or that text would be lost.
        if (sourceLines[line].isEmpty() && resultLines[line].isEmpty()) continue;
        const QStringList sourceSentences = sentencesOf(sourceLines[line]);
        const QStringList sentences = sentencesOf(resultLines[line]);
        // One sentence more or less makes every match after it doubtful, so the line stays whole
        // and the next line starts afresh.
        if (sourceSentences.size() != sentences.size()) {
            add(line, sourceLines[line], resultLines[line]);
            continue;
        }
        for (int sentence = 0; sentence < sentences.size(); ++sentence)
            add(line, sourceSentences[sentence], sentences[sentence]);
    }
    return paired;
}

// Everything the units hold, one unit a line, so that two pairings compare as text.
QString described(const TextUnits& units) {
    // The line starts are part of the text, so two pairings with equal units but different line
    // indexes still compare as different.
    QStringList firsts;
    for (const int first : units.lineFirsts) firsts << QString::number(first);
    QStringList lines{QStringLiteral("line firsts ") + firsts.join(QLatin1Char(' '))};
    for (const TextUnit& unit : units.units) {
        QString text = QStringLiteral("line %1, chosen %2, source «%3»")
                           .arg(unit.line)
                           .arg(unit.chosen)
                           .arg(unit.source);
        // A take that was never set is left out, while one set to an empty text prints with its
        // figures, so the two cases stay apart in the comparison.
        for (int take = 0; take < kTakeKinds; ++take)
            if (unit.takes[take])
                text += QStringLiteral("; take %1 «%2» %3 of %4")
                            .arg(take)
                            .arg(unit.takes[take]->text)
                            .arg(unit.takes[take]->repeatedCharacters)
                            .arg(unit.takes[take]->textCharacters);
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

// A line of sentences of the pool's words and marks: quotes and brackets after the marks,
// English marks before white space or inside numbers, a surrogate pair, now and then no end mark.
QString randomLine(QRandomGenerator& random, int sentences) {
    // The draws below depend on the size and order of these lists. Adding an entry changes every
    // later text of the seeded run, and with it the count of repeating units checked at its end.
    static const QStringList words = {
        QStringLiteral("研究表明"), QStringLiteral("该方法"),     QStringLiteral("在多个数据集上"),
        QStringLiteral("效果显著"), QStringLiteral("，"),         QStringLiteral("3.5"),
        QStringLiteral("Ｍodel"),   QStringLiteral("\U00020001"), QStringLiteral("模型的稳定性")};
    static const QStringList ends = {QStringLiteral("。"),   QStringLiteral("！"),
                                     QStringLiteral("？；"), QStringLiteral("……"),
                                     QStringLiteral("。”"),  QStringLiteral(". "),
                                     QStringLiteral("! "),   QStringLiteral("。  ")};
    QString line;
    for (int sentence = 0; sentence < sentences; ++sentence) {
        // One to six words, as bounded leaves out its upper limit. The loop counts down so that
        // the limit is drawn once and not again at each step.
        for (int word = 1 + random.bounded(6); word > 0; --word)
            line += words[random.bounded(words.size())];
        // Sentences inside the line always get an end mark; the last gets one in two cases of
        // three. Asked for 0 sentences, the function returns an empty line.
        if (sentence + 1 < sentences || random.bounded(3) > 0)
            line += ends[random.bounded(ends.size())];
    }
    return line;
}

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
        // A braced list cannot stand to the right of <<, so the rows go through this lambda, whose
        // parameter types turn the braces into the lists the columns expect.
        auto row = [](const char* name, const QString& original, const QString& result,
                      const QStringList& sources, const QStringList& texts, const QList<int>& lines,
                      const QList<bool>& repeats) {
            QTest::newRow(name) << original << result << sources << texts << lines << repeats;
        };
        // The first pair shares no run of 13 characters; the second is the same 20 characters on
        // both sides.
        row("equal counts pair one to one", kFirst + kSecond, kReworded + kSecond,
            {kFirst, kSecond}, {kReworded, kSecond}, {0, 0}, {false, true});
        // Two sentences against three. The line still repeats as a whole, because the 18
        // characters of kFirst are in both.
        row("unequal counts make the line one unit", kFirst + kSecond,
            kFirst + kReworded + kReworded, {kFirst + kSecond}, {kFirst + kReworded + kReworded},
            {0}, {true});
        row("each line by itself", kFirst + kSecond + "\n" + kThird,
            kFirst + kReworded + "\n" + kReworded + kReworded, {kFirst, kSecond, kThird},
            {kFirst, kReworded, kReworded + kReworded}, {0, 0, 1}, {true, false, false});
        // If the cut came straight after 。, the closing quote would open the next unit and both
        // expected texts would differ.
        const QString quoted = QStringLiteral("他说：“这个结论在所有的对照组中都成立。”");
        row("a quote after 。 stays with its sentence", quoted + kSecond, quoted + kReworded,
            {quoted, kSecond}, {quoted, kReworded}, {0, 0}, {true, false});
        // The ellipsis is two characters long. Ending a sentence at each of them would give an
        // extra piece and upset the counts.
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
        // Whole lists are compared, so a missing or surplus unit fails here as well as a wrong
        // one.
        QCOMPARE(gotSources, sources);
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotLines, lines);
        QCOMPARE(gotRepeats, repeats);
        // The units give back the result they were cut from.
        QCOMPARE(units.text(), result);
    }

    // The same units as the plain pairing, on random texts: lines kept, reworded, given
    // another count of sentences or emptied, and now and then another count of lines.
    void pairsAsThePlainWay() {
        // The fixed seed gives the same 500 texts on every run, so a failing round can be
        // repeated.
        QRandomGenerator random(20270104);
        int repeating = 0;
        for (int round = 0; round < 500; ++round) {
            QStringList originalLines;
            QStringList resultLines;
            for (int line = random.bounded(6); line >= 0; --line) {
                // Zero is possible and gives an empty original line, which the cases below then
                // pair with an empty or a filled one.
                const int sentences = random.bounded(5);
                const QString source = randomLine(random, sentences);
                originalLines << source;
                switch (random.bounded(5)) {
                    case 0:
                        resultLines << source;
                        break;
                    case 1:
                        resultLines << randomLine(random, sentences);
                        break;
                    case 2:
                        resultLines << randomLine(random, sentences + 1);
                        break;
                    case 3:
                        resultLines << QString();
                        break;
                    default:
                        // The cut counts UTF-16 units, so it can fall in the middle of a word or
                        // between the halves of a surrogate pair.
                        resultLines << source.left(source.size() / 2) + randomLine(random, 1);
                }
            }
            // Every tenth round, 50 in all, gets a surplus line and so takes the path where the
            // text is one unit.
            if (round % 10 == 0) resultLines << randomLine(random, 2);
            const QString original = originalLines.join(QLatin1Char('\n'));
            const QString result = resultLines.join(QLatin1Char('\n'));
            // From 8 to 15 characters, so the threshold is tried on both sides of the usual 13.
            const int k = 8 + random.bounded(8);
            const int level = 1 + random.bounded(3);
            const TextUnits units = pairUnits(original, result, level, k);
            QCOMPARE(described(units), described(plainPairing(original, result, level, k)));
            for (const TextUnit& unit : units.units) repeating += unit.shown().repeats();
        }
        // Guards the test itself: if the random texts hardly ever repeated, both pairings would
        // agree on zeros and prove little.
        QVERIFY2(repeating > 300, qPrintable(QString::number(repeating)));
    }

    // A run across two short sentences touches both, though neither repeats by itself.
    void runsTouchTheirUnits() {
        // Two sentences of 7 counted characters each. Neither reaches 13, but together they make a
        // run of 14, since the 。 between them does not break it.
        const QString first = QStringLiteral("春眠不觉晓处处。闻啼鸟夜来风雨。");
        const QString original = first + QStringLiteral("\n另一行完全不同的文字内容在这里。");
        const TextUnits units = pairUnits(original, first + "\n" + kReworded, 1, 13);
        QCOMPARE(units.units.size(), 3);
        QVERIFY(!units.units[0].shown().repeats());
        QVERIFY(!units.units[1].shown().repeats());
        // The runs come from a search over the full texts, where the 14 characters are found; the
        // third unit lies outside them.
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
        // Stores take 2 for the second unit and, through the last argument, shows it as well. Take
        // 1 has to survive this, as checked below.
        setTake(units, 1, 2, kReworded, true);
        QCOMPARE(units.text(), kFirst + kReworded);
        QVERIFY(!units.units[1].shown().repeats());
        QCOMPARE(units.units[1].takes[1]->text, kSecond);
        // With false the take is stored with its own figure, but the shown one stays take 2.
        setTake(units, 1, 3, kSecond, false);
        QCOMPARE(units.units[1].chosen, 2);
        QVERIFY(units.units[1].takes[3]->repeats());
        // Setting chosen is enough to change what text() gives back; no figure has to be worked
        // out again.
        units.units[1].chosen = kSourceTake;
        QCOMPARE(units.text(), kFirst + kSecond);
    }
};

QTEST_GUILESS_MAIN(TestUnits)
#include "test_units.moc"
