#include "network_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QtGlobal>
#include <mutex>
#include <thread>

namespace quenvaro::testing {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    return address;
}

// A socket listening on a free port of 127.0.0.1; its port goes to `port`.
int listenOnLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("a test server could not listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t sent =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += sent;
    }
    return true;
}

// "GET http://host:port/path?query HTTP/1.1" becomes "GET /path?query HTTP/1.1".
QByteArray originForm(const QByteArray& requestLine) {
    const int targetStart = requestLine.indexOf(' ') + 1;
    const int schemeEnd = requestLine.indexOf("://", targetStart);
    if (targetStart <= 0 || schemeEnd < 0) return requestLine;
    const int pathStart = requestLine.indexOf('/', schemeEnd + 3);
    if (pathStart < 0) return requestLine;
    return requestLine.left(targetStart) + requestLine.mid(pathStart);
}

}  // namespace

struct RecordingProxy::Impl {
    int listenFd = -1;
    int port = 0;
    int upstreamPort = 0;
    int stopPipe[2] = {-1, -1};
    std::thread acceptor;

    mutable std::mutex mutex;  // guards everything below
    std::vector<std::thread> connections;
    QList<QByteArray> requestLines;
    QByteArray received;

    void acceptLoop() {
        while (true) {
            pollfd fds[] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard<std::mutex> lock(mutex);
            connections.emplace_back([this, client] { relay(client); });
        }
    }

    // Requests from the client go upstream one head at a time, rewritten to origin form; the
    // answers come back byte for byte. GET requests have no body, so a head is all there is.
    void relay(int client) {
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(upstreamPort);
        if (upstream >= 0 &&
            ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            QByteArray pending;
            char buffer[65536];
            bool open = true;
            while (open) {
                pollfd fds[] = {
                    {client, POLLIN, 0}, {upstream, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
                if (::poll(fds, 3, -1) < 0 || fds[2].revents) break;
                if (fds[0].revents) {
                    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0) break;
                    pending.append(buffer, int(got));
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        received.append(buffer, int(got));
                    }
                    int headEnd = -1;
                    while (open && (headEnd = pending.indexOf("\r\n\r\n")) >= 0) {
                        const QByteArray head = pending.left(headEnd + 4);
                        pending.remove(0, headEnd + 4);
                        const int lineEnd = head.indexOf("\r\n");
                        const QByteArray line = head.left(lineEnd);
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            requestLines << line;
                        }
                        open = sendAll(upstream, originForm(line) + head.mid(lineEnd));
                    }
                }
                if (open && fds[1].revents) {
                    const ssize_t got = ::recv(upstream, buffer, sizeof buffer, 0);
                    open = got > 0 && sendAll(client, QByteArray(buffer, int(got)));
                }
            }
        }
        if (upstream >= 0) ::close(upstream);
        ::close(client);
    }
};

RecordingProxy::RecordingProxy(int upstreamPort) : d(new Impl) {
    d->upstreamPort = upstreamPort;
    if (::pipe2(d->stopPipe, O_CLOEXEC) != 0) qFatal("the proxy could not make its stop pipe");
    d->listenFd = listenOnLoopback(SOMAXCONN, d->port);
    d->acceptor = std::thread([impl = d.get()] { impl->acceptLoop(); });
}

RecordingProxy::~RecordingProxy() {
    const char stop = 1;
    if (::write(d->stopPipe[1], &stop, 1) != 1) qFatal("the proxy could not stop");
    d->acceptor.join();
    // No connection thread is started any more, so the list can be walked without the lock.
    for (std::thread& connection : d->connections) connection.join();
    ::close(d->listenFd);
    ::close(d->stopPipe[0]);
    ::close(d->stopPipe[1]);
}

QString RecordingProxy::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }

QList<QByteArray> RecordingProxy::requestLines() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requestLines;
}

QByteArray RecordingProxy::received() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->received;
}

int RecordingProxy::connections() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->connections.size());
}

// A backlog of 0 leaves room for one connection waiting to be accepted.
Unaccepting::Unaccepting() { listenFd_ = listenOnLoopback(0, port_); }

Unaccepting::~Unaccepting() {
    for (const int fd : fillers_) ::close(fd);
    ::close(listenFd_);
}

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
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) qFatal("a test socket could not be made");
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            continue;
        pollfd fds[] = {{fd, POLLOUT, 0}};
        if (::poll(fds, 1, kHandshakeMs) == 0) return;
    }
    qFatal("the listening socket's queue did not fill");
}

Certificate makeCertificate(const QString& directory, const QString& name,
                            const QString& subjectAltName) {
    Certificate made{directory + QLatin1Char('/') + name + QStringLiteral(".crt"),
                     directory + QLatin1Char('/') + name + QStringLiteral(".key")};
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=Quenvaro test ") + name, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + subjectAltName, QStringLiteral("-keyout"),
                   made.keyFile, QStringLiteral("-out"), made.certificateFile});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        return {};
    return made;
}

}  // namespace quenvaro::testing
