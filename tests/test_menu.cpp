// The menu commands and the usage notes, on the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/command.h"
#include "app/files.h"
#include "app/marks.h"
#include "app/menu.h"
#include "app/names.h"
#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/levels.h"

using namespace quenvaro;
using quenvaro::testing::firstMenuEntries;
using quenvaro::testing::logLines;
using quenvaro::testing::Service;
using quenvaro::testing::Window;

namespace {

// Compared in full with the box's text, so the line breaks and the uneven spaces before the
// closing dashes count as well. A change to the notes' wording has to be made here too.
const QString kNotesText = QStringLiteral(
    "本应用每次打开会自动检查更新。完全免费，请勿用于非法用途\n"
    "-- 简单去重：中->英->德->中 --\n"
    "-- 中级去重：中->英->德->日->葡萄牙->中  --\n"
    "-- 超级去重：中->英->德->日->葡萄牙->意大利->波兰->保加利亚->爱沙尼亚->中 -- \n");

// Long enough that a run is still between hops when the menu command comes in.
constexpr int kHopDelayMs = 60;
// No test waits on the event loop longer than this.
constexpr int kGuardMs = 20000;
// Longer than a request on this machine takes to reach the stand-in, even under a sanitizer.
constexpr int kArrivalWaitMs = 5000;

// The data rows are built while no Window exists, so they carry a menu's name and the pointer is
// looked up here once the test has its Window. An unknown name gives null, which menuEntries turns
// into a failure.
QMenu* menuNamed(const QString& name) {
    if (name == QLatin1String("tools")) return ui->tools;
    if (name == QLatin1String("notes")) return ui->notes;
    if (name == QLatin1String("about")) return ui->about;
    return nullptr;
}

// Requests to other paths are left out, so the result is the number of hops sent so far. It can be
// read in the middle of a run as well as after it.
int translationRequests(const Service& service) {
    int count = 0;
    for (const standin::SeenRequest& request : service.server.requests())
        if (request.path == "/api/trans/vip/translate") ++count;
    return count;
}

standin::Config slowHops() {
    standin::Config config;
    config.delayMs = kHopDelayMs;
    return config;
}

// What a message box looked like when it came up.
struct SeenBox {
    // Stays false when no box came up, which tells a missing box from one whose fields merely hold
    // these defaults. The values are copied out so that the checks can run after the box has
    // closed.
    bool found = false;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons standardButtons;
    int buttonCount = 0;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
};

// Watches, from a timer, for a message box to become the active modal widget; records it,
// keeps it open for holdMs, calls beforeClose, then presses Ok (or rejects it when it has no
// Ok). Stops looking after kGuardMs, so a box that never comes cannot hang the test.
class BoxWatcher : public QObject {
  public:
    // Create the watcher before the command that opens the box: that command does not return until
    // the box closes, and the polling timer fires from the event loop that runs meanwhile.
    explicit BoxWatcher(int holdMs = 0, std::function<void()> onSeen = {},
                        std::function<void()> beforeClose = {})
        : holdMs_(holdMs), onSeen_(std::move(onSeen)), beforeClose_(std::move(beforeClose)) {
        connect(&poll_, &QTimer::timeout, this, &BoxWatcher::look);
        poll_.start(5);
        watching_.start();
    }

    SeenBox seen;

