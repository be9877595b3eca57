// The menu entries that reach outside the window, on a real X display: the author's page goes
// to the desktop's opener (a recording stand-in here), and the built program's exit entry
// ends it.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>
#include <optional>

#include "app/display.h"
#include "app/menu.h"
#include "app/names.h"
#include "fixture.h"
#include "platform/browser.h"
#include "platform/settings.h"
#include "update/check.h"

using namespace quenvaro;
using quenvaro::testing::logLines;
using quenvaro::testing::Service;
using quenvaro::testing::Window;

namespace {

// No wait in this test lasts longer than this.
constexpr int kWaitMs = 10000;
// How long an address that was wrongly handed over would take at most to be recorded.
constexpr int kSettleMs = 300;

// Runs one xdotool command and returns its output; nothing when it failed or took longer
// than kWaitMs.
std::optional<QString> xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The visible windows of a process, one id each; the first one mapped is the main window.
QStringList visibleWindows(qint64 pid) {
    const std::optional<QString> found =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(pid)});
    if (!found) return {};
    return found->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int versionRequests(const Service& service) {
    int count = 0;
    for (const standin::SeenRequest& request : service.server.requests())
        if (request.path == "/quenvaro/version.json") ++count;
    return count;
}

}  // namespace

class MenuBrowserTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void authorPageGoesToTheBrowser_data();
    void authorPageGoesToTheBrowser();
    void authorPageThatIsNoWebAddressIsRefused_data();
    void authorPageThatIsNoWebAddressIsRefused();

    void noBrowserShowsTheAddressToCopy_data();
    void noBrowserShowsTheAddressToCopy();

    void programExitEntryEndsTheProgram();

  private:
    QStringList handedToBrowser() const;
    QTemporaryDir scratch_;
    QString browserLog_;
};

void MenuBrowserTest::initTestCase() {
    QVERIFY(scratch_.isValid());
    browserLog_ = scratch_.filePath(QStringLiteral("browser.log"));
    qputenv("QUENVARO_TEST_BROWSER_LOG", browserLog_.toUtf8());
    // Qt prefers these over xdg-open when choosing how to open an address.
    qunsetenv("DEFAULT_BROWSER");
    qunsetenv("BROWSER");
}

void MenuBrowserTest::init() { QFile::remove(browserLog_); }

void MenuBrowserTest::cleanup() {
    qunsetenv("QUENVARO_AUTHOR_URL");
    qunsetenv("QUENVARO_TEST_NO_BROWSER");
    reloadSettings();
}

