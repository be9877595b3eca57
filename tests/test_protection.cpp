// Protection through whole chains: a seeded thousand texts through an in-process engine that
// mangles as the stand-in does, and runs of each level against the stand-in itself.
#include <QRandomGenerator>
#include <QtTest>
#include <functional>

#include "fixture.h"
#include "mangle.h"
#include "platform/settings.h"
#include "rewrite/estimate.h"
#include "rewrite/levels.h"
#include "rewrite/protect.h"
#include "rewrite/reuse.h"
#include "similarity/sentences.h"
#include "store/ledger.h"
#include "store_helpers.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Items of every kind, as a thesis writes them.
const QStringList kItems = {"2022",
                            "3.42%",
                            "86372",
                            "2019-01-05",
                            "50 ms",
                            "12:30",
                            "[12]",
                            "[3,5]",
                            "[3-5]",
                            "［7］",
                            "y=ax+b",
                            "x^2",
                            "α",
                            "CNN-LSTM",
                            "ResNet-50",
                            "Adam",
                            "Early Stopping",
                            "http://example.com/p?q=1",
                            "li.si@uni.edu.cn",
                            "-5℃"};

// A text of one to four lines of one to four sentences, each of Chinese characters with up
// to three items among them.
QString builtText(QRandomGenerator& random) {
    QStringList lines;
    const int lineCount = 1 + random.bounded(4);
    for (int line = 0; line < lineCount; ++line) {
        QString text;
        const int sentences = 1 + random.bounded(4);
        for (int sentence = 0; sentence < sentences; ++sentence) {
            const int items = random.bounded(4);
            for (int part = 0; part <= items; ++part) {
                for (int i = 1 + random.bounded(5); i > 0; --i)
                    text += QChar(0x4E00 + random.bounded(400));
                if (part < items) text += kItems[random.bounded(kItems.size())];
            }
            text += QStringView(u"。！？；")[random.bounded(4)];
        }
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

// The in-process engine: every Chinese character moved on by one (a rewording that is easy to
// tell from the source), then the stand-in's mangling.
QString engine(const QString& text, const QString& to, unsigned seed) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        for (QChar& c : line)
            if (c.unicode() >= 0x4E00 && c.unicode() < 0x9000) c = QChar(c.unicode() + 1);
        line = QString::fromStdString(
            standin::mangledLine(line.toStdString(), to.toStdString(), seed, 30));
    }
    return lines.join(QLatin1Char('\n'));
}

// The chain as a run goes through it, hop by hop with the retries, without the network.
QString throughChain(const QString& source, const Level& level, unsigned seed,
                     QVector<PutBack>& putBacks) {
    const Masking masking =
        maskText(source, parseProtectKinds(defaultProtectList()).kinds, PlaceholderForm::Bracket);
    ProtectedText guard(masking.masked, masking.form, 0, 0);
    QString text = masking.masked;
    for (int hop = 1; hop <= int(level.chain.size()); ++hop) {
        const QString to = QString::fromLatin1(level.chain[size_t(hop - 1)].to);
        QString answer = engine(text, to, seed);
        const QVector<ProtectedText::Retry> retries = guard.checkHop(hop, text, answer);
        if (!retries.isEmpty()) {
            QStringList answers;
            for (const ProtectedText::Retry& retry : retries)
                answers << engine(retry.text, to, seed);
            answer = guard.applyRetries(hop, answer, retries, answers);
        }
        text = answer;
    }
    return guard.restore(text, masking, source, putBacks);
}

// How often each of the source's items stands in a text.
QMap<QString, int> itemCounts(const QString& source, const QString& text) {
    QMap<QString, int> counts;
    for (const ProtectedItem& item :
         findProtectedItems(source, parseProtectKinds(defaultProtectList()).kinds)) {
        const QString found = source.mid(item.start, item.end - item.start);
        counts[found] = int(text.count(found));
    }
    return counts;
}

const Level& levelOf(int level) {
    return level == 1 ? simpleLevel() : level == 2 ? intermediateLevel() : advancedLevel();
}

struct RecordingSink : RunSink {
    QStringList lines;
    int items = -1;
    int putBack = -1;
    qint64 sent = 0;
    void line(const QString& text) override { lines << text; }
    void protection(int protectedItems, int sentencesPutBack) override {
        items = protectedItems;
        putBack = sentencesPutBack;
    }
    void finished(qint64 charactersSent, qint64) override { sent = charactersSent; }
    QStringList putBackLines() const {
        return lines.filter(QRegularExpression(QStringLiteral("已还原原(句|文)$")));
    }
};

}  // namespace

class ProtectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> service;

    void useProtection(const QByteArray& list) {
        qputenv("QUENVARO_PROTECT", list);
        reloadSettings();
    }

  private slots:
    void initTestCase() { service = std::make_unique<Service>(); }

    void init() {
        qunsetenv("QUENVARO_MAX_CHARS");
        service->server.setConfig(standin::Config{});
        service->configureProgram();
        useProtection("numbers,citations,formulas,latin,links");
        service->server.clear();
    }

    void cleanupTestCase() {
        qputenv("QUENVARO_PROTECT", "off");
        service.reset();
    }

    void keepsEveryItemThroughAManglingChain_data() {
        QTest::addColumn<int>("level");
        QTest::newRow("简单去重") << 1;
        QTest::newRow("中级去重") << 2;
        QTest::newRow("高级去重") << 3;
    }

    // Every item of the input stands in the output as often as in the input; every sentence
    // is either reworded or exactly its source, and exactly the sentences put back are told.
    void keepsEveryItemThroughAManglingChain() {
        QFETCH(int, level);
        QRandomGenerator random(20270104u + unsigned(level));
        int putBackSentences = 0;
        for (int round = 0; round < 1000; ++round) {
            const QString source = builtText(random);
            QVector<PutBack> putBacks;
            const QString output =
                throughChain(source, levelOf(level), unsigned(round + 1), putBacks);
            QCOMPARE(itemCounts(source, output), itemCounts(source, source));

            const QStringList sourceLines = source.split(QLatin1Char('\n'));
            const QStringList outputLines = output.split(QLatin1Char('\n'));
            QCOMPARE(outputLines.size(), sourceLines.size());
            for (int line = 0; line < sourceLines.size(); ++line) {
                QSet<int> told;
                bool wholeLine = false;
                for (const PutBack& putBack : putBacks)
                    if (putBack.line == line + 1) {
                        if (putBack.sentence == 0) wholeLine = true;
                        told.insert(putBack.sentence - 1);
                    }
                if (wholeLine) {
                    QCOMPARE(outputLines[line], sourceLines[line]);
                    continue;
                }
                const QStringList from = sentencesOf(sourceLines[line]);
                const QStringList to = sentencesOf(outputLines[line]);
                QCOMPARE(to.size(), from.size());
                for (int sentence = 0; sentence < from.size(); ++sentence) {
                    if (told.contains(sentence))
                        QCOMPARE(to[sentence], from[sentence]);
                    else
                        QVERIFY2(to[sentence] != from[sentence], qPrintable(source));
                }
            }
            for (const PutBack& putBack : putBacks) {
                QVERIFY(putBack.hop >= 1 && putBack.hop <= int(levelOf(level).chain.size()));
                QVERIFY(!putBack.item.isEmpty());
                putBackSentences += putBack.sentences;
            }
        }
        // The mangling is strong enough that some sentences cannot be kept, and not so strong
        // that most cannot.
        QVERIFY(putBackSentences > 0);
    }

    // Requests carry placeholders in place of the items, the hops' lines and the result show
    // the items, and the characters billed are those sent.
    void sendsPlaceholdersAndShowsTheItems() {
        RecordingSink sink;
        const QString input = QStringLiteral("本文采用CNN-LSTM模型，误差为3.42%[12]。");
        const Result<QString> result = level1(input, sink);
        QVERIFY(result.ok());
        QCOMPARE(result.value(), QStringLiteral("[zh] ") + input);
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(int(requests.size()), 3);
        QCOMPARE(queryField(requests[0], "q"),
                 QStringLiteral("本文采用[#1]模型，误差为[#2][#3]。"));
        qint64 sent = 0;
        for (const standin::SeenRequest& request : requests)
            sent += queryField(request, "q").toUcs4().size();
        QCOMPARE(sink.sent, sent);
        QCOMPARE(sink.lines.value(1), QStringLiteral("英文>>>德语完成：[de] ") + input);
        QVERIFY(sink.lines.filter(QStringLiteral("[#")).isEmpty());
        QCOMPARE(sink.items, 3);
        QCOMPARE(sink.putBack, 0);
    }

    // The store keeps how each form fared on each pair: what the first form lost went again in
    // the other, and what that kept counts as recovered.
    void recordsHowEachFormFared() {
        ScratchData data;
        standin::Config mangling;
        mangling.manglePercent = 100;
        service->server.setConfig(mangling);
        QCOMPARE(placeholderLine(), QString());
        RecordingSink sink;
        QVERIFY(level1(QStringLiteral("本文采用CNN-LSTM模型，误差为3.42%[12]。"), sink).ok());
        for (const Hop& hop : simpleLevel().chain) {
            const PlaceholderRecord first =
                placeholderRecord(hop.from, hop.to, int(PlaceholderForm::Bracket));
            const PlaceholderRecord second =
                placeholderRecord(hop.from, hop.to, int(PlaceholderForm::Word));
            QVERIFY(first.lost <= first.sent);
            QCOMPARE(second.sent, first.lost);
            QCOMPARE(second.lost + first.recovered, second.sent);
        }
        QCOMPARE(placeholderRecord("zh", "en", int(PlaceholderForm::Bracket)).sent, 3);
        QVERIFY(placeholderLine().startsWith(QStringLiteral("受保护内容的占位符：已发送 ")));
    }

    // A pair on which the word form has lost less goes first in it; the answer comes back in
    // the masking's form and the items are put back.
    void sendsFirstTheFormThatFaredBetter() {
        ScratchData data;
        notePlaceholders("zh", "en", int(PlaceholderForm::Bracket), {10, 5, 4});
        notePlaceholders("zh", "en", int(PlaceholderForm::Word), {10, 1, 0});
        QCOMPARE(firstPlaceholderForm("zh", "en"), PlaceholderForm::Word);
        QCOMPARE(firstPlaceholderForm("en", "de"), PlaceholderForm::Bracket);
        RecordingSink sink;
        const QString input = QStringLiteral("采用CNN，见[12]。");
        const Result<QString> result = level1(input, sink);
        QVERIFY(result.ok());
        QCOMPARE(result.value(), QStringLiteral("[zh] ") + input);
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(queryField(requests[0], "q"), QStringLiteral("采用ZQX1，见ZQX2。"));
        QCOMPARE(queryField(requests[1], "q"), QStringLiteral("[en] 采用[#1]，见[#2]。"));
        // A rerun is taken from the store as it was sent.
        service->server.clear();
        QVERIFY(level1(input, sink).ok());
        QCOMPARE(translationRequests(service->server).size(), size_t(0));
        QCOMPARE(estimateRun(simpleLevel().chain, input).characters, 0);
    }

    void sendsTheTextAsItIsWhenOff_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("off") << QByteArray("off");
        QTest::newRow("a kind that the text has none of") << QByteArray("titles");
    }

    void sendsTheTextAsItIsWhenOff() {
        QFETCH(QByteArray, list);
        useProtection(list);
        RecordingSink sink;
        const QString input = QStringLiteral("本文采用CNN-LSTM模型，误差为3.42%[12]。");
        QVERIFY(level1(input, sink).ok());
        QCOMPARE(queryField(translationRequests(service->server).front(), "q"), input);
        QCOMPARE(sink.items, -1);
    }

    void keepsEveryItemAgainstTheManglingStandIn_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("maxChars");
        QTest::newRow("简单去重") << 1 << QByteArray("1000");
        QTest::newRow("中级去重, pieces of 40") << 2 << QByteArray("40");
        QTest::newRow("高级去重") << 3 << QByteArray("1000");
    }

    // The same guarantee over HTTP, pieces cut and joined as runs cut them: every item kept,
    // the put-back sentences told and counted.
    void keepsEveryItemAgainstTheManglingStandIn() {
        QFETCH(int, level);
        QFETCH(QByteArray, maxChars);
        qputenv("QUENVARO_MAX_CHARS", maxChars);
        reloadSettings();
        standin::Config config;
        config.manglePercent = 30;
        QRandomGenerator random(7u + unsigned(level));
        int told = 0;
        for (int round = 0; round < 15; ++round) {
            config.mangleSeed = unsigned(round + 1);
            service->server.setConfig(config);
            const QString source = builtText(random);
            RecordingSink sink;
            const Result<QString> result = runLevel(levelOf(level), source, sink);
            QVERIFY(result.ok());
            QCOMPARE(itemCounts(source, result.value()), itemCounts(source, source));
            int sentences = 0;
            for (const QString& line : sink.putBackLines())
                sentences += line.contains(QStringLiteral("整段")) ? 0 : 1;
            // A text without items tells no count.
            const int counted = std::max(0, sink.putBack);
            QVERIFY(counted >= sentences);
            QCOMPARE(counted == 0, sink.putBackLines().isEmpty());
            told += sink.putBackLines().size();
            QCOMPARE(sink.lines.back(), QString::fromUtf8(levelOf(level).completionMessage));
        }
        QVERIFY(told > 0);
    }
};

QTEST_MAIN(ProtectionTest)
#include "test_protection.moc"
