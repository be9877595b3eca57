// Runs in the window with the answer store: a rerun sends nothing, level 3 after level 1 sends
// only the hops they do not share, a run failed or stopped at hop 7 and pressed again sends only
// what was missing, the question before a run that would pass the month's allowance, the status
// bar and the account dialog's count, the history list, and the switches that turn them off.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "app/account.h"
#include "app/command.h"
#include "app/history.h"
#include "app/menu.h"
#include "app/names.h"
#include "app/stop.h"
#include "documents/docx.h"
#include "documents/text_file.h"
#include "fixture.h"
#include "rewrite/estimate.h"
#include "rewrite/levels.h"
#include "store/history.h"
#include "store/ledger.h"
#include "store_helpers.h"
#include "ui_quenvaroUI.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

constexpr int kWaitMs = 20000;
const QString kInput = QStringLiteral("这是一段需要改写的中文文本。");

QRadioButton* levelButton(int level) { return level == 1 ? l1 : level == 2 ? l2 : l3; }

// The first figure of "本次提交 12 字符，复用已保存的 34 字符", and the second.
qint64 sentOf(const QString& status) {
    return status.section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(',')).toLongLong();
}
qint64 reusedOf(const QString& status) {
    return status.section(QLatin1Char(' '), 3, 3).remove(QLatin1Char(',')).toLongLong();
}

// Answers the next message box with the button of the given text, keeping what it said.
class BoxAnswer : public QObject {
  public:
    explicit BoxAnswer(const QString& button) : button_(button) {
        connect(&poll_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            ++asked;
            text = box->text();
            buttons.clear();
            for (QAbstractButton* choice : box->buttons()) buttons << choice->text();
            for (QAbstractButton* choice : box->buttons())
                if (choice->text() == button_) {
                    poll_.stop();
                    choice->click();
                    return;
                }
        });
        poll_.start(10);
    }
    int asked = 0;
    QString text;
    QStringList buttons;

  private:
    QString button_;
    QTimer poll_;
};

// What a run told, line by line, and what it was asked to stop at.
struct StoppingSink : RunSink {
    int stopAtStep = 0;
    int step = 0;
    void line(const QString&) override {}
    void progress(const RunProgress& where) override { step = where.hop; }
    bool stopRequested() const override { return stopAtStep > 0 && step + 1 >= stopAtStep; }
    // The request already out comes back and is kept, however soon the stop is looked at after
    // it went.
    bool abandonRequested() const override { return false; }
};

}  // namespace

class StoreRunsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;

    struct Run {
        QStringList lines;
        QString output;
        QString status;
        int requests = 0;
    };

    // Presses start on the level and the text, from a fresh log and a fresh count of requests.
    Run press(int level, const QString& text = kInput) {
        service->server.clear();
        resetLog();
        edit_text->setPlainText(text);
        levelButton(level)->setChecked(true);
        QTest::mouseClick(trans, Qt::LeftButton);
        return {runLines(), out->toPlainText(), statusText(),
                int(translationRequests(service->server).size())};
    }

  private slots:
    void initTestCase() {
        window = std::make_unique<Window>();
        service = std::make_unique<Service>();
        connectStartButton();
    }

    void init() {
        service->server.setConfig(standin::Config{});
        service->configureProgram();
        out->clear();
    }

    void cleanupTestCase() {
        service.reset();
        window.reset();
    }

    void aRerunSendsNothing_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("hops");
        QTest::newRow("level 1") << 1 << 3;
        QTest::newRow("level 2") << 2 << 5;
        QTest::newRow("level 3") << 3 << 9;
    }
    void aRerunSendsNothing() {
        QFETCH(int, level);
        QFETCH(int, hops);
        ScratchData data;
        const Run first = press(level);
        QCOMPARE(first.requests, hops);
        QCOMPARE(reusedOf(first.status), 0);
        const qint64 sent = sentOf(first.status);
        QVERIFY(sent > 0);

        const Run again = press(level);
        QCOMPARE(again.requests, 0);
        QCOMPARE(again.lines, first.lines);
        QCOMPARE(again.output, first.output);
        QCOMPARE(again.status,
                 QStringLiteral("本次提交 0 字符，复用已保存的 %1 字符").arg(groupedCount(sent)));
        QCOMPARE(monthCount(settings().appid).sent, sent);
        QCOMPARE(monthCount(settings().appid).reused, sent);
    }

    // The estimate cuts and looks up the pieces as the run sends them, and counts what the
    // service bills: after a run, the same text is estimated at nothing, whatever its empty
    // lines, line ends or paragraphs, in one piece or in several.
    void aRerunIsEstimatedAtNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("maxChars");
        const QString emptyLines =
            QStringLiteral("第一段，有几句话。\n\n第二段也有几句话。\n\n\n第三段在最后。\n");
        QTest::newRow("empty lines, one piece") << emptyLines << QByteArray("1000");
        QTest::newRow("empty lines, several pieces") << emptyLines << QByteArray("12");
        const Result<InputText> crlf = decodeInput(
            "\xE7\xAC\xAC\xE4\xB8\x80\xE8\xA1\x8C\r\n\r\n\xE7\xAC\xAC\xE4\xBA\x8C\xE8\xA1\x8C\r\n",
            QByteArray());
        QVERIFY(crlf);
        QTest::newRow("CR LF") << crlf->text << QByteArray("1000");
        QFile file(QStringLiteral(QUENVARO_DOCUMENTS_DIR "/thesis.docx"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Result<Docx> document = readDocx(file.readAll());
        QVERIFY(document);
        QTest::newRow(".docx paragraphs") << document->rewritableText() << QByteArray("1000");
        QTest::newRow(".docx paragraphs, several pieces")
            << document->rewritableText() << QByteArray("40");
    }
    void aRerunIsEstimatedAtNothing() {
        QFETCH(QString, text);
        QFETCH(QByteArray, maxChars);
        ScratchData data;
        const ScopedVariable pieceSize("QUENVARO_MAX_CHARS", maxChars);
        struct Quiet : RunSink {
            void line(const QString&) override {}
        } sink;
        const CostEstimate before = estimateRun(advancedLevel().chain, text);
        QVERIFY(before.characters > 0);
        QVERIFY(level3(text, sink));
        const auto sent = translationRequests(service->server).size();
        const CostEstimate after = estimateRun(advancedLevel().chain, text);
        QCOMPARE(after.characters, qint64(0));
        QVERIFY(after.reused > 0);
        QVERIFY(!after.passesAllowance());
        QCOMPARE(before.reused, qint64(0));
        QVERIFY(level3(text, sink));
        QCOMPARE(translationRequests(service->server).size(), sent);
    }

    void level3AfterLevel1SendsOnlyTheHopsNotShared() {
        ScratchData data;
        const Run simple = press(1);
        const Run advanced = press(3);
        QCOMPARE(advanced.requests, 7);
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(queryField(requests.front(), "from"), QStringLiteral("de"));
        QCOMPARE(queryField(requests.front(), "to"), QStringLiteral("jp"));
        QCOMPARE(advanced.lines.size(), 10);
        QCOMPARE(advanced.lines.mid(1, 2), simple.lines.mid(1, 2));
        QCOMPARE(advanced.lines.last(), QStringLiteral("超级去重已完成！请查看输出窗口"));
        // The two shared hops: the input, then its English.
        const QString english = simple.lines[1].mid(QStringLiteral("中文>>>英文完成：").size());
        QCOMPARE(reusedOf(advanced.status), kInput.size() + english.size());
    }

    // The 7th request fails, or the user stops before it; pressing start again sends hops 7 to 9
    // only, and gives what an uninterrupted run gives.
    void anInterruptedRunPaysOnlyForWhatWasMissing_data() {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("failed at hop 7") << false;
        QTest::newRow("stopped at hop 7") << true;
    }
    void anInterruptedRunPaysOnlyForWhatWasMissing() {
        QFETCH(bool, stopped);
        Run uninterrupted;
        {
            ScratchData reference;
            uninterrupted = press(3);
        }
        ScratchData data;
        service->server.clear();
        if (stopped) {
            StoppingSink sink;
            sink.stopAtStep = 7;
            const SettingsHold hold;
            QVERIFY(!runLevel(advancedLevel(), kInput, sink));
            QCOMPARE(int(translationRequests(service->server).size()), 6);
        } else {
            standin::Config failing;
            // A code that no retry mends.
            failing.errorCode = "58001";
            failing.errorAt = 7;
            service->server.setConfig(failing);
            const Run failed = press(3);
            QCOMPARE(failed.requests, 7);
            QVERIFY2(failed.lines.last().startsWith(QStringLiteral("第 7 步")),
                     qPrintable(failed.lines.last()));
            service->server.setConfig(standin::Config{});
        }
        const Run again = press(3);
        QCOMPARE(again.requests, 3);
        QCOMPARE(queryField(translationRequests(service->server).front(), "from"),
                 QStringLiteral("pl"));
        QCOMPARE(again.lines, uninterrupted.lines);
        QCOMPARE(again.output, uninterrupted.output);
        QCOMPARE(sentOf(again.status) + reusedOf(again.status), sentOf(uninterrupted.status));
    }

    void storeOffSendsEverythingAgain() {
        ScratchData data;
        const ScopedVariable storeOff("QUENVARO_STORE", QByteArray("off"));
        QCOMPARE(press(1).requests, 3);
        const Run again = press(1);
        QCOMPARE(again.requests, 3);
        QCOMPARE(reusedOf(again.status), 0);
        QCOMPARE(queryFile(data.file(), "SELECT count(*) FROM answers").toInt(), 0);
    }

    void clearingTheStoreFromTheMenu() {
        ScratchData data;
        press(1);
        resetLog();
        clearStoreAction->trigger();
        QCOMPARE(runLines(), QStringList{QStringLiteral("已清除保存的译文：3 条")});
        QCOMPARE(press(1).requests, 3);
    }

    // 14 characters at level 1: 14 + 42 + 49 by the usual lengths, against 20 left.
    void theQuestionBeforeACostlyRun_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("requests");
        QTest::newRow("取消") << "取消" << 0;
        QTest::newRow("继续") << "继续" << 3;
    }
    void theQuestionBeforeACostlyRun() {
        QFETCH(QString, answer);
        QFETCH(int, requests);
        ScratchData data;
        const ScopedVariable freeChars("QUENVARO_FREE_CHARS", QByteArray("20"));
        out->setPlainText(QStringLiteral("上一次的输出"));
        BoxAnswer box(answer);
        const Run run = press(1);
        QCOMPARE(box.asked, 1);
        QCOMPARE(box.buttons, (QStringList{"继续", "取消"}));
        for (const char* part : {"本次预计提交约 105 字符", "还剩 20 字符", "超出的约 85 字符",
                                 "每百万字符 ¥49", "本机"})
            QVERIFY2(box.text.contains(QString::fromUtf8(part)), qPrintable(box.text));
        QCOMPARE(run.requests, requests);
        if (requests == 0) {
            QCOMPARE(run.lines, QStringList{QStringLiteral("已取消，没有发送任何翻译")});
            QCOMPARE(run.output, QStringLiteral("上一次的输出"));
            QCOMPARE(translationRequests(service->server).size(), size_t(0));
        } else {
            QCOMPARE(run.lines.first(), QStringLiteral("选择了简单去重"));
            // Kept now: the same text costs nothing, and nothing is asked.
            BoxAnswer none(QStringLiteral("取消"));
            QCOMPARE(press(1).requests, 0);
            QCOMPARE(none.asked, 0);
        }
    }

    void noQuestionWithinTheAllowance() {
        ScratchData data;
        const ScopedVariable freeChars("QUENVARO_FREE_CHARS", QByteArray("105"));
        BoxAnswer box(QStringLiteral("取消"));
        QCOMPARE(press(1).requests, 3);
        QCOMPARE(box.asked, 0);
    }

    void theMonthsCountShowsInTheStatusBarAndTheAccountDialog() {
        ScratchData data;
        const ScopedVariable freeChars("QUENVARO_FREE_CHARS", QByteArray(""));
        const Run run = press(1);
        const QString line = QStringLiteral("本月本机已提交 %1 字符（标准版每月免费 50,000）")
                                 .arg(groupedCount(sentOf(run.status)));
        QCOMPARE(statusText("monthStatus"), line);
        accountAction->trigger();
        AccountDialog* dialog = openedAccountDialog();
        QVERIFY(dialog);
        const auto* usage = dialog->findChild<QLabel*>(QStringLiteral("monthUsage"));
        QVERIFY(usage);
        QVERIFY2(usage->text().startsWith(line + QLatin1Char('\n')), qPrintable(usage->text()));
        QVERIFY(usage->text().contains(QStringLiteral("只计本机提交的字符")));
        dialog->reject();
        QTest::qWait(0);
    }

    void aDamagedFileIsToldOnceInTheLog() {
        ScratchData data;
        closeDatabase();
        {
            QFile file(data.file());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, '\x5A'));
        }
        // This month's count went with the file: what is left of the allowance is not known, so
        // the question is asked, and the count says so.
        BoxAnswer box(QStringLiteral("继续"));
        const Run first = press(1);
        QCOMPARE(box.asked, 1);
        QVERIFY2(box.text.contains(QString::fromUtf8(kMonthCountUnknown)), qPrintable(box.text));
        QCOMPARE(first.requests, 3);
        QVERIFY2(first.lines.first().contains(QStringLiteral("已损坏或不是本程序的数据库")),
                 qPrintable(first.lines.first()));
        QVERIFY(first.lines.first().contains(QDir::toNativeSeparators(data.file())));
        QCOMPARE(first.lines.at(1), QStringLiteral("选择了简单去重"));
        QCOMPARE(statusText("monthStatus"), QString::fromUtf8(kMonthCountUnknown));
        // The new file works, and nothing is told again; a run that sends nothing asks nothing.
        const Run again = press(1);
        QCOMPARE(box.asked, 1);
        QCOMPARE(again.requests, 0);
        QCOMPARE(again.lines.first(), QStringLiteral("选择了简单去重"));
    }

    void theHistoryListsSearchesRestoresAndDeletes() {
        ScratchData data;
        press(1, QStringLiteral("春天来了，花开了。"));
        const Run second = press(3, QStringLiteral("夏天到了，天气很热。"));
        const QString secondRate = statusText("repeatStatus")
                                       .section(QLatin1Char(' '), 1, 1)
                                       .section(QStringLiteral("（"), 0, 0);
        edit_text->setPlainText(QStringLiteral("用户正在写的"));
        out->clear();

        QCOMPARE(historyAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
        historyAction->trigger();
        HistoryDialog* dialog = openedHistory();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("historyList"));
        auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("historySearch"));
        auto* nothingFound = dialog->findChild<QLabel*>(QStringLiteral("historyNothingFound"));
        QVERIFY(list && search && nothingFound);
        QCOMPARE(list->rowCount(), 2);
        QVERIFY(!nothingFound->isVisible());
        QStringList headers;
        for (int column = 0; column < list->columnCount(); ++column)
            headers << list->horizontalHeaderItem(column)->text();
        QCOMPARE(headers, (QStringList{"日期", "等级", "文件", "原文", "结果", "重复率", "字符"}));
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("高级"));
        QCOMPARE(list->item(0, 2)->text(), QString());  // a pasted text
        QCOMPARE(list->item(0, 3)->text(), QStringLiteral("夏天到了，天气很热。"));
        QCOMPARE(list->item(0, 4)->text(), second.output);
        QCOMPARE(list->item(0, 5)->text(), secondRate);
        QVERIFY2(secondRate.endsWith(QLatin1Char('%')), qPrintable(secondRate));
        QCOMPARE(list->item(0, 6)->text(), QStringLiteral("10"));
        QCOMPARE(list->item(1, 1)->text(), QStringLiteral("简单"));

        // In the results too: only the second run's result holds its own words.
        search->setText(QStringLiteral("天气"));
        QCOMPARE(list->rowCount(), 1);
        search->setText(second.output.right(4));
        QCOMPARE(list->rowCount(), 1);
        search->setText(QStringLiteral("秋天"));
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(nothingFound->isVisible());
        QCOMPARE(nothingFound->text(), QStringLiteral("没有找到"));
        search->clear();
        QCOMPARE(list->rowCount(), 2);
        QVERIFY(!nothingFound->isVisible());

        // Restoring replaces the input view as one edit: Ctrl+Z brings back what was there.
        list->selectRow(0);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("historyRestore")),
                          Qt::LeftButton);
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("夏天到了，天气很热。"));
        QCOMPARE(out->toPlainText(), second.output);
        edit_text->undo();
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("用户正在写的"));
        edit_text->redo();
        QCOMPARE(edit_text->toPlainText(), QStringLiteral("夏天到了，天气很热。"));

        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("historyDelete")),
                          Qt::LeftButton);
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 3)->text(), QStringLiteral("春天来了，花开了。"));

        // A new run shows in the open list.
        press(2, QStringLiteral("秋天"));
        QCOMPARE(list->rowCount(), 2);

        {
            BoxAnswer keep(QStringLiteral("取消"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("historyDeleteAll")),
                              Qt::LeftButton);
            QCOMPARE(keep.asked, 1);
            QCOMPARE(list->rowCount(), 2);
        }
        BoxAnswer remove(QStringLiteral("全部删除"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("historyDeleteAll")),
                          Qt::LeftButton);
        QCOMPARE(remove.asked, 1);
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(historyList(QString()).empty());
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!openedHistory(), kWaitMs);
    }

    // Closed with Esc, the history gives the keys back to the main window: Ctrl+Q quits.
    void ctrlQAfterTheHistoryClosedWithEscape() {
        ScratchData data;
        MainWindow->show();
        MainWindow->activateWindow();
        // The shortcuts act in the active window only; a platform that activates none (the
        // offscreen one under Wine) cannot show this.
        if (!QTest::qWaitForWindowActive(MainWindow))
            QSKIP("the platform activates no window, and shortcuts need an active one");
        QTest::keyClick(MainWindow, Qt::Key_H, Qt::ControlModifier);
        HistoryDialog* dialog = openedHistory();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QWidget* search = dialog->findChild<QLineEdit*>(QStringLiteral("historySearch"));
        search->setFocus();
        QTest::keyClick(search, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!openedHistory(), kWaitMs);
        // Counted, not carried out: the window serves the tests after this one.
        QObject::disconnect(exitAction, &QAction::triggered, nullptr, nullptr);
        QSignalSpy quit(exitAction, &QAction::triggered);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : MainWindow, Qt::Key_Q, Qt::ControlModifier);
        QObject::connect(exitAction, &QAction::triggered, quitProgram);
        QCOMPARE(quit.count(), 1);
    }

    void historyOffKeepsNoRun() {
        ScratchData data;
        const ScopedVariable historyOff("QUENVARO_HISTORY", QByteArray("off"));
        press(1);
        QCOMPARE(queryFile(data.file(), "SELECT count(*) FROM history").toInt(), 0);
        QVERIFY(historyList(QString()).empty());
    }
};

QTEST_MAIN(StoreRunsTest)
#include "test_store_runs.moc"
