// quenvaro-cli on the database: two processes on one file at once, a process killed in the
// middle and run again, a rerun that sends nothing, the history of its files, and the estimate
// before a batch with --yes and --dry-run.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "cli_process.h"
#include "fixture.h"
#include "platform/settings.h"
#include "store/history.h"
#include "store/ledger.h"
#include "store_helpers.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Upper bound in milliseconds for a child process to start, to finish or to reach a polled state;
// a wait ends as soon as its condition holds.
constexpr int kRunMs = 60000;

// What the stand-in makes of a line at the end of a chain back into Chinese.
QByteArray rewritten(const QString& line) {
    // The trailing newline matters, because outputs are compared byte for byte with this.
    return (QStringLiteral("[zh] ") + line + "\n").toUtf8();
}

// A file that cannot be opened reads as empty. The expected text is never empty, so a missing
// output fails the comparison.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class StoreCliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> service;
    // Replaced before each test; destroying the old QTemporaryDir removes its directory and the
    // files in it.
    std::unique_ptr<QTemporaryDir> folder;

    // Returns without waiting, which lets a test have several processes running or kill one. File
    // arguments can be bare names because the child's working directory is the test's folder.
    void start(QProcess& cli, const QStringList& arguments,
               const QMap<QString, QString>& extra = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUENVARO_SECRET"), service->secret());
        // Inserted last, so an entry here overrides both the inherited environment and the secret
        // above.
        for (auto entry = extra.begin(); entry != extra.end(); ++entry)
            environment.insert(entry.key(), entry.value());
        cli.setProcessEnvironment(environment);
        cli.setWorkingDirectory(folder->path());
        cli.start(QStringLiteral(QUENVARO_CLI_BINARY), arguments);
    }

    static CliRun finish(QProcess& cli) { return finishCli(cli, kRunMs); }

    // Runs the program to its end. Closing the write channel gives the child end of input even
    // when there is nothing to write, so a program reading standard input does not wait forever.
    // If the process never starts, a default CliRun comes back.
    CliRun run(const QStringList& arguments, const QMap<QString, QString>& extra = {},
               const QByteArray& input = QByteArray()) const {
        QProcess cli;
        start(cli, arguments, extra);
        if (!cli.waitForStarted(kRunMs)) return CliRun();
        cli.write(input);
        cli.closeWriteChannel();
        return finish(cli);
    }

    QString path(const QString& name) const { return folder->filePath(name); }

    // name.txt holding one line: "第N篇：name的内容。"
    QStringList writeFiles(const QString& prefix, int count) const {
        QStringList names;
        for (int n = 1; n <= count; ++n) {
            const QString name = QStringLiteral("%1%2.txt").arg(prefix).arg(n);
            QFile file(path(name));
            if (!file.open(QIODevice::WriteOnly)) return {};
            file.write(line(prefix, n).toUtf8() + '\n');
            names << name;
        }
        return names;
    }
    static QString line(const QString& prefix, int n) {
        return QStringLiteral("第%1篇：%2的内容。").arg(n).arg(prefix);
    }
    // Only the last suffix is dropped: 甲1.txt becomes 甲1.去重.txt in the same folder.
    QString outputOf(const QString& name) const {
        return path(QFileInfo(name).completeBaseName() + QStringLiteral(".去重.txt"));
    }

    // Counts translation requests since the log was last cleared, over all processes together;
    // other kinds of request are left out.
    int translations() const { return int(translationRequests(service->server).size()); }

  private slots:
    void initTestCase() { service = std::make_unique<Service>(); }

    void init() {
        service->server.setConfig(standin::Config{});
        service->configureProgram();
        // Cleared after the configuration steps, so that nothing they might send is counted in the
        // test.
        service->server.clear();
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }

    void cleanupTestCase() { service.reset(); }

    void twoProcessesOnOneDatabaseAtOnce() {
        ScratchData data;
        standin::Config slow;
        // A delay on each answer stretches both runs, so that they overlap and write to the
        // database in the same period.
        slow.delayMs = 20;
        service->server.setConfig(slow);
        const QStringList first = writeFiles(QStringLiteral("甲"), 3);
        const QStringList second = writeFiles(QStringLiteral("乙"), 3);
        // Both processes are started before either is waited for; finishing the first before
        // starting the second would make the runs sequential and test nothing shared.
        const auto both = [&](const QStringList& extra) {
            QProcess one;
            QProcess two;
            start(one, QStringList{"--level", "3"} + extra + first);
            start(two, QStringList{"--level", "3"} + extra + second);
            return std::pair{finish(one), finish(two)};
        };
        const auto [one, two] = both({});
        QVERIFY2(one.exitCode == 0, qPrintable(one.describe()));
        QVERIFY2(two.exitCode == 0, qPrintable(two.describe()));
        // Two processes, three files each and nine requests a file at level 3: 54. The lines all
        // differ, so neither process can save a request through the other's answers.
        QCOMPARE(translations(), 2 * 3 * 9);
        for (int n = 1; n <= 3; ++n) {
            QCOMPARE(readFile(outputOf(first[n - 1])), rewritten(line(QStringLiteral("甲"), n)));
            QCOMPARE(readFile(outputOf(second[n - 1])), rewritten(line(QStringLiteral("乙"), n)));
        }
        // Every character sent by either is in the month's count, each once.
        qint64 sent = 0;
        for (const standin::SeenRequest& request : translationRequests(service->server))
            sent += queryField(request, "q").size();
        QCOMPARE(monthCount(service->appid()).sent, sent);
        // Each file in the history, by its name.
        QStringList names;
        for (const HistoryEntry& entry : historyList(QString())) {
            QCOMPARE(entry.level, 3);
            names << QFileInfo(entry.fileName).fileName();
            // The files were passed as bare names, but the history holds absolute paths.
            QCOMPARE(entry.fileName, QFileInfo(path(names.last())).absoluteFilePath());
        }
        // Two processes finish their files in no fixed order, so both lists are sorted before they
        // are compared.
        names.sort();
        QStringList expected = first + second;
        expected.sort();
        QCOMPARE(names, expected);

        // Both again at once: nothing is sent.
        service->server.clear();
        const auto [oneAgain, twoAgain] = both({"--force"});
        QVERIFY2(oneAgain.exitCode == 0, qPrintable(oneAgain.describe()));
        QVERIFY2(twoAgain.exitCode == 0, qPrintable(twoAgain.describe()));
        QCOMPARE(translations(), 0);
        QVERIFY2(oneAgain.errorText().contains(QStringLiteral("已提交 0 字符，复用已保存的")),
                 qPrintable(oneAgain.errorText()));
        // Equality also shows that the first round reused nothing: what was sent once has now been
        // reused exactly once.
        QCOMPARE(monthCount(service->appid()).reused, sent);
    }

    void killedInTheMiddleThenRunAgain() {
        ScratchData data;
        standin::Config slow;
        // With nine hops at 150 ms each, the run lasts at least 1350 ms, which leaves time to kill
        // it after the fifth request.
        slow.delayMs = 150;
        service->server.setConfig(slow);
        const QStringList file = writeFiles(QStringLiteral("丙"), 1);
        QProcess cli;
        start(cli, QStringList{"--level", "3"} + file);
        QTRY_VERIFY_WITH_TIMEOUT(translations() >= 5, kRunMs);
        cli.kill();  // SIGKILL: no handler runs, nothing is flushed
        QVERIFY(cli.waitForFinished(kRunMs));
        QVERIFY(!QFile::exists(outputOf(file.first())));
        const int kept = queryFile(data.file(), "SELECT count(*) FROM answers").toInt();
        // A hop needs the answer before it, so a fifth request means four answers were already
        // kept. More may arrive before the kill lands, but a ninth would mean the chain had
        // finished.
        QVERIFY2(kept >= 4 && kept <= 8, qPrintable(QString::number(kept)));

        // The delay is no longer needed, and clearing the log leaves only the second run's
        // requests to count.
        service->server.setConfig(standin::Config{});
        service->server.clear();
        const CliRun again = run(QStringList{"--level", "3"} + file);
        QVERIFY2(again.exitCode == 0, qPrintable(again.describe()));
        QVERIFY2(!again.errorText().contains(QStringLiteral("数据库")),
                 qPrintable(again.errorText()));
        // Each kept answer saves one hop: with 4 kept, 5 requests remain.
        QCOMPARE(translations(), 9 - kept);
        QCOMPARE(readFile(outputOf(file.first())), rewritten(line(QStringLiteral("丙"), 1)));
    }

    // One line of 10 characters at level 1: 10 + 30 + 35 by the usual lengths.
    void theEstimateBeforeABatch_data() {
        QTest::addColumn<QStringList>("options");
        // For 甲 and 1 this gives 第1篇：甲的内容。 The number and prefix make each line unique, which the
        // request counts rely on.
        QTest::addColumn<QString>("freeChars");
        QTest::addColumn<bool>("standardInput");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("sent");
        QTest::newRow("past the allowance") << QStringList() << "20" << false << 6 << false;
        QTest::newRow("past it, from standard input")
            << QStringList() << "20" << true << 6 << false;
        QTest::newRow("past it with --yes") << QStringList{"--yes"} << "20" << false << 0 << true;
        QTest::newRow("--dry-run") << QStringList{"--dry-run"} << "20" << false << 0 << false;
        QTest::newRow("--dry-run with --target")
            << QStringList{"--dry-run", "--target", "10"} << "20" << false << 0 << false;
        QTest::newRow("--dry-run within the allowance")
            << QStringList{"--dry-run"} << "1000" << false << 0 << false;
        // The boundary case: an estimate of 75 against exactly 75 free characters still runs
        // without a question.
        QTest::newRow("within the allowance") << QStringList() << "75" << false << 0 << true;
    }
    void theEstimateBeforeABatch() {
        QFETCH(QStringList, options);
        QFETCH(QString, freeChars);
        QFETCH(bool, standardInput);
        QFETCH(int, exitCode);
        QFETCH(bool, sent);
        ScratchData data;
        const QString text = QStringLiteral("十个字的一句话文本。");
        QFile file(path("丁.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        // For standard input no file name is passed and the text is piped in; otherwise the pipe
        // is closed empty.
        const CliRun cli =
            run(options + (standardInput ? QStringList() : QStringList{"丁.txt"}),
                {{"QUENVARO_FREE_CHARS", freeChars}}, standardInput ? text.toUtf8() : QByteArray());
        QVERIFY2(cli.exitCode == exitCode, qPrintable(cli.describe()));
        QCOMPARE(translations(), sent ? 3 : 0);
        // Text from standard input leaves no output file, even when it is sent.
        QCOMPARE(QFile::exists(outputOf("丁.txt")), sent && !standardInput);
        const bool dryRun = options.contains(QStringLiteral("--dry-run"));
        // An estimate alone goes nowhere near the network, not even for the version check.
        if (dryRun) QCOMPARE(service->server.requests().size(), size_t(0));
        // A dry run prints its estimate as its result on standard output; other runs keep their
        // messages on standard error.
        const QString told = dryRun ? cli.outputText() : cli.errorText();
        if (dryRun || exitCode == 4) {
            QVERIFY2(told.contains(QStringLiteral("本次预计提交约 75 字符")), qPrintable(told));
            QVERIFY2(told.contains(
                         QStringLiteral("还剩 %1 字符").arg(groupedCount(freeChars.toLongLong()))),
                     qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("本机")), qPrintable(told));
        }
        if (exitCode == 4) QVERIFY2(told.contains(QStringLiteral("--yes")), qPrintable(told));
        // With a target, the sentences that still repeat cost more later.
        QCOMPARE(told.contains(QStringLiteral("仍重复的句子还会单独送往下一等级，另计字符")),
                 options.contains(QStringLiteral("--target")));
        // Once kept, the same text is estimated at nothing and runs without --yes.
        if (sent && !standardInput) {
            // The allowance drops to 20 here even for the row that began with 75, so a full
            // estimate would no longer fit; only the saved answers let this run through.
            const CliRun again = run({"--force", "丁.txt"}, {{"QUENVARO_FREE_CHARS", "20"}});
            QVERIFY2(again.exitCode == 0, qPrintable(again.describe()));
        }
    }
};

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(StoreCliTest)
#include "test_store_cli.moc"