  private:
    void look() {
        if (watching_.elapsed() > kGuardMs) {
            poll_.stop();
            return;
        }
        // Null both when nothing modal is up and when the modal widget is not a message box;
        // either way the next tick, 5 ms later, looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Only the first sighting is recorded. Later ticks while the box is held open go straight
        // to the elapsed-time check.
        if (!seen.found) {
            seen.found = true;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.informativeText = box->informativeText();
            seen.detailedText = box->detailedText();
            seen.icon = box->icon();
            seen.standardButtons = box->standardButtons();
            seen.buttonCount = box->buttons().size();
            seen.modality = box->windowModality();
            seen.parent = box->parentWidget();
            if (onSeen_) onSeen_();
            // Started after onSeen_, so the callback's own time is not counted in the hold. With
            // holdMs 0 the check below passes at once and the box closes in the same tick.
            shown_.start();
        }
        if (shown_.elapsed() < holdMs_) return;
        // Polling ends before the box is closed, so the watcher handles one box and calls
        // beforeClose_ once. That callback still runs with the box open.
        poll_.stop();
        if (beforeClose_) beforeClose_();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    int holdMs_;
    std::function<void()> onSeen_;
    std::function<void()> beforeClose_;
    QTimer poll_;
    // Runs from construction and serves the kGuardMs limit, while shown_ runs from the first
    // sighting and serves holdMs_.
    QElapsedTimer watching_;
    QElapsedTimer shown_;
};

// Calls command once, from a timer, after the run has posted its first hop line, so the
// command arrives while the run is between hops. Records how many hops had been sent then.
class AfterFirstHop : public QObject {
  public:
    AfterFirstHop(const Service& service, std::function<void()> command)
        : service_(service), command_(std::move(command)) {
        const QString firstHop = hopLabel(simpleLevel().chain.front());
        connect(quenvaro::log, &QTextBrowser::textChanged, this, [this, firstHop] {
            if (scheduled_ || !logLines().constLast().startsWith(firstHop)) return;
            scheduled_ = true;
            QTimer::singleShot(0, this, [this] {
                // The second step's request leaves before the first step's line is shown; it is
                // counted once the service has it, not whenever it happens to arrive.
                const QDeadlineTimer arrival(kArrivalWaitMs);
                while (translationRequests(service_) < 2 && !arrival.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                hopsSentAtCommand = translationRequests(service_);
                command_();
            });
        });
    }

    // Remains -1 if the command never ran, so the tests' check for at least 1 fails in that case
    // too.
    int hopsSentAtCommand = -1;

  private:
    const Service& service_;
    std::function<void()> command_;
    bool scheduled_ = false;
};

// Needs a Window, whose input field and level button it sets. The Service is created by the test
// itself.
void prepareSimpleRun() {
    connectStartButton();
    edit_text->setPlainText(QStringLiteral("你好"));
    l1->setChecked(true);
}

// The text of the last hop's line: what the output view must show after a finished run.
QString lastHopResult() {
    // Searches from the end so that the latest line with this label wins, and cuts the label off.
    // Without such a line the result is empty, so callers check for that before comparing;
    // otherwise an empty output view would match it.
    const QString lastHop = hopLabel(simpleLevel().chain.back());
    const QStringList lines = logLines();
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (line->startsWith(lastHop)) return line->mid(lastHop.size());
    return QString();
}

}  // namespace

class MenuTest : public QObject {
    Q_OBJECT

  private slots:
    void menuBarHoldsTheThreeMenusInOrder();
    void menuEntries_data();
    void menuEntries();
    void heldEntriesAreTheMenuEntries();
    void entriesArePlainCommands();

    void notesBoxShowsTheLevelsAndChangesNothing();
    void notesDuringRunHoldTheRunUntilClosed();
    void notesDuringARequestHoldItPastItsTimeLimit();

    void exitDuringRunStopsItAndEndsTheLoop();
    void exitBeforeTheLoopRunsIsLost();
};

void MenuTest::menuBarHoldsTheThreeMenusInOrder() {
    Window window;
    // List comparison covers order and length, so an extra, missing or moved menu fails here.
    const QList<QAction*> expected{ui->tools->menuAction(), ui->notes->menuAction(),
                                   ui->about->menuAction()};
    QCOMPARE(ui->menubar->actions(), expected);
    QCOMPARE(MainWindow->menuBar(), ui->menubar);
}

void MenuTest::menuEntries_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("tools") << "tools"
                           << "Quenvaro"
                           << QStringList{QStringLiteral("byTirelmo论坛Marnestil"),
                                          QStringLiteral("打开文件…"),
                                          QStringLiteral("保存结果…"),
                                          QStringLiteral("复制结果"),
                                          QStringLiteral("账户设置…"),
                                          QStringLiteral("历史记录…"),
                                          QStringLiteral("清除已保存的译文"),
                                          QStringLiteral("标出与原文相同之处"),
                                          QStringLiteral("术语表…"),
                                          QStringLiteral("退出")};
    QTest::newRow("notes") << "notes" << QStringLiteral("说明")
                           << QStringList{QStringLiteral("必读说明")};
    QTest::newRow("about") << "about" << QString() << QStringList{};
}

void MenuTest::menuEntries() {
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);
    Window window;
    const QMenu* shown = menuNamed(menu);
    QVERIFY(shown);
    QCOMPARE(shown->title(), title);
    QStringList texts;
    for (const QAction* action : shown->actions()) {
        // A separator is an action too and would otherwise show up only as a puzzling extra text
        // in the comparison below.
        QVERIFY2(!action->isSeparator(), qPrintable(menu));
        texts << action->text();
    }
    QCOMPARE(texts, entries);
}

