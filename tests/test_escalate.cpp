// Only the units that still repeat go on to the next level: against the stand-in, whose
// stubborn sentences come back word for word for their first hops.
#include <QtTest>
#include <memory>

#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/escalate.h"
#include "rewrite/protect.h"
#include "rewrite/reuse.h"
#include "scoped_variable.h"
#include "similarity/repeat.h"
#include "store/ledger.h"
#include "store_helpers.h"
#include "stubborn_sentences.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

int characters(const QString& text) { return textCharacters(text).characters.size(); }

// The figure of a text whose `repeating` sentences come back whole and the rest reworded.
QString figureOf(const QStringList& all, const QStringList& repeating) {
    int repeated = 0;
    for (const QString& sentence : repeating) repeated += characters(sentence);
    return rateText(repeated, characters(all.join(QString())));
}

struct RecordingSink : RunSink {
    QStringList lines;
    std::vector<qint64> finishedWith;
    void line(const QString& text) override { lines << text; }
    void finished(qint64 charactersSent, qint64) override {
        finishedWith.push_back(charactersSent);
    }
    // The escalation's own lines, without the hops' and the levels' completion messages.
    QStringList escalationLines() const {
        QStringList told;
        for (const QString& line : lines)
            if (line.startsWith(QStringLiteral("重复率")) ||
                line.contains(QStringLiteral("未达标")))
                told << line;
        return told;
    }
};

}  // namespace

