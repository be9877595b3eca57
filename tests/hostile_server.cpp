/*
 * Answers HTTP requests over raw sockets in one odd or broken way, chosen when the server is made.
 * LoopbackServer runs serve() on a thread for each connection; serve() takes one request head at a
 * time, records its target and lets answer() build and send the reply, until answer() says that
 * the connection is finished. The body depends on the misbehaviour and the target, the content
 * type on the misbehaviour alone, and answer() decides how they travel. The records and the
 * redirect target are shared with the test's thread under one mutex.
 */
#include "hostile_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>

#include "loopback_server.h"

namespace quenvaro::testing {

const char kHostileTranslation[] = "敌意服务器的译文";
const char kTranslatePath[] = "/api/trans/vip/translate";
const char kVersionPath[] = "/quenvaro/version.json";

namespace {

// A whole number of the 64 KiB blocks that answer() sends (1600), so the body comes out exactly as
// long as declared.
constexpr qint64 kHugeBodyBytes = 100LL * 1024 * 1024;

// Holds the connection open, sending nothing, until the client gives up or the server stops.
void holdUntilClientLeaves(int fd, int stopFd) {
    char scratch[4096];
    // Input is read and dropped, because unread bytes would make every wait return at once. A recv
    // of 0 means that the client closed.
    while (waitFor(fd, POLLIN, stopFd, -1) == Wait::Ready)
        if (::recv(fd, scratch, sizeof scratch, 0) <= 0) return;
}

// 0xFF and 0xFE never occur in UTF-8. They stand inside the quoted text, between whole characters,
// so the JSON around them keeps its structure.
QByteArray translationBody(Misbehaviour misbehaviour) {
    const QByteArray dst = misbehaviour == Misbehaviour::InvalidUtf8
                               ? QByteArray("坏\xFF\xFE字")
                               : QByteArray(kHostileTranslation);
    return R"({"from":"zh","to":"en","trans_result":[{"src":"x","dst":")" + dst + R"("}]})";
}

QByteArray versionBody(Misbehaviour misbehaviour) {
    const QByteArray address = misbehaviour == Misbehaviour::InvalidUtf8
                                   ? QByteArray("http://127.0.0.1/\xFF\xFE")
                                   : QByteArray("http://127.0.0.1/quenvaro/download");
    return R"({"version_code":"1.0","newUrl":")" + address + R"("})";
}

// An empty or deeply nested body is the same for every target, so these two cases come before the
// path is looked at.
QByteArray bodyFor(Misbehaviour misbehaviour, const QByteArray& target) {
    if (misbehaviour == Misbehaviour::EmptyBody) return QByteArray();
    if (misbehaviour == Misbehaviour::DeepJson)
        return QByteArray(100000, '[') + QByteArray(100000, ']');
    // Compared as a prefix, because the target still carries its query string.
    if (target.startsWith(kTranslatePath)) return translationBody(misbehaviour);
    return versionBody(misbehaviour);
}

// Only the label changes here: the body is built the same way whatever charset is named.
QByteArray contentTypeFor(Misbehaviour misbehaviour) {
    switch (misbehaviour) {
        case Misbehaviour::NoCharset:
            return "application/json";
        case Misbehaviour::UnknownCharset:
            return "application/json; charset=x-quenvaro-unknown-2026";
        case Misbehaviour::BogusCharset:
            return "application/json;; charset===;";
        default:
            return "application/json; charset=utf-8";
    }
}

QByteArray headers(const QByteArray& statusLine, const QByteArray& contentType,
                   std::optional<qint64> contentLength) {
    QByteArray text = statusLine + "\r\nContent-Type: " + contentType + "\r\n";
    // The length is the caller's claim and is not compared with a body, which lets answer()
    // declare too much. With no length given, only closing the connection can mark the end.
    if (contentLength) text += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    return text + "\r\n";
}

QByteArray chunked(const QByteArray& body) {
    QByteArray text;
    // Each piece is preceded by its size in hexadecimal, and a piece of size 0 ends the body: 16
    // bytes go out as 7, 7 and 2. Since 7 is not a multiple of 3, some cuts fall inside the
    // three-byte characters of the translation, which the client has to join again.
    for (int at = 0; at < body.size(); at += 7) {
        const QByteArray piece = body.mid(at, 7);
        text += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return text + "0\r\n\r\n";
}

}  // namespace

struct HostileServer::Impl {
    // Set before the server starts and not changed afterwards, so the connection threads read it
    // without the lock.
    Misbehaviour misbehaviour;
    LoopbackServer server;

    mutable std::mutex mutex;  // guards everything below
    QByteArray redirectLocation = "http://127.0.0.1:1/";
    QList<QByteArray> targets;
    QByteArray received;

    int stopFd() const { return server.stopFd(); }

    // The request head, or nothing when the client left or the server stops.
    std::optional<QByteArray> readRequestHead(int fd, QByteArray& pending) {
        while (!pending.contains("\r\n\r\n")) {
            if (waitFor(fd, POLLIN, stopFd(), -1) != Wait::Ready) return std::nullopt;
            char buffer[65536];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return std::nullopt;
            pending.append(buffer, int(got));
            // Locked only for the append, not for the wait above, so received() is not held up by
            // a silent client.
            std::lock_guard<std::mutex> lock(mutex);
            received.append(buffer, int(got));
        }
        const int end = pending.indexOf("\r\n\r\n") + 4;
        const QByteArray head = pending.left(end);
        // What follows the head stays in pending for the next call, so a second request that
        // arrived in the same read is not lost.
        pending.remove(0, end);
        return head;
    }

