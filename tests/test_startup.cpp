// The built program from outside, on an X display: how start-up ends for each outcome of the
// version check, what reaches the browser, and a working window once the check has passed.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <optional>

#include "fixture.h"
#include "support/close_window.h"
#include "support/x_tools.h"
#include "watched_pipe.h"

using namespace quenvaro::testing;

namespace {

const QString kWindowTitle = QStringLiteral("QuenvaroBy TirelmoMarnestil");
const QString kVersionPath = QStringLiteral("/quenvaro/version.json");
const QString kTranslatePath = QStringLiteral("/api/trans/vip/translate");
const QStringList kReadyLog = {QStringLiteral("即将开始检查更新..."),
                               QStringLiteral("已经是最新版本！"), QStringLiteral("准备就绪！")};

// Bounds on waiting, so that a fault shows as a failure and never as a hang.
constexpr int kExitMs = 15000;
constexpr int kToolMs = 10000;
constexpr int kBrowserMs = 5000;
// A refused address must not show up; the opener is started detached, so this is how long a
// handed-over address could still take to be recorded.
constexpr int kNothingOpenedMs = 1000;

// The form's places, relative to the central area, which starts below the menu bar.
constexpr int kMenuBarHeight = 23;
struct Spot {
    int x;
    int y;
};
constexpr Spot kLogView{40 + 350, 340 + 90};
constexpr Spot kInputView{40 + 140, 90 + 95};
constexpr Spot kOutputView{410 + 165, 90 + 95};
constexpr Spot kSimpleLevel{40 + 30, 10 + 15};
constexpr Spot kStartButton{330 + 30, 160 + 20};

QByteArray versionDocument(const QByteArray& versionCode, const QByteArray& address) {
    return "{\"version_code\":\"" + versionCode + "\",\"newUrl\":\"" + address + "\"}";
}

bool xdotool(const QStringList& arguments) {
    return runTool(QStringLiteral("xdotool"), arguments).has_value();
}

size_t requestsTo(const standin::Server& server, const QString& path) {
    size_t count = 0;
    for (const standin::SeenRequest& request : server.requests())
        if (QString::fromStdString(request.path) == path) ++count;
    return count;
}

// One run of the built program against the in-process stand-in, with its own browser log.
class Program {
  public:
    Program(const Service& service, const QStringList& arguments,
            const QMap<QString, QString>& extraEnvironment = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The fixture has pointed this process's QUENVARO_* variables at the stand-in.
        environment.insert(QStringLiteral("QUENVARO_VERSION_URL"), service.versionUrl());
        environment.insert(QStringLiteral("QUENVARO_BASE_URL"), service.translateUrl());
        environment.insert(QStringLiteral("QUENVARO_SECRET"),
                           QString::fromStdString(service.server.config().secret));
        environment.insert(QStringLiteral("QUENVARO_TEST_BROWSER_LOG"), browserLogPath());
        environment.insert(QStringLiteral("QUENVARO_TEST_BROWSER_ENV"),
                           directory.filePath(QStringLiteral("browser.env")));
        for (auto entry = extraEnvironment.begin(); entry != extraEnvironment.end(); ++entry)
            environment.insert(entry.key(), entry.value());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUENVARO_BINARY), arguments);
        process.waitForStarted(kToolMs);
    }

    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString browserLogPath() const { return directory.filePath(QStringLiteral("browser.log")); }

    QByteArray browserLog() const {
        QFile file(browserLogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The environment that the opener was started with, one VARIABLE=value a line.
    QByteArray browserEnvironment() const {
        QFile file(directory.filePath(QStringLiteral("browser.env")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // True when the program ended by itself within kExitMs; it is stopped otherwise.
    bool finishes() {
        if (process.waitForFinished(kExitMs)) return true;
        process.kill();
        process.waitForFinished();
        return false;
    }

    // Closes the window as `close` does and checks that the program ends within a second of it,
    // as a close should however busy the program is; `kept` says what it was still doing.
    void verifyEndsAtOnceAfter(const std::function<bool()>& close, const char* kept) {
        QElapsedTimer sinceClosed;
        sinceClosed.start();
        QVERIFY(close());
        QVERIFY2(finishes(), kept);
        const qint64 took = sinceClosed.elapsed();
        qInfo("ended %lld ms after the close", took);
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    // The output so far, for failure messages.
    QByteArray output() { return process.readAll(); }

    // The id of its main window once that is on screen, or 0.
    unsigned long window() {
        const std::optional<QByteArray> found =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--name"), kWindowTitle});
        return found ? found->split('\n').value(0).toULong() : 0;
    }

    QTemporaryDir directory;
    QProcess process;
};

bool click(unsigned long window, Spot spot) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                    QString::number(window), QString::number(spot.x),
                    QString::number(spot.y + kMenuBarHeight), QStringLiteral("click"),
                    QStringLiteral("1")});
}

QStringList copiedLines(unsigned long window, Spot view, const QStringList& expected) {
    return quenvaro::testing::copiedLines(QString::number(window),
                                          QPoint(view.x, view.y + kMenuBarHeight), expected);
}

// Puts a text on the clipboard, as another program holding it would; that program lets go
// when someone else copies.
class ClipboardOffer {
  public:
    ~ClipboardOffer() {
        if (holder_.state() != QProcess::NotRunning) {
            holder_.kill();
            holder_.waitForFinished();
        }
    }

    // True once the clipboard hands out the text.
    bool offer(const QString& text) {
        holder_.start(QStringLiteral("xclip"),
                      {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                       QStringLiteral("clipboard")});
        if (!holder_.waitForStarted(kToolMs)) return false;
        holder_.write(text.toUtf8());
        holder_.closeWriteChannel();
        QElapsedTimer waited;
        waited.start();
        do {
            if (runTool(QStringLiteral("xclip"),
                        {QStringLiteral("-o"), QStringLiteral("-selection"),
                         QStringLiteral("clipboard")}) == text.toUtf8())
                return true;
            QTest::qWait(50);
        } while (waited.elapsed() < kToolMs);
        return false;
    }

  private:
    QProcess holder_;
};

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

  private slots:
    void failedCheckExits_data();
    void failedCheckExits();
    void passedCheckRuns_data();
    void passedCheckRuns();
    void windowClosedDuringCheck();
    void windowClosedDuringLookup();
    void closedIdleEndsAtOnce();
    void closedDuringRunEndsAtOnce_data();
    void closedDuringRunEndsAtOnce();
    void markupInVersionExits();
};

void StartupTest::failedCheckExits_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("arguments");
    // What the browser is handed; empty when nothing may reach it.
    QTest::addColumn<QByteArray>("opened");
    // How the box about a missing version document begins; empty when a document came.
    QTest::addColumn<QString>("told");

    const QByteArray download = "http://127.0.0.1/quenvaro/download-2.0";
    const QByteArray current = versionDocument("1.0", download);
    const QString unreadable = QStringLiteral("无法读取更新服务器的版本信息（");
    QTest::newRow("new version, http address") << 200 << versionDocument("2.0", download) << true
                                               << QStringList() << download << QString();
    QTest::newRow("new version, https address")
        << 200 << versionDocument("1.1", "https://example.org/quenvaro?v=1.1") << true
        << QStringList() << QByteArray("https://example.org/quenvaro?v=1.1") << QString();
    QTest::newRow("new version, unknown arguments")
        << 200 << versionDocument("2.0", download) << true
        << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("extra")} << download
        << QString();
    QTest::newRow("status 404") << 404 << current << true << QStringList() << QByteArray()
                                << QStringLiteral("更新服务器没有给出版本信息（HTTP 状态 404）");
    QTest::newRow("status 204") << 204 << current << true << QStringList() << QByteArray()
                                << QStringLiteral("更新服务器没有给出版本信息（HTTP 状态 204）");
    QTest::newRow("no server") << 200 << current << false << QStringList() << QByteArray()
                               << QStringLiteral(
                                      "无法连接更新服务器（无法连接到服务器（连接被拒绝））");
    QTest::newRow("not JSON") << 200 << QByteArray("<html>1.0</html>") << true << QStringList()
                              << QByteArray() << unreadable;
    QTest::newRow("byte-order mark")
        << 200 << "\xEF\xBB\xBF" + current << true << QStringList() << QByteArray() << unreadable;
    // A document without an address: nothing to open, "#" least of all.
    QTest::newRow("address not a text")
        << 200 << QByteArray(R"({"version_code":"2.0","newUrl":["http://x/"]})") << true
        << QStringList() << QByteArray() << QString();
    QTest::newRow("address is #") << 200 << versionDocument("2.0", "#") << true << QStringList()
                                  << QByteArray() << QString();
    QTest::newRow("local file refused") << 200 << versionDocument("2.0", "file:///etc/passwd")
                                        << true << QStringList() << QByteArray() << QString();
    QTest::newRow("custom scheme refused")
        << 200 << versionDocument("2.0", "quenvaro-update://install") << true << QStringList()
        << QByteArray() << QString();
}