class TestEscalate : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> service;

    // The q of every translation request, with its hop.
    QStringList sent() const {
        QStringList texts;
        for (const standin::SeenRequest& request : translationRequests(service->server))
            texts << queryField(request, "from") + QStringLiteral(">") + queryField(request, "to") +
                         QStringLiteral(" ") + queryField(request, "q");
        return texts;
    }

  private slots:
    void initTestCase() {
        standin::Config rewording;
        rewording.rewordSentences = true;
        service = std::make_unique<Service>(rewording);
        // Placeholders would be reworded too.
        qputenv("QUENVARO_PROTECT", "off");
        service->configureProgram();
    }

    void init() { service->server.clear(); }

    void cleanupTestCase() { service.reset(); }

    void onlyTheUnitsThatRepeatGoOn() {
        const QString original = kPlain1 + kStubborn3 + kPlain2 + kStubborn8 + kStubborn99 +
                                 QStringLiteral("\n") + kPlain3;
        const QStringList all{kPlain1, kStubborn3, kPlain2, kStubborn8, kStubborn99, kPlain3};
        RecordingSink sink;
        Escalation escalation(original, 1, 10.0, sink, translationTraffic());
        const Result<QString> result = runEscalation(escalation);
        QVERIFY2(result, qPrintable(result.error()));

        const QString level2Text = kStubborn3 + "\n" + kStubborn8 + "\n" + kStubborn99;
        const QString level3Text = kStubborn8 + "\n" + kStubborn99;
        const QStringList requests = sent();
        QStringList expected{"zh>en " + original, "en>de " + original, "de>zh " + original};
        for (const char* hop : {"zh>en", "en>de", "de>jp", "jp>pt", "pt>zh"})
            expected << QString::fromLatin1(hop) + " " + level2Text;
        for (const char* hop :
             {"zh>en", "en>de", "de>jp", "jp>pt", "pt>it", "it>pl", "pl>bul", "bul>est", "est>zh"})
            expected << QString::fromLatin1(hop) + " " + level3Text;
        QCOMPARE(requests, expected);

        const auto chars = [](const QString& text) {
            return QString::number(text.size());  // characters of the BMP: one code point each
        };
        QCOMPARE(
            sink.escalationLines(),
            (QStringList{
                QStringLiteral(
                    "重复率 %1，高于目标 10%：第 2、4、5 句（共 3 句，%2 字）继续中级去重")
                    .arg(figureOf(all, {kStubborn3, kStubborn8, kStubborn99}),
                         chars(kStubborn3 + kStubborn8 + kStubborn99)),
                QStringLiteral("重复率 %1，高于目标 10%：第 4、5 句（共 2 句，%2 字）继续高级去重")
                    .arg(figureOf(all, {kStubborn8, kStubborn99}), chars(kStubborn8 + kStubborn99)),
                QStringLiteral("1 句到高级去重仍未达标"),
                QStringLiteral("重复率 %1，仍高于目标 10%").arg(figureOf(all, {kStubborn99})),
            }));

        // The units that passed stay as they were; each keeps the take of every level it saw.
        QCOMPARE(*result, reworded(kPlain1) + reworded(kStubborn3) + reworded(kPlain2) +
                              reworded(kStubborn8) + kStubborn99 + "\n" + reworded(kPlain3));
        const TextUnits& units = escalation.units();
        QCOMPARE(units.units.size(), 6);
        QCOMPARE(units.units[1].chosen, 2);
        QCOMPARE(units.units[1].takes[1]->text, kStubborn3);
        QVERIFY(!units.units[0].takes[2]);
        QCOMPARE(units.units[3].takes[3]->text, reworded(kStubborn8));
        QVERIFY(units.units[4].shown().repeats());
        QCOMPARE(escalation.unitsSentTo(1), 6);
        QCOMPARE(escalation.unitsSentTo(2), 3);
        QCOMPARE(escalation.unitsSentTo(3), 2);
        QCOMPARE(escalation.unmetUnits(), 1);
        QCOMPARE(escalation.level(), 3);
        QCOMPARE(rateText(escalation.figures()), figureOf(all, {kStubborn99}));
        // The characters of every level, told once.
        QCOMPARE(int(sink.finishedWith.size()), 1);
    }

    void endsWhereTheTargetIsMet_data() {
        QTest::addColumn<int>("firstLevel");
        QTest::addColumn<QVariant>("target");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("lines");
        const QStringList all{kPlain1, kStubborn3};
        QTest::newRow("no target: one level") << 1 << QVariant() << 3 << QStringList{};
        QTest::newRow("met at the first level")
            << 1 << QVariant(60.0) << 3
            << QStringList{
                   QStringLiteral("重复率 %1，已达到目标 60%").arg(figureOf(all, {kStubborn3}))};
        QTest::newRow("met at the next level")
            << 1 << QVariant(10.0) << 3 + 5
            << QStringList{
                   QStringLiteral("重复率 %1，高于目标 10%：第 2 句（共 1 句，%2 字）继续中级去重")
                       .arg(figureOf(all, {kStubborn3}))
                       .arg(kStubborn3.size()),
                   QStringLiteral("重复率 0.0%，已达到目标 10%")};
        QTest::newRow("高级去重 first: nothing to go on to")
            << 3 << QVariant(0.5) << 9
            << QStringList{QStringLiteral("重复率 0.0%，已达到目标 0.5%")};
    }

    void endsWhereTheTargetIsMet() {
        QFETCH(int, firstLevel);
        QFETCH(QVariant, target);
        QFETCH(int, requests);
        QFETCH(QStringList, lines);
        RecordingSink sink;
        std::optional<double> targetPercent;
        if (target.isValid()) targetPercent = target.toDouble();
        Escalation escalation(kPlain1 + kStubborn3, firstLevel, targetPercent, sink,
                              translationTraffic());
        QVERIFY(runEscalation(escalation));
        QCOMPARE(int(translationRequests(service->server).size()), requests);
        QCOMPARE(sink.escalationLines(), lines);
        QCOMPARE(escalation.unmetUnits(), 0);
    }

    // A unit's takes share the hops that their chains share, through the answer store: the
    // three levels of one sentence cost 11 hops, not 17, and a later level sends only its new
    // hops. Under protection, the last hop into Chinese rewords the placeholders as well, so
    // each level sends that hop once more in the other form.
    void takesShareTheirFirstHops_data() {
        QTest::addColumn<QByteArray>("protect");
        QTest::addColumn<QList<int>>("levels");
        QTest::addColumn<QList<QStringList>>("hopsSent");
        QTest::addColumn<bool>("formsTurn");
        const QStringList simple{"zh>en", "en>de", "de>zh"};
        const QStringList intermediateNew{"de>jp", "jp>pt", "pt>zh"};
        const QStringList advancedNew{"pt>it", "it>pl", "pl>bul", "bul>est", "est>zh"};
        const QStringList intermediate{"zh>en", "en>de", "de>jp", "jp>pt", "pt>zh"};
        QTest::newRow("three levels")
            << QByteArray("off") << QList<int>{1, 2, 3}
            << QList<QStringList>{simple, intermediateNew, advancedNew} << false;
        QTest::newRow("中级 then 高级") << QByteArray("off") << QList<int>{2, 3}
                                        << QList<QStringList>{intermediate, advancedNew} << false;
        QTest::newRow("三级，保护") << QByteArray("numbers") << QList<int>{1, 2, 3}
                                    << QList<QStringList>{simple + QStringList{"de>zh"},
                                                          intermediateNew + QStringList{"pt>zh"},
                                                          advancedNew + QStringList{"est>zh"}}
                                    << false;
        QTest::newRow("中级 then 高级，保护")
            << QByteArray("numbers") << QList<int>{2, 3}
            << QList<QStringList>{intermediate + QStringList{"pt>zh"},
                                  advancedNew + QStringList{"est>zh"}}
            << false;
        // The word form fared better on the shared pairs meanwhile: their hops, kept in the
        // bracketed form, are the same hops.
        QTest::newRow("中级 then 高级，保护，另一种占位符")
            << QByteArray("numbers") << QList<int>{2, 3}
            << QList<QStringList>{intermediate + QStringList{"pt>zh"},
                                  advancedNew + QStringList{"est>zh"}}
            << true;
    }

    void takesShareTheirFirstHops() {
        QFETCH(QByteArray, protect);
        QFETCH(QList<int>, levels);
        QFETCH(QList<QStringList>, hopsSent);
        QFETCH(bool, formsTurn);
        const ScopedVariable protection("QUENVARO_PROTECT", protect);
        {
            const ScratchData store;
            const QString sentence = QStringLiteral("2024 年的实验结果进一步验证了模型的稳定性。");
            for (int index = 0; index < levels.size(); ++index) {
                service->server.clear();
                RecordingSink sink;
                if (formsTurn && index > 0)
                    for (const char* pair : {"zh>en", "en>de", "de>jp", "jp>pt"}) {
                        const QStringList languages = QString::fromLatin1(pair).split('>');
                        notePlaceholders(languages[0], languages[1], int(PlaceholderForm::Bracket),
                                         PlaceholderRecord{10, 5, 0});
                        notePlaceholders(languages[0], languages[1], int(PlaceholderForm::Word),
                                         PlaceholderRecord{10, 0, 0});
                        QCOMPARE(firstPlaceholderForm(languages[0], languages[1]),
                                 PlaceholderForm::Word);
                    }
                QVERIFY(runLevel(levelNumbered(levels[index]), sentence, sink));
                QStringList hops;
                for (const standin::SeenRequest& request : translationRequests(service->server))
                    hops << queryField(request, "from") + ">" + queryField(request, "to");
                QCOMPARE(hops, hopsSent[index]);
            }
        }
        reloadSettings();
    }

    // Under protection, a sentence put back at a later level is told by its unit's number, not
    // by the line of the request that carried it, and is counted once.
    void laterPutBacksNameTheUnit() {
        const ScopedVariable protection("QUENVARO_PROTECT", "numbers");
        const ScratchData store;
        // The stand-in rewords the placeholder too, so every level loses the number.
        const QString numbered = QStringLiteral("2024 年的实验结果进一步验证了模型的稳定性。");
        const QString original = kPlain1 + "\n" + kPlain2 + numbered;
        struct : RecordingSink {
            int sentencesPutBack = -1;
            void protection(int, int sentences) override { sentencesPutBack = sentences; }
        } sink;
        Escalation escalation(original, 1, 1.0, sink, translationTraffic());
        QVERIFY(runEscalation(escalation));
        // One sentence of the text is its source, however many levels put it back.
        QCOMPARE(sink.sentencesPutBack, 1);
        QStringList told;
        for (const QString& line : sink.lines)
            if (line.contains(QStringLiteral("已还原原句"))) told << line.left(line.indexOf("："));
        QCOMPARE(told, (QStringList{"第 2 段第 2 句", "第 3 句", "第 3 句"}));
        QCOMPARE(*escalation.result(), reworded(kPlain1) + "\n" + reworded(kPlain2) + numbered);
        reloadSettings();
    }

    // Units that go on together are kept line by line: the ones that go on again find the hops
    // that the levels share, whichever units went with them.
    void unitsGoingOnTogetherShareHops() {
        const ScratchData store;
        const QString original = kPlain1 + kStubborn3 + kPlain2 + kStubborn8 + kStubborn99;
        RecordingSink sink;
        Escalation escalation(original, 1, 10.0, sink, translationTraffic());
        QVERIFY(runEscalation(escalation));
        const QStringList requests = sent();
        QCOMPARE(requests.size(), 3 + 5 + 5);
        const QString level3Text = kStubborn8 + "\n" + kStubborn99;
        QStringList expected;
        for (const char* hop : {"pt>it", "it>pl", "pl>bul", "bul>est", "est>zh"})
            expected << QString::fromLatin1(hop) + " " + level3Text;
        QCOMPARE(requests.mid(8), expected);
        QCOMPARE(*escalation.result(), reworded(kPlain1) + reworded(kStubborn3) +
                                           reworded(kPlain2) + reworded(kStubborn8) + kStubborn99);
    }

    // A level's answers kept from before cost nothing, and the escalation still goes on.
    void keptAnswersAreTakenAgain() {
        const ScratchData store;
        const QString original = kPlain1 + kStubborn3;
        RecordingSink first;
        Escalation once(original, 1, 10.0, first, translationTraffic());
        QVERIFY(runEscalation(once));
        service->server.clear();
        RecordingSink second;
        Escalation again(original, 1, 10.0, second, translationTraffic());
        const Result<QString> result = runEscalation(again);
        QVERIFY(result);
        QCOMPARE(*result, *once.result());
        QCOMPARE(int(translationRequests(service->server).size()), 0);
        QCOMPARE(second.escalationLines(), first.escalationLines());
    }
};

QTEST_MAIN(TestEscalate)
#include "test_escalate.moc"
