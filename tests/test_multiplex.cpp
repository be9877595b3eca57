// The pieces of a long text go out together. Where the service speaks HTTP/2 over TLS they share
// its connections as streams of them, once the first has told that it multiplexes; the run reads as
// it does over plain HTTP/1.1, where they need a connection each. The HTTP/2 server is nghttpx on
// 127.0.0.1, in front of the stand-in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/command.h"
#include "app/names.h"
#include "fixture.h"
#include "loopback_server.h"
#include "network_helpers.h"
#include "platform/settings.h"
#include "rewrite/pieces.h"
#include "scoped_variable.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Long enough that the stand-in's answers to the pieces out at once are still pending when the
// last of them leaves, on a loaded machine too.
constexpr int kAnswerDelayMs = 400;
const QString kCompleted = QStringLiteral("简单去重已完成！请查看输出窗口");

// 40 paragraphs of 500 characters: four pieces a hop on the premium tier's 6,000.
constexpr int kPiecesAHop = 4;
QString article() {
    QStringList paragraphs;
    for (int number = 1; number <= 40; ++number) {
        QString text;
        for (int sentence = 1; text.size() < 500; ++sentence)
            text += QStringLiteral("这是第%1段的第%2句话，它和同一步的其他段一起发出。")
                        .arg(number)
                        .arg(sentence);
        paragraphs << text.left(499) + QStringLiteral("。");
    }
    return paragraphs.join(QLatin1Char('\n'));
}

// A port that was free a moment ago, for a server that cannot be told to pick one itself.
int freePort() {
    int port = 0;
    const int fd = listenOnLoopback(1, port);
    if (fd >= 0) ::close(fd);
    return fd >= 0 ? port : 0;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return connected;
}

// One request as nghttpx logged it once it had answered.
struct Logged {
    QByteArray clientPort;  // tells the client's connections apart
    QByteArray alpn;        // the protocol that the TLS handshake agreed on
    QByteArray version;     // the protocol that the request came in
    QByteArray path;
    QByteArray status;
};

// nghttpx serving HTTP/2 (and HTTP/1.1, if a client asks only for that) over TLS on
// 127.0.0.1, relaying each request to a plain HTTP/1.1 backend on 127.0.0.1.
class Http2Frontend {
  public:
    Http2Frontend(const QString& directory, int backendPort, const Certificate& certificate)
        : accessLog_(directory + QStringLiteral("/nghttpx-access.log")),
          errorLog_(directory + QStringLiteral("/nghttpx-error.log")),
          backendPort_(backendPort),
          certificate_(certificate) {}

    ~Http2Frontend() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

    // Empty once it listens; otherwise what went wrong.
    QString start(const QString& program) {
        // The port is picked before nghttpx binds it, so another process may take it between.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = freePort();
            if (port_ == 0) return QStringLiteral("no free port on 127.0.0.1");
            process_.setProcessChannelMode(QProcess::ForwardedChannels);
            process_.start(
                program,
                {// Not the system's own configuration, whatever it holds.
                 QStringLiteral("--conf=/dev/null"),
                 // One process, so that killing it leaves no worker behind.
                 QStringLiteral("--single-process"), QStringLiteral("--workers=1"),
                 QStringLiteral("--no-ocsp"), QStringLiteral("--frontend=127.0.0.1,%1").arg(port_),
                 QStringLiteral("--backend=127.0.0.1,%1").arg(backendPort_),
                 QStringLiteral("--accesslog-file=") + accessLog_,
                 QStringLiteral("--accesslog-format=$remote_port $alpn $protocol_version "
                                "$path_without_query $status"),
                 QStringLiteral("--errorlog-file=") + errorLog_, certificate_.keyFile,
                 certificate_.certificateFile});
            if (!process_.waitForStarted(30000))
                return QStringLiteral("nghttpx could not be started: ") + process_.errorString();
            const QDeadlineTimer deadline(60000);
            while (process_.state() == QProcess::Running && !deadline.hasExpired()) {
                if (accepts(port_)) return QString();
                QThread::msleep(20);
            }
            if (process_.state() == QProcess::Running)
                return QStringLiteral("nghttpx did not listen within a minute");
            process_.waitForFinished(30000);
        }
        return QStringLiteral("nghttpx stopped before it listened; its log:\n") + errors();
    }

    int port() const { return port_; }

    QList<Logged> logged() const {
        QFile file(accessLog_);
        QList<Logged> requests;
        if (!file.open(QIODevice::ReadOnly)) return requests;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 5)
                requests << Logged{fields[0], fields[1], fields[2], fields[3], fields[4]};
        }
        return requests;
    }

    QString errors() const {
        QFile file(errorLog_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

  private:
    QString accessLog_;
    QString errorLog_;
    int backendPort_;
    Certificate certificate_;
    QProcess process_;
    int port_ = 0;
};

// The most requests that the stand-in held at one moment. Each waits kAnswerDelayMs before its
// answer, so two that arrived closer together than that were both pending at once, at the
// stand-in and so at the client, which had neither answer yet.
int mostPendingAtOnce(const std::vector<standin::SeenRequest>& requests) {
    int most = 0;
    for (const standin::SeenRequest& first : requests) {
        const int pending = int(std::count_if(
            requests.begin(), requests.end(), [&first](const standin::SeenRequest& other) {
                return other.startMs >= first.startMs &&
                       other.startMs < first.startMs + kAnswerDelayMs;
            }));
        most = std::max(most, pending);
    }
    return most;
}

// The texts of the pieces, in an order that does not depend on which answer came first.
QStringList piecesSent(const std::vector<standin::SeenRequest>& requests) {
    QStringList texts;
    for (const standin::SeenRequest& request : requests) texts << queryField(request, "q");
    texts.sort();
    return texts;
}

struct Run {
    QStringList lines;
    QString output;
    QString status;
};

Run levelOneRun(const QString& input) {
    resetLog();
    out->clear();
    edit_text->setPlainText(input);
    l1->setChecked(true);
    trans->click();
    return {runLines(), out->toPlainText(), statusText()};
}

}  // namespace

class MultiplexTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> window;
    std::unique_ptr<Service> service;
    QTemporaryDir scratch;
    Certificate certificate;
    QString nghttpx;

  private slots:
    void initTestCase() {
        // Part of the test set (tools/setup-debian.sh test): missing, the test fails rather
        // than pass without having looked.
        nghttpx = QStandardPaths::findExecutable(QStringLiteral("nghttpx"));
        QVERIFY2(!nghttpx.isEmpty(),
                 "nghttpx is not installed: the HTTP/2 server of this test comes in Debian's "
                 "package nghttp2-proxy (bash tools/setup-debian.sh test installs it)");
        QVERIFY(scratch.isValid());
        certificate = makeCertificate(scratch.path(), QStringLiteral("loopback"), "IP:127.0.0.1");
        QVERIFY2(!certificate.certificateFile.isEmpty(),
                 "the openssl command could not make the test certificate");
        window = std::make_unique<Window>();
        connectStartButton();
        standin::Config slow;
        slow.delayMs = kAnswerDelayMs;
        service = std::make_unique<Service>(slow);
    }

    void cleanupTestCase() {
        service.reset();
        window.reset();
    }

    void piecesShareOneHttp2Connection() {
        // The account's own pace, as a premium account has it, not the tests' unlimited one.
        const ScopedVariable accountPace("QUENVARO_QPS", std::nullopt);
        const ScopedVariable premium("QUENVARO_TIER", QByteArray("premium"));
        service->configureProgram();
        const ScopedVariable connectTimeout("QUENVARO_CONNECT_TIMEOUT_MS", QByteArray("30000"));
        const ScopedVariable timeout("QUENVARO_TIMEOUT_MS", QByteArray("60000"));
        const QString input = article();
        QVERIFY(codePoints(input) > 20000);

        // Plain HTTP/1.1 to the stand-in: a connection for each piece out at once.
        service->server.clear();
        const Run plain = levelOneRun(input);
        QCOMPARE(plain.lines.last(), kCompleted);
        const std::vector<standin::SeenRequest> plainRequests =
            translationRequests(service->server);
        QVERIFY2(plainRequests.size() >= 3 * 4, qPrintable(QString::number(plainRequests.size())));
        QVERIFY2(mostPendingAtOnce(plainRequests) > 1, "the pieces of a hop went one at a time");
        QVERIFY2(service->server.connections() > 1,
                 qPrintable(QString::number(service->server.connections())));

        Http2Frontend frontend(scratch.path(), service->server.port(), certificate);
        const QString failure = frontend.start(nghttpx);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString root = QStringLiteral("https://127.0.0.1:%1").arg(frontend.port());
        const ScopedVariable baseUrl("QUENVARO_BASE_URL",
                                     (root + "/api/trans/vip/translate").toUtf8());
        const ScopedVariable versionUrl("QUENVARO_VERSION_URL",
                                        (root + "/quenvaro/version.json").toUtf8());
        const ScopedVariable caFile("QUENVARO_CA_FILE", certificate.certificateFile.toUtf8());

        service->server.clear();
        const Run multiplexed = levelOneRun(input);
        QCOMPARE(multiplexed.lines, plain.lines);
        QCOMPARE(multiplexed.output, plain.output);
        QCOMPARE(multiplexed.status, plain.status);

        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(piecesSent(requests), piecesSent(plainRequests));
        QVERIFY2(mostPendingAtOnce(requests) > 1,
                 "the pieces of a hop went one at a time over HTTP/2");
        // nghttpx logs a request once it has answered it, which may be just after the client
        // has read the answer.
        // Connections opened ahead asked for the server's root, and only for it.
        const auto translations = [&frontend] {
            QList<Logged> sent;
            for (const Logged& request : frontend.logged())
                if (request.path != "/") sent << request;
            return sent;
        };
        QTRY_COMPARE_WITH_TIMEOUT(int(translations().size()), int(requests.size()), 30000);
        QSet<QByteArray> clientConnections;
        for (const Logged& request : translations()) {
            QCOMPARE(request.alpn, QByteArray("h2"));
            QCOMPARE(request.version, QByteArray("HTTP/2"));
            QCOMPARE(request.path, QByteArray("/api/trans/vip/translate"));
            QCOMPARE(request.status, QByteArray("200"));
            clientConnections << request.clientPort;
        }
        // No request waits for a connection being opened to learn whether it multiplexes: those
        // of the first hop sent before the first connection spoke HTTP/2 may each have opened
        // one, and every later request went as a stream of one of them.
        QVERIFY2(clientConnections.size() <= kPiecesAHop &&
                     clientConnections.size() < int(requests.size()) / 2,
                 qPrintable(QStringLiteral("the client opened %1 connections for %2 requests")
                                .arg(clientConnections.size())
                                .arg(requests.size())));
    }
};

QTEST_MAIN(MultiplexTest)
#include "test_multiplex.moc"
