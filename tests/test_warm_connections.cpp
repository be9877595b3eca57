// Connections opened ahead of the requests that will need them, against the stand-in on
// 127.0.0.1 with a costly new connection: a warm-up asks for the server's root and nothing the
// service counts, the request it was opened for goes on it, and no more connections are opened
// than requests are out at once.
#include <poll.h>
#include <sys/socket.h>

#include <QtTest>
#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "fixture.h"
#include "loopback_server.h"
#include "platform/settings.h"
#include "rewrite/traffic.h"

using namespace quenvaro;
using namespace quenvaro::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kAnswerMs = 400;
constexpr int kNewConnectionMs = 100;
constexpr double kQps = 100;

// Hands in the first hop's pieces at once, and for each answer the piece's next hop: on the
// first answer, as a piece whose answer outgrew the limit, in `grownInto` pieces; as a run does,
// it may tell the traffic with the first hop how many requests the second will have out. Each
// answer counts; the most requests out at once are noted.
class ChainOwner : public TrafficListener {
  public:
    ChainOwner(TranslationTraffic& traffic, const Settings& account, int grownInto)
        : traffic_(traffic), account_(account), grownInto_(grownInto) {}

    void start(int pieces, int toldAhead) {
        for (int piece = 0; piece < pieces; ++piece) send(QStringLiteral("zh"));
        traffic_.expect(*this, account_, toldAhead);
    }
    // Both hops of every piece, the traffic turned until all are settled or for 20 s.
    void runToEnd(int pieces) {
        start(pieces, 0);
        const int requests = 2 * pieces + grownInto_ - 1;
        QElapsedTimer waited;
        waited.start();
        while (settled < requests && waited.elapsed() < 20000) traffic_.turn();
    }
    void answered(quint64 ticket, const QString&) override {
        ++answers;
        if (hopOf_[ticket] == QLatin1String("zh")) {
            const int next = answers == 1 ? grownInto_ : 1;
            for (int piece = 0; piece < next; ++piece) send(QStringLiteral("en"));
        }
        ++settled;
    }
    void failed(quint64, const QString& reason, const QString&) override {
        failures << reason;
        ++settled;
    }
    void retrying(quint64, const AttemptFailure&, std::chrono::milliseconds, int) override {
        ++retries;
    }
    void sending(quint64) override { mostOut = std::max(mostOut, traffic_.inFlight() + 1); }

    int sent = 0;
    int settled = 0;
    int answers = 0;
    int retries = 0;
    int mostOut = 0;
    QStringList failures;

  private:
    void send(const QString& from) {
        const QString to =
            from == QLatin1String("zh") ? QStringLiteral("en") : QStringLiteral("de");
        const quint64 ticket =
            traffic_.submit(*this, account_, QStringLiteral("第%1段。").arg(++sent), from, to);
        hopOf_[ticket] = from;
    }

    TranslationTraffic& traffic_;
    const Settings& account_;
    const int grownInto_;
    std::map<quint64, QString> hopOf_;
};

// Answers every translation at once and closes its connection, and never answers a HEAD: a
// server that holds the connections opened ahead, so that no connection is ever kept.
class SilentToWarmUps {
  public:
    SilentToWarmUps() {
        server_.start([this](int fd) { serve(fd); });
    }
    ~SilentToWarmUps() { server_.stop(); }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/api/trans/vip/translate").arg(server_.port());
    }

  private:
    void serve(int fd) {
        QByteArray received;
        for (;;) {
            if (!receiveRequestHead(fd, server_.stopFd(), received)) return;
            const bool head = received.startsWith("HEAD ");
            received = received.mid(received.indexOf("\r\n\r\n") + 4);
            // Held until the client goes or the server stops.
            if (head) {
                while (waitFor(fd, POLLIN, server_.stopFd(), -1) == Wait::Ready) {
                    char buffer[4096];
                    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
                }
                return;
            }
            const QByteArray body = R"({"trans_result":[{"src":"x","dst":"译文"}]})";
            sendAll(fd, server_.stopFd(),
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: "
                    "close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
            ::shutdown(fd, SHUT_WR);
            return;
        }
    }

    LoopbackServer server_;
};