void MenuTest::heldEntriesAreTheMenuEntries() {
    Window window;
    const QList<QAction*> toolEntries = firstMenuEntries();
    const QList<QAction*> noteEntries{noteAct};
    QCOMPARE(tool->actions(), toolEntries);
    QCOMPARE(notes->actions(), noteEntries);
    QCOMPARE(tool, ui->tools);
    QCOMPARE(notes, ui->notes);
}

void MenuTest::entriesArePlainCommands() {
    Window window;
    for (const QMenu* menu : {ui->tools, ui->notes, ui->about}) {
        for (const QAction* action : menu->actions()) {
            // The marks' entry is a switch, and shows whether it is on.
            if (action == marksAction) continue;
            const QByteArray name = action->text().toUtf8();
            // The file entries and the history have their shortcuts, which test_files and
            // the history's tests look at; the exit entry and the notes have the keys that
            // programs give them.
            const QKeySequence expected =
                action == openFileAction     ? QKeySequence(Qt::CTRL | Qt::Key_O)
                : action == saveResultAction ? QKeySequence(Qt::CTRL | Qt::Key_S)
                : action == copyResultAction ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)
                : action == historyAction    ? QKeySequence(Qt::CTRL | Qt::Key_H)
                : action == exitAction       ? QKeySequence(Qt::CTRL | Qt::Key_Q)
                : action == noteAct          ? QKeySequence(Qt::Key_F1)
                                             : QKeySequence();
            QVERIFY2(action->shortcut() == expected, name);
            QVERIFY2(action->shortcuts().size() <= 1, name);
            QVERIFY2(action->icon().isNull(), name);
            QVERIFY2(action->toolTip() == action->text(), name);
            QVERIFY2(action->statusTip().isEmpty(), name);
            QVERIFY2(!action->isCheckable(), name);
            QVERIFY2(action->isEnabled(), name);
            QVERIFY2(action->isVisible(), name);
            QVERIFY2(!action->menu(), name);
        }
    }
}

void MenuTest::notesBoxShowsTheLevelsAndChangesNothing() {
    Window window;
    // Input, level, log and output each get content of their own first, so that a box that cleared
    // or replaced one of them would alter the snapshot.
    edit_text->setPlainText(QStringLiteral("原文"));
    l2->setChecked(true);
    post(QStringLiteral("准备就绪！"));
    out->setText(QStringLiteral("上次的结果"));
    const QStringList before = testing::visibleState();

    BoxWatcher watcher;
    // Returns only after the watcher has closed the box, so watcher.seen is complete on the next
    // line.
    noteAct->trigger();

    const SeenBox& box = watcher.seen;
    QVERIFY(box.found);
    QCOMPARE(box.title, QStringLiteral("去重等级说明"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.text, kNotesText);
    QVERIFY(box.informativeText.isEmpty());
    QVERIFY(box.detailedText.isEmpty());
    QCOMPARE(box.buttonCount, 1);
    QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.modality, Qt::ApplicationModal);
    QCOMPARE(box.parent, static_cast<QWidget*>(MainWindow));

    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(testing::visibleState(), before);
}

void MenuTest::notesDuringRunHoldTheRunUntilClosed() {
    Window window;
    Service service(slowHops());
    prepareSimpleRun();

    int hopsWhenShown = -1, hopsWhenClosing = -1;
    QStringList logWhenShown, logWhenClosing;
    // Several hop delays: long enough that a run that went on would have sent another hop.
    BoxWatcher watcher(
        4 * kHopDelayMs,
        [&] {
            hopsWhenShown = translationRequests(service);
            logWhenShown = logLines();
        },
        [&] {
            hopsWhenClosing = translationRequests(service);
            logWhenClosing = logLines();
        });
    // Once the first hop line is logged, this opens the box from inside the running translation;
    // the watcher then holds it for 4 * 60 = 240 ms.
    AfterFirstHop notesChosen(service, [] { noteAct->trigger(); });

    trans->click();

    QVERIFY(watcher.seen.found);
    QCOMPARE(watcher.seen.text, kNotesText);
    const int hops = int(simpleLevel().chain.size());
    // At least one hop must have been sent and at least one must remain. With a chain of three
    // that allows 1 or 2; at 3 there would be nothing left to hold back.
    QVERIFY2(notesChosen.hopsSentAtCommand >= 1 && notesChosen.hopsSentAtCommand < hops,
             "the notes were not chosen between hops");
    // No hop was sent between the command and the box appearing, and the next two checks show that
    // neither hops nor log lines were added while it stayed open.
    QCOMPARE(hopsWhenShown, notesChosen.hopsSentAtCommand);
    QCOMPARE(hopsWhenClosing, hopsWhenShown);
    QCOMPARE(logWhenClosing, logWhenShown);

    // After the box closed the run went on to its full length, with no hop skipped or sent twice.
    QCOMPARE(translationRequests(service), hops);
    QCOMPARE(logLines().constLast(), QStringLiteral("简单去重已完成！请查看输出窗口"));
    QVERIFY(!lastHopResult().isEmpty());
    QCOMPARE(out->toPlainText(), lastHopResult());
}