void StartupTest::failedCheckExits() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, listening);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, opened);
    QFETCH(QString, told);

    standin::Config config;
    config.versionStatus = status;
    config.versionBody = body.toStdString();
    Service service(config);
    QMap<QString, QString> environment;
    if (!listening) {
        // The program keeps the address; nothing listens there any more.
        environment[QStringLiteral("QUENVARO_VERSION_URL")] = service.versionUrl();
        service.server.stop();
    }
    Program program(service, arguments, environment);

    if (!told.isEmpty()) {
        // Told on standard error first, then in a box that start-up waits on until it is closed.
        const std::optional<QByteArray> box = runTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("无法检查更新")});
        QVERIFY2(box && !box->trimmed().isEmpty(), program.output().constData());
        QCOMPARE(program.process.state(), QProcess::Running);
        // The output is read as it comes, in the event passes that the wait makes.
        QByteArray output;
        const auto toldOnStandardError = [&] {
            output += program.output();
            return output.contains(told.toUtf8()) &&
                   output.contains("。请检查网络连接后重新启动 Quenvaro。\n");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(toldOnStandardError(), output.constData(), kToolMs);
        QVERIFY(requestWindowClose(box->split('\n').value(0).toULong()));
    }
    // Start-up that entered the event loop would wait for the user and never end by itself.
    QVERIFY2(program.finishes(), program.output().constData());
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    if (listening) QCOMPARE(requestsTo(service.server, kVersionPath), size_t(1));

    if (opened.isEmpty()) {
        QTest::qWait(kNothingOpenedMs);
        QCOMPARE(program.browserLog(), QByteArray());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(program.browserLog().endsWith('\n'), kBrowserMs);
        QCOMPARE(program.browserLog(), opened + '\n');
        // The program was given the secret; what it starts inherits everything but that.
        const QByteArray inherited = program.browserEnvironment();
        QVERIFY2(inherited.contains("\nQUENVARO_TEST_BROWSER_LOG="), inherited.constData());
        QVERIFY(!inherited.contains("QUENVARO_SECRET"));
        QVERIFY(!inherited.contains(QByteArray::fromStdString(service.server.config().secret)));
    }
}

