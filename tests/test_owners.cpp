// The owners of the traffic's requests: an owner that abandons its requests hears nothing more of
// any of them, whatever state they were in, and may be deleted at once. Built with the sanitizers
// (tools/test.sh), a word told to a deleted owner is a use after free.
#include <poll.h>
#include <sys/socket.h>

#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "loopback_server.h"
#include "platform/settings.h"
#include "rewrite/traffic.h"

using namespace quenvaro;
using namespace quenvaro::testing;
using namespace std::chrono_literals;

namespace {

// Half a surrogate pair: no UTF-8 for it, so the request cannot be signed.
const QString kUnsendable = QString(QChar(0xD800));
const QString kRefusedText = QStringLiteral("乙");

// Sends a next piece for each answer, as a run sends a piece's next hop, and gives up at the
// first failure, as a run does; each word it hears goes into heard, and any after it gave up is
// a fault.
class GivingUpOwner : public TrafficListener {
  public:
    GivingUpOwner(TranslationTraffic& traffic, const Settings& account, bool deleteOnFailure,
                  QStringList& heard)
        : traffic_(traffic), account_(account), deleteOnFailure_(deleteOnFailure), heard_(heard) {}

    void answered(quint64, const QString& translation) override {
        heard_ << QStringLiteral("answered: ") + translation;
        traffic_.submit(*this, account_, kUnsendable, QStringLiteral("en"), QStringLiteral("de"));
        traffic_.sendDue(0ms);
    }
    void failed(quint64, const QString&, const QString& errorCode) override {
        heard_ << QStringLiteral("failed: ") + errorCode;
        traffic_.abandon(*this);
        if (deleteOnFailure_) delete this;
    }
    void retrying(quint64, const AttemptFailure&, std::chrono::milliseconds, int) override {
        heard_ << QStringLiteral("retrying");
    }

  private:
    TranslationTraffic& traffic_;
    const Settings& account_;
    const bool deleteOnFailure_;
    QStringList& heard_;
};

// Holds every request until released, then answers them all before release() returns, so that
// the client's next wait finds every answer at once: a translation, or for a request that holds
// kRefusedText the service's refusal of the sign. Requests after the release are answered as
// they come.
class HoldingServer {
  public:
    HoldingServer() {
        server_.start([this](int fd) { serve(fd); });
    }
    ~HoldingServer() {
        release();
        server_.stop();
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/api/trans/vip/translate").arg(server_.port());
    }
    int held() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    void release() {
        std::unique_lock<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 5s, [this] { return held_ == 0; });
    }

  private:
    void serve(int fd) {
        QByteArray request;
        if (!receiveRequestHead(fd, server_.stopFd(), request)) return;
        // A connection opened ahead is answered at once, and closed as every other: the traffic
        // then opens a connection of its own for each request.
        if (request.startsWith("HEAD ")) {
            sendAll(fd, server_.stopFd(),
                    "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            ::shutdown(fd, SHUT_WR);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        ++held_;
        changed_.wait(lock, [this] { return released_; });
        const bool refused = request.contains(QUrl::toPercentEncoding(kRefusedText));
        const QByteArray body =
            refused ? QByteArray(R"({"error_code":"54001","error_msg":"Invalid Sign"})")
                    : QByteArray(R"({"trans_result":[{"src":"x","dst":"译文"}]})");
        sendAll(fd, server_.stopFd(),
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                "Content-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
        ::shutdown(fd, SHUT_WR);
        --held_;
        changed_.notify_all();
    }

    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

struct Bystander : TrafficListener {
    std::optional<QString> answer;
    void answered(quint64, const QString& translation) override { answer = translation; }
    void failed(quint64, const QString& reason, const QString&) override { answer = reason; }
    void retrying(quint64, const AttemptFailure&, std::chrono::milliseconds, int) override {}
};

}  // namespace

class OwnersTest : public QObject {
    Q_OBJECT

  private slots:
    void abandonedOwnerHearsNothingMore_data() {
        QTest::addColumn<bool>("deleteOnFailure");
        QTest::newRow("kept after abandoning") << false;
        QTest::newRow("deleted after abandoning") << true;
    }

    // One wait brings the answer of one piece, whose next piece cannot be signed, and another
    // piece's failure, at which the owner abandons all of its requests. The piece that cannot be
    // signed is told at the next turn, which another owner's request makes.
    void abandonedOwnerHearsNothingMore() {
        QFETCH(bool, deleteOnFailure);
        HoldingServer server;
        Settings account = settings();
        account.base_url = server.url();
        account.appid = QStringLiteral("20261218000000001");
        account.appseceret = QStringLiteral("secret");
        // A slot at once for every request, so that the next piece meets its signing at once.
        account.qps = 1e6;
        TranslationTraffic traffic;
        QStringList heard;
        auto* owner = new GivingUpOwner(traffic, account, deleteOnFailure, heard);
        traffic.submit(*owner, account, QStringLiteral("甲"), QStringLiteral("zh"),
                       QStringLiteral("en"));
        traffic.submit(*owner, account, kRefusedText, QStringLiteral("zh"), QStringLiteral("en"));
        // The second goes at its own slot, a moment after the first, once the server has told
        // that it keeps no connection opened ahead.
        traffic.sendDue(50ms);
        QElapsedTimer waited;
        waited.start();
        while (traffic.inFlight() < 2 && waited.elapsed() < 5000) traffic.turn();
        QCOMPARE(traffic.inFlight(), 2);
        // Turns until both requests have reached the server, which holds their answers.
        while (server.held() < 2 && waited.elapsed() < 5000) traffic.turn();
        QCOMPARE(server.held(), 2);
        server.release();
        traffic.turn();
        QCOMPARE(traffic.inFlight(), 0);
        // The failure that the owner heard is the refusal; the piece that cannot be signed had
        // not yet been told, and never is.
        QCOMPARE(heard,
                 QStringList({QStringLiteral("answered: 译文"), QStringLiteral("failed: 54001")}));

        Bystander bystander;
        traffic.submit(bystander, account, QStringLiteral("丙"), QStringLiteral("zh"),
                       QStringLiteral("en"));
        while (!bystander.answer && waited.elapsed() < 10000) traffic.turn();
        QCOMPARE(bystander.answer, std::optional<QString>(QStringLiteral("译文")));
        QCOMPARE(heard.size(), 2);
        if (!deleteOnFailure) delete owner;
    }
};

QTEST_MAIN(OwnersTest)
#include "test_owners.moc"