    // Ends with a shutdown and not a close, because LoopbackServer owns the socket. The shutdown
    // is what shows the client the end of an answer that was cut short or has no length.
    void serve(int fd) {
        QByteArray pending;
        bool keepServing = true;
        while (keepServing) {
            const std::optional<QByteArray> head = readRequestHead(fd, pending);
            if (!head) break;
            const QList<QByteArray> requestLine = head->left(head->indexOf("\r\n")).split(' ');
            // The middle word of a line such as "GET /quenvaro/version.json HTTP/1.1"; value()
            // gives an empty target when the line has no second word.
            const QByteArray target = requestLine.value(1);
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Recorded before the answer, so targets() also lists requests that are never
                // answered.
                targets << target;
            }
            keepServing = answer(fd, target);
        }
        ::shutdown(fd, SHUT_RDWR);
    }

    // Answers one request; true when the connection may carry another.
    bool answer(int fd, const QByteArray& target) {
        const QByteArray body = bodyFor(misbehaviour, target);
        const QByteArray type = contentTypeFor(misbehaviour);
        const QByteArray ok = "HTTP/1.1 200 OK";
        switch (misbehaviour) {
            case Misbehaviour::NeverAnswers:
                holdUntilClientLeaves(fd, stopFd());
                return false;
            case Misbehaviour::TrickleByte: {
                const QByteArray whole = headers(ok, type, body.size()) + body;
                // The headers trickle too: the 15 characters of the status line alone take about
                // 15 seconds.
                for (const char byte : whole) {
                    if (!sendAll(fd, stopFd(), QByteArray(1, byte))) return false;
                    // The wait is the pause between bytes, and running out is its normal end.
                    // Input here means that the client left or sent more, and either one ends the
                    // answer, as a stop does.
                    if (waitFor(fd, POLLIN, stopFd(), 1000) != Wait::TimedOut) return false;
                }
                return false;
            }
            case Misbehaviour::ClosesMidBody:
                sendAll(fd, stopFd(), headers(ok, type, body.size()) + body.left(body.size() / 2));
                return false;
            case Misbehaviour::LengthLongerThanBody:
                // The client goes on waiting for the 100 bytes that never come, since the
                // connection is held open.
                if (sendAll(fd, stopFd(), headers(ok, type, body.size() + 100) + body))
                    holdUntilClientLeaves(fd, stopFd());
                return false;
            case Misbehaviour::Chunked:
                // Written out by hand, because headers() can announce a length but not a transfer
                // encoding.
                return sendAll(fd, stopFd(),
                               ok + "\r\nContent-Type: " + type +
                                   "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body));
            case Misbehaviour::Http10UntilClose:
                sendAll(fd, stopFd(), headers("HTTP/1.0 200 OK", type, std::nullopt) + body);
                return false;
            case Misbehaviour::Redirect: {
                const QByteArray page = "<html><body>Moved</body></html>";
                QByteArray location;
                {
                    // Copied out under the lock so that the send, which may wait for the client,
                    // runs without it.
                    std::lock_guard<std::mutex> lock(mutex);
                    location = redirectLocation;
                }
                return sendAll(fd, stopFd(),
                               "HTTP/1.1 302 Found\r\nLocation: " + location +
                                   "\r\nContent-Type: text/html\r\nContent-Length: " +
                                   QByteArray::number(page.size()) + "\r\n\r\n" + page);
            }
            case Misbehaviour::HugeBody: {
                // Streamed from one small buffer: the point is what the client holds, not us.
                if (!sendAll(fd, stopFd(), headers(ok, type, kHugeBodyBytes))) return false;
                const QByteArray block(64 * 1024, 'x');
                for (qint64 sent = 0; sent < kHugeBodyBytes; sent += block.size())
                    if (!sendAll(fd, stopFd(), block)) return false;
                return false;
            }
            // The remaining kinds are odd only in their body or content type and travel as an
            // ordinary answer; EmptyBody declares a length of 0.
            default:
                return sendAll(fd, stopFd(), headers(ok, type, body.size()) + body);
        }
    }
};

HostileServer::HostileServer(Misbehaviour misbehaviour) : d(new Impl) {
    d->misbehaviour = misbehaviour;
    d->server.start([impl = d.get()](int fd) { impl->serve(fd); });
}

// Cuts every connection short and joins before what the connections use goes away.
HostileServer::~HostileServer() { d->server.stop(); }

// The path is filled in last, so a percent sign in it is not taken for a place marker.
QString HostileServer::url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(d->server.port())
        .arg(QString::fromLatin1(path));
}

void HostileServer::setRedirectLocation(const QByteArray& location) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->redirectLocation = location;
}

QList<QByteArray> HostileServer::targets() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->targets;
}

QByteArray HostileServer::received() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->received;
}

}  // namespace quenvaro::testing
