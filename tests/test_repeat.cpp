// The 重复率: hand-counted figures for the cases a checker's reader meets, and the fast search
// held, mark for mark, to the plain quadratic one on random texts.
#include <QRandomGenerator>
#include <QtTest>

#include "repeat_reference.h"
#include "similarity/repeat.h"

using namespace quenvaro;

namespace {

// "1-14 20-33": each mark's UTF-16 start and end.
QString spans(const QVector<Mark>& marks) {
    QStringList parts;
    for (const Mark& mark : marks) parts << QStringLiteral("%1-%2").arg(mark.start).arg(mark.end);
    // No marks at all join to an empty string, which is what the rows without a run expect.
    return parts.join(QLatin1Char(' '));
}

QString pairs(const QVector<uint>& codePoints) {
    // A code point above 0xFFFF becomes two UTF-16 units here, so the string can be longer than
    // the vector.
    return QString::fromUcs4(codePoints.constData(), codePoints.size());
}

// Thirteen characters of CJK Extension B, each a surrogate pair.
QString extensionB(int first, int count) {
    QVector<uint> characters;
    // `first` lets neighbouring calls continue each other: extensionB(0, 6) followed by
    // extensionB(6, 7) holds the same thirteen characters as extensionB(0, 13), 26 UTF-16 units in
    // all.
    for (int i = 0; i < count; ++i) characters << uint(0x20000 + first + i);
    return pairs(characters);
}

// A random text over few characters, so that windows repeat: two letters and a Chinese
// character, their full-width and upper-case forms, a surrogate pair, a lone surrogate,
// punctuation, blanks and line feeds.
QString randomText(QRandomGenerator& random, int length) {
    // 中 stands twice among the eleven pieces, so it is drawn twice as often as the others.
    // `length` counts pieces, not UTF-16 units: the surrogate pair adds two at once.
    static const QStringList pieces = {
        QStringLiteral("a"),  QStringLiteral("b"), QStringLiteral("中"),  QStringLiteral("中"),
        QStringLiteral("Ａ"), QStringLiteral("B"), QStringLiteral("，"),  QStringLiteral(" "),
        QStringLiteral("\n"), extensionB(0, 1),    QString(QChar(0xD800))};
    QString text;
    for (int i = 0; i < length; ++i) text += pieces[random.bounded(pieces.size())];
    return text;
}

// A result as a chain of translations leaves one: pieces of the original, some of them
// changed, with new text in between.
QString rewordedFrom(QRandomGenerator& random, const QString& original) {
    QString result;
    // The last piece may overshoot the fifty: from 49 units, a piece of 20 ends at 69.
    while (result.size() < 50) {
        // An empty original has no position to draw from, and the callers do pass one, so new text
        // fills the whole result then.
        if (random.bounded(3) == 0 || original.isEmpty()) {
            result += randomText(random, 1 + random.bounded(6));
            continue;
        }
        const int from = random.bounded(original.size());
        // Positions are UTF-16 units, so a piece can begin or end in the middle of a surrogate
        // pair and leave half of it in the result. mid() stops at the original's end, which makes
        // some pieces shorter than drawn.
        result += original.mid(from, 1 + random.bounded(20));
    }
    return result;
}

// A text of `alphabet` Chinese characters, with punctuation and now and then a line feed; an
// alphabet of one is that character over and over with one in fifty changed.
QString textOver(QRandomGenerator& random, int alphabet, int length) {
    QString text;
    for (int i = 0; i < length; ++i) {
        // One draw in twenty gives a comma. One in eighty gives a line feed, since a pick of 1
        // needs a second draw to agree and otherwise falls through to an ordinary character. Each
        // turn adds one UTF-16 unit, so the text is exactly `length` long.
        const int pick = random.bounded(20);
        if (pick == 0)
            text += QStringLiteral("，");
        else if (pick == 1 && random.bounded(4) == 0)
            text += QLatin1Char('\n');
        else if (alphabet == 1)
            text += QChar(random.bounded(50) == 0 ? u'文' : u'中');
        else
            text += QChar(0x4E00 + random.bounded(alphabet));
    }
    return text;
}

// Passages of the original, up to three match_chars long, with a character changed now and then
// and new text in between, up to `length` characters.
QString passagesOf(QRandomGenerator& random, const QString& original, int alphabet, int k,
                   int length) {
    QString result;
    while (result.size() < length) {
        // New text is at most k units and passages at most 3 * k, so many passages are long enough
        // to hold a whole window and others fall just short.
        if (random.bounded(3) == 0 || original.isEmpty()) {
            result += textOver(random, alphabet, 1 + random.bounded(k));
            continue;
        }
        QString passage = original.mid(random.bounded(original.size()), 1 + random.bounded(3 * k));
        // 改 comes from neither text generator, so the changed place cannot match the original by
        // chance: it cuts the passage into two stretches that have to reach match_chars by
        // themselves.
        if (!passage.isEmpty() && random.bounded(2) == 0)
            passage[random.bounded(passage.size())] = QChar(u'改');
        result += passage;
    }
    // Cutting to `length` can end the result inside a passage, which puts a run at the very end of
    // the text.
    return result.left(length);
}

}  // namespace