std::vector<standin::SeenRequest> requestsNotFor(const standin::Server& server,
                                                 const std::string& path) {
    std::vector<standin::SeenRequest> other;
    for (const standin::SeenRequest& request : server.requests())
        if (request.path != path) other.push_back(request);
    return other;
}

// The account of the service configured last, at the rate.
Settings accountAt(double qps) {
    Settings account = settings();
    account.qps = qps;
    return account;
}

// Empty when the first hop's pieces beside the first arrived before the first one's answer
// could have come, else which one did not.
QString lateBesideTheFirst(const std::vector<standin::SeenRequest>& translations, int pieces,
                           int answerMs) {
    for (int piece = 1; piece < pieces; ++piece) {
        const double after = translations[size_t(piece)].startMs - translations[0].startMs;
        if (after >= answerMs)
            return QStringLiteral("piece %1 arrived %2 ms after the first")
                .arg(piece + 1)
                .arg(after);
    }
    return QString();
}

}  // namespace

class WarmConnectionsTest : public QObject {
    Q_OBJECT

  private slots:
    void connectionsAreOpenedAheadOfTheRequests_data() {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("grownInto");
        QTest::addColumn<int>("toldAhead");  // the second hop's requests, told with the first
        QTest::addColumn<int>("connections");
        QTest::newRow("one piece, kept as one") << 1 << 1 << 0 << 1;
        QTest::newRow("four pieces, kept as four") << 4 << 1 << 0 << 4;
        // The first answer's piece goes on in two: one request more is out for the next hop.
        QTest::newRow("four pieces, the first grown into two") << 4 << 2 << 0 << 5;
        QTest::newRow("two pieces, the first grown into three") << 2 << 3 << 0 << 4;
        // Told ahead, the growth's connections are open before the first answer comes.
        QTest::newRow("four pieces, the growth into two told ahead") << 4 << 2 << 5 << 5;
        QTest::newRow("two pieces, the growth into three told ahead") << 2 << 3 << 4 << 4;
        QTest::newRow("four pieces, kept as four, told as four") << 4 << 1 << 4 << 4;
        // A guess too high costs one connection that nothing uses, and nothing else.
        QTest::newRow("four pieces, a growth told that never comes") << 4 << 1 << 5 << 5;
    }

    // The first request opens its connection at once; those due beside it wait for the
    // connections that warm-ups open, and go on them a gap after its arrival, long before its
    // answer. A piece that grows takes another piece's connection, and the one that piece then
    // wants was opened ahead. Warm-ups ask for the server's root only, and never more
    // connections are opened than requests go out at once.
    void connectionsAreOpenedAheadOfTheRequests() {
        QFETCH(int, pieces);
        QFETCH(int, grownInto);
        QFETCH(int, toldAhead);
        QFETCH(int, connections);
        standin::Config config;
        config.delayMs = kAnswerMs;
        config.qps = kQps;
        config.newConnectionDelayMs = kNewConnectionMs;
        Service service(config);
        service.configureProgram();
        const Settings account = accountAt(kQps);
        TranslationTraffic traffic;
        ChainOwner owner(traffic, account, grownInto);
        owner.start(pieces, toldAhead);
        const int requests = pieces + grownInto + pieces - 1;
        QElapsedTimer waited;
        waited.start();
        while (owner.settled < requests && waited.elapsed() < 20000) traffic.turn();

        QCOMPARE(owner.failures, QStringList());
        QCOMPARE(owner.answers, requests);
        QCOMPARE(owner.retries, 0);
        QCOMPARE(service.server.rateRefusals(), 0);
        const std::vector<standin::SeenRequest> translations = translationRequests(service.server);
        QCOMPARE(int(translations.size()), requests);
        const std::vector<standin::SeenRequest> warmUps =
            requestsNotFor(service.server, "/api/trans/vip/translate");
        for (const standin::SeenRequest& warmUp : warmUps) {
            QCOMPARE(QString::fromStdString(warmUp.method), QStringLiteral("HEAD"));
            QCOMPARE(QString::fromStdString(warmUp.path), QStringLiteral("/"));
        }
        QCOMPARE(service.server.connections(), connections);
        QVERIFY2(connections <= std::max(owner.mostOut, toldAhead),
                 qPrintable(QStringLiteral("%1 connections for at most %2 requests out")
                                .arg(connections)
                                .arg(owner.mostOut)));
        // The first hop's pieces beside the first went on connections opened by warm-ups; a
        // grown piece's request may open its own, when no warm-up is out for it. Each connection
        // a warm-up opened carried translations after it.
        QVERIFY2(int(warmUps.size()) >= pieces - 1 && int(warmUps.size()) <= connections - 1,
                 qPrintable(QString::number(warmUps.size())));
        std::set<int> warmed;
        for (const standin::SeenRequest& warmUp : warmUps) warmed.insert(warmUp.remotePort);
        std::set<int> carried;
        for (const standin::SeenRequest& translation : translations)
            carried.insert(translation.remotePort);
        const auto idle = std::count_if(warmed.begin(), warmed.end(),
                                        [&](int port) { return carried.count(port) == 0; });
        QCOMPARE(int(idle), std::max(0, toldAhead - owner.mostOut));
        // Told ahead, every connection the second hop wants was being opened before the first
        // hop's first answer came.
        if (toldAhead > 0) {
            const auto early = std::count_if(
                warmUps.begin(), warmUps.end(), [&](const standin::SeenRequest& warmUp) {
                    return warmUp.startMs < translations[0].startMs + kAnswerMs;
                });
            QCOMPARE(int(early), connections - 1);
        }
        // The first hop's later pieces arrived before the first piece's answer could have come.
        const QString late = lateBesideTheFirst(translations, pieces, kAnswerMs);
        QVERIFY2(late.isEmpty(), qPrintable(late));
    }

