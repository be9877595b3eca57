/*
 * Makes a named pipe and polls it from a thread, counting each successful open of the write end,
 * until the destructor stops and joins that thread.
 */
#include "watched_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <chrono>

namespace quenvaro::testing {

WatchedPipe::WatchedPipe() {
    path_ = QFile::encodeName(directory_.filePath(QStringLiteral("pipe")));
    if (!directory_.isValid() || ::mkfifo(path_.constData(), 0600) != 0)
        qFatal("the named pipe could not be made");
    // Started last, because watch() needs the path and the pipe in place.
    watcher_ = std::thread([this] { watch(); });
}

WatchedPipe::~WatchedPipe() {
    // The flag ends the loop after at most one more pass; the join must finish before the members
    // the thread uses are destroyed.
    stopping_ = true;
    watcher_.join();
}

QString WatchedPipe::path() const { return QFile::decodeName(path_); }

void WatchedPipe::watch() {
    while (!stopping_) {
        // Without a reader this fails with ENXIO; with one it succeeds and releases the reader.
        const int writeEnd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writeEnd >= 0) {
            ++opens_;
            ::close(writeEnd);
        } else if (errno != ENXIO) {
            qFatal("the named pipe could not be watched");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace quenvaro::testing
