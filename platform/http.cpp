#include "platform/http.h"

#include <curl/curl.h>

#include <QScopedValueRollback>
#include <QTextCodec>
#include <chrono>

#include "platform/events.h"
#include "platform/system.h"

namespace quenvaro {
namespace {

struct Download {
    QByteArray body;
    qint64 maxBytes = 0;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* userdata) {
    auto* download = static_cast<Download*>(userdata);
    const size_t bytes = size * count;
    if (download->body.size() + qint64(bytes) > download->maxBytes) {
        download->tooLarge = true;
        return 0;  // makes libcurl abort the transfer
    }
    download->body.append(data, int(bytes));
    return bytes;
}

// What libcurl knows about a failed transfer, for telling the user what went wrong.
struct Failure {
    CURLcode code = CURLE_OK;
    QString libcurlWords;  // its own account of the failure
    bool connected = false;
    bool certificateForAnotherHost = false;  // of a refused certificate
};

QString settingName(const AddressSetting& setting) {
    return QStringLiteral("%1 或设置文件中的 %2")
        .arg(QString::fromLatin1(setting.variable), QString::fromLatin1(setting.key));
}

QString timeOut(const Failure& failure, const HttpLimits& limits) {
    if (failure.connected)
        return QStringLiteral(
                   "请求超时（%1 毫秒内没有收到完整回答；时限由 QUENVARO_TIMEOUT_MS 设置）")
            .arg(limits.timeoutMs);
    // libcurl ends the connecting at the earlier of the two limits.
    if (limits.connectTimeoutMs < limits.timeoutMs)
        return QStringLiteral(
                   "连接超时（%1 毫秒内没有连上服务器；时限由 QUENVARO_CONNECT_TIMEOUT_MS 设置）")
            .arg(limits.connectTimeoutMs);
    return QStringLiteral("请求超时（%1 毫秒内没有连上服务器；时限由 QUENVARO_TIMEOUT_MS 设置）")
        .arg(limits.timeoutMs);
}

QString abandoned() { return QStringLiteral("请求已放弃（已停止）"); }

QString unreadableCaFile(const QString& caFile) {
    return QStringLiteral("无法读取受信任证书文件“%1”（QUENVARO_CA_FILE 或设置文件中的 ca_file）")
        .arg(caFile);
}

QString describe(const Failure& failure, const Download& download, const HttpLimits& limits,
                 const AddressSetting& setting, const QString& caFile) {
    if (download.tooLarge)
        return QStringLiteral("回答过大（超过 %1 字节）").arg(limits.maxBodyBytes);
    const QString words = QStringLiteral("：") + failure.libcurlWords;
    switch (failure.code) {
        case CURLE_ABORTED_BY_CALLBACK:
            return abandoned();
        case CURLE_OPERATION_TIMEDOUT:
            return timeOut(failure, limits);
        case CURLE_COULDNT_CONNECT:
            return QStringLiteral("无法连接到服务器（连接被拒绝）");
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("找不到服务器主机");
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return QStringLiteral("连接中断，回答不完整");
        case CURLE_UNSUPPORTED_PROTOCOL:
            return QStringLiteral("地址不是 http:// 或 https:// 地址，已拒绝访问，请检查 %1")
                .arg(settingName(setting));
        case CURLE_URL_MALFORMAT:
            return QStringLiteral("服务地址无效，请检查 %1").arg(settingName(setting));
        case CURLE_PEER_FAILED_VERIFICATION:
            if (failure.certificateForAnotherHost)
                return QStringLiteral("服务器证书与主机名不符") + words;
            return QStringLiteral(
                       "服务器证书无法验证（如果所在网络用自己的证书机构检查加密连接，"
                       "请用 QUENVARO_CA_FILE 或设置文件中的 ca_file 指定该机构的证书）") +
                   words;
        case CURLE_SSL_CONNECT_ERROR:
            return QStringLiteral("与服务器的 TLS 握手失败") + words;
        case CURLE_SSL_CACERT_BADFILE:
            if (caFile.isEmpty()) return QStringLiteral("无法读取系统的受信任证书") + words;
            return unreadableCaFile(caFile) + words;
        default:
            return QStringLiteral("网络错误") + words;
    }
}

// The codec of the charset that the Content-Type declares; nothing when it declares none or one
// that Qt does not know.
QTextCodec* declaredCodec(const QByteArray& contentType) {
    QTextCodec* codec = nullptr;
    for (const QByteArray& parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray name = trimmed.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            codec = QTextCodec::codecForName(name);
        }
    }
    return codec;
}

}  // namespace

EasyHandle::EasyHandle() {
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    handle_ = curlReady ? curl_easy_init() : nullptr;
}

EasyHandle::~EasyHandle() {
    if (handle_) curl_easy_cleanup(handle_);
}

MultiHandle::MultiHandle() : handle_(curl_multi_init()) {}

MultiHandle::~MultiHandle() {
    if (handle_) curl_multi_cleanup(handle_);
}

