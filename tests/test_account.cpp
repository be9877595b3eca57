// The account dialog, driven as a user drives it (typing, Tab, clicks) on the offscreen
// platform, against the stand-in service. No Secret Service answers here (the session bus of
// the tests is one that is not there), so these are also the tests of keeping the secret in
// the settings file; test_keyring holds those with a real one.
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <optional>

#include "app/account.h"
#include "app/command.h"
#include "app/files.h"
#include "app/marks.h"
#include "app/menu.h"
#include "app/names.h"
#include "fixture.h"
#include "platform/settings.h"
#include "platform/settings_file.h"
#include "rewrite/protect.h"
#include "scoped_variable.h"
#include "store/ledger.h"
#include "store_helpers.h"
#include "ui_quenvaroUI.h"
#include "update/check.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

const QString kOtherAppid = QStringLiteral("20261218000000099");

// Looks the widget up afresh in the dialog open now, by object name and type. Null when no dialog
// is open or no child matches both, so a test opens the dialog before it uses the result.
template <typename Widget>
Widget* part(const char* name) {
    AccountDialog* dialog = openedAccountDialog();
    return dialog ? dialog->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
}

// A file that cannot be opened reads as empty, the same as one with nothing in it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens the dialog from the menu and waits until it has asked the keyring, when it does.
AccountDialog* openFromMenu() {
    accountAction->trigger();
    AccountDialog* dialog = openedAccountDialog();
    if (dialog) QTest::qWait(0);
    return dialog;
}

// Adds to what the field already holds. The text goes in as single key presses, so the field's
// checks see each character as they would from a user.
void typeInto(QWidget* widget, const QString& text) {
    widget->setFocus();
    QTest::keyClicks(widget, text);
}

// Empties the field first. An app ID field that already holds 17 digits takes no more, so typing
// alone would leave the old number standing.
void clearAndType(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeInto(edit, text);
}

// Runs the action once, in the first pending-event pass while a run holds the settings.
class DuringRun : public QObject {
  public:
    // A run has to process events while it holds the settings for the action to happen at all. The
    // action then runs nested inside the run, before startLevel1Run() returns.
    explicit DuringRun(std::function<void()> action) : action_(std::move(action)) {
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (!settingsHeld()) return;
            // Stopped before the action, because the action may process events itself
            // (openFromMenu() does) and the timer would otherwise start it a second time.
            poll_.stop();
            action_();
            done = true;
        });
        // An interval of 0 fires on every pass of the event loop, so the short time between two
        // hops is not missed.
        poll_.start(0);
    }
    // Lets a test tell an action that ran from a run that never gave it the chance.
    bool done = false;

  private:
    std::function<void()> action_;
    QTimer poll_;
};

// The reason that a run's failure line gives for its first hop.
QString firstHopReason() {
    // Only a line with both the prefix and the suffix counts, and what stands between them is
    // returned: "第 1 步（中文>>>英文）失败：X。本次去重已中止" gives "X". Without such a line the result is empty.
    const QString prefix = QStringLiteral("第 1 步（中文>>>英文）失败：");
    const QString suffix = QStringLiteral("。本次去重已中止");
    for (const QString& line : logLines())
        if (line.startsWith(prefix) && line.endsWith(suffix))
            return line.mid(prefix.size(), line.size() - prefix.size() - suffix.size());
    return QString();
}

}  // namespace

class AccountTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;
    std::unique_ptr<ScratchSettings> scratch;
    QString settingsPath;

  private slots:
    void initTestCase() {
        window = std::make_unique<Window>();
        service = std::make_unique<Service>();
        connectStartButton();
    }

    void init() {
        scratch = std::make_unique<ScratchSettings>();
        settingsPath = scratch->path();
        service->server.setConfig(standin::Config{});
        service->configureProgram();
        service->server.clear();
        resetLog();
    }

    // Runs after a failed test too. A dialog left open would be found by the next test's
    // openedAccountDialog(), so it is rejected, and one pass of events lets its closing finish.
    void cleanup() {
        if (AccountDialog* dialog = openedAccountDialog()) dialog->reject();
        QTest::qWait(0);
        qunsetenv("QUENVARO_TIER");
    }

    void cleanupTestCase() { qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini"); }

    // Beside the month's count, how the placeholders of protected items have fared.
    void usageTellsHowPlaceholdersFared() {
        ScratchData data;
        notePlaceholders("zh", "en", int(PlaceholderForm::Bracket), {10, 2, 1});
        AccountDialog* dialog = openFromMenu();
        QVERIFY(dialog);
        const auto* usage = dialog->findChild<QLabel*>(QStringLiteral("monthUsage"));
        QVERIFY(usage);
        QVERIFY2(usage->text().endsWith(QStringLiteral(
                     "\n受保护内容的占位符：已发送 10 个，丢失 2 个，换另一种形式后保住 1 个")),
                 qPrintable(usage->text()));
        dialog->reject();
    }

    void menuEntryOpensTheDialog() {
        const QList<QAction*> entries = firstMenuEntries();
        QCOMPARE(tool->actions(), entries);
        QCOMPARE(accountAction->text(), QStringLiteral("账户设置…"));
        AccountDialog* dialog = openFromMenu();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("账户设置"));
        QCOMPARE(dialog->parentWidget(), MainWindow);
        // Chosen again, the same dialog comes to the front.
        accountAction->trigger();
        QCOMPARE(openedAccountDialog(), dialog);
    }

    // A screen reader names every field and button.
    void everyPartNamedForScreenReaders_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("name");
        QTest::newRow("app ID") << "appIdEdit" << QStringLiteral("APP ID");
        QTest::newRow("secret") << "secretEdit" << QStringLiteral("密钥");
        // The name while the secret is hidden; secretShownOnlyWhenAsked() checks the one it
        // changes to.
        QTest::newRow("show button") << "showSecretButton" << QStringLiteral("显示密钥");
        QTest::newRow("tier") << "tierCombo" << QStringLiteral("服务等级");
        QTest::newRow("file fallback")
            << "fileFallback" << QStringLiteral("把密钥保存在设置文件中");
        QTest::newRow("test") << "testButton" << QStringLiteral("测试");
        QTest::newRow("test result") << "testResult" << QStringLiteral("测试结果");
        QTest::newRow("save") << "saveButton" << QStringLiteral("保存");
        QTest::newRow("cancel") << "cancelButton" << QStringLiteral("取消");
        QTest::newRow("app ID hint") << "appIdHint" << QStringLiteral("APP ID 提示");
        QTest::newRow("keyring note") << "keyringNote" << QStringLiteral("密钥保存位置");
        QTest::newRow("save result") << "saveResult" << QStringLiteral("保存结果");
    }
    void everyPartNamedForScreenReaders() {
        QFETCH(QString, object);
        QFETCH(QString, name);
        QVERIFY(openFromMenu());
        // Asked for as a plain QWidget because the rows mix edits, buttons, labels and a list.
        auto* widget = part<QWidget>(object.toLatin1().constData());
        QVERIFY(widget);
        QCOMPARE(widget->accessibleName(), name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        if (!qobject_cast<QComboBox*>(widget)) {
            QCOMPARE(accessible->text(QAccessible::Name), name);
            return;
        }
        // On Linux a list's name is the entry it shows; what it is for comes from its label.
        bool labelled = false;
        // Each relation pairs another element with its role; one label with the expected name is
        // enough.
        for (const auto& relation : accessible->relations(QAccessible::Label))
            labelled = labelled || relation.first->text(QAccessible::Name) == name;
        QVERIFY(labelled);
    }

    // By keyboard alone: each label leads to its field, Tab walks the fields in reading order,
    // Enter saves and Escape cancels.
    void worksByKeyboardAlone() {
        AccountDialog* dialog = openFromMenu();
        QVERIFY(dialog);
        QCOMPARE(part<QLabel>("appIdLabel")->buddy(), part<QLineEdit>("appIdEdit"));
        QCOMPARE(part<QLabel>("secretLabel")->buddy(), part<QLineEdit>("secretEdit"));
        QCOMPARE(part<QLabel>("tierLabel")->buddy(), part<QComboBox>("tierCombo"));
        QCOMPARE(part<QLabel>("appIdLabel")->text(), QStringLiteral("APP ID"));
        QCOMPARE(part<QLabel>("secretLabel")->text(), QStringLiteral("密钥"));
        QCOMPARE(part<QLabel>("tierLabel")->text(), QStringLiteral("服务等级"));
        QVERIFY(part<QPushButton>("saveButton")->isDefault());

        dialog->activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the key presses below
        // would have no widget to go to.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QCOMPARE(QApplication::focusWidget(), part<QWidget>("appIdEdit"));
        // Until the app ID is whole, there is nothing to save, and Tab passes the button by.
        QTest::keyClicks(part<QLineEdit>("appIdEdit"), service->appid());
        QStringList order;
        // Seven steps for seven stops: six lead on from the app ID field, and the seventh must
        // come back to it, which shows that the ring is closed. The hidden fileFallback box is no
        // stop.
        for (int step = 0; step < 7; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"secretEdit", "showSecretButton", "tierCombo", "testButton",
                                     "saveButton", "cancelButton", "appIdEdit"}));

        // The tier is chosen with the arrow keys, and Enter saves.
        part<QComboBox>("tierCombo")->setFocus();
        QTest::keyClick(part<QComboBox>("tierCombo"), Qt::Key_Down);
        QCOMPARE(part<QComboBox>("tierCombo")->currentText(), QStringLiteral("高级版"));
        part<QLineEdit>("appIdEdit")->setFocus();
        QTest::keyClick(part<QLineEdit>("appIdEdit"), Qt::Key_Return);
        QTRY_VERIFY(!openedAccountDialog());
        // Read from the file, not from the settings in memory. The tier is stored as the word
        // "advanced", not as the caption that the list shows.
        const QHash<QString, QString> saved = readSettingsFile(settingsPath).values;
        QCOMPARE(saved.value(QStringLiteral("appid")), service->appid());
        QCOMPARE(saved.value(QStringLiteral("tier")), QStringLiteral("advanced"));

        // Escape closes it and writes nothing.
        const QByteArray before = readAll(settingsPath);
        QVERIFY(openFromMenu());
        clearAndType(part<QLineEdit>("appIdEdit"), kOtherAppid);
        QTest::keyClick(part<QLineEdit>("appIdEdit"), Qt::Key_Escape);
        QTRY_VERIFY(!openedAccountDialog());
        QCOMPARE(readAll(settingsPath), before);
    }

    // The app ID takes digits only, 17 at most, and says as it is typed what it still lacks.
    void appIdCheckedAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("hint");
        QTest::newRow("nothing") << ""
                                 << "" << QStringLiteral("请填写 17 位数字");
        // The hint counts what is missing from 17: "2026" has 4 digits, so 13 are lacking. Refused
        // characters never enter the field or the count: "20a26b" leaves the same 4, and "2026 12"
        // leaves 6 digits, hence 11.
        QTest::newRow("some digits") << "2026"
                                     << "2026" << QStringLiteral("还差 13 位数字");
        QTest::newRow("letters refused") << "20a26b"
                                         << "2026" << QStringLiteral("还差 13 位数字");
        QTest::newRow("space refused") << "2026 12"
                                       << "202612" << QStringLiteral("还差 11 位数字");
        QTest::newRow("seventeen") << "20261218000000001"
                                   << "20261218000000001" << QStringLiteral("格式正确");
        // The eighteenth digit is dropped and the first 17 stay, so the result is the same as in
        // the row before.
        QTest::newRow("eighteen") << "202612180000000012"
                                  << "20261218000000001" << QStringLiteral("格式正确");
    }
    void appIdCheckedAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, field);
        QFETCH(QString, hint);
        QVERIFY(openFromMenu());
        // The expected texts hold only if the field opens empty, although the environment names an
        // account: it shows the file's app ID, and there is no file yet.
        typeInto(part<QLineEdit>("appIdEdit"), typed);
        QCOMPARE(part<QLineEdit>("appIdEdit")->text(), field);
        QCOMPARE(part<QLabel>("appIdHint")->text(), hint);
        QVERIFY(part<QLabel>("appIdHint")->isVisible());
        // Enabled in the last two rows, where the field ends with 17 digits, and disabled in the
        // other four.
        QCOMPARE(part<QPushButton>("saveButton")->isEnabled(), field.size() == 17);
    }

    void secretShownOnlyWhenAsked() {
        QVERIFY(openFromMenu());
        auto* secret = part<QLineEdit>("secretEdit");
        auto* show = part<QPushButton>("showSecretButton");
        QCOMPARE(secret->echoMode(), QLineEdit::Password);
        QCOMPARE(show->text(), QStringLiteral("显示"));
        QTest::mouseClick(show, Qt::LeftButton);
        QCOMPARE(secret->echoMode(), QLineEdit::Normal);
        QCOMPARE(show->text(), QStringLiteral("隐藏"));
        QCOMPARE(show->accessibleName(), QStringLiteral("隐藏密钥"));
        // Shown with the mouse above and hidden again with the space bar, so both ways of pressing
        // the button are covered.
        show->setFocus();
        QTest::keyClick(show, Qt::Key_Space);
        QCOMPARE(secret->echoMode(), QLineEdit::Password);
    }

    void testTellsSuccess() {
        QVERIFY(openFromMenu());
        typeInto(part<QLineEdit>("appIdEdit"), service->appid());
        typeInto(part<QLineEdit>("secretEdit"), service->secret());
        QTest::mouseClick(part<QPushButton>("testButton"), Qt::LeftButton);
        QCOMPARE(part<QLabel>("testResult")->text(),
                 QStringLiteral("测试成功：“你好”译为“[en] 你好”"));
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(queryField(requests[0], "q"), QStringLiteral("你好"));
        QCOMPARE(queryField(requests[0], "from"), QStringLiteral("zh"));
        QCOMPARE(queryField(requests[0], "to"), QStringLiteral("en"));
        QCOMPARE(queryField(requests[0], "appid"), service->appid());
        // Nothing was saved, and the log was left alone.
        QVERIFY(!QFile::exists(settingsPath));
        QCOMPARE(runLines(), QStringList());
    }

    // A busy second is waited out as in a run, and the retry is told in the outcome's place.
    void testTellsItsRetry() {
        standin::Config refusingFirst;
        refusingFirst.errorCode = "54003";
        refusingFirst.errorAt = 1;
        service->server.setConfig(refusingFirst);
        QVERIFY(openFromMenu());
        typeInto(part<QLineEdit>("appIdEdit"), service->appid());
        typeInto(part<QLineEdit>("secretEdit"), service->secret());
        QStringList shown;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (QLabel* result = part<QLabel>("testResult"))
                if (shown.isEmpty() || shown.constLast() != result->text()) shown << result->text();
        });
        watch.start(20);
        // A refusal's retry waits a few gaps: long enough at 20 a second to be seen.
        const ScopedVariable pace("QUENVARO_QPS", QByteArray("20"));
        QTest::mouseClick(part<QPushButton>("testButton"), Qt::LeftButton);
        watch.stop();
        service->server.setConfig(standin::Config{});
        QCOMPARE(part<QLabel>("testResult")->text(),
                 QStringLiteral("测试成功：“你好”译为“[en] 你好”"));
        QCOMPARE(translationRequests(service->server).size(), size_t(2));
        const QStringList retries = shown.filter(QStringLiteral("后重试（第 1/4 次）"));
        QCOMPARE(retries.size(), 1);
        QVERIFY2(retries.first().startsWith(QStringLiteral("测试：")) &&
                     retries.first().contains(QStringLiteral("54003")),
                 qPrintable(retries.first()));
    }

    // A failed test says what a run with the same account would say, remedy and all.
    void testTellsTheRunsFailureLine_data() {
        QTest::addColumn<QString>("appid");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong secret")
            << QString() << "WrongSecretKey000000" << QString() << QStringLiteral("54001");
        QTest::newRow("unknown app ID")
            << kOtherAppid << QString() << QString() << QStringLiteral("52003");
        // Counts on nothing listening on port 1, so that the connection is refused at once.
        QTest::newRow("service unreachable")
            << QString() << QString() << "http://127.0.0.1:1/api/trans/vip/translate"
            << QStringLiteral("无法连接到服务器");
    }
    // Makes a run fail first and takes the reason from its log line, then types the same account
    // into the dialog and expects that reason word for word. The wording is thus compared between
    // the two and not spelled out here.
    void testTellsTheRunsFailureLine() {
        QFETCH(QString, appid);
        QFETCH(QString, secret);
        QFETCH(QString, baseUrl);
        QFETCH(QString, expected);
        if (appid.isEmpty()) appid = service->appid();
        if (secret.isEmpty()) secret = service->secret();
        qputenv("QUENVARO_APPID", appid.toUtf8());
        qputenv("QUENVARO_SECRET", secret.toUtf8());
        // Set for the run and the dialog's test alike; unlike the account, the address is not
        // typed into the dialog.
        if (!baseUrl.isEmpty()) qputenv("QUENVARO_BASE_URL", baseUrl.toUtf8());
        reloadSettings();
        startLevel1Run();
        const QString runReason = firstHopReason();
        // Also fails when no failure line was found, since the reason is then empty and contains
        // none of the expected texts.
        QVERIFY2(runReason.contains(expected), qPrintable(logLines().join('\n')));

        QVERIFY(openFromMenu());
        typeInto(part<QLineEdit>("appIdEdit"), appid);
        typeInto(part<QLineEdit>("secretEdit"), secret);
        QTest::mouseClick(part<QPushButton>("testButton"), Qt::LeftButton);
        QCOMPARE(part<QLabel>("testResult")->text(), QStringLiteral("测试失败：") + runReason);
    }

    // Closed while the test waits for its answer (Esc, 取消, the title bar's close), the dialog
    // gives the request up and goes at once; the window stays, and nothing is left behind that
    // the answer could reach.
    void closingDuringTheTest_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "escape";
        QTest::newRow("取消") << "cancel";
        QTest::newRow("title bar") << "close";
        // Closed while the test waits for its turn at the account's pace, before its request
        // has gone: the request must never go.
        QTest::newRow("Esc before the request") << "paced";
        // Closed while the test waits to retry a refused request, for as long as the server's
        // Retry-After asks: the retry must never go.
        QTest::newRow("Esc in the retry's wait") << "retry";
    }
    void closingDuringTheTest() {
        QFETCH(QString, how);
        const bool paced = how == QLatin1String("paced");
        const bool retry = how == QLatin1String("retry");
        standin::Config slow;
        slow.delayMs = 4000;
        standin::Config refusing;
        refusing.errorCode = "54003";
        refusing.retryAfter = "20";
        service->server.setConfig(retry ? refusing : slow);
        if (paced) service->server.setConfig(standin::Config{});
        AccountDialog* dialog = openFromMenu();
        QVERIFY(dialog);
        typeInto(part<QLineEdit>("appIdEdit"), service->appid());
        typeInto(part<QLineEdit>("secretEdit"), service->secret());
        std::optional<ScopedVariable> pace;
        if (paced) {
            // One request in 0.8 s: a test right after another waits for its turn.
            pace.emplace("QUENVARO_QPS", QByteArray("1.25"));
            QTest::mouseClick(part<QPushButton>("testButton"), Qt::LeftButton);
            service->server.clear();
        }

        QElapsedTimer sinceClosed;
        QTimer poll;
        QObject context;
        connect(&poll, &QTimer::timeout, &context, [&] {
            if (paced && !sinceClosed.isValid()) {
                sinceClosed.start();
                QTest::keyClick(openedAccountDialog(), Qt::Key_Escape);
                return;
            }
            if (paced || translationRequests(service->server).empty()) return;
            if (retry && !part<QLabel>("testResult")->text().contains(QStringLiteral("后重试")))
                return;
            poll.stop();
            sinceClosed.start();
            AccountDialog* open = openedAccountDialog();
            if (how == QLatin1String("escape") || retry)
                QTest::keyClick(open, Qt::Key_Escape);
            else if (how == QLatin1String("cancel"))
                QTest::mouseClick(part<QPushButton>("cancelButton"), Qt::LeftButton);
            else
                open->close();
        });
        poll.start(0);
        const QPointer<AccountDialog> watched(dialog);
        QTest::mouseClick(part<QPushButton>("testButton"), Qt::LeftButton);

        QTRY_VERIFY(!watched);
        QVERIFY2(sinceClosed.elapsed() < 1500, qPrintable(QString::number(sinceClosed.elapsed())));
        QVERIFY(!openedAccountDialog());
        QVERIFY(MainWindow->isVisible());
        QTest::qWait(paced ? 1000 : 0);
        QCOMPARE(translationRequests(service->server).size(), size_t(paced ? 0 : 1));
        service->server.setConfig(standin::Config{});
        pace.reset();
        service->configureProgram();
        // The main window goes on as before.
        startLevel1Run();
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
    }

    // The outcome is in the label's accessible name and description, which is what a screen
    // reader reads of it. (The alert that announces it goes out only where a screen reader's
    // bridge is active, which the offscreen platform has none of.)
    void testOutcomeReachesScreenReaders() {
        QVERIFY(openFromMenu());
        typeInto(part<QLineEdit>("appIdEdit"), service->appid());
        typeInto(part<QLineEdit>("secretEdit"), service->secret());
        QTest::mouseClick(part<QPushButton>("testButton"), Qt::LeftButton);

        auto* label = part<QLabel>("testResult");
        const QString outcome = QStringLiteral("测试成功：“你好”译为“[en] 你好”");
        QCOMPARE(label->text(), outcome);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("测试结果：") + outcome);
        QCOMPARE(accessible->text(QAccessible::Description), outcome);
    }

    // Once a field the test used is changed, its outcome is cleared: it would speak of an
    // account that is no longer the one shown.
    void editingClearsAStaleOutcome_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("app ID") << "appIdEdit";
        QTest::newRow("secret") << "secretEdit";
        QTest::newRow("tier") << "tierCombo";
    }
    void editingClearsAStaleOutcome() {
        QFETCH(QString, field);
        QVERIFY(openFromMenu());
        typeInto(part<QLineEdit>("appIdEdit"), service->appid());
        typeInto(part<QLineEdit>("secretEdit"), QStringLiteral("WrongSecretKey000000"));
        QTest::mouseClick(part<QPushButton>("testButton"), Qt::LeftButton);
        auto* label = part<QLabel>("testResult");
        QVERIFY(label->text().startsWith(QStringLiteral("测试失败")));

        auto* widget = part<QWidget>(field.toLatin1().constData());
        widget->setFocus();
        if (field == QLatin1String("tierCombo"))
            QTest::keyClick(widget, Qt::Key_Down);
        else
            QTest::keyClick(widget, Qt::Key_Backspace);
        QCOMPARE(label->text(), QString());
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
                 QStringLiteral("测试结果"));
    }

    // The settings are read anew when the dialog saves. Saved while the start-up check waits
    // for a slow server, the check goes on with the reading it began with, whole, until it
    // gives up (under the sanitizers, a use of the reading that the save freed would show).
    void saveDuringASlowStartupCheck() {
        standin::Config slow;
        slow.versionDelayMs = 3000;
        service->server.setConfig(slow);
        qputenv("QUENVARO_TIMEOUT_MS", "600");
        qunsetenv("QUENVARO_APPID");
        reloadSettings();
        bool saved = false;
        QTimer poll;
        QObject context;
        connect(&poll, &QTimer::timeout, &context, [&] {
            if (service->server.requests().empty()) return;
            poll.stop();
            QVERIFY(openFromMenu());
            typeInto(part<QLineEdit>("appIdEdit"), service->appid());
            QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
            saved = !openedAccountDialog();
        });
        poll.start(0);
        QString noDocument;
        QVERIFY(!update(post, &noDocument));
        QVERIFY(saved);
        QVERIFY2(noDocument.contains(QStringLiteral("600 毫秒")), qPrintable(noDocument));
        QCOMPARE(settings().appid, service->appid());
    }

    // Opened by the start button, the dialog says first why; opened from the menu, it does not.
    void openedByStartSaysWhy() {
        qunsetenv("QUENVARO_APPID");
        reloadSettings();
        startLevel1Run();
        QVERIFY(openedAccountDialog());
        auto* note = part<QLabel>("accountNeededNote");
        QVERIFY(note);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(),
                 QStringLiteral("开始第一次去重之前，需要先填写翻译服务的账户：APP ID 和密钥。"));
        QCOMPARE(openedAccountDialog()->layout()->itemAt(0)->widget(), note);
        part<QPushButton>("cancelButton")->click();
        QTRY_VERIFY(!openedAccountDialog());

        QVERIFY(openFromMenu());
        QVERIFY(!part<QLabel>("accountNeededNote"));
    }

    // The test goes through the traffic as a run's pieces do: on the connection that the run
    // kept, which the next run goes on using.
    void testGoesThroughTheRunsTraffic() {
        startLevel1Run();
        const std::vector<standin::SeenRequest> run = translationRequests(service->server);
        QCOMPARE(run.size(), size_t(3));
        QVERIFY(openFromMenu());
        typeInto(part<QLineEdit>("appIdEdit"), service->appid());
        typeInto(part<QLineEdit>("secretEdit"), service->secret());
        QTest::mouseClick(part<QPushButton>("testButton"), Qt::LeftButton);
        QVERIFY(part<QLabel>("testResult")->text().startsWith(QStringLiteral("测试成功")));
        part<QPushButton>("cancelButton")->click();
        startLevel1Run();
        const std::vector<standin::SeenRequest> all = translationRequests(service->server);
        QCOMPARE(all.size(), size_t(7));
        for (size_t request = 3; request < 7; ++request)
            QCOMPARE(all[request].remotePort, run[0].remotePort);
    }

    // While a run is going the test waits, saying why, so that its request never goes between
    // the run's paced requests; it can be used again when the run has ended.
    void testWaitsWhileARunIsGoing() {
        // Starts as true, so that the check below cannot pass unless the action really read the
        // button.
        bool enabledDuringRun = true;
        QString noteDuringRun;
        const DuringRun during([&] {
            QVERIFY(openFromMenu());
            enabledDuringRun = part<QPushButton>("testButton")->isEnabled();
            noteDuringRun = part<QLabel>("testResult")->text();
        });
        startLevel1Run();
        QVERIFY(during.done);
        QVERIFY(!enabledDuringRun);
        QVERIFY2(noteDuringRun.contains(QStringLiteral("本次去重结束后才能测试")),
                 qPrintable(noteDuringRun));
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        // The dialog opened during the run is still open, so these are the same button and label,
        // now after the run has ended.
        QVERIFY(part<QPushButton>("testButton")->isEnabled());
        QCOMPARE(part<QLabel>("testResult")->text(), QString());
    }

    // Saved while a run is between its hops, a new account is left for the next run: the run
    // keeps the settings it began with, whole, to its end.
    void saveDuringARunIsForTheNextRun() {
        // The environment's app ID would win over the file's and hide what the save does. The
        // secret still comes from the environment.
        qunsetenv("QUENVARO_APPID");
        scratch->write("[General]\nappid=" + service->appid().toUtf8() + "\n");
        reloadSettings();
        const DuringRun during([&] {
            // What the run holds; the sanitizer build would see it freed under the run.
            const Settings& held = settings();
            QVERIFY(openFromMenu());
            clearAndType(part<QLineEdit>("appIdEdit"), kOtherAppid);
            QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
            // Either is fine at this point: the dialog is gone, or it is hidden and still waits to
            // be deleted.
            QVERIFY(!openedAccountDialog() || !openedAccountDialog()->isVisible());
            // Two separate checks: the held object keeps its old value, and settings() still gives
            // that very object, so the save has neither altered nor replaced it during the run.
            QCOMPARE(held.appid, service->appid());
            QCOMPARE(&settings(), &held);
        });
        startLevel1Run();
        QVERIFY(during.done);
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        const std::vector<standin::SeenRequest> run = translationRequests(service->server);
        QCOMPARE(run.size(), size_t(3));
        for (const standin::SeenRequest& request : run)
            QCOMPARE(queryField(request, "appid"), service->appid());
        QCOMPARE(readSettingsFile(settingsPath).values.value(QStringLiteral("appid")), kOtherAppid);
        // No reloadSettings() comes before this: the new account has to take effect by itself once
        // the run lets go of the settings.
        QCOMPARE(settings().appid, kOtherAppid);

        service->server.clear();
        startLevel1Run();
        const std::vector<standin::SeenRequest> next = translationRequests(service->server);
        QVERIFY(!next.empty());
        QCOMPARE(queryField(next[0], "appid"), kOtherAppid);
    }

    void cancelChangesNothing() {
        // The comment line and the tier are there for the byte comparison below, which would show
        // either one lost or rewritten.
        scratch->write("; mine\n[General]\nappid=" + service->appid().toUtf8() +
                       "\ntier=premium\n");
        reloadSettings();
        const QByteArray before = readAll(settingsPath);
        QVERIFY(openFromMenu());
        QCOMPARE(part<QLineEdit>("appIdEdit")->text(), service->appid());
        QCOMPARE(part<QComboBox>("tierCombo")->currentText(), QStringLiteral("尊享版"));
        clearAndType(part<QLineEdit>("appIdEdit"), kOtherAppid);
        typeInto(part<QLineEdit>("secretEdit"), QStringLiteral("Typed0000000000000000"));
        // All three inputs now differ from what was loaded, so a cancel that kept any of them in
        // the file would be caught.
        part<QComboBox>("tierCombo")->setCurrentIndex(0);
        QTest::mouseClick(part<QPushButton>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!openedAccountDialog());
        QCOMPARE(readAll(settingsPath), before);
        QCOMPARE(settings().appid, service->appid());
        QCOMPARE(translationRequests(service->server).size(), size_t(0));
    }

    // Without an app ID the start button opens the dialog; saving there starts nothing, and the
    // next press runs with the new account.
    void missingAccountOpensTheDialog() {
        // Only the app ID is taken away. The secret stays in the environment, so an app ID alone
        // is enough for the run after the save.
        qunsetenv("QUENVARO_APPID");
        reloadSettings();
        startLevel1Run();
        AccountDialog* dialog = openedAccountDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(runLines().size(), 1);
        QVERIFY2(runLines().first().contains(QStringLiteral("账户设置")),
                 qPrintable(runLines().first()));
        QCOMPARE(translationRequests(service->server).size(), size_t(0));

        typeInto(part<QLineEdit>("appIdEdit"), service->appid());
        QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(!openedAccountDialog());
        // Still the one line from the first press, so the save has started no run.
        QCOMPARE(runLines().size(), 1);
        QCOMPARE(translationRequests(service->server).size(), size_t(0));

        startLevel1Run();
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        QCOMPARE(queryField(translationRequests(service->server).at(0), "appid"), service->appid());
    }

    // No keyring answers: the dialog says so and offers the settings file, which then holds
    // the secret for its owner's eyes only, and the next run signs with it.
    void withoutAKeyringTheFileKeepsTheSecret() {
        // With either variable left set, the run at the end could succeed without what the dialog
        // saved.
        qunsetenv("QUENVARO_APPID");
        qunsetenv("QUENVARO_SECRET");
        scratch->write("[General]\nqps=1000000\n");
        // Readable by everyone to begin with, so that the 0600 found below must come from the save
        // and not from how the file was created.
        QCOMPARE(::chmod(QFile::encodeName(settingsPath).constData(), 0644), 0);
        reloadSettings();
        QVERIFY(openFromMenu());
        QVERIFY(!part<QCheckBox>("fileFallback")->isVisible());
        typeInto(part<QLineEdit>("appIdEdit"), service->appid());
        typeInto(part<QLineEdit>("secretEdit"), service->secret());
        QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
        QVERIFY(openedAccountDialog());
        QVERIFY2(part<QLabel>("keyringNote")
                     ->text()
                     .contains(QStringLiteral("无法把密钥存入系统密钥环")),
                 qPrintable(part<QLabel>("keyringNote")->text()));
        QVERIFY(part<QCheckBox>("fileFallback")->isVisible());
        // The first save writes nothing, not even the app ID: an account is not stored in part
        // when its secret has found no place.
        QCOMPARE(readSettingsFile(settingsPath).values.value(QStringLiteral("appid")), QString());

        QTest::mouseClick(part<QCheckBox>("fileFallback"), Qt::LeftButton);
        QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(!openedAccountDialog());
        const SettingsFileContents saved = readSettingsFile(settingsPath);
        QCOMPARE(saved.values.value(QStringLiteral("appseceret")), service->secret());
        // A setting that the dialog has no field for must survive the rewrite.
        QCOMPARE(saved.values.value(QStringLiteral("qps")), QStringLiteral("1000000"));
        QCOMPARE(saved.problem, QString());
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(settingsPath).constData(), &status), 0);
        // The mask leaves the permission bits and drops the file type: 0600 is read and write for
        // the owner, nothing for anyone else.
        QCOMPARE(int(status.st_mode & 0777), 0600);

        CapturedOutput output;
        startLevel1Run();
        QVERIFY(!output.finish().contains(service->secret().toUtf8()));
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        // Qualified because the C library's log() can make the plain name ambiguous under the
        // using directives above.
        QVERIFY(!quenvaro::log->toPlainText().contains(service->secret()));
    }

    // The environment's app ID and secret still win, and the dialog says so.
    void environmentWinsAndIsTold() {
        QVERIFY(openFromMenu());
        auto* note = part<QLabel>("environmentNote");
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().contains(QStringLiteral("QUENVARO_APPID")) &&
                     note->text().contains(QStringLiteral("QUENVARO_SECRET")),
                 qPrintable(note->text()));
        typeInto(part<QLineEdit>("appIdEdit"), kOtherAppid);
        QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(!openedAccountDialog());
        QCOMPARE(readSettingsFile(settingsPath).values.value(QStringLiteral("appid")), kOtherAppid);
        // The file now holds the other app ID, yet the one in force is the environment's. The run
        // below finishes for the same reason, as the other would be refused.
        QCOMPARE(settings().appid, service->appid());
        startLevel1Run();
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));

        qunsetenv("QUENVARO_APPID");
        reloadSettings();
        QVERIFY(openFromMenu());
        // Looked up again instead of using the pointer from above, whose dialog has been closed
        // since. The note names just the variables that are set, so the app ID's must have gone
        // from it.
        QVERIFY(
            part<QLabel>("environmentNote")->text().contains(QStringLiteral("QUENVARO_SECRET")));
        QVERIFY(
            !part<QLabel>("environmentNote")->text().contains(QStringLiteral("QUENVARO_APPID")));
    }

    // Under the launch command the variables are the local stand-in's, and the dialog says
    // that it is in use rather than that the user set them.
    void launchCommandsStandinIsTold() {
        qputenv("QUENVARO_LOCAL_STANDIN", "1");
        QVERIFY(openFromMenu());
        qunsetenv("QUENVARO_LOCAL_STANDIN");
        auto* note = part<QLabel>("environmentNote");
        QVERIFY(note->isVisible());
        QCOMPARE(note->textFormat(), Qt::PlainText);
        QVERIFY2(note->text().startsWith(QStringLiteral("正在使用本机的模拟翻译服务")),
                 qPrintable(note->text()));
        QVERIFY2(!note->text().contains(QStringLiteral("环境变量")), qPrintable(note->text()));
    }

    void noteHiddenWithoutVariables() {
        qunsetenv("QUENVARO_APPID");
        qunsetenv("QUENVARO_SECRET");
        reloadSettings();
        QVERIFY(openFromMenu());
        QVERIFY(!part<QLabel>("environmentNote")->isVisible());
    }

    // An app ID in the file that is not digits is told as the app ID's fault, not dropped
    // without a word, and the field is left for the right one.
    void appIdThatIsNotDigitsIsTold() {
        scratch->write("[General]\nappid=2026121800 0000001\n");
        QVERIFY(openFromMenu());
        auto* result = part<QLabel>("saveResult");
        QVERIFY(result->isVisible());
        QCOMPARE(result->text(),
                 QStringLiteral("设置文件中的 appid 的 app ID“2026121800 0000001”无效：app ID "
                                "只能由数字组成，请在“账户设置”中改正"));
        QCOMPARE(part<QLineEdit>("appIdEdit")->text(), QString());
    }

    // A settings file that cannot be written is told in the dialog, which stays open with what
    // was typed.
    void unwritableFileIsToldInTheDialog() {
        // No new file can be made in /proc, not even by root, so the save fails whichever user
        // runs the tests. Permission bits alone would not stop root.
        qputenv("QUENVARO_SETTINGS", "/proc/quenvaro-settings.ini");
        QVERIFY(openFromMenu());
        typeInto(part<QLineEdit>("appIdEdit"), kOtherAppid);
        QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
        QVERIFY(openedAccountDialog());
        auto* result = part<QLabel>("saveResult");
        QVERIFY(result->isVisible());
        QVERIFY2(result->text().contains(QStringLiteral("/proc/quenvaro-settings.ini")),
                 qPrintable(result->text()));
        QCOMPARE(part<QLineEdit>("appIdEdit")->text(), kOtherAppid);
    }

    // A settings path that is a named pipe is told once, at the first rewrite, and never waited on.
    void refusedSettingsFileToldOnceAtTheFirstRewrite() {
        // mkfifo() does not create missing directories.
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath).absolutePath()));
        QCOMPARE(::mkfifo(QFile::encodeName(settingsPath).constData(), 0600), 0);
        reloadSettings();
        // A plain open of a pipe for reading blocks until something opens it for writing, which
        // nothing does here, so a program that waited on it would hang in this test. The account
        // comes from the environment, and the run still finishes.
        startLevel1Run();
        QVERIFY2(runLines().first().contains(settingsPath) &&
                     runLines().first().contains(QStringLiteral("命名管道")),
                 qPrintable(runLines().join('\n')));
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        startLevel1Run();
        // The first line is now the choice of level, where the notice stood in the first run.
        QCOMPARE(runLines().first(), QStringLiteral("选择了简单去重"));
    }
};

// Makes the QApplication that the widgets need and runs the private slots in the order they are
// declared. The .moc include below is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(AccountTest)
#include "test_account.moc"
