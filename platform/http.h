#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/result.h"

typedef void CURL;
typedef void CURLM;

namespace quenvaro {

struct HttpLimits {
    long connectTimeoutMs = 10000;
    long timeoutMs = 30000;
    qint64 maxBodyBytes = 8 * 1024 * 1024;
};

// The setting that the addresses of one client come from, so that its failures can name it.
struct AddressSetting {
    const char* variable;  // the environment variable, e.g. QUENVARO_BASE_URL
    const char* key;       // its key in the settings file, e.g. base_url
};

struct HttpResponse {
    long status = 0;
    QByteArray contentType;  // as the server declared it, empty when absent
    QByteArray body;
    int retryAfterSeconds = -1;  // the server's Retry-After, -1 when it sent none
};

// How a transfer failed that brought no answer, as far as trying again is concerned.
enum class TransportFailure {
    None,         // an answer came
    Refused,      // the connection was refused
    Dropped,      // the connection was reset or closed before the whole answer
    TimedOut,     // no whole answer within the time limit
    Certificate,  // the server's certificate was refused
    Other,        // anything else: the address, the name, the body cap, the library
};

// A transfer's answer, or the reason it has none and what kind of failure that was.
struct HttpOutcome {
    Result<HttpResponse> response = Result<HttpResponse>::failure(QString());
    TransportFailure failure = TransportFailure::None;
    bool newConnection = false;  // the transfer opened a connection of its own
    bool multiplexed = false;    // it went over HTTP/2, whose connection carries others at once
    bool closing = false;        // the server said it closes the connection after this answer
    // Found finished by a wait that had been waiting for it, rather than by one that began
    // after the caller had been busy elsewhere: the answer was read as it came, and its time
    // is the way's, not the caller's.
    bool readAsItCame = false;
};

// Owns one libcurl easy handle.
class EasyHandle {
  public:
    EasyHandle();
    ~EasyHandle();
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* get() const { return handle_; }

  private:
    CURL* handle_;
};

// Owns one libcurl multi handle, which holds the connections that its transfers leave open.
class MultiHandle {
  public:
    MultiHandle();
    ~MultiHandle();
    MultiHandle(const MultiHandle&) = delete;
    MultiHandle& operator=(const MultiHandle&) = delete;
    CURLM* get() const { return handle_; }

  private:
    CURLM* handle_;
};

// Several transfers at once through one libcurl multi handle, which keeps the connections that
// they leave open and reuses them: as many connections as there are transfers out at once, up
// to kMaxConnections, and over TLS one HTTP/2 connection for those sent once it is open, where
// the server offers it. A transfer never waits for a connection being opened to learn whether it
// multiplexes: it goes out when it is started, on a connection of its own if need be, so that
// its sender's pace holds. It speaks http and https only; proxies come from the environment
// (http_proxy, https_proxy, no_proxy), as libcurl reads them. It never turns the events itself: its
// caller does, between waits, and tells how long that took, which the time limits do not count. A
// modal box that the user keeps open during a request holds the request, as it holds the rest of
// the program, without running out its time.
class HttpTransfers {
  public:
    using Clock = std::chrono::steady_clock;
    using Id = quint64;
    static constexpr int kMaxConnections = 32;

    explicit HttpTransfers(AddressSetting addressSetting);
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Starts a GET of the address exactly as given, with no headers of our own, or with a form
    // a POST of its fields, already encoded, as application/x-www-form-urlencoded. caFile, when
    // not empty, names a PEM file of certificates trusted besides the system's store. A transfer
    // that cannot start finishes at the next wait with its reason.
    Id start(const QByteArray& url, const std::optional<QByteArray>& form, const HttpLimits& limits,
             const QString& caFile);
    // Opens a connection ahead of the transfers that will need it, with a HEAD of the address
    // (the server's root, say, and never an address that counts the request): the connection
    // stays for the next transfer, and the outcome's time tells what the opening cost.
    Id warmUp(const QByteArray& url, const HttpLimits& limits, const QString& caFile);
    // Waits for the network until the deadline or until a transfer has finished, and hands out
    // the finished ones.
    std::vector<std::pair<Id, HttpOutcome>> wait(Clock::time_point deadline);
    // Drops a transfer that is under way; its connection is closed.
    void abandon(Id id);
    // Time spent in event passes since the transfers began, which their limits leave out.
    void spentInEventPasses(Clock::duration duration) { inEventPasses_ += duration; }
    int inFlight() const { return int(running_.size()); }

  private:
    struct Transfer;
    Id begin(const QByteArray& url, const std::optional<QByteArray>& form, bool headOnly,
             const HttpLimits& limits, const QString& caFile);
    std::vector<std::pair<Id, HttpOutcome>> finishedAfterPoll(bool waitedForThem);

    AddressSetting addressSetting_;
    MultiHandle multi_;
    std::map<Id, std::unique_ptr<Transfer>> running_;
    std::vector<std::pair<Id, HttpOutcome>> failedAtStart_;
    std::vector<std::unique_ptr<EasyHandle>> idleHandles_;
    Id lastId_ = 0;
    Clock::duration inEventPasses_{};
    Clock::time_point lastWaitEnded_{};
};

// One request at a time, waited for with an event pass at least every kEventPassInterval
// (platform/events.h), so the window keeps answering; the connection stays open between
// requests.
class HttpClient {
  public:
    explicit HttpClient(AddressSetting addressSetting);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    Result<HttpResponse> get(const QByteArray& url, const HttpLimits& limits,
                             const QString& caFile);
    Result<HttpResponse> postForm(const QByteArray& url, const QByteArray& form,
                                  const HttpLimits& limits, const QString& caFile);
    // Either of the two, with the kind of failure; a form makes it a POST.
    HttpOutcome send(const QByteArray& url, const std::optional<QByteArray>& form,
                     const HttpLimits& limits, const QString& caFile);

    // True while a request is out. A request asked for then, from an event pass of the one
    // under way, fails at once: the client carries one transfer at a time.
    bool busy() const { return busy_; }

    // Gives up the request under way at the next event pass of its wait, as a stop of the
    // waits does (platform/events.h), and refuses every later one before it is sent: for an
    // owner that is about to go, and that asked while its request was out or still waiting
    // for its turn. The request fails with "请求已放弃（已停止）".
    void abandon() { abandonAsked_ = true; }

  private:
    HttpTransfers transfers_;
    bool busy_ = false;
    bool abandonAsked_ = false;
};

// Plain words for a status with which a server or a proxy on the way refuses a request without
// answering it (413, 414, 502, 503, 504), naming the status; empty for any other status.
QString refusalWords(long status);

// The body as text, decoded by the charset that the Content-Type declares (UTF-8 when it
// declares none or one that Qt does not know); a failure naming the charset when the body holds
// bytes that are not text in it, rather than replacement characters handed on without a word.
Result<QString> decodeBody(const QByteArray& body, const QByteArray& contentType);

// Whether decodeBody reads a body of this Content-Type as UTF-8.
bool decodesAsUtf8(const QByteArray& contentType);

}  // namespace quenvaro
