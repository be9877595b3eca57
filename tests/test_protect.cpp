// Protection's pure room: what is protected, masking and restoring, the check after a hop and
// the put-back of a sentence whose items a hop lost.
#include <QtTest>

#include "rewrite/protect.h"

using namespace quenvaro;

namespace {

// An item's end is exclusive, hence the length end - start. The texts keep the order in which
// findProtectedItems returns the items, and the rows compare that order too.
QStringList itemTexts(const QString& text, const ProtectKinds& kinds) {
    QStringList texts;
    for (const ProtectedItem& item : findProtectedItems(text, kinds))
        texts << text.mid(item.start, item.end - item.start);
    return texts;
}

// Drops the list of unknown names, so a misspelt kind in a row would go unnoticed here;
// readsTheList checks that list itself.
ProtectKinds kindsOf(const QString& list) { return parseProtectKinds(list).kinds; }

using Numbers = QVector<int>;

}  // namespace

// Lets a test column hold a list of ints under this alias. The macro has to stand at global scope,
// outside the namespace above.
Q_DECLARE_METATYPE(Numbers)

class TestProtect : public QObject {
    Q_OBJECT

  private slots:
    void recognisesTheKinds_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("glossary");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        const QString all = defaultProtectList();
        // A null list stands for the default kinds. An empty but non-null string would be passed
        // on as it is, and readsTheList shows that it turns every kind off.
        auto row = [&](const char* name, const QString& text, const QStringList& items,
                       const QString& list = QString(), const QStringList& glossary = {}) {
            QTest::newRow(name) << (list.isNull() ? all : list) << glossary << text << items;
        };
        row("a year before 年", "2022年", {"2022"});
        row("a date in words and digits", "2019年1月", {"2019", "1"});
        row("a figure before a Chinese unit", "发电量86372亿千瓦时", {"86372"});
        row("percent", "增长了3.5%。", {"3.5%"});
        row("full-width percent and per mille", "占3.42％，或5‰", {"3.42％", "5‰"});
        row("thousands and decimals", "共1,234.5元", {"1,234.5"});
        row("a sign", "降至-5℃", {"-5℃"});
        row("a unit symbol, spaced or not", "延迟50 ms，功率3MW", {"50 ms", "3MW"});
        row("a date and a time", "于2019-01-05 12:30开始", {"2019-01-05", "12:30"});
        // The Latin word is an item of its own under the default kinds. The full stop ends the
        // sentence and stays out of the number, unlike the decimal point in "3.5%".
        row("a full stop after a number", "in 2019.", {"in", "2019"});
        // Numerals written in Chinese characters are left open to rewording, even in a chapter
        // number.
        row("Chinese numerals are words", "三千五百万人，第二章", {});
        row("a citation before 。", "见文献[12]。", {"[12]"});
        row("citations with lists and ranges", "如[3,5]、[3-5]与[3–5]所示",
            {"[3,5]", "[3-5]", "[3–5]"});
        row("full-width brackets", "见［12］和【3-5】", {"［12］", "【3-5】"});
        // Without digits the brackets are no citation. The "a" is still found, but as Latin text,
        // so its brackets stay outside the item.
        row("brackets without digits", "[注]与[a]", {"a"});
        row("a hyphenated name before Chinese", "CNN-LSTM模型", {"CNN-LSTM"});
        row("letters and digits", "采用ResNet-50和Adam优化器", {"ResNet-50", "Adam"});
        row("spaces inside a Latin run", "使用Early Stopping策略", {"Early Stopping"});
        row("an abbreviation in full-width brackets", "误差（MAPE）为", {"MAPE"});
        // A name and a version after a space are two items, whereas "ResNet-50" with its hyphen is
        // one.
        row("a version after a name", "Python 3.8版", {"Python", "3.8"});
        row("a power", "e^x的导数", {"e^x"});
        row("a line's equation", "y=ax+b，其中", {"y=ax+b"});
        row("an equation with spaces", "即 y = ax + b。", {"y = ax + b"});
        row("an assignment after Latin words", "学习率lr=0.01", {"lr=0.01"});
        row("Greek and math symbols", "取α≤0.5时", {"α≤0.5"});
        row("a link before 。", "访问http://example.com/a?b=1。", {"http://example.com/a?b=1"});
        // A full stop may legally be part of a link, so leaving out the last one is a choice for
        // links that end a sentence.
        row("a link's trailing full stop", "See https://x.org/p.", {"See", "https://x.org/p"});
        row("an e-mail address", "请联系 zhang.san@uni.edu.cn 。", {"zhang.san@uni.edu.cn"});
        // The address has to win over the number it begins with; otherwise "12345" would be cut
        // out of it.
        row("an e-mail address of digits", "发至12345@qq.com。", {"12345@qq.com"});
        row("titles off by default", "《红楼梦》研究", {});
        row("titles when asked for", "《红楼梦》研究", {"红楼梦"}, "titles");
        // The shorter term comes first in the glossary, yet the longer one is matched where both
        // begin, so list order does not matter. The glossary also works while the kinds are "off".
        row("glossary: longest match", "深度学习模型与深度学习", {"深度学习模型", "深度学习"},
            "off", {"深度学习", "深度学习模型"});
        row("glossary with the kinds", "本文的深度学习采用CNN", {"深度学习", "CNN"}, all,
            {"深度学习"});
        row("only the kinds asked for", "2022年见[12]", {"[12]"}, "citations");
        // Neither numbers nor Latin text is asked for here, yet both are items. Left in the text,
        // they could not be told from real placeholders when the items are put back.
        row("the user's own placeholder look-alikes", "已有[#3]和ZQX4", {"[#3]", "ZQX4"}, "titles");
        row("nothing when off", "2022年[12]CNN", {}, "off");
    }

    void recognisesTheKinds() {
        QFETCH(QString, list);
        QFETCH(QStringList, glossary);
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        ProtectKinds kinds = kindsOf(list);
        // The glossary is no part of the parsed list, so it is set on the kinds afterwards.
        kinds.glossary = glossary;
        QCOMPARE(itemTexts(text, kinds), items);
    }

    void readsTheList() {
        QVERIFY(!kindsOf("off").any());
        QVERIFY(!kindsOf("").any());
        const ProtectKinds defaults = kindsOf(defaultProtectList());
        QVERIFY(defaults.numbers && defaults.citations && defaults.formulas && defaults.latin &&
                defaults.links && !defaults.titles);
        // Spaces and capitals in the list are accepted. An unknown name is reported and does not
        // stop the known ones from taking effect.
        const ParsedKinds parsed = parseProtectKinds("numbers, Titles,colours");
        QVERIFY(parsed.kinds.numbers && parsed.kinds.titles && !parsed.kinds.latin);
        QCOMPARE(parsed.unknown, QStringList{"colours"});
        // Terms are trimmed, empty lines and the carriage return go, and a repeated term counts
        // once. The extra parentheses keep the macro from splitting the braced list at its comma.
        QCOMPARE(glossaryTerms(" 深度学习 \n\nCNN-LSTM\r\n深度学习\n"),
                 (QStringList{"深度学习", "CNN-LSTM"}));
    }

    void masksAndRestoresExactly_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bracketed");
        QTest::newRow("kinds") << defaultProtectList() << "2022年用CNN见[12]。"
                               << "[#1]年用[#2]见[#3]。";
        // The 2 is no citation but is taken into the first item. Left outside, it would turn ZQX1
        // into ZQX12 in the word form.
        QTest::newRow("a digit after an item with numbers off") << "citations"
                                                                << "见[1]2与[3]"
                                                                << "见[#1]与[#2]";
        // The whole run "#2】0" becomes one item behind one placeholder, instead of a look-alike
        // and a number side by side.
        QTest::newRow("an item that the digits after another run into") << "numbers"
                                                                        << "见#2】0个"
                                                                        << "见[#1]个";
        QTest::newRow("nothing to protect") << defaultProtectList() << "纯中文。"
                                            << "纯中文。";
    }

    void masksAndRestoresExactly() {
        QFETCH(QString, list);
        QFETCH(QString, text);
        QFETCH(QString, bracketed);
        const Masking bracket = maskText(text, kindsOf(list), PlaceholderForm::Bracket);
        QCOMPARE(bracket.masked, bracketed);
        QCOMPARE(unmask(bracket.masked, bracket, PlaceholderForm::Bracket), text);
        const Masking word = maskText(text, kindsOf(list), PlaceholderForm::Word);
        QCOMPARE(unmask(word.masked, word, PlaceholderForm::Word), text);
        // Both forms must number the items alike, so that converting one masked text gives exactly
        // the other. Retries depend on this, since they send a sentence in the other form.
        QCOMPARE(
            convertPlaceholders(bracket.masked, PlaceholderForm::Bracket, PlaceholderForm::Word),
            word.masked);
    }

    // The check looks for items 1 and 2. A number fails unless its exact placeholder stands once;
    // strays reports remains or placeholders that do not belong. A plain loss or a doubling fails
    // without a stray.
    void checksWhatCameBack_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("form");
        QTest::addColumn<Numbers>("failing");
        QTest::addColumn<bool>("strays");
        const int bracket = int(PlaceholderForm::Bracket);
        const int word = int(PlaceholderForm::Word);
        QTest::newRow("kept") << "[#1] and [#2]" << bracket << Numbers{} << false;
        QTest::newRow("moved within the line") << "[#2]，[#1]" << bracket << Numbers{} << false;
        QTest::newRow("lost") << "[#1] only" << bracket << Numbers{2} << false;
        QTest::newRow("doubled") << "[#1][#1][#2]" << bracket << Numbers{1} << false;
        QTest::newRow("split by a space") << "[# 1][#2]" << bracket << Numbers{1} << true;
        QTest::newRow("other brackets") << "【#1】[#2]" << bracket << Numbers{1} << true;
        QTest::newRow("brackets dropped") << "#1 [#2]" << bracket << Numbers{1} << true;
        // Full-width and Chinese digits do not count as the placeholder, but they are recognised
        // as its remains.
        QTest::newRow("digits turned") << "[#１][#二]" << bracket << Numbers{1, 2} << true;
        // Both expected items are there, so nothing fails; the stray alone shows that something
        // foreign came in.
        QTest::newRow("another line's") << "[#1][#2][#3]" << bracket << Numbers{} << true;
        QTest::newRow("the other form") << "ZQX1 [#2]" << bracket << Numbers{1} << true;
        QTest::newRow("word kept") << "ZQX1 ZQX2" << word << Numbers{} << false;
        // The numeral 一 directly after ZQX1 is ordinary text here and must not be read as part of
        // the number.
        QTest::newRow("word before a Chinese numeral")
            << "ZQX1一个ZQX2" << word << Numbers{} << false;
        QTest::newRow("word lower-cased") << "zqx1 ZQX2" << word << Numbers{1} << true;
        QTest::newRow("word split") << "ZQX 1 ZQX2" << word << Numbers{1} << true;
    }

    void checksWhatCameBack() {
        QFETCH(QString, answer);
        QFETCH(int, form);
        QFETCH(Numbers, failing);
        QFETCH(bool, strays);
        // The form travels through the table as an int and is cast back here.
        const PlaceholderCheck check = checkPlaceholders(answer, {1, 2}, {}, PlaceholderForm(form));
        QCOMPARE(check.failing, failing);
        QCOMPARE(check.strays, strays);
    }

    // A hop loses an item of the second sentence: that sentence alone goes again in the other
    // form, and its answer takes its place when it keeps the item.
    void retriesTheSentenceInTheOtherForm() {
        const QString source = QStringLiteral("甲见[12]乙。丙用CNN丁。\n无。");
        const Masking masking =
            maskText(source, kindsOf(defaultProtectList()), PlaceholderForm::Bracket);
        QCOMPARE(masking.masked, QStringLiteral("甲见[#1]乙。丙用[#2]丁。\n无。"));
        ProtectedText text(masking.masked, PlaceholderForm::Bracket, 0, 0);
        const QString lost = QStringLiteral("甲见[#1]乙了。丙用丁了。\n无了。");
        const QVector<ProtectedText::Retry> retries = text.checkHop(1, masking.masked, lost);
        QCOMPARE(retries.size(), 1);
        QCOMPARE(retries[0].line, 0);
        // Line and sentence count from 0 in a Retry, while a PutBack counts both from 1.
        QCOMPARE(retries[0].sentence, 1);
        // Item 2 keeps its number in the other form, so the answer can be matched to the same
        // item.
        QCOMPARE(retries[0].text, QStringLiteral("丙用ZQX2丁。"));
        const QString mended = text.applyRetries(1, lost, retries, {"丙用ZQX2丁了。"});
        // The retried sentence is turned back into the bracket form, so the text that goes on to
        // the next hop holds one form only.
        QCOMPARE(mended, QStringLiteral("甲见[#1]乙了。丙用[#2]丁了。\n无了。"));
        QVERIFY(text.checkHop(2, lost, mended).isEmpty());
        QVector<PutBack> putBacks;
        QCOMPARE(text.restore(mended, masking, source, putBacks),
                 QStringLiteral("甲见[12]乙了。丙用CNN丁了。\n无了。"));
        QVERIFY(putBacks.isEmpty());
    }

    // A retry that loses the item again: the sentence is given up at that hop, goes on as the
    // hop left it, and is put back as the source wrote it at the end.
    void putsBackTheSentenceThatCannotBeKept() {
        const QString source = QStringLiteral("首行。\n甲见[12]乙。丙用CNN丁。");
        const Masking masking =
            maskText(source, kindsOf(defaultProtectList()), PlaceholderForm::Bracket);
        // The 2 is the number of lines before this text. It only shifts the line numbers reported
        // by restore.
        ProtectedText text(masking.masked, PlaceholderForm::Bracket, 2, 0);
        QString answer = QStringLiteral("首行了。\n甲见乙了。丙用[#2]丁了。");
        const QVector<ProtectedText::Retry> retries = text.checkHop(3, masking.masked, answer);
        QCOMPARE(retries.size(), 1);
        // The retry's answer splits the placeholder into "ZQX 1", which does not count as kept, so
        // item 1 is given up at hop 3.
        answer = text.applyRetries(3, answer, retries, {"甲见 ZQX 1 乙了。"});
        // Later hops no longer ask for the item that was given up.
        const QString later = QStringLiteral("首行了了。\n甲见乙了了。丙用[#2]丁了了。");
        QVERIFY(text.checkHop(4, answer, later).isEmpty());
        QVector<PutBack> putBacks;
        // Only the sentence that lost its item returns to the source wording. Its neighbour on the
        // same line keeps the rewording and gets CNN back.
        QCOMPARE(text.restore(later, masking, source, putBacks),
                 QStringLiteral("首行了了。\n甲见[12]乙。丙用CNN丁了了。"));
        QCOMPARE(putBacks.size(), 1);
        // Two lines before the text, line index 1 within it, and counting from 1 give 2 + 1 + 1 =
        // 4.
        QCOMPARE(putBacks[0].line, 4);
        QCOMPARE(putBacks[0].sentence, 1);
        // The hop told is the one that lost the item, not the later one that passed without it.
        QCOMPARE(putBacks[0].hop, 3);
        QCOMPARE(putBacks[0].item, QStringLiteral("[12]"));
    }

    // When the answer's sentences no longer pair with the source's, the line is one unit.
    void putsBackTheWholeLineWhenSentencesDoNotPair() {
        const QString source = QStringLiteral("甲见[12]乙。丙丁。");
        const Masking masking =
            maskText(source, kindsOf(defaultProtectList()), PlaceholderForm::Bracket);
        ProtectedText text(masking.masked, PlaceholderForm::Bracket, 0, 0);
        const QString answer = QStringLiteral("甲见乙丙丁了。");
        const QVector<ProtectedText::Retry> retries = text.checkHop(1, masking.masked, answer);
        QCOMPARE(retries.size(), 1);
        // The source line has two sentences and the answer one, so no single sentence can be
        // picked; -1 asks for the whole line.
        QCOMPARE(retries[0].sentence, -1);
        // An empty list of answers means that no retry succeeded, and the line is given up.
        const QString after = text.applyRetries(1, answer, retries, {});
        QVector<PutBack> putBacks;
        QCOMPARE(text.restore(after, masking, source, putBacks), source);
        QCOMPARE(putBacks.size(), 1);
        // Sentence 0 marks a whole line, and sentences then tells how many source sentences it
        // covers.
        QCOMPARE(putBacks[0].sentence, 0);
        QCOMPARE(putBacks[0].sentences, 2);
    }

    void putsBackThePieceWhenLinesChange() {
        const QString source = QStringLiteral("甲[12]。\n乙。");
        const Masking masking =
            maskText(source, kindsOf(defaultProtectList()), PlaceholderForm::Bracket);
        ProtectedText text(masking.masked, PlaceholderForm::Bracket, 0, 0);
        // The placeholder survived, but two lines became one and can no longer be paired. No retry
        // is asked for; checkHop itself remembers the failure, and restore returns the whole
        // source.
        QVERIFY(text.checkHop(2, masking.masked, QStringLiteral("甲[#1]。乙。")).isEmpty());
        QVector<PutBack> putBacks;
        QCOMPARE(text.restore(QStringLiteral("甲[#1]。乙。"), masking, source, putBacks), source);
        QCOMPARE(putBacks.size(), 1);
        QCOMPARE(putBacks[0].hop, 2);
    }

    void tellsThePutBack() {
        // The fields are line, sentence, sentences, hop and item. In the second case sentence is
        // 0, which selects the wording for a whole paragraph.
        QCOMPARE(putBackLine(PutBack{3, 2, 1, 5, QStringLiteral("[12]")},
                             QStringLiteral("日语>>>葡萄牙语")),
                 QStringLiteral(
                     "第 3 段第 2 句：第 5 步（日语>>>葡萄牙语）丢失了受保护的“[12]”，已还原原句"));
        QCOMPARE(
            putBackLine(PutBack{1, 0, 2, 1, QStringLiteral("CNN")}, QStringLiteral("中文>>>英文")),
            QStringLiteral("第 1 段：第 1 步（中文>>>英文）丢失了受保护的“CNN”，整段已还原原文"));
    }
};

// Runs with a core application object but no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestProtect)
#include "test_protect.moc"
