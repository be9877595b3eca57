// How the two clients travel: http and https only, TLS with the system's store or an extra
// trusted certificate, proxies from the environment, and time-outs that say which limit passed.
// Every row runs a level through the window and the version check, as the user meets them.
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "app/command.h"
#include "app/names.h"
#include "fixture.h"
#include "network_helpers.h"
#include "platform/settings.h"
#include "rewrite/levels.h"
#include "update/check.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

const char kSecret[] = "TransportSecret12345";
const QString kInput = QStringLiteral("走过网络的一段文字。");
const QString kSelected = QStringLiteral("选择了简单去重");
const QString kCompleted = QStringLiteral("简单去重已完成！请查看输出窗口");
const QString kUnreachable = QStringLiteral("无法连接更新服务器：");
const QString kCheckNetwork = QStringLiteral("请检查网络连接！");
const QString kAborted = QStringLiteral("。本次去重已中止");
const char kAnswerOnDisk[] = R"({"trans_result":[{"dst":"读自磁盘"}]})";
const char kDocumentOnDisk[] = R"({"version_code":"1.0","newUrl":"#"})";

standin::Config secretConfig() {
    standin::Config config;
    config.secret = kSecret;
    return config;
}

// The two arg calls fill the lowest remaining marker in turn, so step goes in first: hopFailed(1,
// "中文>>>英文") gives "第 1 步（中文>>>英文）失败：". The reason and kAborted are appended by the callers.
QString hopFailed(int step, const QString& hop) {
    return QStringLiteral("第 %1 步（%2）失败：").arg(step).arg(hop);
}

// A level-1 run through the window; the lines that it posted.
QStringList runLevel1() {
    resetLog();
    edit_text->setPlainText(kInput);
    l1->setChecked(true);
    trans->click();
    return runLines();
}

// Each hop's expected answer carries its own language tag before the original input. The tags do
// not pile up: the third line ends in "[zh] " plus kInput, not in "[zh] [de] [en] ".
QStringList completedRun() {
    return {kSelected, QStringLiteral("中文>>>英文完成：[en] ") + kInput,
            QStringLiteral("英文>>>德语完成：[de] ") + kInput,
            QStringLiteral("德语>>>中文完成：[zh] ") + kInput, kCompleted};
}

// The version check alone; the lines that it posted and whether it passed.
std::pair<QStringList, bool> checkVersion() {
    // Qualified because a bare log could also mean the C library's logarithm function. Clearing
    // first leaves just the lines of this check to be returned.
    quenvaro::log->clear();
    const bool passed = update(post);
    return {logLines(), passed};
}

// The reload must follow both qputenv calls. Other variables that a test sets before calling this
// are picked up by the same reload; those set afterwards need another reloadSettings.
void pointAt(const QString& baseUrl, const QString& versionUrl) {
    qputenv("QUENVARO_BASE_URL", baseUrl.toUtf8());
    qputenv("QUENVARO_VERSION_URL", versionUrl.toUtf8());
    reloadSettings();
}

QString endpoints(const std::string& root, const char* path) {
    return QString::fromStdString(root) + QString::fromLatin1(path);
}

enum class Trust { SystemOnly, TestCertificate, OtherHostCertificate, MissingFile };
enum class Endpoint { TlsTestCertificate, TlsOtherHostCertificate, PlainHttp };
// The moment at which the server goes quiet: before a connection is made, on the first request of
// a new connection, or on the second request, which travels over the connection the first one
// opened.
enum class Stall { Connecting, FirstAnswer, SecondAnswer };

}  // namespace

// QFETCH carries column values in a QVariant, which needs the enums registered. The macro
// specialises a Qt template, so it has to stand at global scope, after the unnamed namespace has
// closed.
Q_DECLARE_METATYPE(Trust)
Q_DECLARE_METATYPE(Endpoint)
Q_DECLARE_METATYPE(Stall)

class TransportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;
    std::unique_ptr<CapturedOutput> output;
    // Holds the certificates, their keys and the answer files, and removes them when the test
    // object goes. A file called missing.crt is deliberately not created in it.
    QTemporaryDir scratch;
    Certificate forLoopback;   // names 127.0.0.1
    Certificate forOtherHost;  // names another host only

    // What no one but the request sign may hold.
    void verifyNoSecretIn(const standin::Server& server, const QByteArray& alsoSeen = {}) {
        // QVERIFY returns from the function it stands in, so a failure here ends this helper and
        // marks the test as failed, but the calling test carries on with its next statement.
        for (const standin::SeenRequest& request : server.requests())
            QVERIFY(request.target.find(kSecret) == std::string::npos);
        QVERIFY(!alsoSeen.contains(kSecret));
        QVERIFY(!quenvaro::log->toPlainText().contains(QLatin1String(kSecret)));
        QVERIFY(!out->toPlainText().contains(QLatin1String(kSecret)));
    }

  private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        forLoopback = makeCertificate(scratch.path(), QStringLiteral("loopback"), "IP:127.0.0.1");
        forOtherHost = makeCertificate(scratch.path(), QStringLiteral("other-host"),
                                       "DNS:quenvaro-elsewhere.invalid");
        // An empty certificateFile is how makeCertificate reports failure. Stopping here keeps the
        // TLS rows from failing later with misleading messages.
        QVERIFY2(!forLoopback.certificateFile.isEmpty() && !forOtherHost.certificateFile.isEmpty(),
                 "the openssl command could not make the test certificates");
        window = std::make_unique<Window>();
        connectStartButton();
        service = std::make_unique<Service>(secretConfig());
    }

    // Qt Test calls this before every data row, not just every test function. It removes the proxy
    // and certificate variables that an earlier row may have left, and configureProgram points the
    // program back at the shared server after a row that used other addresses.
    void init() {
        output = std::make_unique<CapturedOutput>();
        qunsetenv("http_proxy");
        qunsetenv("QUENVARO_CA_FILE");
        service->configureProgram();
        service->server.clear();
        out->clear();
    }

    void cleanup() {
        // The text is taken before reset destroys the capture, and the capture is gone before the
        // check, so the message of a failing check is not itself captured. This runs after each
        // row, including one that failed.
        const QByteArray printed = output->finish();
        output.reset();
        QVERIFY2(!printed.contains(kSecret), "the secret reached stdout or stderr");
    }

    void cleanupTestCase() {
        qunsetenv("http_proxy");
        // Released in the reverse of the order in which initTestCase made them.
        service.reset();
        window.reset();
    }

    // %1 is the port of a socket that records whether anyone connected.
    void otherSchemesAreRefused_data() {
        QTest::addColumn<QString>("address");
        // The empty address tells the test to write two files and build file URLs itself. The
        // other rows have a port marker that is filled in once the listener exists.
        QTest::newRow("file on this disk") << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/quenvaro");
        QTest::newRow("dict") << QStringLiteral("dict://127.0.0.1:%1/d:quenvaro");
        QTest::newRow("ldap") << QStringLiteral("ldap://127.0.0.1:%1/dc=quenvaro");
        QTest::newRow("gopher") << QStringLiteral("gopher://127.0.0.1:%1/1");
        QTest::newRow("telnet") << QStringLiteral("telnet://127.0.0.1:%1");
        QTest::newRow("unknown scheme") << QStringLiteral("quenvaro://127.0.0.1:%1/");
    }

    void otherSchemesAreRefused() {
        QFETCH(QString, address);
        // In the rows with a port, an attempt to use the scheme would show up here as a
        // connection. The file row does not involve this socket; there the refusal lines and the
        // empty output window are the evidence.
        Unaccepting listener;
        QString baseUrl;
        QString versionUrl;
        if (!address.isEmpty()) {
            baseUrl = versionUrl = address.arg(listener.port());
        } else {
            // Answers that would pass if they were read.
            const QString answer = scratch.filePath(QStringLiteral("answer.json"));
            const QString document = scratch.filePath(QStringLiteral("version.json"));
            // Both QFile objects belong to this block, so they are flushed and closed when it
            // ends, before the program is pointed at the files. Moving them out of the block could
            // leave the text in a buffer.
            QFile answerFile(answer);
            QFile documentFile(document);
            QVERIFY(answerFile.open(QIODevice::WriteOnly) && answerFile.write(kAnswerOnDisk) > 0);
            QVERIFY(documentFile.open(QIODevice::WriteOnly) &&
                    documentFile.write(kDocumentOnDisk) > 0);
            baseUrl = QUrl::fromLocalFile(answer).toString();
            versionUrl = QUrl::fromLocalFile(document).toString();
        }
        pointAt(baseUrl, versionUrl);

        const QString refused = QStringLiteral(
            "地址不是 http:// 或 https:// 地址，已拒绝访问，请检查 %1 或设置文件中的 %2");
        // The exact list also shows what did not happen: no retry line and no second hop, so a
        // refused address ends the run at once.
        QCOMPARE(
            runLevel1(),
            (QStringList{kSelected, hopFailed(1, QStringLiteral("中文>>>英文")) +
                                        refused.arg("QUENVARO_BASE_URL", "base_url") + kAborted}));
        QCOMPARE(out->toPlainText(), QString());
        // The version check must name its own variable and settings key, not those of the level
        // run, and its line has no kAborted at the end.
        QCOMPARE(checkVersion(),
                 std::make_pair(
                     QStringList{kUnreachable + refused.arg("QUENVARO_VERSION_URL", "version_url"),
                                 kCheckNetwork},
                     false));
        // Checked last, once both clients have had their chance to connect.
        QVERIFY(!listener.connectionArrived());
    }

    void tls_data() {
        QTest::addColumn<Trust>("trust");
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<QString>("failure");  // how the line begins; empty: the run works
        QTest::newRow("test certificate trusted through QUENVARO_CA_FILE")
            << Trust::TestCertificate << Endpoint::TlsTestCertificate << QString();
        QTest::newRow("test certificate without QUENVARO_CA_FILE")
            << Trust::SystemOnly << Endpoint::TlsTestCertificate
            << QStringLiteral(
                   "服务器证书无法验证（如果所在网络用自己的证书机构检查加密连接，请用 "
                   "QUENVARO_CA_FILE 或设置文件中的 ca_file 指定该机构的证书）：");
        QTest::newRow("trusted certificate of another host")
            << Trust::OtherHostCertificate << Endpoint::TlsOtherHostCertificate
            << QStringLiteral("服务器证书与主机名不符：");
        QTest::newRow("server that speaks no TLS") << Trust::TestCertificate << Endpoint::PlainHttp
                                                   << QStringLiteral("与服务器的 TLS 握手失败：");
        QTest::newRow("QUENVARO_CA_FILE naming no file")
            << Trust::MissingFile << Endpoint::TlsTestCertificate
            << QStringLiteral(
                   "无法读取受信任证书文件“%1”（QUENVARO_CA_FILE 或设置文件中的 ca_file）：")
                   .arg(scratch.filePath(QStringLiteral("missing.crt")));
    }

    void tls() {
        QFETCH(Trust, trust);
        QFETCH(Endpoint, endpoint);
        QFETCH(QString, failure);
        // Started for every row, even the plain HTTP one, where it serves as a server that must
        // receive nothing. The certificate is set before start, and port 0 lets the system pick a
        // free port.
        standin::Server tlsServer(secretConfig());
        const Certificate& served =
            endpoint == Endpoint::TlsOtherHostCertificate ? forOtherHost : forLoopback;
        tlsServer.setTls(served.certificateFile.toStdString(), served.keyFile.toStdString());
        QVERIFY(tlsServer.start(0) > 0);
        // The plain server is the shared stand-in, spoken to in TLS.
        const std::string root = endpoint == Endpoint::PlainHttp
                                     ? "https://127.0.0.1:" + std::to_string(service->server.port())
                                     : tlsServer.baseUrl();
        // Calling rfind with position 0 tests for a prefix. Without this check, a server that came
        // up in plain HTTP could let the working row pass with no TLS involved.
        QVERIFY(root.rfind("https://", 0) == 0);
        // SystemOnly needs no action because init has already unset the variable. The changes take
        // effect through the reload inside pointAt, so this switch has to come before it.
        switch (trust) {
            case Trust::SystemOnly:
                break;
            case Trust::TestCertificate:
                qputenv("QUENVARO_CA_FILE", forLoopback.certificateFile.toUtf8());
                break;
            case Trust::OtherHostCertificate:
                // The served certificate is itself trusted here, so verification gets past the
                // issuer and fails on the name alone: the certificate says
                // quenvaro-elsewhere.invalid and the URL says 127.0.0.1.
                qputenv("QUENVARO_CA_FILE", forOtherHost.certificateFile.toUtf8());
                break;
            case Trust::MissingFile:
                qputenv("QUENVARO_CA_FILE",
                        scratch.filePath(QStringLiteral("missing.crt")).toUtf8());
                break;
        }
        // Reading the system's whole certificate bundle is slow in a sanitizer build; no row
        // here is about time.
        qputenv("QUENVARO_CONNECT_TIMEOUT_MS", "30000");
        qputenv("QUENVARO_TIMEOUT_MS", "60000");
        pointAt(endpoints(root, "/api/trans/vip/translate"),
                endpoints(root, "/quenvaro/version.json"));

        const QStringList lines = runLevel1();
        const auto [versionLines, versionPassed] = checkVersion();
        if (failure.isEmpty()) {
            QCOMPARE(lines, completedRun());
            QCOMPARE(versionLines, QStringList{QStringLiteral("已经是最新版本！")});
            QVERIFY(versionPassed);
            // Three hops of the level run plus one version check.
            QCOMPARE(int(tlsServer.requests().size()), 4);
        } else {
            // The selection line and the failure line, with no retry in between. The size check
            // also guards the index below, since a failing QCOMPARE returns.
            QCOMPARE(lines.size(), 2);
            const QString told = hopFailed(1, QStringLiteral("中文>>>英文")) + failure;
            // libcurl's own words follow the line's Chinese.
            QVERIFY2(lines[1].startsWith(told) && lines[1].size() > told.size() + kAborted.size(),
                     qPrintable(lines[1]));
            // Together with the size check above, this fixes the line's shape: the expected
            // beginning, some non-empty detail, then kAborted.
            QVERIFY2(lines[1].endsWith(kAborted), qPrintable(lines[1]));
            QCOMPARE(versionLines.size(), 2);
            QVERIFY2(versionLines[0].startsWith(kUnreachable + failure),
                     qPrintable(versionLines[0]));
            QCOMPARE(versionLines[1], kCheckNetwork);
            QVERIFY(!versionPassed);
            // The handshake fails before any request is sent, so the user's text does not reach a
            // server that could not be verified.
            QVERIFY(tlsServer.requests().empty());
        }
        verifyNoSecretIn(tlsServer);
        verifyNoSecretIn(service->server);
    }

    // The endpoints' host names do not resolve: only the proxy can get the requests there.
    void proxyFromTheEnvironment() {
        RecordingProxy proxy(service->server.port());
        // The lower-case name matters: libcurl ignores HTTP_PROXY in capitals for plain http
        // addresses.
        qputenv("http_proxy", proxy.url().toUtf8());
        pointAt(QStringLiteral("http://quenvaro-service.invalid/api/trans/vip/translate"),
                QStringLiteral("http://quenvaro-update.invalid/quenvaro/version.json"));

        QCOMPARE(runLevel1(), completedRun());
        QCOMPARE(checkVersion(),
                 std::make_pair(QStringList{QStringLiteral("已经是最新版本！")}, true));

        const QList<QByteArray> lines = proxy.requestLines();
        QCOMPARE(lines.size(), 4);
        // A client that talks to a proxy puts the whole URL in its request line, while a direct
        // request would show just the path. Only the beginning is compared because the query after
        // it holds the text and the sign.
        for (int hop = 0; hop < 3; ++hop)
            QVERIFY2(lines[hop].startsWith(
                         "GET http://quenvaro-service.invalid/api/trans/vip/translate?q="),
                     lines[hop].constData());
        QCOMPARE(lines[3],
                 QByteArray("GET http://quenvaro-update.invalid/quenvaro/version.json HTTP/1.1"));
        QCOMPARE(int(service->server.requests().size()), 4);
        verifyNoSecretIn(service->server, proxy.received());

        // no_proxy keeps the loopback away from the proxy, as the test environment relies on.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // Brings back the loopback addresses while http_proxy is still set, so no_proxy alone
        // decides the route. The next run adds nothing to the proxy's four requests and three to
        // the server's: 4 + 3 = 7.
        service->configureProgram();
        QCOMPARE(runLevel1(), completedRun());
        QCOMPARE(proxy.requestLines().size(), 4);
        QCOMPARE(int(service->server.requests().size()), 7);
    }

    void timeOutsNameTheirSetting_data() {
        QTest::addColumn<Stall>("stall");
        QTest::addColumn<QByteArray>("connectTimeoutMs");
        QTest::addColumn<QByteArray>("timeoutMs");
        QTest::addColumn<QString>("reason");
        QTest::newRow("connect limit")
            << Stall::Connecting << QByteArray("300") << QByteArray("3000")
            << QStringLiteral(
                   "连接超时（300 毫秒内没有连上服务器；时限由 "
                   "QUENVARO_CONNECT_TIMEOUT_MS 设置）");
        // The same stall as the row above with the two limits swapped, so the shorter limit is now
        // the whole one and the message has to change with it.
        QTest::newRow("whole limit reached while connecting")
            << Stall::Connecting << QByteArray("3000") << QByteArray("300")
            << QStringLiteral(
                   "请求超时（300 毫秒内没有连上服务器；时限由 QUENVARO_TIMEOUT_MS 设置）");
        // The connect limit is the shorter one here, but the connection is made in time. At 500 ms
        // both limits lie in the past, so the reason must depend on whether a connection was made,
        // not on elapsed time alone.
        QTest::newRow("whole limit on a new connection")
            << Stall::FirstAnswer << QByteArray("300") << QByteArray("500")
            << QStringLiteral(
                   "请求超时（500 毫秒内没有收到完整回答；时限由 QUENVARO_TIMEOUT_MS 设置）");
        QTest::newRow("whole limit on a reused connection")
            << Stall::SecondAnswer << QByteArray("300") << QByteArray("500")
            << QStringLiteral(
                   "请求超时（500 毫秒内没有收到完整回答；时限由 QUENVARO_TIMEOUT_MS 设置）");
    }

    void timeOutsNameTheirSetting() {
        QFETCH(Stall, stall);
        QFETCH(QByteArray, connectTimeoutMs);
        QFETCH(QByteArray, timeoutMs);
        QFETCH(QString, reason);
        // A server of its own, so that its first request opens a new connection.
        standin::Config config = secretConfig();
        config.delayMs = 2000;
        // Counts requests from 1: with 2, the first hop is answered promptly and the second is
        // held. The 2000 ms delay is well beyond the 500 ms limit of these rows.
        config.delayAt = stall == Stall::SecondAnswer ? 2 : 1;
        config.versionDelayMs = 2000;
        // Creating this service also has to point the program at it, since nothing below sets
        // addresses for the two answer rows. The next init points the program back at the shared
        // one.
        Service slow(config);
        Unaccepting full;
        if (stall == Stall::Connecting) {
            // Once filled, the socket leaves a new connection attempt hanging instead of refusing
            // it, so a limit passes while still connecting.
            full.fill();
            const std::string root = "http://127.0.0.1:" + std::to_string(full.port());
            pointAt(endpoints(root, "/api/trans/vip/translate"),
                    endpoints(root, "/quenvaro/version.json"));
        }
        // Set after the service and the addresses, so these values are the last word; the reload
        // inside pointAt came too early for them.
        qputenv("QUENVARO_CONNECT_TIMEOUT_MS", connectTimeoutMs);
        qputenv("QUENVARO_TIMEOUT_MS", timeoutMs);
        reloadSettings();

        // A time-out is sent again after a wait, and the retry's line names the limit; the
        // run is stopped there.
        struct StopAtRetry : RunSink {
            QStringList lines;
            bool retried = false;
            void line(const QString& text) override { lines << text; }
            void retrying(const QString& text) override {
                lines << text;
                retried = true;
            }
            // Turns true as soon as a retry is announced, so the run ends there without making the
            // second attempt.
            bool stopRequested() const override { return retried; }
        } sink;
        // Called directly instead of through the window, because the run needs a sink that can
        // stop it. The selection line is therefore absent from the lines below.
        const Result<QString> result = level1(kInput, sink);
        QVERIFY(!result.ok());
        // A stop that was asked for gives a failed result with an empty error, which sets it apart
        // from a hop that really failed.
        QCOMPARE(result.error(), QString());
        const QStringList& lines = sink.lines;
        // Also the expected number of lines: a stall in step 1 leaves just the retry line, and a
        // stall in step 2 leaves the finished first hop and then the retry line.
        const int failedStep = stall == Stall::SecondAnswer ? 2 : 1;
        QCOMPARE(lines.size(), failedStep);
        const QString where = failedStep == 1 ? QStringLiteral("第 1 步（中文>>>英文）：")
                                              : QStringLiteral("第 2 步（英文>>>德语）：");
        QCOMPARE(lines.last(), where + reason + QStringLiteral("，1 秒后重试（第 1/4 次）"));
        if (stall == Stall::SecondAnswer) {
            // One connection for two requests proves that the second hop reused the first one's,
            // which is the case this row is named for.
            QCOMPARE(slow.server.connections(), 1);
            return;
        }
        // The version check gives the same reason text but no retry line: it reports the time-out
        // and fails at once.
        QCOMPARE(checkVersion(),
                 std::make_pair(QStringList{kUnreachable + reason, kCheckNetwork}, false));
    }
};

// Creates the application object that the widgets need before the test object is built. The moc
// include below is required because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(TransportTest)
#include "test_transport.moc"
