/*
 * Runs one acceptor thread that gives each connection a thread of its own, and ends them all
 * through a single pipe. Stopping writes one byte that nothing here reads, so the pipe stays
 * readable and wakes each wait that watches it, however many threads there are. Handlers should
 * therefore block only in waitFor(), or in the send and receive helpers built on it.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>
#include <mutex>
#include <thread>
#include <vector>

namespace quenvaro::testing {

// The port is left at 0, so the system chooses a free one at bind, and getsockname() then tells
// which.
int listenOnLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("a test server could not listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

Wait waitFor(int fd, short events, int stopFd, int timeoutMs) {
    pollfd fds[] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    // The stop is looked at first, so it wins even when fd is ready too. Ready also covers an
    // error or hang-up on fd, which the caller's next send or receive reports.
    if (fds[1].revents) return Wait::Stopped;
    if (ready == 0) return Wait::TimedOut;
    return Wait::Ready;
}

bool sendAll(int fd, int stopFd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    size_t size = size_t(bytes.size());
    while (size > 0) {
        if (waitFor(fd, POLLOUT, stopFd, -1) != Wait::Ready) return false;
        // MSG_NOSIGNAL turns a departed peer into an error return; otherwise SIGPIPE would by
        // default end the whole test process. The call may take fewer bytes than offered, so the
        // loop moves on by what it took.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

bool receiveRequestHead(int fd, int stopFd, QByteArray& received) {
    // The whole buffer is searched each time, so a blank line split between two reads is still
    // found. A head already present returns true without reading, so a caller expecting another
    // request must first remove the one it has served.
    while (!received.contains("\r\n\r\n")) {
        if (waitFor(fd, POLLIN, stopFd, -1) != Wait::Ready) return false;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        received.append(buffer, int(got));
    }
    return true;
}

struct LoopbackServer::Impl {
    int listenFd = -1;
    int port = 0;
    int stopPipe[2] = {-1, -1};
    bool stopped = false;
    std::thread acceptor;

    mutable std::mutex mutex;  // guards the two lists
    std::vector<std::thread> connections;
    std::vector<int> clientFds;

    void acceptLoop(const std::function<void(int)>& serve) {
        while (waitFor(listenFd, POLLIN, stopPipe[0], -1) == Wait::Ready) {
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard<std::mutex> lock(mutex);
            // Kept open until stop(), even after its handler returns, which also keeps the
            // descriptor number from being reused meanwhile.
            clientFds.push_back(client);
            connections.emplace_back([serve, client] { serve(client); });
        }
    }
};

LoopbackServer::LoopbackServer() : d(new Impl) {
    if (::pipe2(d->stopPipe, O_CLOEXEC) != 0) qFatal("a test server could not make its stop pipe");
    // Clients may connect from here on; they wait in the backlog until start() begins accepting.
    d->listenFd = listenOnLoopback(SOMAXCONN, d->port);
}

LoopbackServer::~LoopbackServer() {
    // The threads use these descriptors, so they must be joined before any is closed.
    stop();
    ::close(d->listenFd);
    ::close(d->stopPipe[0]);
    ::close(d->stopPipe[1]);
}

void LoopbackServer::start(std::function<void(int client)> serve) {
    // The raw pointer stays valid because the destructor joins this thread before d is freed.
    d->acceptor =
        std::thread([impl = d.get(), serve = std::move(serve)] { impl->acceptLoop(serve); });
}

void LoopbackServer::stop() {
    if (d->stopped) return;
    d->stopped = true;
    const char stop = 1;
    if (::write(d->stopPipe[1], &stop, 1) != 1) qFatal("a test server could not stop");
    if (d->acceptor.joinable()) d->acceptor.join();
    // No connection thread is started any more, so the lists can be walked without the lock.
    for (std::thread& connection : d->connections) connection.join();
    // Closed only after the joins, when no handler can still be using a socket.
    for (const int fd : d->clientFds) ::close(fd);
}

int LoopbackServer::port() const { return d->port; }

int LoopbackServer::stopFd() const { return d->stopPipe[0]; }

int LoopbackServer::connections() const {
    // The acceptor may be adding to the list at this moment. Finished threads stay in it, so the
    // count never falls.
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->connections.size());
}

}  // namespace quenvaro::testing
