// Request pacing against a stand-in service that refuses requests arriving faster than its
// allowance, the way the translation account does.
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>
#include <algorithm>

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

bool isRetryLine(const QString& line) {
    return line.contains(QStringLiteral("秒后重试（第")) ||
           line.startsWith(QStringLiteral("请求过于频繁：已放慢到每秒"));
}

// The log of the run without the lines of its retries and of the pace slowed after them, which a
// loaded machine may cause: the
// service counts a request when it arrives, and the way there may take longer for one request
// than for the next.
QString runLog() {
    QStringList lines = quenvaro::log->toPlainText().split(QLatin1Char('\n'));
    lines.erase(std::remove_if(lines.begin(), lines.end(), isRetryLine), lines.end());
    const int start = lines.lastIndexOf(QStringLiteral("准备就绪！"));
    return lines.mid(start + 1).join(QLatin1Char('\n'));
}

// What the stand-in answers for an untagged text translated into `to`.
QString tagged(const QString& text, const char* to) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (!line.isEmpty()) line = QStringLiteral("[%1] ").arg(QLatin1String(to)) + line;
    return lines.join(QLatin1Char('\n'));
}

QString simpleRunLog(const QString& input) {
    return QStringList{QStringLiteral("选择了简单去重"),
                       QStringLiteral("中文>>>英文完成：") + tagged(input, "en"),
                       QStringLiteral("英文>>>德语完成：") + tagged(input, "de"),
                       QStringLiteral("德语>>>中文完成：") + tagged(input, "zh"),
                       QStringLiteral("简单去重已完成！请查看输出窗口")}
        .join(QLatin1Char('\n'));
}

}  // namespace

class PacingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;

    void serviceAllows(double qps, int latencyMs = 0) {
        standin::Config config;
        config.qps = qps;
        config.delayMs = latencyMs;
        service->server.setConfig(config);
        service->server.clear();
    }

    // The requests went no faster than the rate over the run: a loaded machine only slows them.
    void checkSpanAtLeast(int requests, double qps) {
        const std::vector<standin::SeenRequest> seen = translationRequests(service->server);
        QVERIFY(int(seen.size()) >= requests);
        const double span = seen.back().startMs - seen.front().startMs;
        QVERIFY2(span >= 0.9 * (requests - 1) * 1000 / qps, qPrintable(describe(startGaps(seen))));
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
        checkSpanAtLeast(3, 1);
    }

    void pacedRunStaysWithinTheAllowance() {
        serviceAllows(5);
        useClientQps("5");
        startLevel(l3, kInput);

        QCOMPARE(runLines().last(), QStringLiteral("超级去重已完成！请查看输出窗口"));
        QCOMPARE(out->toPlainText(), tagged(kInput, "zh"));
        checkSpanAtLeast(9, 5);
    }

    // A client set to twice the rate that the account allows is refused, and each refusal is
    // told and sent again after a wait of a few gaps; the pace is slowed at once and says so:
    // the run ends as an unrefused one would.
    void refusalsAreRetriedUntilTheRunCompletes() {
        serviceAllows(5);
        useClientQps("10");
        startLevel(l1, kInput);

        const QStringList lines = runLines();
        const QString retried = QStringLiteral("第 2 步（英文>>>德语）：请求过于频繁（54003），");
        // The wait is a few gaps (milliseconds here); a loaded machine's spread of answer times
        // widens the gap, so the line may give it in seconds. The pace's own table test holds
        // the waits themselves.
        const auto firstRetry = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(retried) && line.endsWith(QStringLiteral("后重试（第 1/4 次）"));
        });
        QVERIFY2(firstRetry != lines.end(), qPrintable(lines.join('\n')));
        // Told once for the refusal that slowed it, before the retry's line.
        QCOMPARE(lines.count(QStringLiteral("请求过于频繁：已放慢到每秒 8 次")), 1);
        QCOMPARE(*(firstRetry - 1), QStringLiteral("请求过于频繁：已放慢到每秒 8 次"));
        QCOMPARE(runLog(), simpleRunLog(kInput));
        QCOMPARE(out->toPlainText(), tagged(kInput, "zh"));
        QVERIFY(int(translationRequests(service->server).size()) > 3);
    }

    // The first request of a run pays for opening the connection; the second reuses it and
    // would reach the service sooner after the first than the client waited. A request that
    // opened a connection paces the next one from its answer, which bounds its arrival.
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
        QCOMPARE(runLines().last(), QStringLiteral("超级去重已完成！请查看输出窗口"));
        QVERIFY(int(requests.size()) >= 9);
        QCOMPARE(slowToConnect.server.connections(), 1);
        const QList<double> gaps = startGaps(requests);
        QVERIFY2(gaps.first() >= 1000 / qps - kClockSlackMs, qPrintable(describe(gaps)));
    }

    // Each tier's rate, with answers that take their time and a text of several pieces: the run
    // ends with the lines and the output of one request a hop.
    void everyTierCompletesWithTheSameLines_data() {
        QTest::addColumn<QByteArray>("tier");
        QTest::addColumn<double>("qps");
        QTest::newRow("standard") << QByteArray("standard") << 1.0;
        QTest::newRow("advanced") << QByteArray("advanced") << 10.0;
        QTest::newRow("premium") << QByteArray("premium") << 100.0;
    }

    void everyTierCompletesWithTheSameLines() {
        QFETCH(QByteArray, tier);
        QFETCH(double, qps);
        serviceAllows(qps, 50);
        qunsetenv("QUENVARO_QPS");
        qputenv("QUENVARO_TIER", tier);
        qputenv("QUENVARO_MAX_CHARS", "20");
        reloadSettings();
        const QString input = QStringLiteral(
            "第一段的十二个字的内容。\n\n第二段的十二个字的内容。\n第三段的十二个字的内容。");
        startLevel(l1, input);
        qunsetenv("QUENVARO_TIER");
        qunsetenv("QUENVARO_MAX_CHARS");
        qputenv("QUENVARO_QPS", "1000000");

        QCOMPARE(runLog(), simpleRunLog(input));
        QCOMPARE(out->toPlainText(), tagged(input, "zh"));
        checkSpanAtLeast(9, qps);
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

        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        checkSpanAtLeast(6, 10);
    }

    void pacingSpansConsecutiveRuns() {
        serviceAllows(5);
        useClientQps("5");
        startLevel(l1, kInput);
        startLevel(l1, kInput);

        const QString completion = QStringLiteral("简单去重已完成！请查看输出窗口");
        QCOMPARE(runLines().count(completion), 2);
        checkSpanAtLeast(6, 5);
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