// Two kinds of check: rows whose figures were worked out by hand, and random texts on which
// findRepeats() must agree with reference::findRepeats(). The random tests use fixed seeds, so a
// failing round comes back on the next run.
class TestRepeat : public QObject {
    Q_OBJECT

  private slots:
    // The rows give their values in the order of the columns. Character counts take in only the
    // characters that are compared, without punctuation or blanks, while marks are UTF-16
    // positions in the text as written, so a mark can be longer than its count.
    void handCounted_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("matchChars");
        QTest::addColumn<int>("textCharacters");
        QTest::addColumn<int>("repeated");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("originalMarks");

        const QString fifteen = QStringLiteral("这是一段需要改写的中文文本内容。");
        // The text has 16 units, but the closing full stop is neither counted nor marked: 15
        // characters, mark 0-15.
        QTest::newRow("identical texts") << fifteen << fifteen << 13 << 15 << 15 << "100.0%"
                                         << "0-15"
                                         << "0-15";
        const QString thirteen = QStringLiteral("一二三四五六七八九十甲乙丙");
        QTest::newRow("a run of 12 is none")
            << thirteen << QStringLiteral("一二三四五六七八九十甲乙丁") << 13 << 13 << 0 << "0.0%"
            << ""
            << "";
        QTest::newRow("a run of 13 is one")
            << thirteen << QStringLiteral("一二三四五六七八九十甲乙丙丁") << 13 << 14 << 13
            << "92.9%"
            << "0-13"
            << "0-13";
        // The run goes on over the comma, line feed and full stop: its mark spans 18 units, yet
        // only 15 characters count as repeated.
        QTest::newRow("across punctuation and a line end")
            << QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声")
            << QStringLiteral("春眠不觉晓，\n处处闻啼鸟。夜来风雨声") << 13 << 15 << 15 << "100.0%"
            << "0-18"
            << "0-15";
        // A mark begins and ends at a counted character: the opening bracket at 0 and the full
        // stop and bracket from 18 on stay outside, the commas between stay inside.
        QTest::newRow("punctuation around a run stays out")
            << QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声")
            << QStringLiteral("「春眠不觉晓，处处闻啼鸟，夜来风雨声。」") << 13 << 15 << 15
            << "100.0%"
            << "1-18"
            << "0-15";
        QTest::newRow("full-width and upper-case Latin")
            << QStringLiteral("Quenvaro重写ABC测试123")
            << QStringLiteral("ＱＵＥＮＶＡＲＯ重写abc测试１２３") << 13 << 18 << 18 << "100.0%"
            << "0-18"
            << "0-18";
        // Leftovers count towards the total and so lower the rate: 2 letters of the tag, 15
        // Chinese, 6 Cyrillic and 5 kana make 28, and 15 of 28 is 53.6%.
        QTest::newRow("tags and other scripts left by the chain")
            << QStringLiteral("我们今天讨论机器翻译的质量问题")
            << QStringLiteral("[de] 我们今天讨论机器翻译的质量问题 Привет ありがとう") << 13 << 28
            << 15 << "53.6%"
            << "5-20"
            << "0-15";
        // Both ー have to count as characters: without them twelve would be left, one too few for a
        // run.
        QTest::newRow("kana with its long-vowel mark")
            << QStringLiteral("これはコーヒーのテキストです")
            << QStringLiteral("これはコーヒーのテキストです。") << 13 << 14 << 14 << "100.0%"
            << "0-14"
            << "0-14";
        QTest::newRow("Cyrillic keeps its case")
            << QStringLiteral("приветмирхорошийдень") << QStringLiteral("ПРИВЕТМИРХОРОШИЙДЕНЬ")
            << 13 << 20 << 0 << "0.0%"
            << ""
            << "";
        // With no characters to divide by, the rate is a dash and not 0.0%.
        QTest::newRow("an empty result") << fifteen << QString() << 13 << 0 << 0 << "—"
                                         << ""
                                         << "";
        QTest::newRow("punctuation only")
            << fifteen << QStringLiteral("，。！…\n") << 13 << 0 << 0 << "—"
            << ""
            << "";
        // Thirteen characters are counted but 26 units marked, shifted by one for the leading x.
        QTest::newRow("surrogate pairs")
            << extensionB(0, 13) << QStringLiteral("x") + extensionB(0, 13) << 13 << 14 << 13
            << "92.9%"
            << "1-27"
            << "0-26";
        // The lone surrogate at 12 is not counted and does not break the run, but it lies inside
        // the mark: 27 units in the result against 26 in the original.
        QTest::newRow("a lone surrogate inside a run")
            << extensionB(0, 13) << extensionB(0, 6) + QChar(0xD800) + extensionB(6, 7) << 13 << 13
            << 13 << "100.0%"
            << "0-27"
            << "0-26";
        // The original's stretches 0-16 and 17-30 have only a full stop between them, so they
        // become one mark, 0-30. In the result, eight new characters keep the runs apart, and 16 +
        // 13 = 29 of 37 are repeated.
        QTest::newRow("two runs, touching in the original")
            << QStringLiteral("天地玄黄宇宙洪荒日月盈昃辰宿列张。甲乙丙丁戊己庚辛壬癸子丑寅。")
            << QStringLiteral(
                   "甲乙丙丁戊己庚辛壬癸子丑寅改写后的其他内容天地玄黄宇宙洪荒日月盈昃辰宿列张")
            << 13 << 37 << 29 << "78.4%"
            << "0-13 21-37"
            << "0-30";
        // Both places are marked in the original, but the result's characters count once: 13 of
        // 17.
        QTest::newRow("one run standing in two places of the original")
            << QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅，其他文字，甲乙丙丁戊己庚辛壬癸子丑寅")
            << QStringLiteral("开头甲乙丙丁戊己庚辛壬癸子丑寅结尾") << 13 << 17 << 13 << "76.5%"
            << "2-15"
            << "0-13 19-32";
        // The fourteen letters stand nowhere in the original as a whole. The window a-m is found
        // at 0 and b-n at 17, and their overlap in the result joins them into 0-14.
        QTest::newRow("overlapping windows from two places make one run")
            << QStringLiteral("abcdefghijklm 99 bcdefghijklmn") << QStringLiteral("abcdefghijklmn")
            << 13 << 14 << 14 << "100.0%"
            << "0-14"
            << "0-13 17-30";
        QTest::newRow("match_chars 8")
            << QStringLiteral("一二三四五六七八") << QStringLiteral("一二三四五六七八九") << 8 << 9
            << 8 << "88.9%"
            << "0-8"
            << "0-8";
        // The texts share seven characters, which would be a run at 3 but is none at the floor of
        // 8.
        QTest::newRow("match_chars below 8 counts as 8")
            << QStringLiteral("一二三四五六七") << QStringLiteral("一二三四五六七八九") << 3 << 9
            << 0 << "0.0%"
            << ""
            << "";
        // The original cannot fill one window, but the result still has 13 characters, so the rate
        // is 0.0% and not the dash.
        QTest::newRow("original shorter than a window")
            << QStringLiteral("一二三") << thirteen << 13 << 13 << 0 << "0.0%"
            << ""
            << "";
    }
    void handCounted() {
        QFETCH(QString, original);
        QFETCH(QString, result);
        QFETCH(int, matchChars);
        QFETCH(int, textCharacters);
        QFETCH(int, repeated);
        QFETCH(QString, rate);
        QFETCH(QString, runs);
        QFETCH(QString, originalMarks);
        const RepeatFigures figures = findRepeats(original, result, matchChars);
        QCOMPARE(figures.textCharacters, textCharacters);
        QCOMPARE(figures.repeatedCharacters, repeated);
        QCOMPARE(rateText(figures), rate);
        QCOMPARE(spans(figures.runs), runs);
        QCOMPARE(spans(figures.originalMarks), originalMarks);
        // findRepeats() above gets matchChars as the row has it and must raise it to 8 by itself;
        // the reference is handed the raised value.
        QCOMPARE(reference::described(figures), reference::described(reference::findRepeats(
                                                    original, result, std::max(matchChars, 8))));
    }

    void paragraphsCountedByLine() {
        const QString original = QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声");
        const RepeatFigures figures = findRepeats(
            original, QStringLiteral("新的一行\n春眠不觉晓，\n处处闻啼鸟夜来风雨声\n\n改"), 13);
        // Each entry is the line's number, its characters and how many are repeated. The run of 15
        // is split by line into 5 and 10, though neither reaches 13 alone, and the empty line
        // keeps its own entry so that the numbering holds.
        const QVector<ParagraphFigure> expected = {
            {1, 4, 0}, {2, 5, 5}, {3, 10, 10}, {4, 0, 0}, {5, 1, 0}};
        QCOMPARE(figures.paragraphs, expected);
    }

    void rateRounding_data() {
        QTest::addColumn<int>("repeated");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("rate");
        QTest::newRow("half up") << 1 << 16 << "6.3%";  // 6.25
        QTest::newRow("down") << 1 << 3 << "33.3%";
        // 99.99 would round to 100.0 and, in the next row, 0.01 to 0.0. Both are held one step
        // away, so that 100.0% and 0.0% are shown only when exactly true.
        QTest::newRow("almost all is not all") << 9999 << 10000 << "99.9%";
        QTest::newRow("almost nothing is not nothing") << 1 << 10000 << "0.1%";
        QTest::newRow("nothing") << 0 << 10000 << "0.0%";
        QTest::newRow("no text") << 0 << 0 << "—";
    }
    void rateRounding() {
        QFETCH(int, repeated);
        QFETCH(int, total);
        QFETCH(QString, rate);
        QCOMPARE(rateText(repeated, total), rate);
    }

    void summaryAsTold() {
        const RepeatFigures figures = findRepeats(
            QStringLiteral("天地玄黄宇宙洪荒日月盈昃辰宿列张。甲乙丙丁戊己庚辛壬癸子丑寅。"),
            QStringLiteral(
                "甲乙丙丁戊己庚辛壬癸子丑寅改写后的其他内容天地玄黄宇宙洪荒日月盈昃辰宿列张"),
            13);
        // The two places are the result's runs; the original's marks for these same texts merge
        // into one.
        QCOMPARE(repeatSummary(figures),
                 QStringLiteral("重复率 78.4%（连续 13 字以上与原文相同：2 处，共 29 字）"));
        QCOMPARE(repeatSummary(findRepeats(QStringLiteral("原文"), QString(), 13)),
                 QStringLiteral("重复率：结果中没有文字"));
    }

    // Bit for bit the marks of the plain search, on texts made to share windows often.
    void sameAsThePlainSearch() {
        QRandomGenerator random(20261218);
        int withRuns = 0;
        for (int round = 0; round < 3000; ++round) {
            // Windows of 8 to 10 stay small against texts of under sixty pieces, and `original`
            // may be empty.
            const int k = 8 + random.bounded(3);
            const QString original = randomText(random, random.bounded(60));
            const QString result =
                round % 2 ? rewordedFrom(random, original) : randomText(random, random.bounded(60));
            const RepeatFigures fast = findRepeats(original, result, k);
            const QString expected =
                reference::described(reference::findRepeats(original, result, k));
            // The texts are printed before QCOMPARE, which leaves the test at the first
            // difference.
            if (reference::described(fast) != expected) {
                qWarning("original: %s\nresult: %s", qPrintable(original), qPrintable(result));
                QCOMPARE(reference::described(fast), expected);
            }
            if (!fast.runs.isEmpty()) ++withRuns;
        }
        // The texts must share windows often enough for the comparison to mean something.
        QVERIFY2(withRuns > 600, qPrintable(QString::number(withRuns)));
    }

    // The same on longer texts at each match_chars the setting takes (so each stride at which the
    // shorter text's windows are sampled), either text the shorter, a passage standing in the
    // original twice, runs at the texts' ends, and texts repeating themselves so much that the
    // search over every window takes over.
    void longerTextsAsThePlainSearch_data() {
        QTest::addColumn<int>("matchChars");
        QTest::addColumn<int>("alphabet");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("rounds");
        for (const int k : {8, 9, 13, 14, 15, 16, 23, 50})
            QTest::addRow("match_chars %d", k) << k << 40 << 400 << 60;
        QTest::newRow("few characters, match_chars 8") << 8 << 3 << 600 << 20;
        QTest::newRow("few characters, match_chars 13") << 13 << 2 << 600 << 20;
        // Fewer rounds here, because the plain search is quadratic and the texts are the longest.
        QTest::newRow("one character over and over, match_chars 8") << 8 << 1 << 1500 << 4;
        QTest::newRow("one character over and over, match_chars 50") << 50 << 1 << 1500 << 4;
    }
    void longerTextsAsThePlainSearch() {
        QFETCH(int, matchChars);
        QFETCH(int, alphabet);
        QFETCH(int, length);
        QFETCH(int, rounds);
        // Seeding from the row's own values gives each row the same texts whether it runs alone or
        // with the others.
        QRandomGenerator random(uint(matchChars * 1000 + alphabet));
        int withRuns = 0;
        for (int round = 0; round < rounds; ++round) {
            QString original = textOver(random, alphabet, length / 2 + random.bounded(length / 2));
            // Every third round copies up to two windows' length of the original to a second
            // place, so that one run can have two marks there.
            if (round % 3 == 0) {
                const QString passage =
                    original.mid(random.bounded(original.size()), 2 * matchChars);
                original.insert(random.bounded(original.size()), passage);
            }
            // For a length of 400 the original starts at 200 to 399 units and the result has 100
            // to 499, so either can be the shorter.
            const int resultLength = length / 4 + random.bounded(length);
            const QString result = passagesOf(random, original, alphabet, matchChars, resultLength);
            const RepeatFigures fast = findRepeats(original, result, matchChars);
            const QString expected =
                reference::described(reference::findRepeats(original, result, matchChars));
            if (reference::described(fast) != expected) {
                qWarning("original: %s\nresult: %s", qPrintable(original), qPrintable(result));
                QCOMPARE(reference::described(fast), expected);
            }
            if (!fast.runs.isEmpty()) ++withRuns;
        }
        QVERIFY2(withRuns > rounds / 2, qPrintable(QString::number(withRuns)));
    }

    // The counts without the marks, as the figures count them: stretches as short as a sentence
    // and longer ones, at each match_chars, on texts made to share windows, and on texts that
    // repeat themselves.
    void countsAsTheFigures() {
        QRandomGenerator random(20270104);
        int withRuns = 0;
        for (int round = 0; round < 3000; ++round) {
            // Every fifth round takes 50 and the others 8 to 15. The divisors 5, 7, 3 and 4 share
            // no factor, so the special cases also meet in every combination.
            const int k = round % 5 == 0 ? 50 : 8 + random.bounded(8);
            const int alphabet = round % 7 == 0 ? 1 : 1 + random.bounded(40);
            const int length = random.bounded(round % 3 == 0 ? 600 : 120);
            const QString original =
                round % 4 == 0 ? randomText(random, length) : textOver(random, alphabet, length);
            const QString result = passagesOf(random, original, alphabet, k, random.bounded(600));
            const RepeatFigures figures = findRepeats(original, result, k);
            const RepeatCounts counts = repeatCounts(original, result, k);
            // The original's count is held to textCharacters() directly, the other two counts to
            // the figures.
            QCOMPARE(counts.originalCharacters, int(textCharacters(original).characters.size()));
            QCOMPARE(counts.textCharacters, figures.textCharacters);
            if (counts.repeatedCharacters != figures.repeatedCharacters) {
                qWarning("k %d\noriginal: %s\nresult: %s", k, qPrintable(original),
                         qPrintable(result));
                QCOMPARE(counts.repeatedCharacters, figures.repeatedCharacters);
            }
            if (figures.repeatedCharacters > 0) ++withRuns;
        }
        // Rounds where both sides find nothing prove little, so more than a third must have
        // repeats.
        QVERIFY2(withRuns > 1000, qPrintable(QString::number(withRuns)));
    }

    // A text of one character over and over: every window is the same, and each is confirmed.
    void repeatedCharacterTexts() {
        const QString original(5000, QChar(u'中'));
        // The 4988 windows of the original are all alike. The added 文 matches nothing and has to
        // end the run at 5000, and each character counts once however many windows cover it.
        const RepeatFigures figures = findRepeats(original, original + QStringLiteral("文"), 13);
        QCOMPARE(figures.repeatedCharacters, 5000);
        QCOMPARE(spans(figures.runs), QStringLiteral("0-5000"));
        QCOMPARE(spans(figures.originalMarks), QStringLiteral("0-5000"));
    }
};

QTEST_GUILESS_MAIN(TestRepeat)
#include "test_repeat.moc"