void StartupTest::passedCheckRuns_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");
    // Typing covers plain keys only; Chinese text arrives the way users bring it, pasted.
    QTest::addColumn<bool>("pasted");
    QTest::newRow("typed text") << QStringList() << QStringLiteral("hello world") << false;
    QTest::newRow("pasted Chinese text")
        << QStringList() << QStringLiteral("今天天气很好，适合去公园散步。") << true;
    QTest::newRow("unknown arguments")
        << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("-frobnicate=1"),
                       QStringLiteral("extra")}
        << QStringLiteral("hello world") << false;
}

void StartupTest::passedCheckRuns() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    QFETCH(bool, pasted);

    Service service;
    Program program(service, arguments);
    const unsigned long window = program.window();
    QVERIFY2(window != 0, program.output().constData());
    QCOMPARE(copiedLines(window, kLogView, kReadyLog), kReadyLog);

    ClipboardOffer offer;
    if (pasted) QVERIFY(offer.offer(text));
    QVERIFY(click(window, kInputView));
    if (pasted)
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    else
        QVERIFY(xdotool({QStringLiteral("type"), text}));
    QVERIFY(click(window, kSimpleLevel));
    QVERIFY(click(window, kStartButton));
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(service.server, kTranslatePath), size_t(3), kToolMs);

    const QStringList runLog =
        kReadyLog + QStringList{QStringLiteral("选择了简单去重"),
                                QStringLiteral("中文>>>英文完成：[en] ") + text,
                                QStringLiteral("英文>>>德语完成：[de] ") + text,
                                QStringLiteral("德语>>>中文完成：[zh] ") + text,
                                QStringLiteral("简单去重已完成！请查看输出窗口")};
    QCOMPARE(copiedLines(window, kLogView, runLog), runLog);
    const QStringList output{QStringLiteral("[zh] ") + text};
    QCOMPARE(copiedLines(window, kOutputView, output), output);

    QVERIFY(requestWindowClose(window));
    QVERIFY2(program.finishes(), "the program kept running after its window was closed");
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QCOMPARE(program.browserLog(), QByteArray());
}

