/*
 * Supplies network surroundings for tests: a proxy that records what passes through it, a
 * listening socket that never accepts, and self-signed certificates. RecordingProxy runs relay()
 * on a LoopbackServer thread for each client, with a connection of its own to the upstream port,
 * and shares its records with the test's thread under a mutex. Unaccepting leaves connections in
 * the system's queue, and fill() uses that queue up so that a further connection attempt gets no
 * answer.
 */
#include "network_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QtGlobal>
#include <mutex>

#include "loopback_server.h"

namespace quenvaro::testing {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    return address;
}

// "GET http://host:port/path?query HTTP/1.1" becomes "GET /path?query HTTP/1.1".
QByteArray originForm(const QByteArray& requestLine) {
    const int targetStart = requestLine.indexOf(' ') + 1;
    const int schemeEnd = requestLine.indexOf("://", targetStart);
    // A line with no space gives a start of 0, and a target without a scheme is in origin form
    // already; both pass unchanged.
    if (targetStart <= 0 || schemeEnd < 0) return requestLine;
    const int pathStart = requestLine.indexOf('/', schemeEnd + 3);
    if (pathStart < 0) return requestLine;
    return requestLine.left(targetStart) + requestLine.mid(pathStart);
}

}  // namespace

struct RecordingProxy::Impl {
    // Set before the server starts, so relay() reads it without the lock.
    int upstreamPort = 0;
    LoopbackServer server;

    mutable std::mutex mutex;  // guards everything below
    QList<QByteArray> requestLines;
    QByteArray received;

    // Requests from the client go upstream one head at a time, rewritten to origin form; the
    // answers come back byte for byte. GET requests have no body, so a head is all there is.
    void relay(int client) {
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(upstreamPort);
        // When the upstream cannot be reached, the client gets no answer, only the shutdown at the
        // end.
        if (upstream >= 0 &&
            ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            QByteArray pending;
            char buffer[65536];
            bool open = true;
            while (open) {
                // One poll watches both directions and the stop, so neither side has to speak
                // first and a silent pair can still be ended.
                pollfd fds[] = {
                    {client, POLLIN, 0}, {upstream, POLLIN, 0}, {server.stopFd(), POLLIN, 0}};
                if (::poll(fds, 3, -1) < 0 || fds[2].revents) break;
                if (fds[0].revents) {
                    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                    // The client's leaving ends the relay, even if an answer is still on its way.
                    if (got <= 0) break;
                    pending.append(buffer, int(got));
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        // Recorded as received, with the full proxy-style request line, before
                        // anything is rewritten or sent on.
                        received.append(buffer, int(got));
                    }
                    int headEnd = -1;
                    // One read may bring several heads or part of one. Each complete head is sent
                    // on in turn, and an unfinished one waits in pending for the next read.
                    while (open && (headEnd = pending.indexOf("\r\n\r\n")) >= 0) {
                        const QByteArray head = pending.left(headEnd + 4);
                        pending.remove(0, headEnd + 4);
                        const int lineEnd = head.indexOf("\r\n");
                        const QByteArray line = head.left(lineEnd);
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            requestLines << line;
                        }
                        // Only the request line changes. The rest starts at its line end, so the
                        // header lines follow exactly as the client sent them.
                        open = sendAll(upstream, server.stopFd(),
                                       originForm(line) + head.mid(lineEnd));
                    }
                }
                // Skipped once sending upstream has failed, since the loop is about to end.
                if (open && fds[1].revents) {
                    const ssize_t got = ::recv(upstream, buffer, sizeof buffer, 0);
                    open =
                        got > 0 && sendAll(client, server.stopFd(), QByteArray(buffer, int(got)));
                }
            }
        }
        // The upstream socket belongs to this function, so it is closed here on every way out.
        if (upstream >= 0) ::close(upstream);
        // The server closes the client's socket when it stops; this tells the client at once.
        ::shutdown(client, SHUT_RDWR);
    }
};

RecordingProxy::RecordingProxy(int upstreamPort) : d(new Impl) {
    // Has to come before start(), because a client may be served from then on.
    d->upstreamPort = upstreamPort;
    d->server.start([impl = d.get()](int client) { impl->relay(client); });
}

// Cuts every connection short and joins before what the connections use goes away.
RecordingProxy::~RecordingProxy() { d->server.stop(); }

QString RecordingProxy::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->server.port());
}

QList<QByteArray> RecordingProxy::requestLines() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requestLines;
}

QByteArray RecordingProxy::received() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->received;
}

// Counts clients accepted by the proxy, not requests: several requests over one kept connection
// count once.
int RecordingProxy::connections() const { return d->server.connections(); }

// A backlog of 0 leaves room for one connection waiting to be accepted.
Unaccepting::Unaccepting() { listenFd_ = listenOnLoopback(0, port_); }

Unaccepting::~Unaccepting() {
    // The fillers are kept until here, because they are what occupies the queue.
    for (const int fd : fillers_) ::close(fd);
    ::close(listenFd_);
}

// A listening socket is readable while a connection waits to be accepted. Nothing accepts here, so
// looking does not use the connection up, and the time-out of 0 makes it a look without a wait.
// The connections made by fill() count as well.
bool Unaccepting::connectionArrived() const {
    pollfd fds[] = {{listenFd_, POLLIN, 0}};
    return ::poll(fds, 1, 0) > 0;
}

void Unaccepting::fill() {
    constexpr int kMaxFillers = 16;
    constexpr int kHandshakeMs = 200;
    const sockaddr_in address = loopback(port_);
    // Connects until one stays unanswered: from then on the queue is full.
    for (int i = 0; i < kMaxFillers; ++i) {
        // Non-blocking, so that connect() returns at once and the wait for the handshake can be
        // limited below.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) qFatal("a test socket could not be made");
        // Stored before connecting, so the destructor closes it whichever way the attempt goes.
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            continue;
        pollfd fds[] = {{fd, POLLOUT, 0}};
        // A socket becomes writable when its connection is made or refused. Nothing within 200 ms
        // means that the handshake got no reply, which is the state wanted, and this last socket
        // stays open too.
        if (::poll(fds, 1, kHandshakeMs) == 0) return;
    }
    qFatal("the listening socket's queue did not fill");
}

Certificate makeCertificate(const QString& directory, const QString& name,
                            const QString& subjectAltName) {
    Certificate made{directory + QLatin1Char('/') + name + QStringLiteral(".crt"),
                     directory + QLatin1Char('/') + name + QStringLiteral(".key")};
    QProcess openssl;
    // Sends openssl's own messages to the test's stderr, where the reason for a failure can be
    // read.
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=Quenvaro test ") + name, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + subjectAltName, QStringLiteral("-keyout"),
                   made.keyFile, QStringLiteral("-out"), made.certificateFile});
    // The wait also fails when openssl could not be started. On any failure the result has empty
    // paths, which the caller has to check for.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        return {};
    return made;
}

}  // namespace quenvaro::testing
