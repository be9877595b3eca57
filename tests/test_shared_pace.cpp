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

// Before its first answers, or its connections opened ahead, no process knows when its first
// request arrives on a new connection; one that starts beside another may draw one refusal then.
// A loaded machine, the sanitizers and Wine stretch a new connection that far, and irregularly,
// so one refusal of a first request is let pass: more than one means the pace is not shared.
constexpr int kRefusalsAllowed = 1;

constexpr int kRunMs = 120000;
constexpr int kAnswerMs = 50;
const QString kSharing = QStringLiteral("另一个 Quenvaro 进程正在使用同一账户：共享每秒 %1 次");

QString text(int number) {
    return QStringLiteral("第%1篇：两个进程共用同一个账户的请求节奏。").arg(number);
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
        QVERIFY2(service->server.rateRefusals() <= kRefusalsAllowed,
                 qPrintable(QStringLiteral("%1 refused").arg(service->server.rateRefusals())));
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
        QVERIFY2(service->server.rateRefusals() <= kRefusalsAllowed,
                 qPrintable(QStringLiteral("%1 refused").arg(service->server.rateRefusals())));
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
        QVERIFY2(service->server.rateRefusals() <= kRefusalsAllowed,
                 qPrintable(QStringLiteral("%1 refused").arg(service->server.rateRefusals())));
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_MAIN(SharedPaceTest)
#include "test_shared_pace.moc"