// The toolkit tells no last window's close before its event loop runs: closed during the
// version check, the program must give up the check's request and end at once, long before the
// held answer or the check's time limit would have come.
void StartupTest::windowClosedDuringCheck() {
    constexpr int kCheckDelayMs = 3 * kExitMs;
    standin::Config config;
    config.versionDelayMs = kCheckDelayMs;
    Service service(config);
    Program program(service, {},
                    {{QStringLiteral("QUENVARO_TIMEOUT_MS"), QString::number(2 * kCheckDelayMs)}});

    const unsigned long window = program.window();
    QVERIFY2(window != 0, program.output().constData());
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(service.server, kVersionPath), size_t(1), kToolMs);
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    QVERIFY(requestWindowClose(window));
    // Otherwise the close would reach the event loop and test nothing about start-up.
    QVERIFY2(sinceAsked.elapsed() < kCheckDelayMs / 2, "the close came too late to test this");
    QCOMPARE(program.process.state(), QProcess::Running);

    QVERIFY2(program.finishes(), "the program kept waiting for the check without a window");
    const qint64 took = sinceAsked.elapsed();
    qInfo("ended %lld ms after the close", took);
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QCOMPARE(program.browserLog(), QByteArray());
}

// Closed while the version server's name is still being looked up, the program gives the lookup
// up and ends at once, long before the system's resolver would have answered.
void StartupTest::windowClosedDuringLookup() {
    constexpr int kLookupMs = 3 * kExitMs;
    Service service;
    QString environment = QString::fromLocal8Bit(qgetenv("ASAN_OPTIONS"));
    // The sanitizers' runtime wants to be the first library loaded, and the resolver comes first.
    environment += QStringLiteral(":verify_asan_link_order=0");
    Program program(
        service, {},
        {{QStringLiteral("LD_PRELOAD"), QStringLiteral(QUENVARO_SLOW_LOOKUP_LIBRARY)},
         {QStringLiteral("ASAN_OPTIONS"), environment},
         {QStringLiteral("QUENVARO_TEST_LOOKUP_MS"), QString::number(kLookupMs)},
         {QStringLiteral("QUENVARO_TIMEOUT_MS"), QString::number(2 * kLookupMs)},
         {QStringLiteral("QUENVARO_CONNECT_TIMEOUT_MS"), QString::number(2 * kLookupMs)},
         // The name is this machine's: a proxy of the developer's must not be asked for it.
         {QStringLiteral("no_proxy"), QStringLiteral("*")},
         {QStringLiteral("QUENVARO_VERSION_URL"), QStringLiteral("http://slow-lookup.test:%1%2")
                                                      .arg(service.server.port())
                                                      .arg(kVersionPath)}});

    const unsigned long window = program.window();
    QVERIFY2(window != 0, program.output().constData());
    program.verifyEndsAtOnceAfter([&] { return requestWindowClose(window); },
                                  "the program kept waiting for the lookup without a window");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(requestsTo(service.server, kVersionPath), size_t(0));
}

// Closed while idle, with what a close writes (the window's place into the settings file) and
// what it closes (the database, with the store and the history on), the program ends; the time
// is only a loose check, the measure is in the benchmarks' notes.
void StartupTest::closedIdleEndsAtOnce() {
    Service service;
    QTemporaryDir home;
    Program program(service, {},
                    {{QStringLiteral("QUENVARO_SETTINGS"), home.filePath(QStringLiteral("q.ini"))},
                     {QStringLiteral("QUENVARO_DATA"), home.path()},
                     {QStringLiteral("QUENVARO_STORE"), QStringLiteral("on")},
                     {QStringLiteral("QUENVARO_HISTORY"), QStringLiteral("on")}});
    const unsigned long window = program.window();
    QVERIFY2(window != 0, program.output().constData());
    QCOMPARE(copiedLines(window, kLogView, kReadyLog), kReadyLog);
    program.verifyEndsAtOnceAfter([&] { return requestWindowClose(window); },
                                  "the program kept running after its window was closed");
    if (QTest::currentTestFailed()) return;
    QVERIFY(QFile(home.filePath(QStringLiteral("q.ini"))).size() > 0);
}