// Opened while a request is out, the box holds the request too, however long it stays open:
// the request's time limit counts the wait for the server only.
void MenuTest::notesDuringARequestHoldItPastItsTimeLimit() {
    Window window;
    standin::Config config;
    config.delayMs = 300;
    config.delayAt = 2;
    Service service(config);
    qputenv("QUENVARO_TIMEOUT_MS", "500");
    reloadSettings();
    prepareSimpleRun();

    int hopsWhenShown = -1, hopsWhenClosing = -1;
    BoxWatcher watcher(
        1000, [&] { hopsWhenShown = translationRequests(service); },
        [&] { hopsWhenClosing = translationRequests(service); });
    // Chosen once the second request has reached the service, which holds its answer back.
    QTimer whileOut;
    QObject::connect(&whileOut, &QTimer::timeout, [&] {
        if (translationRequests(service) < 2) return;
        whileOut.stop();
        noteAct->trigger();
    });
    whileOut.start(5);

    trans->click();

    QVERIFY(watcher.seen.found);
    QCOMPARE(hopsWhenShown, 2);
    QCOMPARE(hopsWhenClosing, 2);
    QCOMPARE(translationRequests(service), int(simpleLevel().chain.size()));
    QCOMPARE(logLines().constLast(), QStringLiteral("简单去重已完成！请查看输出窗口"));
    QCOMPARE(out->toPlainText(), lastHopResult());
}

// The exit entry during a run stops it: the request under way is given up, no later one goes
// out, the output view keeps what it had, and the loop ends with 0.
void MenuTest::exitDuringRunStopsItAndEndsTheLoop() {
    Window window;
    Service service(slowHops());
    prepareSimpleRun();
    out->setPlainText(QStringLiteral("上一次的结果"));

    AfterFirstHop exitChosen(service, [] { exitAction->trigger(); });
    QObject context;
    // The run starts from inside the event loop, as a click by the user does.
    QTimer::singleShot(0, &context, [] { trans->click(); });
    constexpr int kGuardExit = 99;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &context, [] { app->exit(kGuardExit); });
    guard.start(kGuardMs);

    const int result = app->exec();
    guard.stop();

    QCOMPARE(result, 0);
    const int hops = int(simpleLevel().chain.size());
    QVERIFY2(exitChosen.hopsSentAtCommand >= 1 && exitChosen.hopsSentAtCommand < hops,
             "the exit was not chosen between hops");
    // The service is slow to answer, so the second request was out when the exit came.
    QCOMPARE(translationRequests(service), exitChosen.hopsSentAtCommand);
    QVERIFY(logLines().constLast() != QStringLiteral("简单去重已完成！请查看输出窗口"));
    QCOMPARE(out->toPlainText(), QStringLiteral("上一次的结果"));
}

void MenuTest::exitBeforeTheLoopRunsIsLost() {
    Window window;
    exitAction->trigger();
    // Delivers whatever the trigger may have queued before exec() starts, so nothing left over can
    // end the loop below.
    app->processEvents();

    // Only this timer may end the loop; had the earlier quit been kept, exec() would return 0
    // at once.
    constexpr int kTimerExit = 7;
    QObject context;
    QTimer::singleShot(300, &context, [] { app->exit(kTimerExit); });
    QCOMPARE(app->exec(), kTimerExit);
    QVERIFY(MainWindow->isVisible());
}

namespace {
// Lives at namespace scope because the exit handler is a plain function pointer, and a lambda with
// captures cannot become one.
bool testsFinished = false;
}

// An exit entry that ended the process at once would otherwise end this test program with
// status 0 in the middle of its run, and so pass.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Also runs after a normal return from main, where the flag is already set and the status of
    // the test run stands.
    std::atexit([] {
        if (testsFinished) return;
        std::fputs("the process exited before the tests finished\n", stderr);
        // Replaces the status of the exit under way; calling std::exit again from inside an exit
        // handler is undefined.
        std::_Exit(1);
    });
    MenuTest test;
    const int failures = QTest::qExec(&test, argc, argv);
    testsFinished = true;
    return failures;
}

#include "test_menu.moc"
