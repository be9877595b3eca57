#pragma once

#include <QByteArray>
#include <QString>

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

// One libcurl easy handle, kept for reuse, run through a multi handle of its own: the
// connection to a host stays open between its requests, and while a request is out the caller
// waits in short polls with an event pass at least every kEventPassInterval (platform/events.h),
// so the window keeps answering. It speaks http and https only; proxies come from the
// environment (http_proxy, https_proxy, no_proxy), as libcurl reads them.
//
// The time limits count the time spent waiting for the server, not the time spent in event
// passes: a modal box that the user keeps open during a request holds the request, as it holds
// the rest of the program, without running out its time.
class HttpClient {
  public:
    explicit HttpClient(AddressSetting addressSetting);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A GET of the address exactly as given, with no headers of our own. caFile, when not
    // empty, names a PEM file of certificates trusted besides the system's store.
    Result<HttpResponse> get(const QByteArray& url, const HttpLimits& limits,
                             const QString& caFile);
    // A POST of form fields, already encoded, as application/x-www-form-urlencoded.
    Result<HttpResponse> postForm(const QByteArray& url, const QByteArray& form,
                                  const HttpLimits& limits, const QString& caFile);

    // True while a request is out. A request asked for then, from an event pass of the one
    // under way, fails at once: the handle carries one transfer at a time.
    bool busy() const { return busy_; }

    // Gives up the request under way at the next event pass of its wait, as a stop of the
    // waits does (platform/events.h), and refuses every later one before it is sent: for an
    // owner that is about to go, and that asked while its request was out or still waiting
    // for its turn. The request fails with "请求已放弃（已停止）".
    void abandon() { abandonAsked_ = true; }

  private:
    Result<HttpResponse> request(const QByteArray& url, const QByteArray* form,
                                 const HttpLimits& limits, const QString& caFile);

    AddressSetting addressSetting_;
    MultiHandle multi_;
    EasyHandle easy_;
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
