// Servers that misbehave: each misbehaviour once against the translation client (a whole
// level-1 run through the window) and once against the version check. Whatever the server does,
// the program reports it in its designed line(s), leaves the user's views alone and goes on
// working with a good server afterwards.
// Also: answers that carry markup, shown as the characters that came, without loading anything
// that the markup names.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "app/command.h"
#include "app/names.h"
#include "fixture.h"
#include "hostile_server.h"
#include "platform/settings.h"
#include "rewrite/levels.h"
#include "update/check.h"
#include "watched_pipe.h"

using namespace quenvaro;
using namespace quenvaro::testing;

// addColumn and QFETCH carry the value through QVariant, so the enum must be known to Qt's
// meta-type system. The macro has to stand outside every namespace, hence the full name.
Q_DECLARE_METATYPE(quenvaro::testing::Misbehaviour)

namespace {

const char kSecret[] = "LeakCheckSecret12345";
// Used both for the program's setting and in the expected message, so the two change together.
// Each row that times out waits this long.
constexpr int kTimeoutMs = 1000;
const QString kUserText = QStringLiteral("用户自己的原文，不能被改动");
const QString kEarlierOutput = QStringLiteral("上一次去重的结果");

// Tests that need a body of their own start from this configuration too, so that the secret stays
// the same in every row.
standin::Config leakCheckConfig() {
    standin::Config config;
    config.secret = kSecret;
    return config;
}

QString timedOut() {
    return QStringLiteral("请求超时（%1 毫秒内没有收到完整回答；时限由 QUENVARO_TIMEOUT_MS 设置）")
        .arg(kTimeoutMs);
}

// Only the first hop needs a text: a server that fails does so at the first request, and the run
// stops there.
QString firstHopFailed(const QString& reason) {
    return QStringLiteral("第 1 步（中文>>>英文）失败：%1。本次去重已中止").arg(reason);
}

// Stands for the watched pipe's path in a row's markup.
const QString kPipe = QStringLiteral("{pipe}");

// The rows are built before any pipe exists, so they hold the placeholder and the test function
// fills in the real path here. The list is taken by value and changed as a copy.
QStringList withPipe(QStringList texts, const WatchedPipe& pipe) {
    for (QString& text : texts) text.replace(kPipe, pipe.path());
    return texts;
}

QString withPipe(QString text, const WatchedPipe& pipe) { return text.replace(kPipe, pipe.path()); }

// A translation answer with one result entry per text.
std::string translationAnswer(const QStringList& results) {
    QJsonArray entries;
    for (const QString& result : results)
        entries.append(QJsonObject{{"src", "原文"}, {"dst", result}});
    // QJsonDocument escapes the quotes in a row's markup, so the body stays valid JSON and the
    // client gets back exactly the characters of the row.
    return QJsonDocument(QJsonObject{{"from", "zh"}, {"to", "en"}, {"trans_result", entries}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// Presses the start button on the user's text at the simple level, over an earlier result; the
// window's form must be alive, and the settings read.
void startSimpleRun() {
    // The callers compare the log as soon as this returns, so they rely on click() coming back
    // only when the run has ended. The earlier output is set first to show whether a failed run
    // touches it.
    edit_text->setPlainText(kUserText);
    out->setPlainText(kEarlierOutput);
    l1->setChecked(true);
    trans->click();
}

}  // namespace

class HostileServerTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Service> service;
    std::unique_ptr<CapturedOutput> output;

    // The stand-in's endpoints with the short time-outs; a row then points one endpoint away.
    void pointAtService() {
        // The time-outs come after the general set-up, and reloadSettings() last, because a
        // changed environment variable counts for the program only after a reload. Tests that
        // change an address later must reload again.
        service->configureProgram();
        qputenv("QUENVARO_TIMEOUT_MS", QByteArray::number(kTimeoutMs));
        qputenv("QUENVARO_CONNECT_TIMEOUT_MS", "500");
        reloadSettings();
    }

    // One table serves both tests: translation() fetches the first two columns, versionCheck() the
    // first and the last two. A new misbehaviour thus has to state the outcome for both clients.
    void addMisbehaviours() {
        QTest::addColumn<Misbehaviour>("misbehaviour");
        QTest::addColumn<QString>("translationFailure");  // empty: the run must work
        QTest::addColumn<QStringList>("versionLines");
        QTest::addColumn<bool>("versionPasses");

        const QString unreadable = QStringLiteral("翻译服务的回答不是有效的 JSON");
        const QString cutShort = QStringLiteral("连接中断，回答不完整");
        // 8388608 is 8 * 1024 * 1024, that is 8 MiB, so the 100 MiB row is far beyond the limit.
        const QString tooLarge = QStringLiteral("回答过大（超过 8388608 字节）");
        const QString current = QStringLiteral("已经是最新版本！");
        const QString checkNetwork = QStringLiteral("请检查网络连接！");
        const QString noConnection = QStringLiteral("无法连接更新服务器：");
        // Stands alone in its rows, without the line about the network connection: an answer did
        // arrive, it only could not be read.
        const QString badDocument =
            QStringLiteral("无法读取更新服务器的版本信息：版本信息不是有效的 UTF-8 JSON 文本");

        QTest::newRow("never answers")
            << Misbehaviour::NeverAnswers << timedOut()
            << QStringList{noConnection + timedOut(), checkNetwork} << false;
        // Bytes keep coming here, so a limit on the silence between them might never strike. The
        // expected time-out holds for the complete answer.
        QTest::newRow("one byte a second")
            << Misbehaviour::TrickleByte << timedOut()
            << QStringList{noConnection + timedOut(), checkNetwork} << false;
        QTest::newRow("closes mid-body")
            << Misbehaviour::ClosesMidBody << cutShort
            << QStringList{noConnection + cutShort, checkNetwork} << false;
        // Expected as a time-out and not as a broken connection: the client goes on waiting for
        // the bytes that the length announced.
        QTest::newRow("length longer than body")
            << Misbehaviour::LengthLongerThanBody << timedOut()
            << QStringList{noConnection + timedOut(), checkNetwork} << false;
        QTest::newRow("valid chunked")
            << Misbehaviour::Chunked << QString() << QStringList{current} << true;
        // The closing connection is the regular end of this body and must not be mistaken for the
        // broken one of "closes mid-body".
        QTest::newRow("HTTP/1.0 until close")
            << Misbehaviour::Http10UntilClose << QString() << QStringList{current} << true;
        // Neither client follows redirects: the page it got is not the answer it asked for.
        QTest::newRow("302 elsewhere")
            << Misbehaviour::Redirect << unreadable + QStringLiteral("（HTTP 状态 302）")
            << QStringList{QStringLiteral("302"), checkNetwork} << false;
        // In the three charset rows the text must come out as UTF-8 whatever the header says or
        // leaves out; translation() compares it with the UTF-8 original.
        QTest::newRow("no charset")
            << Misbehaviour::NoCharset << QString() << QStringList{current} << true;
        QTest::newRow("unknown charset")
            << Misbehaviour::UnknownCharset << QString() << QStringList{current} << true;
        QTest::newRow("bogus charset")
            << Misbehaviour::BogusCharset << QString() << QStringList{current} << true;
        QTest::newRow("100 MiB body")
            << Misbehaviour::HugeBody << tooLarge
            << QStringList{noConnection + tooLarge, checkNetwork} << false;
        // The translation client has a message of its own for bad encoding, while the version
        // check uses one message for bad encoding and bad JSON.
        QTest::newRow("invalid UTF-8")
            << Misbehaviour::InvalidUtf8 << QStringLiteral("翻译服务的回答不是有效的 UTF-8 文本")
            << QStringList{badDocument} << false;
        // Extreme nesting must end as an ordinary unreadable answer, in the same words as an empty
        // body.
        QTest::newRow("JSON 100000 deep")
            << Misbehaviour::DeepJson << unreadable << QStringList{badDocument} << false;
        QTest::newRow("empty body")
            << Misbehaviour::EmptyBody << unreadable << QStringList{badDocument} << false;
    }

    // What no one but the request sign may hold.
    void verifyNoSecretIn(const HostileServer& hostile) {
        // A failing QVERIFY leaves only this helper: the row counts as failed, but the calling
        // test runs on.
        QVERIFY(!hostile.received().contains(kSecret));
        for (const standin::SeenRequest& request : service->server.requests())
            QVERIFY(request.target.find(kSecret) == std::string::npos);
        // The qualification keeps the log view apart from the C library's log function.
        QVERIFY(!quenvaro::log->toPlainText().contains(QLatin1String(kSecret)));
        QVERIFY(!out->toPlainText().contains(QLatin1String(kSecret)));
    }

    // The user's views as a row left them: nothing of theirs replaced by a failure.
    void verifyViewsKept(bool rewriteWorked) {
        // versionCheck() passes false even for rows that succeed, since a version check has
        // nothing to write into the output view.
        QCOMPARE(edit_text->toPlainText(), kUserText);
        QCOMPARE(out->toPlainText(),
                 rewriteWorked ? QString::fromUtf8(kHostileTranslation) : kEarlierOutput);
    }

  private slots:
    void initTestCase() { service = std::make_unique<Service>(leakCheckConfig()); }

    // The capture starts first, so that it covers the set-up as well. Setting the configuration
    // drops a body left by a markup test, and clearing the requests last lets the counts below
    // start at zero.
    void init() {
        output = std::make_unique<CapturedOutput>();
        service->server.setConfig(leakCheckConfig());
        pointAtService();
        service->server.clear();
    }

    // QtTest calls this after each row, failed ones included, so the search for the secret covers
    // every test here. The text is fetched before the capture object goes.
    void cleanup() {
        const QByteArray printed = output->finish();
        output.reset();
        QVERIFY2(!printed.contains(kSecret), "the secret reached stdout or stderr");
    }

    void cleanupTestCase() { service.reset(); }

    void translation_data() { addMisbehaviours(); }
    void translation() {
        QFETCH(Misbehaviour, misbehaviour);
        QFETCH(QString, translationFailure);
        Window window;
        connectStartButton();
        HostileServer hostile(misbehaviour);
        hostile.setRedirectLocation(service->translateUrl().toUtf8());
        qputenv("QUENVARO_BASE_URL", hostile.url(kTranslatePath).toUtf8());
        reloadSettings();
        startSimpleRun();

        const QString selected = QStringLiteral("选择了简单去重");
        const bool worked = translationFailure.isEmpty();
        if (worked) {
            const QString result = QString::fromUtf8(kHostileTranslation);
            QCOMPARE(logLines(),
                     (QStringList{selected, QStringLiteral("中文>>>英文完成：") + result,
                                  QStringLiteral("英文>>>德语完成：") + result,
                                  QStringLiteral("德语>>>中文完成：") + result,
                                  QStringLiteral("简单去重已完成！请查看输出窗口")}));
            QCOMPARE(hostile.targets().size(), 3);
        } else {
            // A connection that times out or breaks is tried again, four times, each told with
            // its reason; what another try cannot mend is told at once.
            const bool retried =
                translationFailure == timedOut() || translationFailure.startsWith("连接中断");
            QStringList lines = logLines();
            QCOMPARE(lines.takeFirst(), selected);
            QCOMPARE(lines.takeLast(), firstHopFailed(translationFailure));
            QCOMPARE(lines.size(), retried ? 4 : 0);
            for (int retry = 0; retry < lines.size(); ++retry)
                QVERIFY2(
                    lines[retry].startsWith(
                        QStringLiteral("第 1 步（中文>>>英文）：%1，").arg(translationFailure)) &&
                        lines[retry].endsWith(
                            QStringLiteral("秒后重试（第 %1/4 次）").arg(retry + 1)),
                    qPrintable(lines[retry]));
            // Connections opened ahead ask for the server's root; the rest are translations.
            QCOMPARE(hostile.targets().size() - hostile.targets().count("/"), retried ? 5 : 1);
        }
        verifyViewsKept(worked);
        QVERIFY(service->server.requests().empty());  // the redirect was not followed
        verifyNoSecretIn(hostile);

        // Still up and still working: the next run against a good server completes.
        const QStringList earlierLines = logLines();
        qputenv("QUENVARO_BASE_URL", service->translateUrl().toUtf8());
        reloadSettings();
        trans->click();
        QCOMPARE(logLines().mid(0, earlierLines.size()), earlierLines);
        QCOMPARE(logLines().mid(earlierLines.size()),
                 (QStringList{selected, QStringLiteral("中文>>>英文完成：[en] ") + kUserText,
                              QStringLiteral("英文>>>德语完成：[de] ") + kUserText,
                              QStringLiteral("德语>>>中文完成：[zh] ") + kUserText,
                              QStringLiteral("简单去重已完成！请查看输出窗口")}));
        QCOMPARE(out->toPlainText(), QStringLiteral("[zh] ") + kUserText);
        QCOMPARE(service->server.requests().size(), size_t(3));
        verifyNoSecretIn(hostile);
    }

    void versionCheck_data() { addMisbehaviours(); }
    void versionCheck() {
        QFETCH(Misbehaviour, misbehaviour);
        QFETCH(QStringList, versionLines);
        QFETCH(bool, versionPasses);
        Window window;
        HostileServer hostile(misbehaviour);
        hostile.setRedirectLocation(service->versionUrl().toUtf8());
        qputenv("QUENVARO_VERSION_URL", hostile.url(kVersionPath).toUtf8());
        reloadSettings();
        edit_text->setPlainText(kUserText);
        out->setPlainText(kEarlierOutput);

        // update() hands its lines to post, which brings them to the log, and returns whether the
        // program may count as current.
        QCOMPARE(update(post), versionPasses);

        QCOMPARE(logLines(), versionLines);
        // Exactly one request for the version path, so a failed check is not repeated.
        QCOMPARE(hostile.targets(), (QList<QByteArray>{kVersionPath}));
        QVERIFY(service->server.requests().empty());  // the redirect was not followed
        verifyViewsKept(false);
        verifyNoSecretIn(hostile);

        // The good check is compared with the whole log, so the lines of the bad one have to go
        // first.
        quenvaro::log->clear();
        qputenv("QUENVARO_VERSION_URL", service->versionUrl().toUtf8());
        reloadSettings();
        QVERIFY(update(post));
        QCOMPARE(logLines(), QStringList{QStringLiteral("已经是最新版本！")});
        verifyNoSecretIn(hostile);
    }

    // Every hop answers with the same results; each row's markup would load the pipe, change
    // how the text looks or turn characters into others if the views read it as rich text.
    void markupInAnswer_data() {
        QTest::addColumn<QStringList>("results");
        QTest::newRow("image of a named pipe")
            << QStringList{QStringLiteral("<img src=\"{pipe}\">图片")};
        QTest::newRow("image of a named pipe as file address")
            << QStringList{QStringLiteral("<img src=\"file://{pipe}\">")};
        QTest::newRow("bold") << QStringList{QStringLiteral("<b>x</b>")};
        QTest::newRow("table with an entity")
            << QStringList{QStringLiteral("<table><tr><td>A &amp; B</td><td>&lt;td&gt;</td></tr>"
                                          "</table>")};
        // Read as rich text, this would show as "1 < 2 && 3"; the test expects the entities
        // spelled out as they came.
        QTest::newRow("entity alone") << QStringList{QStringLiteral("1 &lt; 2 &amp;&amp; 3")};
        QTest::newRow("link") << QStringList{
            QStringLiteral("<a href=\"http://127.0.0.1:1/elsewhere\">链接</a>")};
        QTest::newRow("style sheet link") << QStringList{
            QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"{pipe}\">"
                           "<p style=\"color:red\">样式</p>")};
        // Two result entries are joined by a line feed, so each hop line spans two lines.
        QTest::newRow("markup over two results") << QStringList{
            QStringLiteral("<b>第一段</b>"), QStringLiteral("<img src=\"{pipe}\">第二段")};
    }
    void markupInAnswer() {
        QFETCH(QStringList, results);
        WatchedPipe pipe;
        results = withPipe(results, pipe);
        standin::Config config = leakCheckConfig();
        // The fixed body answers every hop, whatever text or language was asked for.
        config.rawBody = translationAnswer(results);
        service->server.setConfig(config);
        Window window;
        connectStartButton();
        startSimpleRun();

        const QString result = results.join(QLatin1Char('\n'));
        const QStringList lines = {QStringLiteral("选择了简单去重"),
                                   QStringLiteral("中文>>>英文完成：") + result,
                                   QStringLiteral("英文>>>德语完成：") + result,
                                   QStringLiteral("德语>>>中文完成：") + result,
                                   QStringLiteral("简单去重已完成！请查看输出窗口")};
        const QString shown = lines.join(QLatin1Char('\n'));
        QCOMPARE(quenvaro::log->toPlainText(), shown);
        // Each line must be a block of its own. One result gives 5 lines, so 4 line feeds and 5
        // blocks; two results add a line feed to each of the three hop lines, giving 8. Markup
        // read as a table would change the count.
        QCOMPARE(quenvaro::log->document()->blockCount(), shown.count(QLatin1Char('\n')) + 1);
        QCOMPARE(out->toPlainText(), result);
        QCOMPARE(translationRequests(service->server).size(), size_t(3));
        // Equal text alone would not show that a view tried to fetch the image or style sheet; an
        // opened pipe does.
        QCOMPARE(pipe.opens(), 0);
    }

    // The service's own message of a refused request, under a code without a hint of ours.
    void markupInServiceError() {
        WatchedPipe pipe;
        const QString message = withPipe(QStringLiteral("<img src=\"{pipe}\"><b>拒绝</b>"), pipe);
        standin::Config config = leakCheckConfig();
        config.rawBody = QJsonDocument(QJsonObject{{"error_code", "59999"}, {"error_msg", message}})
                             .toJson(QJsonDocument::Compact)
                             .toStdString();
        service->server.setConfig(config);
        Window window;
        connectStartButton();
        startSimpleRun();

        // The service's message appears in full inside the failure line, markup included, and the
        // run stops at the first hop.
        QCOMPARE(logLines(),
                 (QStringList{
                     QStringLiteral("选择了简单去重"),
                     firstHopFailed(QStringLiteral("翻译服务返回错误 59999（%1）").arg(message))}));
        QCOMPARE(out->toPlainText(), kEarlierOutput);
        QCOMPARE(pipe.opens(), 0);
    }

    // The new-version message shows both values of the document.
    void markupInVersion_data() {
        QTest::addColumn<QString>("versionCode");
        QTest::addColumn<QString>("address");
        const QString download = QStringLiteral("http://127.0.0.1/quenvaro/download");
        QTest::newRow("image of a named pipe as version")
            << QStringLiteral("<img src=\"{pipe}\">2.0") << download;
        QTest::newRow("style sheet link as version")
            << QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"{pipe}\">2.0")
            << download;
        QTest::newRow("bold version, image in the address")
            << QStringLiteral("<b>2.0</b> &amp;")
            << QStringLiteral("http://127.0.0.1/<img src=\"{pipe}\">");
    }
    void markupInVersion() {
        QFETCH(QString, versionCode);
        QFETCH(QString, address);
        WatchedPipe pipe;
        versionCode = withPipe(versionCode, pipe);
        address = withPipe(address, pipe);
        standin::Config config = leakCheckConfig();
        config.versionBody =
            QJsonDocument(QJsonObject{{"version_code", versionCode}, {"newUrl", address}})
                .toJson(QJsonDocument::Compact)
                .toStdString();
        service->server.setConfig(config);
        Window window;

        // A newer version also makes update() return false, just as a failed check does; the log
        // lines tell the two apart.
        QVERIFY(!update(post));

        QCOMPARE(logLines(),
                 (QStringList{QStringLiteral("发现新版本，请更新！新版本号：%1 ").arg(versionCode),
                              QStringLiteral("下载地址为：%1").arg(address)}));
        // The address is kept for later use exactly as it came, neither escaped nor shortened at
        // the markup.
        QCOMPARE(newUrl, address);
        QCOMPARE(pipe.opens(), 0);
    }
};

// The tests build windows with widgets, which need the QApplication that this macro creates; the
// guiless variant would not do.
QTEST_MAIN(HostileServerTest)
#include "test_hostile.moc"
