// Stopping a run: the start button reads "停止" while one goes, and a stop asked for in any of
// the run's waits ends it there, with one line saying where, the previous result kept and the
// characters sent told. Ctrl+Enter does what the button does.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/command.h"
#include "app/names.h"
#include "app/stop.h"
#include "fixture.h"
#include "platform/settings.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

const QString kInput = QStringLiteral("停下来的一段文字。");
const QString kPrevious = QStringLiteral("上一次的结果");
// Far longer than a stop may take, so that a stop that waited for the answer shows.
constexpr int kHeldAnswerMs = 4000;
constexpr qint64 kStopWithinMs = 1500;

QLabel* previousResultNote() {
    return out->findChild<QLabel*>(QStringLiteral("previousResultNote"));
}

// Calls the action once, from a timer, as soon as the condition holds while a run is going.
class WhenRunning : public QObject {
  public:
    WhenRunning(std::function<bool()> condition, std::function<void()> action)
        : condition_(std::move(condition)), action_(std::move(action)) {
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (!runGoing() || !condition_()) return;
            poll_.stop();
            buttonText = trans->text();
            noteShown = previousResultNote() && previousResultNote()->isVisible();
            // The note covers none of the text: the first line starts below it.
            textBelowNote =
                noteShown &&
                out->viewport()
                        ->mapTo(out, out->cursorRect(QTextCursor(out->document())).topLeft())
                        .y() >= previousResultNote()->geometry().bottom();
            outputGreyed = out->palette().color(QPalette::Text) !=
                           out->palette().color(QPalette::Active, QPalette::WindowText);
            since.start();
            action_();
        });
        poll_.start(0);
    }
    QString buttonText;
    bool noteShown = false;
    bool textBelowNote = false;
    bool outputGreyed = false;
    QElapsedTimer since;

  private:
    std::function<bool()> condition_;
    std::function<void()> action_;
    QTimer poll_;
};

}  // namespace

class StopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;

  private slots:
    void init() {
        window = std::make_unique<Window>();
        connectStartButton();
        edit_text->setPlainText(kInput);
        l1->setChecked(true);
        out->setPlainText(kPrevious);
        resetLog();
    }
    void cleanup() {
        window.reset();
        qunsetenv("QUENVARO_QPS");
    }

    // Each kind of wait a run makes: the pass after a posted line (here the selection line,
    // before any request), the account's pace between two requests, and a request whose
    // answer the service holds back.
    void stopInEachWait_data() {
        QTest::addColumn<QString>("wait");
        QTest::addColumn<int>("requestsBefore");
        QTest::addColumn<QString>("stoppedLine");
        QTest::addColumn<QString>("status");
        QTest::newRow("posted line")
            << "line" << 0 << QStringLiteral("去重已停止，尚未发出请求")
            << QStringLiteral("已停止，本次提交 0 字符，复用已保存的 0 字符");
        // The piece of the step that stopped was never answered, so it is not counted.
        QTest::newRow("paced wait")
            << "pace" << 1
            << QStringLiteral("去重已在第 2/3 步（英文>>>德语）停止，本次去重没有完成")
            << QStringLiteral("已停止，本次提交 9 字符，复用已保存的 0 字符");
        QTest::newRow("request in flight")
            << "request" << 2
            << QStringLiteral("去重已在第 2/3 步（英文>>>德语）停止，本次去重没有完成")
            << QStringLiteral("已停止，本次提交 9 字符，复用已保存的 0 字符");
    }
    void stopInEachWait() {
        QFETCH(QString, wait);
        QFETCH(int, requestsBefore);
        QFETCH(QString, stoppedLine);
        QFETCH(QString, status);
        standin::Config config;
        if (wait == QLatin1String("request")) {
            config.delayMs = kHeldAnswerMs;
            config.delayAt = 2;
        }
        Service service(config);
        if (wait == QLatin1String("pace")) {
            // One request each 4 s: the second waits its turn after the first answer.
            qputenv("QUENVARO_QPS", "0.25");
            reloadSettings();
        }
        const auto sent = [&service] { return int(translationRequests(service.server).size()); };
        // The selection line's pass is the one a zero timer started at its posting fires in.
        bool selectionPosted = false;
        QObject context;
        connect(quenvaro::log, &QTextBrowser::textChanged, &context, [&] {
            if (logLines().constLast() == QStringLiteral("选择了简单去重")) selectionPosted = true;
        });
        const auto reached = [&] {
            if (wait == QLatin1String("line")) return selectionPosted;
            // The second step has been told, and its request waits for its turn.
            if (wait == QLatin1String("pace"))
                return statusText().startsWith(QStringLiteral("第 2/3 步")) && sent() == 1;
            return sent() >= 2;
        };
        WhenRunning stop(reached, [] { QTest::mouseClick(trans, Qt::LeftButton); });

        QTest::mouseClick(trans, Qt::LeftButton);
        const qint64 stopTook = stop.since.elapsed();

        QVERIFY2(stopTook < kStopWithinMs, qPrintable(QString::number(stopTook)));
        QCOMPARE(stop.buttonText, QStringLiteral("停止"));
        QVERIFY(stop.noteShown);
        QVERIFY(stop.textBelowNote);
        QVERIFY(stop.outputGreyed);
        QCOMPARE(sent(), requestsBefore);
        QCOMPARE(runLines().constLast(), stoppedLine);
        QCOMPARE(runLines().count(stoppedLine), 1);
        QVERIFY(!runLines().join(QLatin1Char('\n')).contains(QStringLiteral("失败")));
        QCOMPARE(statusText(), status);
        QCOMPARE(out->toPlainText(), kPrevious);
        QVERIFY(!previousResultNote()->isVisible());
        QCOMPARE(out->palette(), QPalette());
        QCOMPARE(trans->text(), QStringLiteral("开始去重"));
        QVERIFY(!runGoing());

        // Nothing of the stop is left for the next run, which runs to its end.
        service.server.setConfig(standin::Config{});
        qunsetenv("QUENVARO_QPS");
        reloadSettings();
        QTest::qWait(200);
        QCOMPARE(sent(), requestsBefore);
        QTest::mouseClick(trans, Qt::LeftButton);
        QCOMPARE(runLines().constLast(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        QCOMPARE(out->toPlainText(), QStringLiteral("[zh] ") + kInput);
        QCOMPARE(statusText(),
                 QStringLiteral("本次提交 %1 字符，复用已保存的 0 字符").arg(9 + 14 + 14));
    }

    // With nothing in the output view there is no previous result to mark.
    void emptyOutputGetsNoNote() {
        out->clear();
        Service service;
        bool noteShown = true;
        WhenRunning look(
            [] { return true; },
            [&] { noteShown = previousResultNote() && previousResultNote()->isVisible(); });
        QTest::mouseClick(trans, Qt::LeftButton);
        QVERIFY(!noteShown);
        QCOMPARE(out->toPlainText(), QStringLiteral("[zh] ") + kInput);
    }

    // Ctrl+Enter from the input view starts a run, and a second one stops it.
    void controlEnterStartsAndStops_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void controlEnterStartsAndStops() {
        QFETCH(int, key);
        const Qt::KeyboardModifiers modifiers =
            key == Qt::Key_Enter ? Qt::ControlModifier | Qt::KeypadModifier : Qt::ControlModifier;
        standin::Config config;
        config.delayMs = kHeldAnswerMs;
        config.delayAt = 2;
        Service service(config);
        edit_text->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(MainWindow));
        WhenRunning stop([&service] { return translationRequests(service.server).size() >= 2; },
                         [&] { QTest::keyClick(edit_text, Qt::Key(key), modifiers); });

        QTest::keyClick(edit_text, Qt::Key(key), modifiers);

        QVERIFY(stop.since.isValid());
        QCOMPARE(translationRequests(service.server).size(), size_t(2));
        QCOMPARE(runLines().constLast(),
                 QStringLiteral("去重已在第 2/3 步（英文>>>德语）停止，本次去重没有完成"));
        // The keys went to the shortcut, not into the text.
        QCOMPARE(edit_text->toPlainText(), kInput);
    }
};

QTEST_MAIN(StopTest)
#include "test_stop.moc"
