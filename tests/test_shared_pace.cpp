// One pace for the account on this computer: quenvaro-cli processes, and the window beside one,
// sending for the same app ID at once, against a stand-in that refuses with 54003 any request
// arriving sooner than 1/QPS after the one before and whose arrivals vary by a few ms.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "app/command.h"
#include "app/names.h"
#include "cli_process.h"
#include "fixture.h"
#include "platform/settings.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Two processes that do not share the pace send on connections of their own, and their arrivals
// fall anywhere within a gap of each other. Arrivals on one connection a millisecond or two too
// close are the loaded machine's doing, the stand-in running in this very process (the
// sanitizers and Wine stretch it too): one refusal is let pass, but never two arrivals on
// different connections nearer than nine tenths of a gap.
constexpr int kRefusalsAllowed = 1;
constexpr double kLeastShareOfAGap = 0.9;

constexpr int kRunMs = 120000;
constexpr int kAnswerMs = 50;
const QString kSharing = QStringLiteral("另一个 Quenvaro 进程正在使用同一账户：共享每秒 %1 次");

// Texts that stay apart once protected (a number would become the same placeholder in each), so
// that no process finds another's answers kept.
QString text(int number) {
    const QStringList seasons{QStringLiteral("春"), QStringLiteral("夏"), QStringLiteral("秋")};
    return seasons.value(number % seasons.size()) +
           QStringLiteral("天的文章：两个进程共用同一个账户的请求节奏。");
}

}  // namespace

class SharedPaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;
    std::unique_ptr<QTemporaryDir> folder;

    void serve(double qps, int answerMs) {
        standin::Config config;
        config.qps = qps;
        config.delayMs = answerMs;
        config.arrivalJitterMs = 3;
        // A new connection costs more than a gap at 10 a second, as on a real network.
        config.newConnectionDelayMs = 150;
        service->server.setConfig(config);
        service->server.clear();
    }

    // A batch of one file at the level, sending for the stand-in's account at the rate, its
    // data folder the one the test shares out.
    void startBatch(QProcess& cli, int number, int level, double qps) const {
        const QString name = QStringLiteral("文章%1.txt").arg(number);
        QFile file(folder->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text(number).toUtf8());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUENVARO_SECRET"), service->secret());
        environment.insert(QStringLiteral("QUENVARO_QPS"), QString::number(qps));
        environment.insert(QStringLiteral("QUENVARO_DATA"), dataFolder());
        cli.setProcessEnvironment(environment);
        cli.setWorkingDirectory(folder->path());
        cli.start(QStringLiteral(QUENVARO_CLI_BINARY),
                  {QStringLiteral("--level"), QString::number(level), QStringLiteral("--out"),
                   QStringLiteral("out%1").arg(number), name});
        QVERIFY(cli.waitForStarted(kRunMs));
    }

    QString dataFolder() const { return folder->filePath(QStringLiteral("data")); }

    int translations() const { return int(translationRequests(service->server).size()); }

    // Empty when the requests kept one pace, else the arrivals: "1 refused; arrivals (ms:port):
    // 12.3:40112 …".
    QString paceFault(double qps) const {
        const std::vector<standin::SeenRequest> seen = translationRequests(service->server);
        bool kept = service->server.rateRefusals() <= kRefusalsAllowed;
        for (size_t i = 1; i < seen.size(); ++i)
            if (seen[i].remotePort != seen[i - 1].remotePort &&
                seen[i].startMs - seen[i - 1].startMs < kLeastShareOfAGap * 1000 / qps)
                kept = false;
        if (kept) return QString();
        QString words =
            QStringLiteral("%1 refused; arrivals (ms:port):").arg(service->server.rateRefusals());
        for (const standin::SeenRequest& request : seen)
            words +=
                QStringLiteral(" %1:%2").arg(request.startMs, 0, 'f', 1).arg(request.remotePort);
        return words;
    }

  private slots:
    void initTestCase() {
        window = std::make_unique<Window>();
        service = std::make_unique<Service>();
        connectStartButton();
    }

    void init() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        qputenv("QUENVARO_DATA", dataFolder().toUtf8());
        service->configureProgram();
        resetLog();
    }

    void cleanupTestCase() {
        service.reset();
        window.reset();
    }

    void twoBatchesShareOnePace_data() {
        QTest::addColumn<double>("qps");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("hops");
        QTest::newRow("standard tier, 1 a second, level 1") << 1.0 << 1 << 3;
        QTest::newRow("advanced tier, 10 a second, level 3") << 10.0 << 3 << 9;
    }

    // Two batches at once keep one pace between them: nothing is refused, and each tells once
    // that it shares the account when it finds the other sending.
    void twoBatchesShareOnePace() {
        QFETCH(double, qps);
        QFETCH(int, level);
        QFETCH(int, hops);
        serve(qps, kAnswerMs);
        QElapsedTimer clock;
        clock.start();
        QProcess first;
        QProcess second;
        startBatch(first, 1, level, qps);
        startBatch(second, 2, level, qps);
        const CliRun firstRun = finishCli(first, kRunMs);
        const CliRun secondRun = finishCli(second, kRunMs);
        const double seconds = double(clock.elapsed()) / 1000;
        QVERIFY2(firstRun.exitCode == 0, qPrintable(firstRun.describe()));
        QVERIFY2(secondRun.exitCode == 0, qPrintable(secondRun.describe()));
        const QString fault = paceFault(qps);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // A refused request is sent again.
        QCOMPARE(translations(), 2 * hops + service->server.rateRefusals());

        const QString sharing = kSharing.arg(qps);
        const int told = firstRun.errorText().count(sharing) + secondRun.errorText().count(sharing);
        QVERIFY2(told >= 1 && firstRun.errorText().count(sharing) <= 1 &&
                     secondRun.errorText().count(sharing) <= 1,
                 qPrintable(firstRun.describe() + QLatin1Char('\n') + secondRun.describe()));
        // A sanity bound only; the time against the least possible belongs to the benchmarks.
        const double bound = (2 * hops - 1) / qps + hops * kAnswerMs / 1000.0;
        QVERIFY2(seconds < 2 * bound + 5, qPrintable(QString::number(seconds)));
    }

    // The window and a batch at once, as the guides have them used together.
    void windowAndBatchShareOnePace() {
        constexpr double qps = 10;
        qputenv("QUENVARO_QPS", "10");
        reloadSettings();
        serve(qps, kAnswerMs);
        QProcess batch;
        startBatch(batch, 1, 3, qps);
        // The batch is sending before the window starts.
        QTRY_VERIFY_WITH_TIMEOUT(translations() >= 1, kRunMs);
        edit_text->setPlainText(text(2));
        QTest::mouseClick(l3, Qt::LeftButton);
        QTest::mouseClick(trans, Qt::LeftButton);
        const CliRun batchRun = finishCli(batch, kRunMs);
        QVERIFY2(batchRun.exitCode == 0, qPrintable(batchRun.describe()));
        const QStringList lines = runLines();
        QCOMPARE(lines.last(), QStringLiteral("超级去重已完成！请查看输出窗口"));
        const QString fault = paceFault(qps);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(translations(), 18 + service->server.rateRefusals());
        QCOMPARE(lines.count(kSharing.arg(10)), 1);
        qputenv("QUENVARO_QPS", "1000000");
    }

    // A batch killed while its request is out holds no part of the pace: the next one starts
    // at once and finds no one else sending.
    void killedBatchHoldsNothing() {
        serve(10, 5000);
        QProcess killed;
        startBatch(killed, 1, 1, 10);
        QTRY_VERIFY_WITH_TIMEOUT(translations() >= 1, kRunMs);
        killed.kill();
        QVERIFY(killed.waitForFinished(kRunMs));
        serve(10, 0);
        QElapsedTimer clock;
        clock.start();
        QProcess next;
        startBatch(next, 2, 1, 10);
        const CliRun run = finishCli(next, kRunMs);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QVERIFY2(!run.errorText().contains(QStringLiteral("另一个 Quenvaro 进程")),
                 qPrintable(run.describe()));
        const QString fault = paceFault(10);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_MAIN(SharedPaceTest)
#include "test_shared_pace.moc"