QStringList MenuBrowserTest::handedToBrowser() const {
    QFile file(browserLog_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void MenuBrowserTest::authorPageGoesToTheBrowser_data() {
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("authorUrl");
    QTest::newRow("default") << false << "https://example.org/quenvaro";
    QTest::newRow("http with port and path") << true << "http://127.0.0.1:8080/quenvaro/author";
    QTest::newRow("https with query and fragment")
        << true << "https://example.org/u/quenvaro?from=menu&lang=%E4%B8%AD%E6%96%87#about";
}

void MenuBrowserTest::authorPageGoesToTheBrowser() {
    QFETCH(bool, configured);
    QFETCH(QString, authorUrl);
    if (configured) qputenv("QUENVARO_AUTHOR_URL", authorUrl.toUtf8());
    reloadSettings();
    Window window;
    post(QStringLiteral("准备就绪！"));
    const QStringList before = testing::visibleState();

    ip->trigger();

    QTRY_VERIFY_WITH_TIMEOUT(!handedToBrowser().isEmpty(), kWaitMs);
    QTest::qWait(kSettleMs);
    QCOMPARE(handedToBrowser(), QStringList{authorUrl});
    QCOMPARE(testing::visibleState(), before);
}

void MenuBrowserTest::authorPageThatIsNoWebAddressIsRefused_data() {
    QTest::addColumn<QString>("authorUrl");
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("custom scheme") << "quenvaro-author://open";
    QTest::newRow("web scheme without host") << "https:///quenvaro";
}

void MenuBrowserTest::authorPageThatIsNoWebAddressIsRefused() {
    QFETCH(QString, authorUrl);
    qputenv("QUENVARO_AUTHOR_URL", authorUrl.toUtf8());
    reloadSettings();
    Window window;
    post(QStringLiteral("准备就绪！"));
    const QStringList linesBefore = logLines();

    ip->trigger();

    const QStringList lines = logLines();
    QCOMPARE(lines.size(), linesBefore.size() + 1);
    QCOMPARE(lines.mid(0, linesBefore.size()), linesBefore);
    QVERIFY2(lines.constLast().endsWith(authorUrl), qPrintable(lines.constLast()));

    // Openers run detached, so a refused address handed over anyway would show up at about
    // the time of one handed over afterwards.
    const QString marker = QStringLiteral("https://example.org/after-refusal");
    QVERIFY(openInBrowser(marker) == BrowserOpening::Opened);
    QTRY_VERIFY_WITH_TIMEOUT(!handedToBrowser().isEmpty(), kWaitMs);
    QTest::qWait(kSettleMs);
    QCOMPARE(handedToBrowser(), QStringList{marker});
}

// With no browser to take it, the author's page and a newer version's download address are
// told in a box, with a button that copies the address and leaves the box open until closed.
void MenuBrowserTest::noBrowserShowsTheAddressToCopy_data() {
    QTest::addColumn<bool>("atStartup");
    QTest::newRow("author's page") << false;
    QTest::newRow("newer version at start-up") << true;
}

void MenuBrowserTest::noBrowserShowsTheAddressToCopy() {
    QFETCH(bool, atStartup);
    const QString address = QStringLiteral("https://example.org/quenvaro/下载?v=2&from=窗口");
    qputenv("QUENVARO_TEST_NO_BROWSER", "1");
    standin::Config config;
    config.versionBody = "{\"version_code\":\"2.0\",\"newUrl\":\"" + address.toStdString() + "\"}";
    Service service(config);
    qputenv("QUENVARO_AUTHOR_URL", address.toUtf8());
    reloadSettings();
    Window window;
    QGuiApplication::clipboard()->clear();

    QString shown;
    QString copiedWhileOpen;
    bool stayedOpen = false;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->objectName() != QLatin1String("addressToOpen")) return;
        look.stop();
        auto* label = box->findChild<QLabel*>(QStringLiteral("address"));
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        shown = label->text();
        box->findChild<QPushButton*>(QStringLiteral("copyAddress"))->click();
        copiedWhileOpen = QGuiApplication::clipboard()->text();
        stayedOpen = box->isVisible();
        qobject_cast<QDialog*>(box)->accept();
    });
    look.start(10);
    if (atStartup) {
        showStartText();
        QVERIFY(!passStartupGate(
            post, [](const QString& told) { QFAIL(qPrintable(told)); }, tellAddressToOpen));
    } else {
        ip->trigger();
    }
    QCOMPARE(shown, address);
    QCOMPARE(copiedWhileOpen, address);
    QVERIFY(stayedOpen);
    // The opener was asked, and said it could not.
    QCOMPARE(handedToBrowser().size(), 1);
}

void MenuBrowserTest::programExitEntryEndsTheProgram() {
    Service service;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QUENVARO_BINARY), QStringList{});
    QVERIFY(program.waitForStarted(kWaitMs));

    // The window comes up before the version check; the menu is chosen only after it.
    QTRY_VERIFY_WITH_TIMEOUT(versionRequests(service) == 1, kWaitMs);
    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = visibleWindows(program.processId())).isEmpty(), kWaitMs);
    QCOMPARE(program.state(), QProcess::Running);
    const QString mainWindow = windows.constFirst();

    // The "Quenvaro" title is the first item of the menu bar at the top of the window.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow,
                     QStringLiteral("30"), QStringLiteral("10"), QStringLiteral("click"),
                     QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(program.processId()).size() == 2, kWaitMs);
    QCOMPARE(program.state(), QProcess::Running);

    // The popup holds the keyboard; the tenth entry is "退出", below the file entries,
    // "账户设置…", the history's and the store's entries, "标出与原文相同之处" and "术语表…".
    QStringList keys{QStringLiteral("key")};
    for (int entry = 0; entry < 10; ++entry) keys << QStringLiteral("Down");
    QVERIFY(xdotool(keys << QStringLiteral("Return")));

    QVERIFY(program.waitForFinished(kWaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(MenuBrowserTest)
#include "test_menu_browser.moc"
