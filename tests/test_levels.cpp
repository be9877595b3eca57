// The three rewriting levels end to end: the window's widgets drive the start button's command,
// which talks to the stand-in service over real HTTP.

#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <map>

#include "app/command.h"
#include "app/names.h"
#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/levels.h"
#include "rewrite/pieces.h"
#include "ui_quenvaroUI.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// One line of text without a line feed, so each hop of a run with it adds exactly one line to the
// log. The tests that index into the log lines or count them depend on this.
const QString kInput = QStringLiteral("这是一段需要改写的中文文本。");
// init() puts this into the output view before each test. Finding it there afterwards proves that
// a refused or failed run left the output alone.
const QString kEarlierOutput = QStringLiteral("上一次的输出");

// Only the codes used in the three chains are listed. at() throws std::out_of_range for another
// code, so a new language in a chain has to be added here too.
QString languageName(const QString& code) {
    static const std::map<QString, QString> names = {
        {"zh", "中文"},   {"en", "英文"},        {"de", "德语"},
        {"jp", "日语"},   {"pt", "葡萄牙语"},    {"it", "意大利语"},
        {"pl", "波兰语"}, {"bul", "保加利亚语"}, {"est", "爱沙尼亚语"}};
    return names.at(code);
}

// What the stand-in answers for an untagged text translated into `to`: every non-empty line
// gets the target language's tag.
QString tagged(const QString& text, const QString& to) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (!line.isEmpty()) line = QStringLiteral("[%1] ").arg(to) + line;
    return lines.join(QLatin1Char('\n'));
}

// The input is the text the run started with, whichever hop is meant, because a later tag takes
// the place of the earlier one. With line feeds in the input the returned string covers several
// lines of the log.
QString hopLine(const QString& from, const QString& to, const QString& input) {
    return languageName(from) + QStringLiteral(">>>") + languageName(to) +
           QStringLiteral("完成：") + tagged(input, to);
}

// The chain holds one code more than there are hops, and hop n goes from chain[n - 1] to chain[n],
// so postedHops must stay below chain.size(). It may be less than the number of hops, since levels
// 2 and 3 do not log their last one. For input with line feeds one entry holds several log lines,
// so join both sides with line feeds before comparing.
QStringList expectedRunLines(const QString& selection, const QStringList& chain, int postedHops,
                             const QString& completion, const QString& input) {
    QStringList lines{selection};
    for (int hop = 1; hop <= postedHops; ++hop) lines << hopLine(chain[hop - 1], chain[hop], input);
    lines << completion;
    return lines;
}

// Any number outside 1 to 3 gives null, which chooseLevel() takes to mean that no level is to be
// chosen.
QRadioButton* levelButton(int level) {
    switch (level) {
        case 1:
            return l1;
        case 2:
            return l2;
        case 3:
            return l3;
        default:
            return nullptr;
    }
}

// Level 0 stands for no choice in the data tables. It needs clearLevelChoice() because a click
// can't uncheck a radio button of an exclusive group.
void chooseLevel(int level) {
    if (QRadioButton* button = levelButton(level))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        clearLevelChoice();
}

// Text arrives the way an input method commits it, which is how Chinese reaches the view.
void typeInput(const QString& text) {
    // The text is inserted at the cursor and does not replace what is already there, so a second
    // input needs edit_text->clear() first. sendEvent() delivers at once, so the view holds the
    // text when this returns; an empty string leaves the view as it was.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(edit_text, &commit);
}

// The click returns when the run is over, which is why tests read the log and the output right
// after it. Events are still handled while the run waits for answers, so timers started before the
// call fire during it.
void pressStart() { QTest::mouseClick(trans, Qt::LeftButton); }

