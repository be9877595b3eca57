// The version check against the in-process stand-in: what it posts, whether start-up may go
// on, and which download address it leaves behind.
#include <QtTest>

#include "app/names.h"
#include "fixture.h"
#include "platform/settings.h"
#include "update/check.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// linesAfterFirst compares the log's first line with this exact text, so it must match what
// showStartText writes.
const QString kFirstLine = QStringLiteral("即将开始检查更新...");
const QString kUpToDate = QStringLiteral("已经是最新版本！");
const QString kCheckNetwork = QStringLiteral("请检查网络连接！");
const QString kUnreadable = QStringLiteral("无法读取更新服务器的版本信息：");
const QString kUnreachable = QStringLiteral("无法连接更新服务器：");
const QString kRefused = QStringLiteral("下载地址不是 http:// 或 https:// 地址，已拒绝打开：");
// The same address as in kDownloadJson, here without the JSON quotes. The two have to change
// together.
const QString kDownload = QStringLiteral("http://127.0.0.1/quenvaro/download");

QStringList newVersion(const QString& shownVersion, const QString& shownAddress) {
    // One post of two lines; the first keeps the space before its line break.
    return {QStringLiteral("发现新版本，请更新！新版本号：%1 ").arg(shownVersion),
            QStringLiteral("下载地址为：%1").arg(shownAddress)};
}

const QByteArray kDownloadJson = "\"http://127.0.0.1/quenvaro/download\"";

// Both arguments are pasted in as raw JSON, neither quoted nor escaped. So "\"1.0\"" gives a text
// and "1.0" a number, and a row can place bytes that are not valid UTF-8.
QByteArray document(const QByteArray& versionCode, const QByteArray& address = kDownloadJson) {
    return "{\"version_code\":" + versionCode + ",\"newUrl\":" + address + "}";
}

// The log after the start-up text, as the check leaves it.
QStringList linesAfterFirst() {
    QStringList lines = logLines();
    // value(0) gives an empty string for an empty log where an index would be out of range. The
    // marker line returned here matches no expected output, so the caller's comparison fails and
    // shows why.
    if (lines.value(0) != kFirstLine) return {QStringLiteral("<first line is not the start text>")};
    lines.removeFirst();
    return lines;
}

// A free port on 127.0.0.1 that nothing listens on once this returns.
int closedPort() {
    // The probe is started just to learn a port number and stopped again, so that a connection to
    // that port is refused at once.
    standin::Server probe;
    const int port = probe.start(0);
    probe.stop();
    return port;
}

}  // namespace

// The first two pairs of slots run update() and look at its return value, the log and newUrl. The
// last pair runs passStartupGate, which also decides whether an address is handed to the opener.
class UpdateCheckTest : public QObject {
    Q_OBJECT

  private slots:
    void answered_data();
    void answered();
    void unanswered_data();
    void unanswered();
    void gateRefusesAddress_data();
    void gateRefusesAddress();
};

