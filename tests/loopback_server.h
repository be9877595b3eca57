// The skeleton of the tests' raw-socket servers on 127.0.0.1: a listening socket, a thread per
// connection, and a stop that every wait watches, so that no misbehaving peer can hang a test.
#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

namespace quenvaro::testing {

// A socket listening on a free port of 127.0.0.1; its port goes to `port`.
int listenOnLoopback(int backlog, int& port);

enum class Wait { Ready, TimedOut, Stopped };

// Waits for the events on fd, or until stopFd becomes readable, or timeoutMs (-1: no limit).
Wait waitFor(int fd, short events, int stopFd, int timeoutMs);

// Sends all the bytes, waiting as the peer reads them; false when it left or the server stops.
bool sendAll(int fd, int stopFd, const QByteArray& bytes);

// Reads until `received` holds a whole request head (up to its blank line), keeping what came
// after it; false when the peer left or the server stops.
bool receiveRequestHead(int fd, int stopFd, QByteArray& received);

class LoopbackServer {
  public:
    LoopbackServer();  // listens at once; accepts once started
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Serves each accepted connection on a thread of its own. The server owns the socket and
    // closes it when it stops, so a handler may return and leave its client waiting.
    void start(std::function<void(int client)> serve);
    // Makes stopFd() readable, joins the acceptor and every connection, closes every socket.
    // Handlers must return once stopFd() is readable. Idempotent.
    void stop();

    int port() const;
    int stopFd() const;
    int connections() const;  // accepted so far

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace quenvaro::testing
