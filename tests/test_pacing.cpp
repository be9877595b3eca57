// Request pacing against a stand-in service that refuses requests arriving faster than its
// allowance, the way the translation account does.
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>

#include "app/command.h"
#include "app/names.h"
#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/levels.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

const QString kInput = QStringLiteral("按时发出的每一个请求。");

// Arrival times at the stand-in may come a little earlier than the client's own clock says.
constexpr double kClockSlackMs = 5;

void startLevel(QRadioButton* level, const QString& input) {
    edit_text->setPlainText(input);
    QTest::mouseClick(level, Qt::LeftButton);
    QTest::mouseClick(trans, Qt::LeftButton);
}

void useClientQps(const QByteArray& qps) {
    qputenv("QUENVARO_QPS", qps);
    reloadSettings();
}

// Milliseconds between the starts of consecutive requests.
QList<double> startGaps(const std::vector<standin::SeenRequest>& requests) {
    QList<double> gaps;
    for (size_t i = 1; i < requests.size(); ++i)
        gaps << requests[i].startMs - requests[i - 1].startMs;
    return gaps;
}

QString describe(const QList<double>& gaps) {
    QStringList texts;
    for (double gap : gaps) texts << QString::number(gap, 'f', 1);
    return QStringLiteral("gaps in ms: ") + texts.join(QStringLiteral(", "));
}

}  // namespace

class PacingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;

    void serviceAllows(double qps) {
        standin::Config config;
        config.qps = qps;
        service->server.setConfig(config);
        service->server.clear();
    }

    void checkGapsAtLeast(double minimumMs) {
        const QList<double> gaps = startGaps(translationRequests(service->server));
        for (double gap : gaps)
            QVERIFY2(gap >= minimumMs - kClockSlackMs, qPrintable(describe(gaps)));
    }

  private slots:
    void initTestCase() {
        qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
        window = std::make_unique<Window>();
        service = std::make_unique<Service>();
        connectStartButton();
    }

    void init() {
        service->configureProgram();
        resetLog();
        out->clear();
    }

    void cleanupTestCase() {
        service.reset();
        window.reset();
    }

    // First, so that its first request has no earlier one to wait for.
    void refusedQpsPacesAtOnePerSecond() {
        serviceAllows(1);
        useClientQps("abc");
        startLevel(l1, kInput);

        const QStringList lines = runLines();
        QVERIFY2(lines.first().contains(QStringLiteral("QUENVARO_QPS")), qPrintable(lines.first()));
        QCOMPARE(lines.last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        QCOMPARE(int(translationRequests(service->server).size()), 3);
        checkGapsAtLeast(1000);
    }

    void pacedRunStaysWithinTheAllowance() {
        serviceAllows(5);
        useClientQps("5");
        startLevel(l3, kInput);

        const QString logText = quenvaro::log->toPlainText();
        QVERIFY2(
            !logText.contains(QStringLiteral("54003")),
            qPrintable(logText + '\n' + describe(startGaps(translationRequests(service->server)))));
        QCOMPARE(runLines().last(), QStringLiteral("超级去重已完成！请查看输出窗口"));
        QCOMPARE(int(translationRequests(service->server).size()), 9);
        checkGapsAtLeast(200);
    }

    // Without the client's pacing the same service refuses the second request, so the run
    // above passes because of the pacing and not because the service is lenient.
    void unpacedRunIsRefused() {
        serviceAllows(5);
        useClientQps("1000000");
        startLevel(l3, kInput);

        const QStringList lines = runLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[2].startsWith(QStringLiteral("第 2 步（英文>>>德语）失败：")),
                 qPrintable(lines[2]));
        QVERIFY2(lines[2].contains(QStringLiteral("54003")), qPrintable(lines[2]));
        QCOMPARE(int(translationRequests(service->server).size()), 2);
    }

    // The first request of a run pays for opening the connection; the second reuses it and
    // reaches the service sooner after the first than the client waited. Pacing from the
    // previous answer keeps the gap at the service at 1/qps all the same.
    void slowNewConnectionKeepsTheAllowance_data() {
        QTest::addColumn<double>("qps");
        QTest::newRow("advanced tier, 10 a second") << 10.0;
        QTest::newRow("standard tier, 1 a second") << 1.0;
    }

    void slowNewConnectionKeepsTheAllowance() {
        QFETCH(double, qps);
        standin::Config config;
        config.qps = qps;
        config.newConnectionDelayMs = 60;
        // A server of its own, so that the run's first request opens a new connection.
        Service slowToConnect(config);
        useClientQps(QByteArray::number(qps));
        startLevel(l3, kInput);

        const std::vector<standin::SeenRequest> requests =
            translationRequests(slowToConnect.server);
        const QString logText = quenvaro::log->toPlainText();
        QVERIFY2(!logText.contains(QStringLiteral("54003")),
                 qPrintable(logText + '\n' + describe(startGaps(requests))));
        QCOMPARE(runLines().last(), QStringLiteral("超级去重已完成！请查看输出窗口"));
        QCOMPARE(int(requests.size()), 9);
        QCOMPARE(slowToConnect.server.connections(), 1);
        const QList<double> gaps = startGaps(requests);
        for (double gap : gaps)
            QVERIFY2(gap >= 1000 / qps - kClockSlackMs, qPrintable(describe(gaps)));
    }

    // The tier gives the rate when QUENVARO_QPS is not set, and every piece of a hop is one
    // paced request: two pieces a hop, lines of 12 characters against a limit of 20.
    void tierPacesEveryPiece() {
        serviceAllows(10);
        qunsetenv("QUENVARO_QPS");
        qputenv("QUENVARO_TIER", "advanced");
        qputenv("QUENVARO_MAX_CHARS", "20");
        reloadSettings();
        startLevel(l1, QStringLiteral("一二三四五六七八九十一二\n十二三四五六七八九十一二"));
        qunsetenv("QUENVARO_TIER");
        qunsetenv("QUENVARO_MAX_CHARS");
        qputenv("QUENVARO_QPS", "1000000");

        const QString logText = quenvaro::log->toPlainText();
        QVERIFY2(!logText.contains(QStringLiteral("54003")), qPrintable(logText));
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        QCOMPARE(int(translationRequests(service->server).size()), 6);
        checkGapsAtLeast(100);
    }

    void pacingSpansConsecutiveRuns() {
        serviceAllows(5);
        useClientQps("5");
        startLevel(l1, kInput);
        startLevel(l1, kInput);

        const QString completion = QStringLiteral("简单去重已完成！请查看输出窗口");
        const QStringList lines = runLines();
        QCOMPARE(lines.count(completion), 2);
        QVERIFY2(!lines.join('\n').contains(QStringLiteral("54003")), qPrintable(lines.join('\n')));
        QCOMPARE(int(translationRequests(service->server).size()), 6);
        checkGapsAtLeast(200);
    }

    void refusedQpsIsToldOnce_data() {
        QTest::addColumn<QByteArray>("qps");
        QTest::newRow("zero") << QByteArray("0");
        QTest::newRow("negative") << QByteArray("-1");
        QTest::newRow("not a number") << QByteArray("abc");
    }

    void refusedQpsIsToldOnce() {
        QFETCH(QByteArray, qps);
        useClientQps(qps);
        QCOMPARE(settings().qps, 1.0);

        // Empty input sends nothing, yet it is a rewrite and the first one tells.
        edit_text->clear();
        QTest::mouseClick(trans, Qt::LeftButton);
        const QStringList firstLines = runLines();
        QCOMPARE(firstLines.size(), 2);
        const QString problem = firstLines[0];
        QVERIFY2(problem.contains(QStringLiteral("QUENVARO_QPS")), qPrintable(problem));
        QVERIFY2(problem.contains(QStringLiteral("“%1”").arg(QString::fromLatin1(qps))),
                 qPrintable(problem));
        QVERIFY2(problem.contains(QStringLiteral("默认值 1")), qPrintable(problem));
        QCOMPARE(firstLines[1], QStringLiteral("翻译内容为空！"));

        resetLog();
        QTest::mouseClick(trans, Qt::LeftButton);
        QCOMPARE(runLines(), QStringList{QStringLiteral("翻译内容为空！")});
    }
};

QTEST_MAIN(PacingTest)
#include "test_pacing.moc"
