// The secret in a real Secret Service: a GNOME Keyring daemon in a private D-Bus session
// (tests/support/with-keyring.sh), read back with secret-tool as any other program would.
#include <qt5keychain/keychain.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>

#include "app/account.h"
#include "app/command.h"
#include "app/menu.h"
#include "app/names.h"
#include "fixture.h"
#include "keyring_cases.h"
#include "platform/keyring.h"
#include "platform/settings.h"
#include "platform/settings_file.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// What secret-tool finds under QtKeychain's attributes: "server" is the service, "user" the
// account.
QString lookedUp(const QString& appid) {
    QProcess tool;
    // The arguments go as a list with no shell between, so an app ID needs no quoting. The exit
    // code is not looked at: a failed lookup shows as output that differs from the expected
    // secret.
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("quenvaro"),
                QStringLiteral("user"), appid});
    // After ten seconds a marker in angle brackets comes back in place of a secret, so the
    // caller's comparison fails with a readable reason and the test does not hang.
    if (!tool.waitForFinished(10000)) return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Looks the child up by object name in the dialog open at that moment. It gives null when no
// dialog is open or no child has that name and type, and the tests dereference the result at once,
// so they first check openedAccountDialog().
template <typename Widget>
Widget* part(const char* name) {
    AccountDialog* dialog = openedAccountDialog();
    return dialog ? dialog->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace

class KeyringTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;
    std::unique_ptr<ScratchSettings> scratch;
    QString settingsPath;

  private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip the test functions, so nothing gets stored in the
        // keyring of the developer's own session.
        QVERIFY2(qEnvironmentVariableIsSet("QUENVARO_TEST_KEYRING"),
                 "run under tests/support/with-keyring.sh");
        window = std::make_unique<Window>();
        service = std::make_unique<Service>();
        connectStartButton();
    }

    void init() {
        scratch = std::make_unique<ScratchSettings>();
        settingsPath = scratch->path();
        service->configureProgram();
        // These come after configureProgram() and before reloadSettings(): a secret left in the
        // environment would win over the keyring and the file, and the tests would then not show
        // where it was read from.
        qunsetenv("QUENVARO_APPID");
        qunsetenv("QUENVARO_SECRET");
        reloadSettings();
        service->server.clear();
    }

    void cleanup() {
        // A check that fails leaves its test function at once, possibly with the dialog still
        // open; it must not stay for the next test. The zero wait then delivers pending events,
        // deferred deletions among them.
        if (AccountDialog* dialog = openedAccountDialog()) dialog->reject();
        QTest::qWait(0);
    }

    void storedSecretReadsBack_data() { addStoredSecretRows(); }
    // The shared check gets lookedUp as its reader, so the stored value is confirmed by a separate
    // process and not by the code that wrote it.
    void storedSecretReadsBack() { checkStoredSecretReadsBack(lookedUp); }

    void nothingStoredIsNoFailure() { checkNothingStoredIsNoFailure(); }

    // Saved in the dialog, the secret goes into the keyring and not into the file, which holds
    // the app ID and the tier; the next press runs signed with it.
    void dialogSavesTheSecretInTheKeyring() {
        accountAction->trigger();
        QVERIFY(openedAccountDialog());
        QTest::keyClicks(part<QLineEdit>("appIdEdit"), service->appid());
        QTest::keyClicks(part<QLineEdit>("secretEdit"), service->secret());
        part<QComboBox>("tierCombo")->setCurrentIndex(2);
        QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
        // The dialog closing is the sign that saving has ended. It need not happen within the
        // click, so this polls before the keyring and the file are read.
        QTRY_VERIFY(!openedAccountDialog());

        QCOMPARE(lookedUp(service->appid()), service->secret());
        const SettingsFileContents file = readSettingsFile(settingsPath);
        QCOMPARE(file.values.value(QStringLiteral("appid")), service->appid());
        QCOMPARE(file.values.value(QStringLiteral("tier")), QStringLiteral("premium"));
        QVERIFY(!file.values.contains(QStringLiteral("appseceret")));
        // The raw bytes are searched as well, since the parsed values would not show a secret
        // written under another key or in a comment.
        QFile written(settingsPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(!written.readAll().contains(service->secret().toUtf8()));

        CapturedOutput output;
        startLevel1Run();
        QVERIFY(!output.finish().contains(service->secret().toUtf8()));
        // With the environment cleared and no secret in the file, a completed run means that the
        // request was signed with what the keyring gave.
        QCOMPARE(runLines().last(), QStringLiteral("简单去重已完成！请查看输出窗口"));
        QCOMPARE(settings().secretSource, SecretSource::Keyring);
    }

    // A file that held the secret from before loses that line once the keyring holds it, and
    // only that line; the user is told in the log.
    void savingIntoTheKeyringRemovesTheFilesSecret() {
        // CR LF line ends, a leading comment, a comment after a value and the same key in another
        // section: each has to survive the rewrite byte for byte.
        const QByteArray before =
            "; kept by hand\r\n[General]\r\nappid=" + service->appid().toUtf8() +
            "\r\nappseceret=OldSecretInTheFile00\r\nqps=1000000 ; mine\r\n"
            "[Other]\r\nappseceret=not ours\r\n";
        scratch->write(before);
        QFile::setPermissions(settingsPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        resetLog();
        accountAction->trigger();
        QVERIFY(openedAccountDialog());
        QTRY_VERIFY(part<QPushButton>("saveButton")->isEnabled());
        // Key clicks add to what the field holds, so any secret filled in beforehand has to go
        // first.
        part<QLineEdit>("secretEdit")->clear();
        QTest::keyClicks(part<QLineEdit>("secretEdit"), service->secret());
        QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(!openedAccountDialog());

        QCOMPARE(lookedUp(service->appid()), service->secret());
        QFile written(settingsPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Only the appseceret line under [General] is gone. The file had no tier, so the dialog's
        // untouched choice is added as tier=standard at the end of [General], before [Other].
        QCOMPARE(written.readAll(),
                 "; kept by hand\r\n[General]\r\nappid=" + service->appid().toUtf8() +
                     "\r\nqps=1000000 ; mine\r\ntier=standard\r\n"
                     "[Other]\r\nappseceret=not ours\r\n");
        // Masking leaves just the group and other read bits; both must still be off after the file
        // was rewritten.
        QCOMPARE(written.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QCOMPARE(runLines(),
                 QStringList{QStringLiteral("密钥已存入系统密钥环，设置文件 %1 中原有的密钥"
                                            "（appseceret）已删除")
                                 .arg(settingsPath)});
    }

    // The keyring's own words are English or a D-Bus error name; the user reads Chinese.
    void keyringFailuresInChinese_data() {
        // Both enums travel as int, which QFETCH can fetch without a registered metatype; the task
        // is cast back at the call.
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("task");
        QTest::addColumn<QString>("words");
        const int storing = int(KeyringTask::Storing);
        const int reading = int(KeyringTask::Reading);
        QTest::newRow("prompt cancelled, storing")
            << int(QKeychain::AccessDeniedByUser) << "Prompt dismissed" << storing
            << QStringLiteral("已取消，密钥未保存");
        // The library's words for a cancelled operation, as a Chinese desktop translates them.
        QTest::newRow("cancelled, in the desktop's Chinese")
            << int(QKeychain::OtherError) << QStringLiteral("操作被取消") << storing
            << QStringLiteral("已取消，密钥未保存");
        // OtherError says nothing about a cancellation, so here the text has to decide. The row
        // "other" has the same code with unrelated text and gets the general message with the
        // error number.
        QTest::newRow("cancelled, in English")
            << int(QKeychain::OtherError) << "Operation was cancelled" << storing
            << QStringLiteral("已取消，密钥未保存");
        // The reason is empty, so the code alone must be enough, and the task alone changes the
        // wording from the storing row.
        QTest::newRow("prompt cancelled, reading")
            << int(QKeychain::AccessDeniedByUser) << "" << reading
            << QStringLiteral("系统密钥环没有给出密钥（已取消）");
        QTest::newRow("dismissed, told as another error")
            << int(QKeychain::OtherError)
            << "org.freedesktop.Secret.Error.IsLocked: Cannot create an item in a locked "
               "collection (the prompt was dismissed)"
            << storing << QStringLiteral("已取消，密钥未保存");
        QTest::newRow("no keyring")
            << int(QKeychain::NoBackendAvailable) << "org.freedesktop.DBus.Error.ServiceUnknown"
            << storing << QStringLiteral("没有可用的系统密钥环（没有运行中的密钥环服务）");
        QTest::newRow("locked") << int(QKeychain::AccessDenied) << "Access denied" << reading
                                << QStringLiteral("系统密钥环拒绝了访问（密钥环可能已锁定）");
        QTest::newRow("other") << int(QKeychain::OtherError) << "Unknown error" << storing
                               << QStringLiteral("系统密钥环没有保存密钥（密钥环出错，错误 %1）")
                                      .arg(int(QKeychain::OtherError));
    }
    void keyringFailuresInChinese() {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QFETCH(int, task);
        QFETCH(QString, words);
        QCOMPARE(keyringFailureWords(error, reason, KeyringTask(task)), words);
    }

    // The keyring comes before the file's appseceret, and the environment before both.
    void readingOrderOfTheSecret_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("runSucceeds");
        // Must equal the secret in a default standin::Config, because the test below replaces only
        // the app ID there. The wrong one has the same length, so length cannot be what tells them
        // apart.
        const QString right = QStringLiteral("StandinSecretKey0000");
        const QString wrong = QStringLiteral("WrongSecretKey000000");
        QTest::newRow("keyring over file") << QString() << right << wrong << true;
        QTest::newRow("file when the keyring has none") << QString() << QString() << right << true;
        // Keyring and file are both wrong here, so only the environment's secret can make the run
        // succeed.
        QTest::newRow("environment over keyring") << right << wrong << wrong << true;
        // The run has to fail: a refused signature must not lead to a second try with the file's
        // secret.
        QTest::newRow("keyring's wrong secret over file's right one")
            << QString() << wrong << right << false;
    }
    void readingOrderOfTheSecret() {
        QFETCH(QString, environment);
        QFETCH(QString, keyring);
        QFETCH(QString, file);
        QFETCH(bool, runSucceeds);
        // An app ID of its own for each row, so that no row finds another's secret.
        static int row = 0;
        // The counter is raised before use, so the four rows end in 2001, 2002, 2003 and 2004.
        const QString appid = QStringLiteral("2026121800000%1").arg(2000 + ++row);
        standin::Config config;
        config.appid = appid.toStdString();
        service->server.setConfig(config);
        if (!keyring.isEmpty()) QVERIFY(storeKeyringSecret(appid, keyring));
        // The next init() unsets this again, so it does not reach the following row.
        if (!environment.isEmpty()) qputenv("QUENVARO_SECRET", environment.toUtf8());
        scratch->write("[General]\nappid=" + appid.toUtf8() + "\nappseceret=" + file.toUtf8() +
                       "\n");
        QFile::setPermissions(settingsPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Comes after the environment, the keyring and the file are all set up, so that the run
        // sees this row's values.
        reloadSettings();
        startLevel1Run();
        QCOMPARE(runLines().last() == QStringLiteral("简单去重已完成！请查看输出窗口"),
                 runSucceeds);
        service->server.setConfig(standin::Config{});
    }

    // Opened for an app ID that has a secret in the keyring, the dialog shows it (as dots).
    void dialogShowsTheStoredSecret() {
        // Stored directly and left out of the file, so the text that appears in the field can only
        // have come from the keyring.
        QVERIFY(storeKeyringSecret(service->appid(), service->secret()));
        scratch->write("[General]\nappid=" + service->appid().toUtf8() + "\n");
        accountAction->trigger();
        QVERIFY(openedAccountDialog());
        // The secret may arrive after the dialog has opened, hence the polling.
        QTRY_COMPARE(part<QLineEdit>("secretEdit")->text(), service->secret());
        QCOMPARE(part<QLineEdit>("secretEdit")->echoMode(), QLineEdit::Password);
        QVERIFY(!part<QWidget>("fileFallback")->isVisible());
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it, or the link fails.
QTEST_MAIN(KeyringTest)
#include "test_keyring.moc"
