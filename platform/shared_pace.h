#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace quenvaro {

// What every process sending for one account on this computer keeps in common: the latest
// arrival at the service that any of them has reserved, and how much slower than the account's
// rate they go after a refusal. Times are the steady clock's nanoseconds, which on one computer
// every process reads alike.
struct SharedPaceRecord {
    qint64 lastArrivalNs = 0;  // 0: no arrival reserved yet
    qint64 lastWideningNs = 0;
    double widening = 1.0;
    qint32 acceptedSinceChange = 0;
    // A request went out at unknownArrivalSinceNs on a connection whose cost its sender did not
    // know yet, so no process knows when it arrives; its sender's presence byte, -1 for none.
    qint32 unknownArrivalSender = -1;
    qint64 unknownArrivalSinceNs = 0;
};

// A small file in the data folder holding one SharedPaceRecord, read and written under an OS
// lock of the file, which the system lets go of when its process ends, however it ends. Each
// process that sends also holds one of a few presence bytes of the file for as long as it
// sends, so that it can tell whether another one does.
class SharedPaceFile {
  public:
    // Opens (and creates) the file; nothing is shared when that fails.
    explicit SharedPaceFile(const QString& path);
    ~SharedPaceFile();
    SharedPaceFile(const SharedPaceFile&) = delete;
    SharedPaceFile& operator=(const SharedPaceFile&) = delete;

    bool isOpen() const;
    // Reads the record under the lock, lets `change` alter it, writes it back, and tells
    // whether another process holds a presence byte. False when the file could not be used or
    // its lock was not had within a tenth of a second; `change` has not run then.
    bool update(const std::function<void(SharedPaceRecord&)>& change, bool* othersSending);
    // Takes a presence byte for this process, or gives it back, and with it any arrival of its
    // that the record still calls unknown.
    void setSending(bool sending);
    // The presence byte this process holds, -1 for none.
    int presence() const { return presence_; }

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    int presence_ = -1;            // the presence byte held, -1 for none
    bool holdsAnArrival_ = false;  // the record calls an arrival of this process's unknown
};

// The file of the account `appid` at the service `address`, in `dataFolder`.
QString sharedPacePath(const QString& dataFolder, const QString& appid, const QString& address);

}  // namespace quenvaro
