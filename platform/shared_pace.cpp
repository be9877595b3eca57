#include "platform/shared_pace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quenvaro {
namespace {

// The record lies at the start of the file; the presence bytes lie beyond it, one for each
// process that sends at once, up to a number that no user reaches.
constexpr qint64 kRecordBytes = 64;
constexpr qint64 kPresenceStart = 1024;
constexpr int kPresenceBytes = 64;
// How many milliseconds the record is waited for.
constexpr int kLockAttempts = 100;

static_assert(sizeof(SharedPaceRecord) <= kRecordBytes, "the record outgrew its place");

// A tag and a version ahead of the record, so that a file of another layout reads as empty.
constexpr quint32 kTag = 0x51504331;  // "QPC1"

// The record's arrival left unknown, taken back.
void forgetUnknownArrival(SharedPaceRecord& record) {
    record.unknownArrivalSender = -1;
    record.unknownArrivalSinceNs = 0;
}

struct Stored {
    quint32 tag = kTag;
    quint32 bytes = sizeof(SharedPaceRecord);
    SharedPaceRecord record;
};

}  // namespace

#ifdef _WIN32

struct SharedPaceFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;

    static OVERLAPPED at(qint64 offset) {
        OVERLAPPED where{};
        where.Offset = DWORD(offset & 0xffffffff);
        where.OffsetHigh = DWORD(offset >> 32);
        return where;
    }
    // Takes the range at once or not at all.
    bool lock(qint64 offset, qint64 length) {
        OVERLAPPED where = at(offset);
        const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
        return LockFileEx(file, flags, 0, DWORD(length), 0, &where) != 0;
    }
    void unlock(qint64 offset, qint64 length) {
        OVERLAPPED where = at(offset);
        UnlockFileEx(file, 0, DWORD(length), 0, &where);
    }
    bool read(Stored& stored) {
        OVERLAPPED where = at(0);
        DWORD got = 0;
        return ReadFile(file, &stored, DWORD(sizeof stored), &got, &where) && got == sizeof stored;
    }
    bool write(const Stored& stored) {
        OVERLAPPED where = at(0);
        DWORD put = 0;
        return WriteFile(file, &stored, DWORD(sizeof stored), &put, &where) && put == sizeof stored;
    }
    // Windows locks are held per handle, and a byte that this process holds refuses it too.
    bool heldByAnother(int byte, int own) {
        if (byte == own) return false;
        if (!lock(kPresenceStart + byte, 1)) return true;
        unlock(kPresenceStart + byte, 1);
        return false;
    }
    bool anyHeldByAnother(int own) {
        for (int byte = 0; byte < kPresenceBytes; ++byte)
            if (heldByAnother(byte, own)) return true;
        return false;
    }
};

SharedPaceFile::SharedPaceFile(const QString& path) : handle_(new Handle) {
    handle_->file = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()),
                                GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

SharedPaceFile::~SharedPaceFile() {
    if (handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
}

bool SharedPaceFile::isOpen() const { return handle_->file != INVALID_HANDLE_VALUE; }

#else

struct SharedPaceFile::Handle {
    int fd = -1;

    // Takes the range at once or not at all.
    bool lock(qint64 offset, qint64 length) {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = off_t(offset);
        range.l_len = off_t(length);
        for (;;) {
            if (fcntl(fd, F_SETLK, &range) == 0) return true;
            if (errno != EINTR) return false;
        }
    }
    void unlock(qint64 offset, qint64 length) {
        struct flock range {};
        range.l_type = F_UNLCK;
        range.l_whence = SEEK_SET;
        range.l_start = off_t(offset);
        range.l_len = off_t(length);
        fcntl(fd, F_SETLK, &range);
    }
    bool read(Stored& stored) {
        return pread(fd, &stored, sizeof stored, 0) == ssize_t(sizeof stored);
    }
    bool write(const Stored& stored) {
        return pwrite(fd, &stored, sizeof stored, 0) == ssize_t(sizeof stored);
    }
    // A process's own locks never conflict with it: the question finds only other processes'.
    bool heldByAnother(int byte, int /*own*/) {
        return rangeHeldByAnother(kPresenceStart + byte, 1);
    }
    bool anyHeldByAnother(int /*own*/) {
        return rangeHeldByAnother(kPresenceStart, kPresenceBytes);
    }
    bool rangeHeldByAnother(qint64 offset, qint64 length) {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = off_t(offset);
        range.l_len = off_t(length);
        return fcntl(fd, F_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    }
};

SharedPaceFile::SharedPaceFile(const QString& path) : handle_(new Handle) {
    // Closing any descriptor of a file lets go of every lock that the process holds on it, so
    // the file is opened once, here, and never again by this object.
    handle_->fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

SharedPaceFile::~SharedPaceFile() {
    if (handle_->fd >= 0) ::close(handle_->fd);
}

bool SharedPaceFile::isOpen() const { return handle_->fd >= 0; }

#endif

bool SharedPaceFile::update(const std::function<void(SharedPaceRecord&)>& change,
                            bool* othersSending) {
    if (!isOpen()) return false;
    // Another process holds the record for microseconds; one stopped in between (Ctrl-Z) would
    // hold it for good, and this one then goes on with a pace of its own.
    bool locked = handle_->lock(0, kRecordBytes);
    for (int attempt = 0; !locked && attempt < kLockAttempts; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        locked = handle_->lock(0, kRecordBytes);
    }
    if (!locked) return false;
    Stored stored;
    if (!handle_->read(stored) || stored.tag != kTag || stored.bytes != sizeof(SharedPaceRecord))
        stored = Stored();
    // An arrival left unknown by a process that has ended holds nobody back.
    SharedPaceRecord& record = stored.record;
    const int sender = record.unknownArrivalSender;
    if (sender < 0 || sender >= kPresenceBytes ||
        (sender != presence_ && !handle_->heldByAnother(sender, presence_)))
        forgetUnknownArrival(record);
    change(record);
    const bool written = handle_->write(stored);
    holdsAnArrival_ = presence_ >= 0 && record.unknownArrivalSender == presence_;
    if (othersSending) *othersSending = handle_->anyHeldByAnother(presence_);
    handle_->unlock(0, kRecordBytes);
    return written;
}

void SharedPaceFile::setSending(bool sending) {
    if (!isOpen() || sending == (presence_ >= 0)) return;
    if (!sending) {
        // The byte may soon be another process's: nothing of this one may stay in its name.
        if (holdsAnArrival_)
            update(
                [this](SharedPaceRecord& record) {
                    if (record.unknownArrivalSender == presence_) forgetUnknownArrival(record);
                },
                nullptr);
        handle_->unlock(kPresenceStart + presence_, 1);
        presence_ = -1;
        return;
    }
    for (int byte = 0; byte < kPresenceBytes; ++byte)
        if (handle_->lock(kPresenceStart + byte, 1)) {
            presence_ = byte;
            return;
        }
}

QString sharedPacePath(const QString& dataFolder, const QString& appid, const QString& address) {
    // One file for each account at each service: the name holds no part of either as written,
    // so that nothing in them can make it a path elsewhere.
    const QByteArray key = (appid + QLatin1Char('\n') + address).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex();
    return QDir(dataFolder)
        .filePath(QStringLiteral("pace-%1.lock").arg(QString::fromLatin1(digest.left(16))));
}

}  // namespace quenvaro
