#pragma once

#include <QByteArray>
#include <QString>

#include "platform/result.h"

typedef void CURL;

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

// One libcurl easy handle, kept for reuse: libcurl keeps the connection to a host open
// between requests made through the same handle. It speaks http and https only; proxies come
// from the environment (http_proxy, https_proxy, no_proxy), as libcurl reads them.
class HttpClient {
  public:
    explicit HttpClient(AddressSetting addressSetting);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A blocking GET of the address exactly as given, with no headers of our own. caFile, when
    // not empty, names a PEM file of certificates trusted besides the system's store.
    Result<HttpResponse> get(const QByteArray& url, const HttpLimits& limits,
                             const QString& caFile);

  private:
    AddressSetting addressSetting_;
    CURL* handle_;
};

// The body as text, decoded by the charset that the Content-Type declares (UTF-8 when it
// declares none or one that Qt does not know); a failure naming the charset when the body holds
// bytes that are not text in it, rather than replacement characters handed on without a word.
Result<QString> decodeBody(const QByteArray& body, const QByteArray& contentType);

}  // namespace quenvaro
