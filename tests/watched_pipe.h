#pragma once

#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace quenvaro::testing {

// A named pipe in a temporary directory that counts who opens it for reading. A reader of a
// pipe waits for a writer, so a thread opens the write end whenever a reader is there, counts
// it and closes again at once: the reader gets an empty pipe and goes on, and a program that
// opens the pipe shows up in opens() instead of hanging the test.
class WatchedPipe {
  public:
    WatchedPipe();
    ~WatchedPipe();
    WatchedPipe(const WatchedPipe&) = delete;
    WatchedPipe& operator=(const WatchedPipe&) = delete;

    QString path() const;
    // How often a reader was found holding the pipe open so far.
    int opens() const { return opens_; }

  private:
    void watch();

    QTemporaryDir directory_;
    QByteArray path_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> opens_{0};
    std::thread watcher_;
};

}  // namespace quenvaro::testing
