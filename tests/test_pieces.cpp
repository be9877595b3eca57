// Cutting a hop's text into pieces within the account's limit, and joining their answers so
// that they read as one request's answer.
#include <QtTest>

#include "rewrite/pieces.h"

using namespace quenvaro;

// Each test here runs once per row of its _data table. joinsTheAnswers cuts its text with
// cutIntoPieces before calling joinAnswers, so a change in where text is cut can fail the joining
// rows as well.
class TestPieces : public QObject {
    Q_OBJECT

  private slots:
    // In every row head, the texts with their between strings, and tail add up to the input again,
    // and between holds one entry fewer than texts. A new row should keep both rules, since
    // joining relies on nothing having been dropped.
    void cutsWhereTheRulesSay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("between");
        QTest::addColumn<QString>("tail");
        // Typed parameters let the rows pass braced lists, which cannot stand as operands of <<.
        // The streaming order must match the order of the addColumn calls.
        auto row = [](const char* name, const QString& text, int maxChars, const QString& head,
                      const QStringList& texts, const QStringList& between, const QString& tail) {
            QTest::newRow(name) << text << maxChars << head << texts << between << tail;
        };
        row("within the limit, line feeds and all", "\n你好。\n\n世界\n", 10, "",
            {"\n你好。\n\n世界\n"}, {}, "");
        row("exactly the limit", "一二三四五", 5, "", {"一二三四五"}, {}, "");
        // "aaa\nbbb" is 3+1+3 = 7 characters and just fits; a third line would make 11. The line
        // feed at the cut moves to between and counts toward neither piece.
        row("whole lines packed while they fit", "aaa\nbbb\nccc\nddd", 7, "",
            {"aaa\nbbb", "ccc\nddd"}, {"\n"}, "");
        row("a line that fills the limit exactly", "aaaa\nbb", 4, "", {"aaaa", "bb"}, {"\n"}, "");
        row("empty lines stay between the pieces", "aaa\n\n\nbbb", 4, "", {"aaa", "bbb"},
            {"\n\n\n"}, "");
        // The text is over the limit, so its outer line feeds go to head and tail. Text within the
        // limit keeps them inside its single piece, as in the first row.
        row("line feeds at either end stay out", "\n\naaa\nbbb\n", 4, "\n\n", {"aaa", "bbb"},
            {"\n"}, "\n");
        // Four characters exceed the limit of 2, yet they stay one piece: with no line to send
        // there is nothing to cut. A piece can therefore be longer than maxChars.
        row("nothing but line feeds goes whole", "\n\n\n\n", 2, "", {"\n\n\n\n"}, {}, "");
        row("after a sentence end", "一二三。四五六七", 6, "", {"一二三。", "四五六七"}, {""}, "");
        // Sentence ends stand after characters 2 and 4, and the later one still fits in 5. A cut
        // between two sentences drops nothing, so between gets an empty string instead of a line
        // feed.
        row("after the last sentence end that fits", "一。二。三四五六", 5, "",
            {"一。二。", "三四五六"}, {""}, "");
        // The full stop is character 6 and the closing quote character 7. Cutting straight after
        // the full stop would open the next piece with a stray quote.
        row("a closing quote stays with its sentence", "他说：“好。”然后走了很远", 8, "",
            {"他说：“好。”", "然后走了很远"}, {""}, "");
        // The limit of 6 falls between the two ellipsis characters, so the cut goes back to the
        // full stop after character 2. The remaining 6 characters then fit exactly.
        row("not inside an ellipsis", "好。等一下……然", 6, "", {"好。", "等一下……然"}, {""}, "");
        row("English sentence end and its space", "One two. Three four", 12, "",
            {"One two. ", "Three four"}, {""}, "");
        // The dot in "1.2" has a digit after it and is passed over. The cut comes after the space
        // that ends "v1.2 is ", exactly 8 characters.
        row("a full stop without a space ends no sentence", "v1.2 is out now", 8, "",
            {"v1.2 is ", "out now"}, {""}, "");
        row("after a comma when no sentence ends", "一二，三四五六七八", 6, "",
            {"一二，", "三四五六七八"}, {""}, "");
        row("after an enumeration comma", "甲、乙丙丁戊", 4, "", {"甲、", "乙丙丁戊"}, {""}, "");
        // The first 10 characters end inside "beta". The cut goes back to the comma, and its space
        // stays with the first piece.
        row("English comma and its space", "alpha, beta gamma", 10, "", {"alpha, ", "beta gamma"},
            {""}, "");
        row("at the limit as the last resort", "一二三四五六七", 3, "", {"一二三", "四五六", "七"},
            {"", ""}, "");
        // The limit counts code points: "a😀" is 2 of them but 3 QChars. Counting QChars would cut
        // the emoji in half.
        row("never inside a surrogate pair", "a😀b😀c", 2, "", {"a😀", "b😀", "c"}, {"", ""}, "");
        // The first line has 7 characters and is cut after 4. Its rest, 3 characters, takes "\n七"
        // to reach 5, but "\n八" would make 7, so the last line goes alone.
        row("the rest of a cut line packs with the next lines", "一二三。四五六\n七\n八", 6, "",
            {"一二三。", "四五六\n七", "八"}, {"", "\n"}, "");
    }

    void cutsWhereTheRulesSay() {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QString, head);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, between);
        QFETCH(QString, tail);
        const Pieces pieces = cutIntoPieces(text, maxChars);
        QCOMPARE(pieces.texts, texts);
        QCOMPARE(pieces.between, between);
        QCOMPARE(pieces.head, head);
        QCOMPARE(pieces.tail, tail);
    }

    void joinsTheAnswers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("joined");
        // An uncut text has no seam to tidy, so outer spaces and the line feed survive.
        QTest::newRow("one piece: its answer unchanged")
            << "你好" << 10 << QStringList{"  Hello \n"} << "en"
            << "  Hello \n";
        QTest::newRow("across the line feeds as they stood")
            << "aaa\n\n\nbbb" << 4 << QStringList{"A", "B"} << "de"
            << "A\n\n\nB";
        // Both answers bring a space to the seam, and the two must come out as one.
        QTest::newRow("a cut line with one space")
            << "One two. Three four" << 12 << QStringList{"Eins zwei. ", " Drei vier"} << "de"
            << "Eins zwei. Drei vier";
        // The target language decides the seam: Chinese puts nothing between the parts, where
        // German gets a space.
        QTest::newRow("a cut line with nothing in Chinese")
            << "一二，三四五六七八" << 6 << QStringList{"甲乙，", "丙丁"} << "zh"
            << "甲乙，丙丁";
        // The code for Japanese is "jp" here, not the ISO code "ja".
        QTest::newRow("a cut line with nothing in Japanese")
            << "一二，三四五六七八" << 6 << QStringList{"甲乙、", "丙丁"} << "jp"
            << "甲乙、丙丁";
        // Trimming at the seam covers tabs and the ideographic space U+3000 as well as plain
        // spaces.
        QTest::newRow("white space the service added at the cut")
            << "一二，三四五六七八" << 6 << QStringList{"甲乙，\t ", "\u3000丙丁"} << "zh"
            << "甲乙，丙丁";
        // A line feed is a line of its own, not white space at the cut.
        QTest::newRow("a cut just before a line feed")
            << "一二三四五   \n六" << 6 << QStringList{"ABCDE ", "  \nF"} << "en"
            << "ABCDE\nF";
        QTest::newRow("white space the service dropped at the cut")
            << "One two. Three four" << 12 << QStringList{"Eins zwei.", "Drei vier"} << "de"
            << "Eins zwei. Drei vier";
        QTest::newRow("line feeds at either end") << "\n\naaa\nbbb\n"
                                                  << 4 << QStringList{"A", "B"} << "en"
                                                  << "\n\nA\nB\n";
        // The middle answer is blank once trimmed. Adding a space at both of its seams would give
        // "a  c".
        QTest::newRow("an empty part makes no second space")
            << "一二三四五六七" << 3 << QStringList{"a", " ", "c"} << "en"
            << "a c";
    }

    void joinsTheAnswers() {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QStringList, answers);
        QFETCH(QString, to);
        QFETCH(QString, joined);
        const Pieces pieces = cutIntoPieces(text, maxChars);
        // joinAnswers is given one answer per piece. Checking the sizes first makes a row whose
        // text is cut differently fail here, not with a confusing joined text.
        QCOMPARE(pieces.texts.size(), answers.size());
        QCOMPARE(joinAnswers(pieces, answers, to), joined);
    }

    void countsCodePoints_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("Chinese and punctuation") << "你好，世界！" << 6;
        QTest::newRow("letters, a space and a line feed") << "a b\n" << 4;
        // QString::size() would give 3, as the emoji takes two QChars.
        QTest::newRow("a surrogate pair is one") << "😀x" << 2;
        QTest::newRow("a lone surrogate is one") << QString(QChar(0xD800)) + "x" << 2;
    }

    void countsCodePoints() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(codePoints(text), count);
    }

    // Empty lines are left out of what is sent and put back around the answer's lines.
    void emptyLinesStayOutOfRequests_data() {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("restored");
        QTest::newRow("no line feed") << "一"
                                      << "一"
                                      << "A"
                                      << "A";
        QTest::newRow("lines without empty ones") << "一\n二"
                                                  << "一\n二"
                                                  << "A\nB"
                                                  << "A\nB";
        QTest::newRow("an empty line between") << "一\n\n二"
                                               << "一\n二"
                                               << "A\nB"
                                               << "A\n\nB";
        QTest::newRow("at either end") << "\n一\n\n"
                                       << "一"
                                       << "A"
                                       << "\nA\n\n";
        QTest::newRow("a blank line is not empty") << "一\n \n二"
                                                   << "一\n \n二"
                                                   << "A\n \nB"
                                                   << "A\n \nB";
        // The request text comes out empty, yet the piece is rebuilt from its own line feeds.
        QTest::newRow("line feeds alone send nothing") << "\n\n"
                                                       << ""
                                                       << ""
                                                       << "\n\n";
        // Two lines were sent and one came back, so there is no telling where the empty line
        // belongs, and the answer is left alone.
        QTest::newRow("an answer of other lines stays as it came") << "一\n\n二"
                                                                   << "一\n二"
                                                                   << "A B"
                                                                   << "A B";
        // Three lines were sent and three came back, the second empty. Lines pair by position, so
        // that one stays and the source's own empty line is added before it, giving two.
        QTest::newRow("an empty answer line keeps its place") << "一\n\n二\n三"
                                                              << "一\n二\n三"
                                                              << "A\n\nC"
                                                              << "A\n\n\nC";
    }

    void emptyLinesStayOutOfRequests() {
        QFETCH(QString, piece);
        QFETCH(QString, sent);
        QFETCH(QString, answer);
        QFETCH(QString, restored);
        QCOMPARE(withoutEmptyLines(piece), sent);
        // The second call takes the original piece, not the shortened text, because only the
        // original shows where the empty lines stood.
        QCOMPARE(withEmptyLinesBack(piece, answer), restored);
    }
};

// No application object is created, so nothing tested here may depend on one. The .moc include has
// to follow the class, as Q_OBJECT is used in a .cpp file.
QTEST_APPLESS_MAIN(TestPieces)
#include "test_pieces.moc"