// An article as people paste one: paragraphs of sentences, empty lines between some of them,
// and one paragraph of 2,500 characters; about 6,000 characters in all, without spaces.
QString article() {
    // The size is exact: thirteen paragraphs of 280 characters and one of 2,500 make 6,140, and
    // the 17 line feeds between the 18 lines bring it to 6,157. Empty lines follow paragraphs 3,
    // 6, 9 and 12, so the text does not end in one.
    QStringList lines;
    // Sentences are added until the length is reached, then the text is cut one short and closed
    // with a full stop, so the paragraph has exactly the given number of characters.
    auto paragraph = [](int number, int characters) {
        QString text;
        for (int sentence = 1; text.size() < characters; ++sentence)
            text += QStringLiteral("这是第%1段的第%2句话，用来检查长文章的分段。")
                        .arg(number)
                        .arg(sentence);
        return text.left(characters - 1) + QStringLiteral("。");
    };
    for (int number = 1; number <= 14; ++number) {
        lines << paragraph(number, number == 5 ? 2500 : 280);
        if (number % 3 == 0) lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

// A line of the stand-in's answers without its hop tags and the spaces that joined its parts.
QString untagged(QString line) {
    // The tags in use have two or three lower-case letters, such as "[zh] " and "[bul] ". A line
    // split over several requests carries one tag for each part, hence the removal of every match.
    static const QRegularExpression tag(QStringLiteral("\\[[a-z]{2,3}\\] "));
    // All spaces go, not just the joining ones, so the result equals the input line only if the
    // input had no spaces itself. article() is written that way.
    return line.remove(tag).remove(QLatin1Char(' '));
}

// The variable has to be set before reloadSettings(), which makes the program take it up. Tests
// use this for QUENVARO_TIER and QUENVARO_MAX_CHARS, the two that init() unsets again.
void useSettings(const QByteArray& variable, const QByteArray& value) {
    qputenv(variable.constData(), value);
    reloadSettings();
}

// The line that tells the pace slowed after a refusal for the rate.
bool isSlowedLine(const QString& line) {
    return line.startsWith(QStringLiteral("请求过于频繁：已放慢到每秒 "));
}

}  // namespace

// A sink that keeps what a run tells it, for the batch companion's view of a run.
struct RecordingSink : RunSink {
    QStringList lines;
    std::vector<RunProgress> steps;
    std::vector<qint64> finishedWith;
    void line(const QString& text) override { lines << text; }
    void progress(const RunProgress& where) override { steps.push_back(where); }
    void finished(qint64 charactersSent, qint64) override {
        finishedWith.push_back(charactersSent);
    }
};

class LevelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;

    // One request a hop, each a GET with its fields in the query, or a POST of them to the
    // bare address.
    void checkRequests(const QStringList& chain, const QString& input, bool posted = false) {
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(int(requests.size()), chain.size() - 1);
        const standin::Config config = service->server.config();
        QString expectedQ = input;
        for (int hop = 1; hop < chain.size(); ++hop) {
            const standin::SeenRequest& request = requests[size_t(hop - 1)];
            QCOMPARE(request.method, std::string(posted ? "POST" : "GET"));
            const std::string path = "/api/trans/vip/translate";
            QCOMPARE(request.target, posted ? path : request.target);
            QVERIFY(posted || request.target.rfind(path + "?q=", 0) == 0);
            QCOMPARE(queryField(request, "from"), chain[hop - 1]);
            QCOMPARE(queryField(request, "to"), chain[hop]);
            QCOMPARE(queryField(request, "q"), expectedQ);
            QCOMPARE(queryField(request, "sign").toStdString(),
                     standin::sign(config.appid, queryField(request, "q").toStdString(),
                                   queryField(request, "salt").toStdString(), config.secret));
            // Byte for byte the one request that a hop of a short text has always made.
            const QByteArray fields = requestFields(
                QString::fromStdString(config.appid), QString::fromStdString(config.secret),
                expectedQ, chain[hop - 1], chain[hop], queryField(request, "salt").toInt());
            QCOMPARE(QByteArray::fromStdString(posted ? request.body : request.target),
                     posted ? fields : "/api/trans/vip/translate?" + fields);
            expectedQ = tagged(input, chain[hop]);
        }
    }

  private slots:
    void initTestCase() {
        qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
        window = std::make_unique<Window>();
        service = std::make_unique<Service>();
        connectStartButton();
    }

    void init() {
        qunsetenv("QUENVARO_TIER");
        qunsetenv("QUENVARO_MAX_CHARS");
        service->server.setConfig(standin::Config{});
        service->configureProgram();
        service->server.clear();
        resetLog();
        edit_text->clear();
        out->setText(kEarlierOutput);
        clearLevelChoice();
    }

    void cleanupTestCase() {
        service.reset();
        window.reset();
    }

    void runsTheChain_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<int>("postedHops");
        // How many hops leave a line in the log. At level 1 all three do; at levels 2 and 3 the
        // last hop does not, so five hops post 4 lines and nine post 8.
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("completion");
        QTest::newRow("simple") << 1 << QStringList{"zh", "en", "de", "zh"} << 3 << "选择了简单去重"
                                << "简单去重已完成！请查看输出窗口";
        QTest::newRow("intermediate")
            << 2 << QStringList{"zh", "en", "de", "jp", "pt", "zh"} << 4 << "选择了中级去重"
            << "中级去重已完成！请查看输出窗口";
        QTest::newRow("advanced") << 3 << QStringList{"zh", "en", "de",  "jp",  "pt",
                                                      "it", "pl", "bul", "est", "zh"}
                                  << 8 << "选择了高级去重"
                                  << "超级去重已完成！请查看输出窗口";
    }

    void runsTheChain() {
        QFETCH(int, level);
        QFETCH(QStringList, chain);
        QFETCH(int, postedHops);
        QFETCH(QString, selection);
        QFETCH(QString, completion);

        typeInput(kInput);
        // Makes sure the view took the committed text unchanged, so that a later mismatch can be
        // put down to the run and not to the typing.
        QCOMPARE(edit_text->toPlainText(), kInput);
        chooseLevel(level);
        pressStart();

        const QStringList lines = runLines();
        QCOMPARE(lines, expectedRunLines(selection, chain, postedHops, completion, kInput));
        checkRequests(chain, kInput);
        // The hops of a run share one kept-alive connection.
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        // The same client port on every request means the same TCP connection. A connection opened
        // anew for a hop would come from another port.
        for (const standin::SeenRequest& request : requests)
            QCOMPARE(request.remotePort, requests.front().remotePort);
        QVERIFY(service->server.connections() <= 1);
        const QString result = tagged(kInput, QStringLiteral("zh"));
        QCOMPARE(out->toPlainText(), result);

        const QString lastHopLabel = QStringLiteral("德语>>>中文完成：");
        if (level == 1) {
            QVERIFY(lines[3].startsWith(lastHopLabel));
            QCOMPARE(lines[3].mid(lastHopLabel.size()), out->toPlainText());
        } else {
            QVERIFY(!quenvaro::log->toPlainText().contains(result));
        }
    }

    void paragraphsTravelWithTheirLineFeeds() {
        const QString input = QStringLiteral("第一段。\n第二段。\n第三段。");
        edit_text->setPlainText(input);
        chooseLevel(1);
        pressStart();

        checkRequests({"zh", "en", "de", "zh"}, input);
        QVERIFY(translationRequests(service->server)[0].target.find("%0A") != std::string::npos);
        QVERIFY(quenvaro::log->toPlainText().contains(hopLine("zh", "en", input)));
        QCOMPARE(out->toPlainText(), tagged(input, "zh"));
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
    }

    // About 9 KB of address: more than web servers take in a request line, so a POST.
    void longLineGoesAsOnePost() {
        const QString input = QString(950, QChar(0x5B57));  // 字
        edit_text->setPlainText(input);
        chooseLevel(1);
        pressStart();

        checkRequests({"zh", "en", "de", "zh"}, input, true);
        QCOMPARE(runLines().join('\n'), expectedRunLines("选择了简单去重", {"zh", "en", "de", "zh"},
                                                         3, "简单去重已完成！请查看输出窗口", input)
                                            .join('\n'));
        QCOMPARE(out->toPlainText(), tagged(input, "zh"));
    }

    // The stand-in refuses a request over 1,000 characters as the standard tier does, so the
    // run completes only if no request is longer.
    void articleGoesInPiecesAndReadsBackLineForLine() {
        standin::Config standardTier;
        standardTier.maxChars = 1000;
        service->server.setConfig(standardTier);
        useSettings("QUENVARO_TIER", "standard");
        const QString input = article();
        QVERIFY(codePoints(input) > 5900 && codePoints(input) < 6500);
        edit_text->setPlainText(input);
        chooseLevel(1);
        pressStart();

        // One line a hop, each holding the hop's whole text, as for a short text.
        const int inputLineCount = input.count(QLatin1Char('\n')) + 1;
        const QStringList lines = runLines();
        QCOMPARE(lines.size(), 1 + 3 * inputLineCount + 1);
        QCOMPARE(lines.last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        QVERIFY(quenvaro::log->toPlainText().contains(QStringLiteral("德语>>>中文完成：") +
                                                      out->toPlainText()));
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QVERIFY2(requests.size() >= 3 * 7, qPrintable(QString::number(requests.size())));
        qint64 sent = 0;
        for (const standin::SeenRequest& request : requests) {
            const int characters = codePoints(queryField(request, "q"));
            QVERIFY2(characters <= 1000, qPrintable(QString::number(characters)));
            // Billed as the service bills them: the line feeds between lines are not.
            sent += billedCharacters(queryField(request, "q"));
        }
        const QStringList inputLines = input.split(QLatin1Char('\n'));
        const QStringList outputLines = out->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(outputLines.size(), inputLines.size());
        for (int i = 0; i < inputLines.size(); ++i)
            QCOMPARE(untagged(outputLines[i]), inputLines[i]);
        QCOMPARE(statusText(), QStringLiteral("本次提交 %1 字符，复用已保存的 0 字符")
                                   .arg(QLocale(QLocale::English).toString(sent)));
        QVERIFY(sent >= 1000);
    }

    // Two pieces a hop: lines of 12 characters, 25 with the line feed, against a limit of 20.
    void statusBarTellsStepAndPiece() {
        useSettings("QUENVARO_MAX_CHARS", "20");
        standin::Config slow;
        slow.delayMs = 40;
        service->server.setConfig(slow);
        const QString input = QStringLiteral("一二三四五六七八九十一二\n十二三四五六七八九十一二");
        edit_text->setPlainText(input);
        chooseLevel(1);
        QStringList seen;
        QTimer sample;
        // The passes before the first request still show the end of the previous run.
        connect(&sample, &QTimer::timeout, [&seen] {
            const QString text = statusText();
            if (text.startsWith(QStringLiteral("第 ")) && (seen.isEmpty() || seen.last() != text))
                seen << text;
        });
        sample.start(5);
        pressStart();
        sample.stop();

        // The two pieces go together, so the bar may change twice between two samples.
        const QStringList told{
            "第 1/3 步 中文>>>英文 · 第 1/2 段", "第 1/3 步 中文>>>英文 · 第 2/2 段",
            "第 2/3 步 英文>>>德语 · 第 1/2 段", "第 2/3 步 英文>>>德语 · 第 2/2 段",
            "第 3/3 步 德语>>>中文 · 第 1/2 段", "第 3/3 步 德语>>>中文 · 第 2/2 段"};
        QVERIFY2(!seen.isEmpty(), "the status bar told no step");
        for (const QString& text : seen) QVERIFY2(told.contains(text), qPrintable(text));
        QVERIFY2(seen.first().startsWith(QStringLiteral("第 1/3 步")), qPrintable(seen.first()));
        QVERIFY2(seen.last().startsWith(QStringLiteral("第 3/3 步")), qPrintable(seen.last()));
        // 12 + 12 characters, then twice 17 + 17 with the tags of the earlier hops.
        QCOMPARE(statusText(), QStringLiteral("本次提交 92 字符，复用已保存的 0 字符"));
        // The log is as for one request a hop.
        QCOMPARE(runLines().join(QLatin1Char('\n')),
                 expectedRunLines("选择了简单去重", {"zh", "en", "de", "zh"}, 3,
                                  "简单去重已完成！请查看输出窗口", input)
                     .join(QLatin1Char('\n')));
    }

    void failedPieceIsNamed() {
        useSettings("QUENVARO_MAX_CHARS", "20");
        standin::Config config;
        config.errorCode = "54004";
        config.errorWhenQHolds = "[en] 十二";  // the second piece of the second hop
        service->server.setConfig(config);
        const QString input = QStringLiteral("一二三四五六七八九十一二\n十二三四五六七八九十一二");
        edit_text->setPlainText(input);
        chooseLevel(1);
        pressStart();

        const QStringList lines = runLines();
        QCOMPARE(lines.size(), 4);  // the hop's line holds two
        QCOMPARE(lines.mid(1, 2).join(QLatin1Char('\n')), hopLine("zh", "en", input));
        const QString prefix =
            QStringLiteral("第 2 步（英文>>>德语）第 2/2 段失败：翻译服务返回错误 54004");
        QVERIFY2(lines[3].startsWith(prefix), qPrintable(lines[3]));
        QVERIFY2(lines[3].endsWith(QStringLiteral("。本次去重已中止")), qPrintable(lines[3]));
        // The two pieces of the first two hops, and perhaps the first piece's third hop: it
        // goes on as soon as its own answer is in.
        const int requests = int(translationRequests(service->server).size());
        QVERIFY2(requests == 4 || requests == 5, qPrintable(QString::number(requests)));
        QCOMPARE(out->toPlainText(), kEarlierOutput);
    }

    // The tier sets how much one request carries; a limit set on its own wins over it.
    void tierSetsThePieceSize_data() {
        QTest::addColumn<QByteArray>("tier");
        QTest::addColumn<QByteArray>("maxChars");
        QTest::addColumn<int>("requestsPerHop");
        QTest::newRow("standard") << QByteArray("standard") << QByteArray() << 4;
        // The Chinese names are read by the settings' own table test: qputenv() hands bytes to
        // Windows in its ANSI code page, so UTF-8 would not arrive as 高级版 there.
        QTest::newRow("advanced") << QByteArray("advanced") << QByteArray() << 1;
        QTest::newRow("premium") << QByteArray("premium") << QByteArray() << 1;
        QTest::newRow("premium with a limit of its own")
            << QByteArray("premium") << QByteArray("2500") << 2;
    }

    void tierSetsThePieceSize() {
        QFETCH(QByteArray, tier);
        QFETCH(QByteArray, maxChars);
        QFETCH(int, requestsPerHop);
        qputenv("QUENVARO_TIER", tier);
        // An empty value means that the variable stays unset, as init() left it, so that the tier
        // alone decides.
        if (!maxChars.isEmpty()) qputenv("QUENVARO_MAX_CHARS", maxChars);
        reloadSettings();
        // 8 lines of 490 characters: two to a piece of 1,000, five to one of 2,500, also with the
        // stand-in's tags of 5 characters a line.
        QStringList lines;
        // Two lines make 981 characters, or 991 with tags, and a third would pass 1,000: four
        // pieces. At 2,500, five lines make 2,454 or 2,479, which leaves three for a second piece.
        // All eight come to 3,927 or 3,967 and go in one request at the larger tiers.
        for (int line = 0; line < 8; ++line) lines << QString(490, QChar(0x6587));  // 文
        edit_text->setPlainText(lines.join(QLatin1Char('\n')));
        chooseLevel(1);
        pressStart();

        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        QCOMPARE(int(translationRequests(service->server).size()), 3 * requestsPerHop);
    }

    void secondRunReplacesTheOutput() {
        chooseLevel(1);
        typeInput(QStringLiteral("第一次"));
        pressStart();
        QCOMPARE(out->toPlainText(), tagged("第一次", "zh"));

        // Without this the new text would be inserted beside the old one, and the second run would
        // send both.
        edit_text->clear();
        typeInput(QStringLiteral("第二次"));
        pressStart();
        QCOMPARE(out->toPlainText(), tagged("第二次", "zh"));
    }

    void blankInputIsSent_data() {
        QTest::addColumn<QString>("input");
        QTest::newRow("one space") << " ";
        QTest::newRow("a space between line feeds") << "\n \n";
    }

    void blankInputIsSent() {
        QFETCH(QString, input);
        typeInput(input);
        QCOMPARE(edit_text->toPlainText(), input);
        chooseLevel(1);
        pressStart();

        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(int(requests.size()), 3);
        QCOMPARE(queryField(requests[0], "q"), QStringLiteral(" "));
        QCOMPARE(runLines().first(), QStringLiteral("选择了简单去重"));
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        QVERIFY(out->toPlainText() != kEarlierOutput);
    }

    // The service leaves empty lines out of its answers, which would join the paragraphs around
    // them: they are never sent and stay where they stood, in the log and the output.
    void emptyLinesStayAndAreNotSent_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("maxChars");
        QTest::addColumn<int>("requests");
        QTest::newRow("line feed alone") << "\n" << QByteArray("1000") << 0;
        QTest::newRow("empty lines inside a piece") << "\n第一段。\n\n\n第二段。\n\n第三段。\n"
                                                    << QByteArray("1000") << 3;
        QTest::newRow("between pieces and inside them")
            << "第一段。\n\n第二段。\n第三段。\n\n\n第四段。" << QByteArray("10") << -1;
    }

    void emptyLinesStayAndAreNotSent() {
        QFETCH(QString, input);
        QFETCH(QByteArray, maxChars);
        QFETCH(int, requests);
        useSettings("QUENVARO_MAX_CHARS", maxChars);
        edit_text->setPlainText(input);
        chooseLevel(1);
        pressStart();
        qunsetenv("QUENVARO_MAX_CHARS");
        reloadSettings();

        const std::vector<standin::SeenRequest> seen = translationRequests(service->server);
        // -1: the pieces that outgrow the limit are cut again, as many as that takes.
        if (requests >= 0) QCOMPARE(int(seen.size()), requests);
        for (const standin::SeenRequest& request : seen) {
            const QString q = queryField(request, "q");
            QVERIFY2(!q.isEmpty() && !q.startsWith('\n') && !q.endsWith('\n') &&
                         !q.contains(QStringLiteral("\n\n")),
                     qPrintable(q));
        }
        QCOMPARE(runLines().join('\n'), expectedRunLines("选择了简单去重", {"zh", "en", "de", "zh"},
                                                         3, "简单去重已完成！请查看输出窗口", input)
                                            .join('\n'));
        QCOMPARE(out->toPlainText(), tagged(input, "zh"));
    }

    void refusesWithoutTextOrLevel_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("refusal");
        // With both missing, the text is what the user is told about: the check for text comes
        // before the check for a level.
        QTest::newRow("no text, no level") << "" << 0 << "翻译内容为空！";
        QTest::newRow("no text, simple") << "" << 1 << "翻译内容为空！";
        QTest::newRow("no text, advanced") << "" << 3 << "翻译内容为空！";
        QTest::newRow("text, no level") << kInput << 0 << "请先选择等级！";
    }

    void refusesWithoutTextOrLevel() {
        QFETCH(QString, input);
        QFETCH(int, level);
        QFETCH(QString, refusal);
        typeInput(input);
        chooseLevel(level);
        pressStart();

        // The refusal is the only line, so not even the selection is logged before the input has
        // been accepted.
        QCOMPARE(runLines(), QStringList{refusal});
        QVERIFY(translationRequests(service->server).empty());
        QCOMPARE(out->toPlainText(), kEarlierOutput);
    }

    // A failure that waiting cannot mend ends the run at once; one that it may mend ends it
    // when the retries are spent, each retry told.
    void failedHopStopsTheRun_data() {
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QStringList>("reasonParts");
        QTest::addColumn<QString>("retryWords");
        QTest::newRow("balance, never retried")
            << "54004" << 1 << QStringList{"54004", "充值"} << QString();
        QTest::newRow("rate refusals, retries spent")
            << "54003" << 5 << QStringList{"54003", "QUENVARO_QPS"}
            << QStringLiteral("请求过于频繁（54003）");
        QTest::newRow("service time-outs, retries spent")
            << "52001" << 5 << QStringList{"52001", "请重试"}
            << QStringLiteral("翻译服务处理超时（52001）");
    }

    void failedHopStopsTheRun() {
        QFETCH(QString, errorCode);
        QFETCH(int, attempts);
        QFETCH(QStringList, reasonParts);
        QFETCH(QString, retryWords);
        standin::Config config;
        config.errorCode = errorCode.toStdString();
        config.errorAt = 4;
        config.errorTimes = 5;
        // The server asks for no wait, so that the retries are spent at once.
        config.retryAfter = "0";
        service->server.setConfig(config);

        typeInput(kInput);
        chooseLevel(3);
        pressStart();

        // Hops 1 to 3 succeed and are posted; hop 4 is sent and fails. Each refusal for the
        // rate slows the pace, which the log tells.
        const QStringList chain{"zh", "en", "de", "jp", "pt"};
        QStringList lines = runLines();
        const int slowed = int(std::count_if(lines.begin(), lines.end(), isSlowedLine));
        lines.erase(std::remove_if(lines.begin(), lines.end(), isSlowedLine), lines.end());
        QCOMPARE(slowed, errorCode == QLatin1String("54003") ? attempts : 0);
        QCOMPARE(lines.size(), 5 + attempts - 1);
        const QString failure = lines.takeLast();
        QStringList linesBefore = expectedRunLines("选择了高级去重", chain, 3, QString(), kInput);
        linesBefore.removeLast();  // the completion line, which never comes
        QCOMPARE(lines.mid(0, 4), linesBefore);
        for (int retry = 1; retry < attempts; ++retry)
            QCOMPARE(lines[3 + retry],
                     QStringLiteral("第 4 步（日语>>>葡萄牙语）：%1，0 秒后重试（第 %2/4 次）")
                         .arg(retryWords)
                         .arg(retry));
        const QString failurePrefix = QStringLiteral("第 4 步（日语>>>葡萄牙语）失败：");
        QVERIFY2(failure.startsWith(failurePrefix), qPrintable(failure));
        QVERIFY2(failure.endsWith(QStringLiteral("。本次去重已中止")), qPrintable(failure));
        for (const QString& part : reasonParts)
            QVERIFY2(failure.mid(failurePrefix.size()).contains(part), qPrintable(failure));
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(int(requests.size()), 3 + attempts);
        // Each attempt is signed anew, with a salt of its own.
        QSet<QString> salts;
        for (size_t i = 3; i < requests.size(); ++i) salts << queryField(requests[i], "salt");
        QVERIFY(salts.size() >= std::min(attempts, 2));
        QCOMPARE(out->toPlainText(), kEarlierOutput);
        // Nothing was translated at the fourth hop: the characters of three hops are counted.
        const qint64 counted = 3 * kInput.size() + 5 + 5;
        QCOMPARE(statusText(),
                 QStringLiteral("本次提交 %1 字符，复用已保存的 0 字符").arg(counted));
    }

    // A refusal for the rate in mid-run is told and sent again after its wait; the run reads
    // as if it had not been refused.
    void refusalMidRunIsRetried_data() {
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<int>("dropAt");
        QTest::addColumn<QString>("retryLine");
        // At the tests' rate a refusal's retry waits a few gaps: a millisecond.
        QTest::newRow("54003")
            << "54003" << 0
            << QStringLiteral(
                   "第 2 步（英文>>>德语）：请求过于频繁（54003），1 毫秒后重试（第 1/4 次）");
        QTest::newRow("connection lost")
            << "" << 2
            << QStringLiteral(
                   "第 2 步（英文>>>德语）：连接中断，回答不完整，1 秒后重试（第 1/4 次）");
    }

    void refusalMidRunIsRetried() {
        QFETCH(QString, errorCode);
        QFETCH(int, dropAt);
        QFETCH(QString, retryLine);
        standin::Config config;
        config.errorCode = errorCode.toStdString();
        config.errorAt = 2;
        config.dropAt = dropAt;
        service->server.setConfig(config);

        typeInput(kInput);
        chooseLevel(1);
        pressStart();

        QStringList expected = expectedRunLines("选择了简单去重", {"zh", "en", "de", "zh"}, 3,
                                                "简单去重已完成！请查看输出窗口", kInput);
        expected.insert(2, retryLine);
        // The refusal for the rate slows the pace, told once, just before its retry; by how
        // much depends on the refusals of the tests before.
        QStringList lines = runLines();
        const bool slowed = lines.size() > 2 && isSlowedLine(lines[2]);
        QCOMPARE(slowed, errorCode == QLatin1String("54003"));
        if (slowed) lines.removeAt(2);
        QCOMPARE(lines, expected);
        QCOMPARE(out->toPlainText(), tagged(kInput, "zh"));
        QCOMPARE(int(translationRequests(service->server).size()), 4);
        const qint64 counted = kInput.size() + (kInput.size() + 5) * 2;
        QCOMPARE(statusText(),
                 QStringLiteral("本次提交 %1 字符，复用已保存的 0 字符").arg(counted));
    }

    // Each error the service documents is told with its code, the service's own message and
    // what the user can do about it; a code it does not document keeps the code and message.
    void serviceErrorSaysWhatToDo_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("serviceMessage");
        QTest::addColumn<QStringList>("hintParts");
        // The code names the row. An empty list of hint parts marks a code without advice, for
        // which the test expects the message to end after the service's own words.
        auto row = [](const char* code, const char* message, QStringList hintParts) {
            QTest::newRow(code) << QString::fromLatin1(code) << QString::fromLatin1(message)
                                << hintParts;
        };
        row("52001", "TIMEOUT", {"请重试", "普通文字"});
        row("52002", "SYSTEM ERROR", {"请重试"});
        row("52003", "UNAUTHORIZED USER", {"QUENVARO_APPID", "开通"});
        row("54000", "PARAM_FROM_TO_OR_Q_EMPTY", {"为空", "QUENVARO_APPID", "QUENVARO_SECRET"});
        row("54001", "Invalid Sign", {"签名", "QUENVARO_APPID", "QUENVARO_SECRET"});
        row("54003", "Invalid Access Limit", {"QUENVARO_TIER", "QUENVARO_QPS", "0.8", "更高等级"});
        row("54004", "Insufficient account balance", {"余额", "控制台", "充值"});
        row("54005", "Long Query Too Frequently", {"等待 3 秒", "重试"});
        row("58000", "Invalid Client IP", {"IP 地址"});
        row("58001", "INVALID_TO_PARAM", {"语言方向"});
        row("58002", "Service is closed", {"控制台", "开启"});
        row("58003", "This IP has been banned", {"封禁", "多个 app ID", "次日"});
        row("90107", "Authentication failed or not yet in effect", {"认证", "未生效"});
        row("20003", "Request content has security risks", {"安全风险", "拒绝"});
        row("99999", "ERROR", {});
    }

    void serviceErrorSaysWhatToDo() {
        QFETCH(QString, code);
        QFETCH(QString, serviceMessage);
        QFETCH(QStringList, hintParts);
        standin::Config config;
        config.errorCode = code.toStdString();
        config.errorAt = 2;
        config.errorTimes = 5;
        config.retryAfter = "0";
        service->server.setConfig(config);

        typeInput(kInput);
        chooseLevel(1);
        pressStart();

        // The codes that waiting may mend are told once their retries are spent; the pace's
        // slowing after a refusal for the rate is told beside them.
        QStringList lines = runLines();
        lines.erase(std::remove_if(lines.begin(), lines.end(), isSlowedLine), lines.end());
        const int retries = int(lines.size()) - 3;
        const bool retried = QStringList{"52001", "52002", "54003", "54005"}.contains(code);
        QCOMPARE(retries, retried ? 4 : 0);
        for (int retry = 0; retry < retries; ++retry)
            QVERIFY2(
                lines.takeAt(2).endsWith(QStringLiteral("后重试（第 %1/4 次）").arg(retry + 1)),
                qPrintable(lines.join('\n')));
        QCOMPARE(lines.size(), 3);
        const QString told = QStringLiteral("第 2 步（英文>>>德语）失败：翻译服务返回错误 %1（%2）")
                                 .arg(code, serviceMessage);
        const QString aborted = QStringLiteral("。本次去重已中止");
        const QString failure = lines[2];
        if (hintParts.isEmpty()) {
            QCOMPARE(failure, told + aborted);
            return;
        }
        QVERIFY2(failure.startsWith(told + QStringLiteral("：")), qPrintable(failure));
        QVERIFY2(failure.endsWith(aborted), qPrintable(failure));
        const QString hint = failure.mid(told.size() + 1).chopped(aborted.size());
        for (const QString& part : hintParts) QVERIFY2(hint.contains(part), qPrintable(failure));
        QCOMPARE(out->toPlainText(), kEarlierOutput);
    }

    // What happens to the window while a hop is on its way; the second hop is held back so
    // that the action lands between hops.
    void changesDuringARunDoNotReachIt_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("input edited") << "edit";
        QTest::newRow("level switched") << "level";
    }

    void changesDuringARunDoNotReachIt() {
        QFETCH(QString, action);
        standin::Config config;
        config.delayMs = 300;
        config.delayAt = 2;
        service->server.setConfig(config);
        typeInput(kInput);
        chooseLevel(1);

        int requestsWhenActed = -1;
        QTimer::singleShot(100, [&] {
            requestsWhenActed = int(translationRequests(service->server).size());
            if (action == QLatin1String("edit"))
                typeInput(QStringLiteral("后来加上的字"));
            else
                chooseLevel(3);
        });
        pressStart();
        QCoreApplication::processEvents();

        QCOMPARE(requestsWhenActed, 2);
        QCOMPARE(runLines(), expectedRunLines("选择了简单去重", {"zh", "en", "de", "zh"}, 3,
                                              "简单去重已完成！请查看输出窗口", kInput));
        checkRequests({"zh", "en", "de", "zh"}, kInput);
        QCOMPARE(out->toPlainText(), tagged(kInput, "zh"));
    }

    // Without the window: the lines go to the sink, not the log, and the sink hears each step
    // before its request and the characters sent when the run ends.
    void sinkHearsTheRun() {
        RecordingSink sink;
        const QString input = QStringLiteral("你好𠀀");  // one character outside the BMP
        const Result<QString> result = level1(input, sink);
        QVERIFY(result.ok());
        QCOMPARE(*result, tagged(input, "zh"));
        QCOMPARE(sink.lines,
                 expectedRunLines(QString(), {"zh", "en", "de", "zh"}, 3,
                                  QStringLiteral("简单去重已完成！请查看输出窗口"), input)
                     .mid(1));
        QCOMPARE(runLines(), QStringList());
        QCOMPARE(int(sink.steps.size()), 3);
        QCOMPARE(sink.steps[1].hop, 2);
        QCOMPARE(sink.steps[1].hops, 3);
        QCOMPARE(sink.steps[1].hopName, QStringLiteral("英文>>>德语"));
        QCOMPARE(sink.steps[1].charactersSent, qint64(3));
        const qint64 sent = 3 + tagged(input, "en").size() - 1 + tagged(input, "de").size() - 1;
        QCOMPARE(sink.finishedWith, std::vector<qint64>{sent});
    }

    void sinkHearsTheFailureWithItsCode() {
        standin::Config config;
        config.errorCode = "54004";
        config.errorAt = 2;
        service->server.setConfig(config);
        RecordingSink sink;
        const Result<QString> result = level1(kInput, sink);
        QVERIFY(!result.ok());
        // The service's code is kept apart from the message, so a caller can act on it without
        // parsing the text.
        QCOMPARE(result.errorCode(), QStringLiteral("54004"));
        QCOMPARE(sink.lines.size(), 2);
        // The sink's last line and the returned error are the same text, so a caller that shows
        // both would show it twice.
        QCOMPARE(sink.lines.last(), result.error());
        QVERIFY2(result.error().startsWith(QStringLiteral("第 2 步（英文>>>德语）失败：")),
                 qPrintable(result.error()));
        // The end is reported once for a failed run too, so a sink can rely on finished() to close
        // what it opened.
        QCOMPARE(int(sink.finishedWith.size()), 1);
    }

    // A sink that asks to stop after some requests: the run ends before the next one goes out,
    // tells no line for it, and fails without an error of its own.
    void sinkStopsTheRunBetweenRequests_data() {
        QTest::addColumn<int>("requestsBeforeStop");
        QTest::newRow("before the first") << 0;
        QTest::newRow("after the first") << 1;
        QTest::newRow("before the last") << 2;
    }

    void sinkStopsTheRunBetweenRequests() {
        QFETCH(int, requestsBeforeStop);
        struct StoppingSink : RecordingSink {
            int allowed = 0;
            bool stopRequested() const override { return int(steps.size()) >= allowed; }
            // The request already out comes back and is told, however soon the stop is looked
            // at after it went.
            bool abandonRequested() const override { return false; }
        } sink;
        sink.allowed = requestsBeforeStop;
        const Result<QString> result = level1(kInput, sink);
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), QString());
        QCOMPARE(result.errorCode(), QString());
        QCOMPARE(int(translationRequests(service->server).size()), requestsBeforeStop);
        QCOMPARE(int(sink.steps.size()), requestsBeforeStop);
        QCOMPARE(sink.lines.size(), requestsBeforeStop);  // one result line per hop sent
        QCOMPARE(int(sink.finishedWith.size()), 1);
        QCOMPARE(sink.finishedWith.front() > 0, requestsBeforeStop > 0);
        QCOMPARE(runLines(), QStringList());
    }

    // A stop pressed while a step's line is being shown, as the window's event pass after each
    // line lets it be: the next step's request may already be out, and is dropped; nothing more
    // goes out and no further line is told.
    void stopWhileALineIsShown() {
        struct StopAtLineSink : RecordingSink {
            bool stopped = false;
            void line(const QString& text) override {
                RecordingSink::line(text);
                stopped = true;
            }
            bool stopRequested() const override { return stopped; }
        } sink;
        const Result<QString> result = level1(kInput, sink);
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), QString());
        QCOMPARE(sink.lines.size(), 1);
        QVERIFY(sink.lines.first().startsWith(QStringLiteral("中文>>>英文完成：")));
        QVERIFY(int(translationRequests(service->server).size()) <= 2);
        QCOMPARE(int(sink.finishedWith.size()), 1);
        // What the service translated before the stop is counted: the first step's.
        QCOMPARE(sink.finishedWith.front(), qint64(kInput.size()));
    }

    void missingCredentialIsNamed_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("unset");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("otherVariable");
        QTest::newRow("app ID unset")
            << QByteArray("QUENVARO_APPID") << true << QByteArray() << "QUENVARO_SECRET";
        QTest::newRow("app ID empty")
            << QByteArray("QUENVARO_APPID") << false << QByteArray() << "QUENVARO_SECRET";
        // Spaces alone count as a missing app ID, just like an empty or unset variable.
        QTest::newRow("app ID blank")
            << QByteArray("QUENVARO_APPID") << false << QByteArray("   ") << "QUENVARO_SECRET";
        QTest::newRow("secret unset")
            << QByteArray("QUENVARO_SECRET") << true << QByteArray() << "QUENVARO_APPID";
        QTest::newRow("secret empty")
            << QByteArray("QUENVARO_SECRET") << false << QByteArray() << "QUENVARO_APPID";
    }

    void missingCredentialIsNamed() {
        QFETCH(QByteArray, variable);
        QFETCH(bool, unset);
        QFETCH(QByteArray, value);
        QFETCH(QString, otherVariable);
        if (unset)
            qunsetenv(variable.constData());
        else
            qputenv(variable.constData(), value);
        // Without this the program would go on with the credentials that init() gave it, and the
        // run would succeed.
        reloadSettings();

        typeInput(kInput);
        chooseLevel(2);
        pressStart();

        const QStringList lines = runLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QString::fromLatin1(variable)), qPrintable(lines[0]));
        // The other credential is set, so naming it too would send the user looking in the wrong
        // place.
        QVERIFY2(!lines[0].contains(otherVariable), qPrintable(lines[0]));
        QVERIFY(translationRequests(service->server).empty());
        QCOMPARE(out->toPlainText(), kEarlierOutput);
    }

    void bothCredentialsMissingAreNamedTogether() {
        qunsetenv("QUENVARO_APPID");
        qunsetenv("QUENVARO_SECRET");
        reloadSettings();
        typeInput(kInput);
        chooseLevel(1);
        pressStart();

        const QStringList lines = runLines();
        // Both names have to be in one line: reporting them one at a time would cost the user a
        // second failed attempt.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("QUENVARO_APPID") && lines[0].contains("QUENVARO_SECRET"),
                 qPrintable(lines[0]));
        QVERIFY(translationRequests(service->server).empty());
    }

    void secretIsNeverShown() {
        const QByteArray secret = "SECRETxyzSECRETxyz42";
        standin::Config config;
        config.secret = secret.toStdString();
        service->server.setConfig(config);
        service->configureProgram();
        typeInput(kInput);
        chooseLevel(3);

        QByteArray written;
        {
            CapturedOutput captured;
            // Shows that the capture works. Without it, a capture that caught nothing would pass
            // the check for the secret.
            std::fputs("captured-marker\n", stderr);
            pressStart();
            // Kept from between the two runs, so that the first run's completion can be checked
            // without depending on what the second does to the log.
            const QString completedLog = quenvaro::log->toPlainText();
            // A run that fails on a refused sign is where a secret would most likely be shown.
            config.errorCode = "54001";
            // The first run has made nine requests by now, so the count starts again with
            // setConfig(): this is the second request of the second run.
            config.errorAt = 2;
            service->server.setConfig(config);
            pressStart();
            // The capture is ended before the next check, since the message of a failed check
            // could otherwise land in it and go unseen.
            written = captured.finish();
            QVERIFY(completedLog.contains(QStringLiteral("超级去重已完成！请查看输出窗口")));
        }

        QVERIFY2(written.contains("captured-marker"), "standard error was not captured");
        QVERIFY(
            quenvaro::log->toPlainText().contains(QStringLiteral("第 2 步（英文>>>德语）失败：")));
        QVERIFY(!written.contains(secret));
        QVERIFY(!quenvaro::log->toPlainText().contains(QString::fromLatin1(secret)));
        QVERIFY(!out->toPlainText().contains(QString::fromLatin1(secret)));
        const std::vector<standin::SeenRequest> requests = service->server.requests();
        // Nine hops of the completed advanced run and two of the one that fails at its second hop.
        // The number makes sure that the loop below has requests of both runs to look at.
        QCOMPARE(int(requests.size()), 9 + 2);
        for (const standin::SeenRequest& request : requests) {
            QVERIFY2(request.target.find(secret.toStdString()) == std::string::npos,
                     request.target.c_str());
            // The fields of a POST travel in the body, so looking at the address alone would not
            // cover such a hop.
            QVERIFY(request.body.find(secret.toStdString()) == std::string::npos);
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in this source file, so moc's output has to be included after it or the program would not link.
QTEST_MAIN(LevelsTest)
#include "test_levels.moc"