    // Connections left idle to a service asked nothing more (the address changed, or the
    // server went) leave the room for those a new service wants: its first hop's pieces beside
    // the first still go on connections opened ahead, not after the first answer.
    void idleConnectionsElsewhereLeaveRoom() {
        constexpr int answerMs = 50;
        standin::Config config;
        config.delayMs = answerMs;
        config.qps = kQps;
        TranslationTraffic traffic;
        {
            Service before(config);
            const Settings account = accountAt(kQps);
            ChainOwner owner(traffic, account, 1);
            owner.runToEnd(10);
            QCOMPARE(owner.answers, 20);
        }
        config.newConnectionDelayMs = kNewConnectionMs;
        Service service(config);
        const Settings account = accountAt(kQps);
        ChainOwner owner(traffic, account, 1);
        owner.runToEnd(4);
        QCOMPARE(owner.failures, QStringList());
        const std::vector<standin::SeenRequest> translations = translationRequests(service.server);
        QCOMPARE(int(translations.size()), 8);
        const QString late = lateBesideTheFirst(translations, 4, answerMs);
        QVERIFY2(late.isEmpty(), qPrintable(late));
    }

    // The way widens with the answers of now, not of the whole session: after many quick
    // answers, requests whose answers take 50 ms go out as many at once as the rate needs.
    void slowAnswersAfterQuickOnesWidenTheWay() {
        standin::Config config;
        config.qps = kQps;
        Service service(config);
        const Settings account = accountAt(kQps);
        TranslationTraffic traffic;
        const auto runChain = [&](int pieces) {
            ChainOwner owner(traffic, account, 1);
            owner.runToEnd(pieces);
            return owner.mostOut;
        };
        for (int quick = 0; quick < 10; ++quick) runChain(10);
        config.delayMs = 50;
        service.server.setConfig(config);
        const int mostOut = runChain(8);
        // 100 a second with 50 ms answers: five or more out at once keep the rate.
        QVERIFY2(mostOut >= 5, qPrintable(QString::number(mostOut)));
    }

    // A server that keeps a warm-up unanswered holds no request for the warm-up's time limit:
    // once the first request's answer is in, the others open their own connections.
    void unansweredWarmUpHoldsNoRequest() {
        SilentToWarmUps server;
        Settings account = settings();
        account.base_url = server.url();
        account.qps = 1e6;
        account.limits.timeoutMs = 60000;
        TranslationTraffic traffic;
        ChainOwner owner(traffic, account, 1);
        owner.runToEnd(3);
        QCOMPARE(owner.failures, QStringList());
        QCOMPARE(owner.answers, 6);
    }
};

QTEST_MAIN(WarmConnectionsTest)
#include "test_warm_connections.moc"