namespace {

// Owns the header list of one request.
class HeaderList {
  public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    bool append(const char* header) {
        curl_slist* const longer = curl_slist_append(list_, header);
        if (longer) list_ = longer;
        return longer != nullptr;
    }
    curl_slist* get() const { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

// Whether the transfer has a connection to the server. A new connection has a connect time
// once it is made (its TLS handshake included); a reused one has none, but it has a local port
// and made no new connection.
bool connected(CURL* handle) {
    curl_off_t connectTime = 0;
    long newConnections = 0;
    long localPort = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &newConnections);
    curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &localPort);
    return connectTime > 0 || (newConnections == 0 && localPort != 0);
}

// Runs the easy handle's transfer through the multi handle to its end: polls for the sockets in
// slices that end by the next event pass, and keeps the events turning between them. The time
// limits are kept here rather than by libcurl, which would count the time spent in event passes.
// An event pass may stop the waits or abandon this request; the transfer then ends right after
// that pass, its connection closed with it.
CURLcode runTransfer(CURLM* multi, CURL* easy, const HttpLimits& limits, const bool& abandonAsked) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    const milliseconds timeout(limits.timeoutMs);
    const milliseconds connectTimeout(limits.connectTimeoutMs);
    const Clock::time_point start = Clock::now();
    Clock::duration inEventPasses{};
    Clock::time_point lastPass = start;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int queued = 0;
            const CURLMsg* message = curl_multi_info_read(multi, &queued);
            result =
                message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_GOT_NOTHING;
            break;
        }
        const Clock::time_point now = Clock::now();
        const Clock::duration waited = now - start - inEventPasses;
        if (waited >= timeout || (waited >= connectTimeout && !connected(easy))) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (now - lastPass >= kEventPassInterval) {
            keepEventsTurning();
            if (abandonAsked || waitsStopped()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            lastPass = Clock::now();
            inEventPasses += lastPass - now;
            continue;
        }
        const auto slice = std::chrono::duration_cast<milliseconds>(
            kEventPassInterval - (now - lastPass) + milliseconds(1));
        if (curl_multi_poll(multi, nullptr, 0, int(slice.count()), nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

}  // namespace

HttpClient::HttpClient(AddressSetting addressSetting) : addressSetting_(addressSetting) {}

Result<HttpResponse> HttpClient::get(const QByteArray& url, const HttpLimits& limits,
                                     const QString& caFile) {
    return request(url, nullptr, limits, caFile);
}

Result<HttpResponse> HttpClient::postForm(const QByteArray& url, const QByteArray& form,
                                          const HttpLimits& limits, const QString& caFile) {
    return request(url, &form, limits, caFile);
}

Result<HttpResponse> HttpClient::request(const QByteArray& url, const QByteArray* form,
                                         const HttpLimits& limits, const QString& caFile) {
    using Response = Result<HttpResponse>;
    CURL* const handle = easy_.get();
    if (!handle || !multi_.get()) return Response::failure(QStringLiteral("无法初始化网络库"));
    if (busy_) return Response::failure(QStringLiteral("上一个请求尚未结束，不能同时发出新的请求"));
    // Stopped or abandoned from an event pass before this request: nothing goes out.
    if (waitsStopped() || abandonAsked_) return Response::failure(abandoned());
    const QScopedValueRollback<bool> busy(busy_, true);

    // Options are set afresh for every request; the connections stay in the multi handle.
    curl_easy_reset(handle);
    // libcurl speaks some twenty protocols, file: and ldap: among them; none but these two is
    // ours, and an address of another scheme must be refused before anything is read.
    if (curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return Response::failure(QStringLiteral("网络库无法限定只用 http 和 https"));
    if (!trustCertificates(handle, caFile))
        return Response::failure(unreadableCaFile(caFile) +
                                 QStringLiteral("：文件中没有 PEM 格式的证书"));
    Download download;
    download.maxBytes = limits.maxBodyBytes;
    char libcurlWords[CURL_ERROR_SIZE] = "";
    HeaderList headers;
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    if (form) {
        // Without "Expect:" libcurl may hold a larger body back until the server says
        // "100 Continue", which costs a round trip or a wait of its own.
        if (!headers.append("Content-Type: application/x-www-form-urlencoded") ||
            !headers.append("Expect:"))
            return Response::failure(QStringLiteral("网络库内存不足"));
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form->constData());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(form->size()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, libcurlWords);

    const CURLcode code = runTransfer(multi_.get(), handle, limits, abandonAsked_);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
        Failure failure;
        failure.code = code;
        failure.libcurlWords = QString::fromUtf8(libcurlWords);
        if (failure.libcurlWords.isEmpty())
            failure.libcurlWords = QString::fromUtf8(curl_easy_strerror(code));
        failure.connected = connected(handle);
        failure.certificateForAnotherHost = code == CURLE_PEER_FAILED_VERIFICATION &&
                                            certificateForAnotherHost(handle, failure.libcurlWords);
        return Response::failure(describe(failure, download, limits, addressSetting_, caFile));
    }

    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    char* contentType = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
    response.contentType = QByteArray(contentType);
    response.body = std::move(download.body);
    return Response::success(std::move(response));
}

QString refusalWords(long status) {
    const char* words = nullptr;
    switch (status) {
        case 413:
            words = "服务器拒绝了过大的请求";
            break;
        case 414:
            words = "服务器拒绝了过长的请求";
            break;
        case 502:
            words = "网关或代理没有从服务器得到有效的回答";
            break;
        case 503:
            words = "服务器暂时无法处理请求，请稍后重试";
            break;
        case 504:
            words = "网关或代理等待服务器的回答超时";
            break;
        default:
            return QString();
    }
    return QStringLiteral("%1（HTTP %2）").arg(QString::fromUtf8(words)).arg(status);
}

bool decodesAsUtf8(const QByteArray& contentType) {
    const QTextCodec* codec = declaredCodec(contentType);
    return !codec || codec->mibEnum() == 106;
}

Result<QString> decodeBody(const QByteArray& body, const QByteArray& contentType) {
    QTextCodec* codec = declaredCodec(contentType);
    if (!codec) codec = QTextCodec::codecForMib(106);  // UTF-8
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(body.constData(), body.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return Result<QString>::failure(
            QStringLiteral("回答不是有效的 %1 文本").arg(QString::fromLatin1(codec->name())));
    return Result<QString>::success(text);
}

}  // namespace quenvaro