void StartupTest::closedDuringRunEndsAtOnce_data() {
    QTest::addColumn<bool>("paced");
    QTest::addColumn<bool>("exitEntry");
    QTest::addColumn<bool>("escalating");
    QTest::newRow("closed while a request is out") << false << false << false;
    QTest::newRow("closed during a paced wait") << true << false << false;
    QTest::newRow("Ctrl+Q while a request is out") << false << true << false;
    QTest::newRow("closed while a sentence goes on to the next level") << false << false << true;
}

// Closed during a run, the program gives up the request or the wait it is in and ends at once,
// long before the held answer or the paced turn would have come; the service sees no request
// after the close.
void StartupTest::closedDuringRunEndsAtOnce() {
    QFETCH(bool, paced);
    QFETCH(bool, exitEntry);
    QFETCH(bool, escalating);
    constexpr int kHeldMs = 10000;
    standin::Config config;
    if (!paced) {
        config.delayMs = kHeldMs;
        // Past the first level's three hops when a sentence goes on.
        config.delayAt = escalating ? 5 : 2;
    }
    // A sentence the service hands back as it is goes on alone to the next level.
    config.rewordSentences = escalating;
    Service service(config);
    QMap<QString, QString> environment;
    // One request in 10 s: the second waits its turn after the first answer.
    if (paced) environment[QStringLiteral("QUENVARO_QPS")] = QStringLiteral("0.1");
    environment[QStringLiteral("QUENVARO_TIMEOUT_MS")] = QStringLiteral("20000");
    if (escalating) {
        environment[QStringLiteral("QUENVARO_TARGET_PERCENT")] = QStringLiteral("5");
        environment[QStringLiteral("QUENVARO_PROTECT")] = QStringLiteral("off");
    }
    Program program(service, {}, environment);
    const unsigned long window = program.window();
    QVERIFY2(window != 0, program.output().constData());
    QCOMPARE(copiedLines(window, kLogView, kReadyLog), kReadyLog);
    // Typed characters beyond the keyboard's are sent through remapped keys, which a slow
    // program (under the sanitizers) may read after the next remapping: the stubborn sentence
    // is pasted.
    ClipboardOffer offer;
    if (escalating)
        QVERIFY(offer.offer(QStringLiteral("你好，世界。这是一句始终保持原样的顽固句子【顽9】。")));
    QVERIFY(click(window, kInputView));
    if (escalating)
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    else
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("hello world")}));
    QVERIFY(click(window, kSimpleLevel));
    QVERIFY(click(window, kStartButton));
    const size_t sentBefore = paced ? 1 : escalating ? 5 : 2;
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(service.server, kTranslatePath), sentBefore, kToolMs);
    // Into the wait, well before its end.
    QTest::qWait(300);

    program.verifyEndsAtOnceAfter(
        [&] {
            return exitEntry ? xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")})
                             : requestWindowClose(window);
        },
        "the program kept running after its window was closed");
    if (QTest::currentTestFailed()) return;
    QTest::qWait(300);
    QCOMPARE(requestsTo(service.server, kTranslatePath), sentBefore);
}

// The new-version message shows the version as text: a named pipe that it names as an image is
// never opened, where reading it would hold start-up for good.
void StartupTest::markupInVersionExits() {
    WatchedPipe pipe;
    const QByteArray download = "http://127.0.0.1/quenvaro/download-2.0";
    standin::Config config;
    config.versionBody =
        versionDocument("<img src=\\\"" + QFile::encodeName(pipe.path()) + "\\\">2.0", download)
            .toStdString();
    Service service(config);
    Program program(service, {});

    QVERIFY2(program.finishes(), program.output().constData());
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(program.browserLog().endsWith('\n'), kBrowserMs);
    QCOMPARE(program.browserLog(), download + '\n');
    QCOMPARE(pipe.opens(), 0);
}

QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