void UpdateCheckTest::answered_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // Exact lines after the start text; empty when the document is unreadable, which posts
    // one line of kUnreadable and a reason.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("addressAfter");

    const QByteArray json = "application/json";
    // The empty list is the marker for an unreadable document; answered() then checks the start of
    // the single line and not its full text, as the reason after it varies.
    const QStringList unreadable;

    QTest::newRow("current version")
        << 200 << json << document("\"1.0\"") << QStringList{kUpToDate} << true << kDownload;
    // Query and fragment must come through unchanged, and a current version stores the address
    // just as a new one does.
    QTest::newRow("current version, other address")
        << 200 << json << document("\"1.0\"", "\"https://example.org/get?v=1.0#top\"")
        << QStringList{kUpToDate} << true << QStringLiteral("https://example.org/get?v=1.0#top");
    // The version_code inside "extra" is 2.0 and must not count: only members of the outermost
    // object are read.
    QTest::newRow("extra members, reversed order")
        << 200 << json
        << QByteArray(R"({"notes":["a",{"b":null}],"newUrl":"http://127.0.0.1/quenvaro/download",)"
                      R"("size":12,"version_code":"1.0","extra":{"version_code":"2.0"}})")
        << QStringList{kUpToDate} << true << kDownload;
    QTest::newRow("whitespace around members")
        << 200 << json
        << QByteArray(" \n{ \"version_code\" : \"1.0\" ,\r\n\t\"newUrl\" : \"" +
                      kDownload.toUtf8() + "\" }\n")
        << QStringList{kUpToDate} << true << kDownload;

    // From here on any version that is not exactly the text 1.0 stops the start-up and posts the
    // two lines of newVersion.
    QTest::newRow("new version 2.0")
        << 200 << json << document("\"2.0\"", "\"http://127.0.0.1:9/q/2.0.zip\"")
        << newVersion("2.0", "http://127.0.0.1:9/q/2.0.zip") << false
        << QStringLiteral("http://127.0.0.1:9/q/2.0.zip");
    // Versions are compared as text, not as numbers, so 1.00 differs from 1.0.
    QTest::newRow("1.00") << 200 << json << document("\"1.00\"") << newVersion("1.00", kDownload)
                          << false << kDownload;
    // No trimming on either side: the space makes it another version and is shown as it came.
    QTest::newRow("trailing space") << 200 << json << document("\"1.0 \"")
                                    << newVersion("1.0 ", kDownload) << false << kDownload;
    QTest::newRow("leading space") << 200 << json << document("\" 1.0\"")
                                   << newVersion(" 1.0", kDownload) << false << kDownload;
    QTest::newRow("V1.0") << 200 << json << document("\"V1.0\"") << newVersion("V1.0", kDownload)
                          << false << kDownload;
    // There is no notion of older or newer. A lower number on the server is announced just like a
    // higher one.
    QTest::newRow("older 0.9") << 200 << json << document("\"0.9\"") << newVersion("0.9", kDownload)
                               << false << kDownload;
    QTest::newRow("empty version")
        << 200 << json << document("\"\"") << newVersion("", kDownload) << false << kDownload;
    // The expected text adds QChar(0) separately because a C string literal ends at its first NUL.
    // The comparison has to cover the full length, or this would pass as 1.0.
    QTest::newRow("1.0 with a NUL after it")
        << 200 << json << document("\"1.0\\u0000\"")
        << newVersion(QString("1.0") + QChar(0), kDownload) << false << kDownload;
    // A number is shown as the document writes it, 1.0 and not 1, yet it is not the current
    // version, since only a text can be.
    QTest::newRow("number 1.0") << 200 << json << document("1.0") << newVersion("1.0", kDownload)
                                << false << kDownload;
    QTest::newRow("number 1") << 200 << json << document("1") << newVersion("1", kDownload) << false
                              << kDownload;
    // A value that is not a text is shown as its JSON, brackets and quotes included.
    QTest::newRow("version as array") << 200 << json << document("[\"1.0\"]")
                                      << newVersion("[\"1.0\"]", kDownload) << false << kDownload;
    QTest::newRow("version null") << 200 << json << document("null")
                                  << newVersion("null", kDownload) << false << kDownload;

    // A member given more than once counts with its last occurrence, wherever the others are.
    QTest::newRow("version twice, current last")
        << 200 << json
        << QByteArray(
               R"({"version_code":"0.9","newUrl":"http://a.example/x","version_code":"1.0"})")
        << QStringList{kUpToDate} << true << QStringLiteral("http://a.example/x");
    // The first occurrence would let the program start; the last one, 0.9, must win.
    QTest::newRow("version twice, current first")
        << 200 << json
        << QByteArray(
               R"({"version_code":"1.0","newUrl":"http://a.example/x","version_code":"0.9"})")
        << newVersion("0.9", "http://a.example/x") << false << QStringLiteral("http://a.example/x");
    QTest::newRow("version three times, current last")
        << 200 << json
        << QByteArray(
               R"({"version_code":"2.0","a":1,"version_code":"0.9","newUrl":"http://a.example/x",)"
               R"("version_code":"1.0"})")
        << QStringList{kUpToDate} << true << QStringLiteral("http://a.example/x");
    // Two matching values ahead of a different one: neither the first nor the most frequent value
    // may decide.
    QTest::newRow("version three times, current first two")
        << 200 << json
        << QByteArray(R"({"version_code":"1.0","newUrl":"http://a.example/x","version_code":"1.0",)"
                      R"("b":[],"version_code":"3.1"})")
        << newVersion("3.1", "http://a.example/x") << false << QStringLiteral("http://a.example/x");
    // The rule of the last occurrence holds for the address too, here with the version between the
    // two.
    QTest::newRow("address twice")
        << 200 << json
        << QByteArray(R"({"newUrl":"http://first.example/","version_code":"2.0",)"
                      R"("newUrl":"http://last.example/"})")
        << newVersion("2.0", "http://last.example/") << false
        << QStringLiteral("http://last.example/");

    // The address is read as UTF-8 whatever charset the answer declares.
    const QByteArray chineseAddress = "http://127.0.0.1/下载/新版本";
    // Read by the declared charset, each Chinese character would turn into several Latin-1 ones,
    // and the shown and stored addresses would both be wrong.
    QTest::newRow("UTF-8 body declared Latin-1")
        << 200 << QByteArray("application/json; charset=ISO-8859-1")
        << document("\"2.0\"", "\"" + chineseAddress + "\"")
        << newVersion("2.0", QString::fromUtf8(chineseAddress)) << false
        << QString::fromUtf8(chineseAddress);
    QTest::newRow("UTF-8 body declared GBK")
        << 200 << QByteArray("text/plain; charset=gbk")
        << document("\"1.0\"", "\"" + chineseAddress + "\"") << QStringList{kUpToDate} << true
        << QString::fromUtf8(chineseAddress);
    // The reverse case: the lone byte E9 is é in Latin-1 but not valid UTF-8. The declared charset
    // does not rescue it, and the document is unreadable.
    QTest::newRow("Latin-1 body declared Latin-1")
        << 200 << QByteArray("application/json; charset=ISO-8859-1")
        << document("\"1.0\"", "\"http://127.0.0.1/caf\xE9\"") << unreadable << false << "#";

    // Only a text is an address: any other value is shown but leaves "#".
    QTest::newRow("address number")
        << 200 << json << document("\"2.0\"", "42") << newVersion("2.0", "42") << false << "#";
    // The object is shown as JSON text although it contains something like an address. Nothing is
    // taken out of it, and "#" is left.
    QTest::newRow("address object") << 200 << json << document("\"2.0\"", R"({"href":"http://x/"})")
                                    << newVersion("2.0", R"({"href":"http://x/"})") << false << "#";
    // A member that is present but null still counts as present, so the current version passes.
    // Compare the rows with newUrl missing, which are unreadable.
    QTest::newRow("address null, current version")
        << 200 << json << document("\"1.0\"", "null") << QStringList{kUpToDate} << true << "#";
    QTest::newRow("address false, current version")
        << 200 << json << document("\"1.0\"", "false") << QStringList{kUpToDate} << true << "#";

    // Both common JSON readers skip a byte-order mark; the check must not.
    QTest::newRow("byte-order mark")
        << 200 << json << "\xEF\xBB\xBF" + document("\"1.0\"") << unreadable << false << "#";
    QTest::newRow("invalid UTF-8 in the address")
        << 200 << json << document("\"1.0\"", "\"http://127.0.0.1/\xFF\"") << unreadable << false
        << "#";
    // The check must not drop or replace the bad byte: dropping it would leave 1.0 and let the
    // start-up go on.
    QTest::newRow("invalid UTF-8 in the version")
        << 200 << json << document("\"1.0\xC0\"") << unreadable << false << "#";
    // C0 AE is an overlong form of the full stop, so a lenient decoder would read 1.0 here. The
    // literal is split because a 0 straight after \xAE would be taken as a further hex digit.
    QTest::newRow("overlong UTF-8") << 200 << json
                                    << document(
                                           "\"1\xC0\xAE"
                                           "0\"")
                                    << unreadable << false << "#";
    // ED A0 80 would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("UTF-8 encoded surrogate")
        << 200 << json << document("\"1.0\"", "\"http://x/\xED\xA0\x80\"") << unreadable << false
        << "#";
    // The bad byte is in a member the check does not use. The body is judged as a whole, so it is
    // refused all the same.
    QTest::newRow("invalid UTF-8 in an extra member")
        << 200 << json
        << QByteArray("{\"version_code\":\"1.0\",\"newUrl\":\"http://x/\",\"n\":\"\x80\"}")
        << unreadable << false << "#";
    QTest::newRow("empty body") << 200 << json << QByteArray() << unreadable << false << "#";
    QTest::newRow("not JSON") << 200 << json << QByteArray("version_code=1.0&newUrl=http://x/")
                              << unreadable << false << "#";
    QTest::newRow("HTML page") << 200 << QByteArray("text/html")
                               << QByteArray("<html><body>1.0</body></html>") << unreadable << false
                               << "#";
    // A parser that stops at the closing brace would accept this; the document has to end there,
    // apart from white space.
    QTest::newRow("trailing text after the object")
        << 200 << json << document("\"1.0\"") + " trailing" << unreadable << false << "#";
    // chopped(1) drops the final brace, so both members are complete and just the object is not.
    QTest::newRow("truncated object")
        << 200 << json << document("\"1.0\"").chopped(1) << unreadable << false << "#";
    QTest::newRow("JSON array") << 200 << json << "[" + document("\"1.0\"") + "]" << unreadable
                                << false << "#";
    QTest::newRow("JSON string") << 200 << json << QByteArray("\"1.0\"") << unreadable << false
                                 << "#";
    QTest::newRow("JSON null") << 200 << json << QByteArray("null") << unreadable << false << "#";
    QTest::newRow("empty object") << 200 << json << QByteArray("{}") << unreadable << false << "#";
    QTest::newRow("missing version_code")
        << 200 << json << QByteArray(R"({"newUrl":"http://a.example/x"})") << unreadable << false
        << "#";
    // Both members are required. The current version alone does not let the start-up go on when
    // there is no address beside it.
    QTest::newRow("missing newUrl, current version")
        << 200 << json << QByteArray(R"({"version_code":"1.0"})") << unreadable << false << "#";
    QTest::newRow("missing newUrl, new version")
        << 200 << json << QByteArray(R"({"version_code":"2.0"})") << unreadable << false << "#";
    QTest::newRow("member names differ in case")
        << 200 << json << QByteArray(R"({"Version_code":"1.0","newUrl":"http://a.example/x"})")
        << unreadable << false << "#";
    QTest::newRow("members only nested")
        << 200 << json << "{\"data\":" + document("\"1.0\"") + "}" << unreadable << false << "#";

    // Any status but 200 is shown as its number, whatever the body says.
    for (const int status : {201, 204, 301, 404, 500, 503})
        QTest::addRow("status %d", status)
            << status << json << document("\"1.0\"")
            << QStringList{QString::number(status), kCheckNetwork} << false << "#";
}

void UpdateCheckTest::answered() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(bool, passes);
    QFETCH(QString, addressAfter);

    standin::Config config;
    // The answer has to be complete in config before the Service is built from it.
    config.versionStatus = status;
    config.versionContentType = contentType.toStdString();
    config.versionBody = body.toStdString();
    Service service(config);
    Window window;
    // The start text has to be in the log before the check runs, since linesAfterFirst expects it
    // as the first line.
    showStartText();

    QCOMPARE(update(post), passes);
    const QStringList posted = linesAfterFirst();
    if (lines.isEmpty()) {
        // The size is checked first because a failed QCOMPARE leaves the function, so posted[0]
        // below is not reached on an empty list.
        QCOMPARE(posted.size(), 1);
        // The size comparison demands a reason after the fixed text; the text alone would not be
        // enough.
        QVERIFY2(posted[0].startsWith(kUnreadable) && posted[0].size() > kUnreadable.size(),
                 qPrintable(posted[0]));
    } else {
        QCOMPARE(posted, lines);
    }
    // "#" stands for no usable address, so this also shows that a refused document leaves none of
    // its own address behind.
    QCOMPARE(newUrl, addressAfter);
    // Exactly one request per check: a bad status or an unreadable body is not asked for again.
    // size_t(1) matches the type of size(), as QCOMPARE wants the same type on both sides.
    QCOMPARE(service.server.requests().size(), size_t(1));
}

void UpdateCheckTest::unanswered_data() {
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing listening") << false;
    QTest::newRow("answer comes too late") << true;
}

void UpdateCheckTest::unanswered() {
    QFETCH(bool, listening);

    standin::Config config;
    // Far beyond the 300 ms limit set below, so in the listening row the wait runs out before the
    // answer comes.
    config.versionDelayMs = 5000;
    Service service(config);
    if (!listening) {
        // Just the row with nothing listening is sent to a closed port; there the connection fails
        // at once, without using up the time limit.
        qputenv("QUENVARO_VERSION_URL", QByteArray("http://127.0.0.1:") +
                                            QByteArray::number(closedPort()) +
                                            "/quenvaro/version.json");
    }
    qputenv("QUENVARO_TIMEOUT_MS", "300");
    // Both variables have to be set before this call, as the check works with the settings read
    // here.
    reloadSettings();
    Window window;
    showStartText();

    QVERIFY(!update(post));
    const QStringList posted = linesAfterFirst();
    // Unlike an unreadable document, a missing answer posts two lines: the reason and then the
    // advice to check the network.
    QCOMPARE(posted.size(), 2);
    QVERIFY2(posted[0].startsWith(kUnreachable) && posted[0].size() > kUnreachable.size(),
             qPrintable(posted[0]));
    QCOMPARE(posted[1], kCheckNetwork);
    QCOMPARE(newUrl, QStringLiteral("#"));
}

// Addresses that reach the browser are checked on the built program; here only the refused
// ones, which must not reach it.
void UpdateCheckTest::gateRefusesAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("local file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("network share") << QStringLiteral("smb://127.0.0.1/share/setup.exe");
    QTest::newRow("custom scheme") << QStringLiteral("quenvaro-update://install");
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/quenvaro.zip");
    QTest::newRow("relative path") << QStringLiteral("/quenvaro/download");
    QTest::newRow("no scheme") << QStringLiteral("www.example.org/quenvaro");
    // The scheme is right but three slashes leave the host empty, so a test of the scheme alone
    // would let it through.
    QTest::newRow("http without host") << QStringLiteral("http:///quenvaro");
    QTest::newRow("empty") << QString();
}

void UpdateCheckTest::gateRefusesAddress() {
    QFETCH(QString, address);

    standin::Config config;
    // Version 2.0 makes the gate act on the address. It goes into the JSON unescaped, so a new row
    // must not contain quotes or backslashes.
    config.versionBody = document("\"2.0\"", "\"" + address.toUtf8() + "\"").toStdString();
    Service service(config);
    Window window;
    showStartText();

    // The gate takes the log, a callback for when no document came and an opener. Neither callback
    // may run here; QFAIL returns only from the lambda, but it still marks the test as failed.
    QVERIFY(!passStartupGate(
        post,
        [](const QString& told) {
            QFAIL(qPrintable(QStringLiteral("a document came, yet no document was told: ") + told));
        },
        [](const QString& address) {
            QFAIL(qPrintable(QStringLiteral("a refused address went to the opener: ") + address));
        }));
    // The version and the address are posted as usual, and the refusal follows as a third line.
    // The + binds before <<, so prefix and address form one line.
    QCOMPARE(linesAfterFirst(), newVersion("2.0", address) << kRefused + address);
    // Refusing to open an address does not clear it: newUrl still holds what the document gave,
    // not "#".
    QCOMPARE(newUrl, address);
}

QTEST_MAIN(UpdateCheckTest)
#include "test_update.moc"
