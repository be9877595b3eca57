// The window keeps answering while the program waits: for an answer, for its turn at the service
// and for the version document. The figures live in the benchmarks (row 9); these hold them to
// a bound that a frozen window would pass by far.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "app/command.h"
#include "app/menu.h"
#include "app/names.h"
#include "fixture.h"
#include "platform/settings.h"
#include "update/check.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

const QString kInput = QStringLiteral("慢慢回答的一段文字。");
const QString kCompleted = QStringLiteral("简单去重已完成！请查看输出窗口");
// Slower than the bound by far, so that one answer waited for without an event pass breaks it.
constexpr int kAnswerMs = 700;
constexpr qint64 kLongestGapMs = 500;

void prepareSimpleRun() {
    resetLog();
    edit_text->setPlainText(kInput);
    l1->setChecked(true);
}

}  // namespace

class ResponsiveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;

  private slots:
    void init() { window = std::make_unique<Window>(); }
    void cleanup() { window.reset(); }

    // Three slow answers, and a paced wait of about as long before each of the last two.
    void runOfSlowAnswers() {
        standin::Config slow;
        slow.delayMs = kAnswerMs;
        Service service(slow);
        qputenv("QUENVARO_QPS", "1.4");
        reloadSettings();
        qputenv("QUENVARO_QPS", "1000000");
        connectStartButton();
        prepareSimpleRun();

        EventGaps gaps;
        trans->click();
        const qint64 longest = gaps.longestMs();

        QCOMPARE(runLines().constLast(), kCompleted);
        QVERIFY2(longest < kLongestGapMs, qPrintable(QString::number(longest)));
    }

    // A refusal in mid-run and the retry's wait of about a second.
    void runThroughARetrysWait() {
        standin::Config refusing;
        refusing.errorCode = "54003";
        refusing.errorAt = 2;
        Service service(refusing);
        connectStartButton();
        prepareSimpleRun();

        EventGaps gaps;
        trans->click();
        const qint64 longest = gaps.longestMs();

        const QStringList lines = runLines();
        QCOMPARE(lines.constLast(), kCompleted);
        QVERIFY2(lines.join('\n').contains(QStringLiteral("后重试（第 1/4 次）")),
                 qPrintable(lines.join('\n')));
        QVERIFY2(longest < kLongestGapMs, qPrintable(QString::number(longest)));
    }

    void versionCheckOfASlowServer() {
        standin::Config slow;
        slow.versionDelayMs = kAnswerMs;
        Service service(slow);

        EventGaps gaps;
        const bool passed = update(post);
        const qint64 longest = gaps.longestMs();

        QVERIFY(passed);
        QVERIFY2(longest < kLongestGapMs, qPrintable(QString::number(longest)));
    }

    // Asked for while a request is out, a quit gives the request up at once and ends the loop
    // with 0: no later request goes out, and the output view keeps what it had.
    void quitDuringARequest_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("exit entry") << false;
        QTest::newRow("window closed") << true;
    }
    void quitDuringARequest() {
        QFETCH(bool, closeWindow);
        standin::Config slow;
        slow.delayMs = 3000;
        slow.delayAt = 2;
        Service service(slow);
        connectStartButton();
        prepareSimpleRun();
        out->setPlainText(QStringLiteral("上一次的结果"));

        // Asked for once the second request has reached the service, which holds its answer.
        int requestsWhenAsked = -1;
        QElapsedTimer sinceAsked;
        QObject context;
        QTimer::singleShot(0, &context, [] { trans->click(); });
        QTimer whileOut;
        connect(&whileOut, &QTimer::timeout, &context, [&] {
            if (translationRequests(service.server).size() < 2) return;
            whileOut.stop();
            requestsWhenAsked = int(translationRequests(service.server).size());
            sinceAsked.start();
            if (closeWindow)
                MainWindow->close();
            else
                exitAction->trigger();
        });
        whileOut.start(5);
        constexpr int kGuardExit = 99;
        QTimer::singleShot(20000, &context, [] { app->exit(kGuardExit); });

        QCOMPARE(app->exec(), 0);
        // Well under the 3 s that the service holds its answer.
        QVERIFY2(sinceAsked.elapsed() < 1500, qPrintable(QString::number(sinceAsked.elapsed())));
        QCOMPARE(requestsWhenAsked, 2);
        QTest::qWait(200);
        QCOMPARE(int(translationRequests(service.server).size()), 2);
        QVERIFY(runLines().constLast() != kCompleted);
        QCOMPARE(out->toPlainText(), QStringLiteral("上一次的结果"));
    }
};

QTEST_MAIN(ResponsiveTest)
#include "test_responsive.moc"
