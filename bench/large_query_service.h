// A translation endpoint for request targets longer than the stand-in accepts: the stand-in's
// HTTP server (Debian's compiled cpp-httplib) answers any request line over 8192 bytes with 414,
// and 6,000 Chinese characters go out as one GET of about 54 KB. This one answers like the
// stand-in does (each line tagged with its target language, checked against the same sign) and
// times its own handling of every request.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenvaro::bench {

class LargeQueryService {
  public:
    LargeQueryService(std::string appid, std::string secret);
    ~LargeQueryService();
    LargeQueryService(const LargeQueryService&) = delete;
    LargeQueryService& operator=(const LargeQueryService&) = delete;

    // Listens on a free port of 127.0.0.1; the port, or -1.
    int start();
    std::string translateUrl() const;

    // Milliseconds spent on each request since the last call, from the end of its headers to
    // the last byte of the answer handed to the kernel; the list is emptied.
    std::vector<double> takeHandlingMs();
    int connections() const { return accepted_; }
    // Translation requests answered with anything but a translation.
    int refusals() const { return refused_; }

  private:
    void acceptLoop();
    void serve(int socket);
    std::string answer(const std::string& target);

    std::string appid_;
    std::string secret_;
    int listening_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> refused_{0};
    std::thread acceptor_;
    std::mutex mutex_;  // guards the two members below
    std::vector<double> handlingMs_;
    std::vector<std::thread> connections_;
};

}  // namespace quenvaro::bench
