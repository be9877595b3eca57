#include "platform/http.h"

#include <curl/curl.h>

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTextCodec>
#include <chrono>
#include <thread>

#include "platform/events.h"
#include "platform/system.h"

namespace quenvaro {
namespace {

// A wait entered within this of the last one's end finds only what came in between.
constexpr std::chrono::steady_clock::duration kPromptReturn = std::chrono::milliseconds(1);

struct Download {
    QByteArray body;
    qint64 maxBytes = 0;
    bool tooLarge = false;
    // The Retry-After header: its seconds, -1 without one; a date in it is left to libcurl.
    int retryAfterSeconds = -1;
    bool retryAfterDate = false;
    bool connectionClose = false;  // "Connection: close": the connection ends with the answer
};

// Looks for Retry-After among the header lines as they come.
size_t readHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* download = static_cast<Download*>(userdata);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray::fromRawData(data, int(bytes));
    const int colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == "retry-after") {
        bool number = false;
        const int seconds = line.mid(colon + 1).trimmed().toInt(&number);
        if (number && seconds >= 0)
            download->retryAfterSeconds = seconds;
        else
            download->retryAfterDate = true;
    }
    if (colon > 0 && line.left(colon).trimmed().toLower() == "connection" &&
        line.mid(colon + 1).trimmed().toLower() == "close")
        download->connectionClose = true;
    return bytes;
}

size_t collect(char* data, size_t size, size_t count, void* userdata) {
    auto* download = static_cast<Download*>(userdata);
    const size_t bytes = size * count;
    // A body of exactly maxBytes passes; with a limit of 10 and 8 bytes held, a piece of 3 is
    // refused whole and body stays at 8.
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

// Names the limit that ended the wait. Before a connection that is the smaller one: connect and
// total limits of 10000 and 30000 give the connect message with 10000, while 10000 and 5000 give
// the whole-request message with 5000.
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
    // Tested before the code: collect's abort arrives as a write error, which the switch would
    // word as a general network error.
    if (download.tooLarge)
        return QStringLiteral("回答过大（超过 %1 字节）").arg(limits.maxBodyBytes);
    const QString words = QStringLiteral("：") + failure.libcurlWords;
    switch (failure.code) {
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
    // A later charset parameter replaces an earlier one, even with nullptr when Qt does not know
    // its name.
    QTextCodec* codec = nullptr;
    for (const QByteArray& parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        // Only the comparison is lowercased; mid(8) skips the eight characters of charset=. For
        // Charset="GBK" the name becomes GBK once its quotes are off.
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
    // Runs once per process, at the first handle; a failed start is remembered, so later handles
    // are null as well and request() refuses to work.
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
        // On failure libcurl returns null and leaves the old list alone; keeping list_ then lets
        // the destructor still free it.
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

TransportFailure kindOf(CURLcode code, const Download& download) {
    if (download.tooLarge) return TransportFailure::Other;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return TransportFailure::Refused;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return TransportFailure::Dropped;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportFailure::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
            return TransportFailure::Certificate;
        default:
            return TransportFailure::Other;
    }
}

HttpOutcome failedOutcome(const QString& reason, TransportFailure kind = TransportFailure::Other) {
    return {Result<HttpResponse>::failure(reason), kind};
}

}  // namespace

// One request under way: its handle and everything that libcurl reads from or writes to
// while it runs.
struct HttpTransfers::Transfer {
    std::unique_ptr<EasyHandle> easy;
    QByteArray url;
    std::optional<QByteArray> form;
    HttpLimits limits;
    QString caFile;
    Download download;
    HeaderList headers;
    char libcurlWords[CURL_ERROR_SIZE] = "";
    Clock::time_point started;
    Clock::duration eventPassesAtStart{};
};

HttpTransfers::HttpTransfers(AddressSetting addressSetting) : addressSetting_(addressSetting) {
    if (CURLM* const multi = multi_.get()) {
        // Connections beyond those that the transfers out at once need are never opened, and
        // those opened stay for the next requests.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(kMaxConnections));
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(kMaxConnections));
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(kMaxConnections));
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    }
}

HttpTransfers::~HttpTransfers() {
    for (auto& entry : running_) curl_multi_remove_handle(multi_.get(), entry.second->easy->get());
}

HttpTransfers::Id HttpTransfers::start(const QByteArray& url, const std::optional<QByteArray>& form,
                                       const HttpLimits& limits, const QString& caFile) {
    return begin(url, form, false, limits, caFile);
}

HttpTransfers::Id HttpTransfers::warmUp(const QByteArray& url, const HttpLimits& limits,
                                        const QString& caFile) {
    return begin(url, std::nullopt, true, limits, caFile);
}

HttpTransfers::Id HttpTransfers::begin(const QByteArray& url, const std::optional<QByteArray>& form,
                                       bool headOnly, const HttpLimits& limits,
                                       const QString& caFile) {
    const Id id = ++lastId_;
    auto transfer = std::make_unique<Transfer>();
    if (idleHandles_.empty()) {
        transfer->easy = std::make_unique<EasyHandle>();
    } else {
        transfer->easy = std::move(idleHandles_.back());
        idleHandles_.pop_back();
    }
    CURL* const handle = transfer->easy->get();
    if (!handle || !multi_.get()) {
        failedAtStart_.emplace_back(id, failedOutcome(QStringLiteral("无法初始化网络库")));
        return id;
    }
    // Options are set afresh for every request; the connections stay in the multi handle.
    curl_easy_reset(handle);
    // libcurl speaks some twenty protocols, file: and ldap: among them; none but these two is
    // ours, and an address of another scheme must be refused before anything is read.
    if (curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK) {
        failedAtStart_.emplace_back(
            id, failedOutcome(QStringLiteral("网络库无法限定只用 http 和 https")));
        return id;
    }
    if (!trustCertificates(handle, caFile)) {
        failedAtStart_.emplace_back(
            id,
            failedOutcome(unreadableCaFile(caFile) + QStringLiteral("：文件中没有 PEM 格式的证书"),
                          TransportFailure::Certificate));
        return id;
    }
    transfer->url = url;
    transfer->form = form;
    transfer->limits = limits;
    transfer->caFile = caFile;
    transfer->download.maxBytes = limits.maxBodyBytes;
    curl_easy_setopt(handle, CURLOPT_URL, transfer->url.constData());
    if (transfer->form) {
        // Without "Expect:" libcurl may hold a larger body back until the server says
        // "100 Continue", which costs a round trip or a wait of its own.
        if (!transfer->headers.append("Content-Type: application/x-www-form-urlencoded") ||
            !transfer->headers.append("Expect:")) {
            failedAtStart_.emplace_back(id, failedOutcome(QStringLiteral("网络库内存不足")));
            return id;
        }
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, transfer->form->constData());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->form->size()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, transfer->headers.get());
    } else if (headOnly) {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A request given up while its host name is still being looked up would otherwise wait for
    // the lookup's thread, which the system's resolver may hold for many seconds: a stop or a
    // close would hang on it. The thread is left to end by itself and frees what it holds.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer->download);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer->download);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer->libcurlWords);
    curl_easy_setopt(handle, CURLOPT_PRIVATE, transfer.get());
    if (curl_multi_add_handle(multi_.get(), handle) != CURLM_OK) {
        failedAtStart_.emplace_back(id, failedOutcome(QStringLiteral("无法初始化网络库")));
        return id;
    }
    transfer->started = Clock::now();
    transfer->eventPassesAtStart = inEventPasses_;
    running_.emplace(id, std::move(transfer));
    // The request goes out now, not at the next wait: its sender may count from this moment,
    // and may have other work to do before it waits. A failure here shows at that wait.
    int stillRunning = 0;
    curl_multi_perform(multi_.get(), &stillRunning);
    return id;
}

void HttpTransfers::abandon(Id id) {
    const auto found = running_.find(id);
    if (found == running_.end()) return;
    CURL* const handle = found->second->easy->get();
    curl_multi_remove_handle(multi_.get(), handle);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    idleHandles_.push_back(std::move(found->second->easy));
    running_.erase(found);
}

std::vector<std::pair<HttpTransfers::Id, HttpOutcome>> HttpTransfers::wait(
    Clock::time_point deadline) {
    using std::chrono::milliseconds;
    std::vector<std::pair<Id, HttpOutcome>> finished;
    finished.swap(failedAtStart_);
    if (!finished.empty() || running_.empty()) return finished;
    const QScopeGuard ended([this] { lastWaitEnded_ = Clock::now(); });
    // What is found at once may have come while the caller was busy, unless it came back to
    // wait at once.
    bool waitedForThem = Clock::now() - lastWaitEnded_ < kPromptReturn;
    for (;;) {
        int stillRunning = 0;
        if (curl_multi_perform(multi_.get(), &stillRunning) != CURLM_OK) {
            for (auto& entry : running_)
                finished.emplace_back(entry.first, failedOutcome(QStringLiteral("网络库内存不足")));
            for (const auto& entry : finished) abandon(entry.first);
            return finished;
        }
        finished = finishedAfterPoll(waitedForThem);
        const Clock::time_point now = Clock::now();
        if (!finished.empty() || running_.empty() || now >= deadline) return finished;
        waitedForThem = true;
        // The poll counts whole milliseconds: the last part of one is slept, so that a request
        // whose slot comes then is not sent up to a millisecond late, every time.
        const auto slice = std::chrono::floor<milliseconds>(deadline - now);
        if (slice <= milliseconds::zero()) {
            std::this_thread::sleep_until(deadline);
            continue;
        }
        if (curl_multi_poll(multi_.get(), nullptr, 0, int(slice.count()), nullptr) != CURLM_OK)
            std::this_thread::sleep_for(std::min(slice, milliseconds(1)));
    }
}

std::vector<std::pair<HttpTransfers::Id, HttpOutcome>> HttpTransfers::finishedAfterPoll(
    bool waitedForThem) {
    using std::chrono::milliseconds;
    std::map<Transfer*, CURLcode> done;
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* privateData = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
        done[reinterpret_cast<Transfer*>(privateData)] = message->data.result;
    }
    // The time limits are kept here rather than by libcurl, which would count the time spent in
    // event passes.
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<Id, HttpOutcome>> finished;
    for (auto& [id, transfer] : running_) {
        const auto found = done.find(transfer.get());
        CURLcode code = CURLE_OK;
        if (found != done.end()) {
            code = found->second;
        } else {
            const Clock::duration waited =
                now - transfer->started - (inEventPasses_ - transfer->eventPassesAtStart);
            // Compared in milliseconds: a limit of any size, turned into the clock's
            // nanoseconds, could overflow.
            const long long waitedMs = std::chrono::duration_cast<milliseconds>(waited).count();
            const bool overTime = waitedMs >= transfer->limits.timeoutMs ||
                                  (waitedMs >= transfer->limits.connectTimeoutMs &&
                                   !connected(transfer->easy->get()));
            if (!overTime) continue;
            code = CURLE_OPERATION_TIMEDOUT;
        }
        CURL* const handle = transfer->easy->get();
        HttpOutcome outcome;
        if (code != CURLE_OK) {
            Failure failure;
            failure.code = code;
            failure.libcurlWords = QString::fromUtf8(transfer->libcurlWords);
            if (failure.libcurlWords.isEmpty())
                failure.libcurlWords = QString::fromUtf8(curl_easy_strerror(code));
            failure.connected = connected(handle);
            failure.certificateForAnotherHost =
                code == CURLE_PEER_FAILED_VERIFICATION &&
                certificateForAnotherHost(handle, failure.libcurlWords);
            outcome = failedOutcome(describe(failure, transfer->download, transfer->limits,
                                             addressSetting_, transfer->caFile),
                                    kindOf(code, transfer->download));
        } else {
            HttpResponse response;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
            char* contentType = nullptr;
            curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
            response.contentType = QByteArray(contentType);
            response.retryAfterSeconds = transfer->download.retryAfterSeconds;
            curl_off_t retryAfter = 0;
            if (transfer->download.retryAfterDate &&
                curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK &&
                retryAfter > 0)
                response.retryAfterSeconds = int(std::min<curl_off_t>(retryAfter, 24 * 3600));
            response.body = std::move(transfer->download.body);
            outcome.response = Result<HttpResponse>::success(std::move(response));
        }
        long newConnections = 0;
        curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &newConnections);
        long version = 0;
        curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
        outcome.newConnection = newConnections > 0;
        outcome.readAsItCame = waitedForThem && found != done.end();
        outcome.multiplexed = version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3;
        outcome.closing = transfer->download.connectionClose ||
                          (version == CURL_HTTP_VERSION_1_0 && !outcome.multiplexed);
        finished.emplace_back(id, std::move(outcome));
    }
    for (const auto& entry : finished) abandon(entry.first);
    return finished;
}

HttpClient::HttpClient(AddressSetting addressSetting) : transfers_(addressSetting) {}

Result<HttpResponse> HttpClient::get(const QByteArray& url, const HttpLimits& limits,
                                     const QString& caFile) {
    return send(url, std::nullopt, limits, caFile).response;
}

Result<HttpResponse> HttpClient::postForm(const QByteArray& url, const QByteArray& form,
                                          const HttpLimits& limits, const QString& caFile) {
    return send(url, form, limits, caFile).response;
}

HttpOutcome HttpClient::send(const QByteArray& url, const std::optional<QByteArray>& form,
                             const HttpLimits& limits, const QString& caFile) {
    using Clock = HttpTransfers::Clock;
    if (busy_) return failedOutcome(QStringLiteral("上一个请求尚未结束，不能同时发出新的请求"));
    // Stopped or abandoned from an event pass before this request: nothing goes out.
    if (waitsStopped() || abandonAsked_) return failedOutcome(abandoned());
    const QScopedValueRollback<bool> busy(busy_, true);
    const HttpTransfers::Id id = transfers_.start(url, form, limits, caFile);
    for (;;) {
        auto finished = transfers_.wait(Clock::now() + kEventPassInterval);
        for (auto& entry : finished)
            if (entry.first == id) return std::move(entry.second);
        const Clock::time_point before = Clock::now();
        keepEventsTurning();
        // The pass may have stopped the waits or abandoned this request: the transfer ends
        // here, its connection closed with it.
        if (abandonAsked_ || waitsStopped()) {
            transfers_.abandon(id);
            return failedOutcome(abandoned());
        }
        transfers_.spentInEventPasses(Clock::now() - before);
    }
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
    // No codec means UTF-8 here because decodeBody falls back to it; the two must change together.
    return !codec || codec->mibEnum() == 106;
}

Result<QString> decodeBody(const QByteArray& body, const QByteArray& contentType) {
    QTextCodec* codec = declaredCodec(contentType);
    if (!codec) codec = QTextCodec::codecForMib(106);  // UTF-8
    // Counts what would otherwise be replaced silently: in UTF-8 a stray FF byte is an invalid
    // character, and a body cut off inside a multi-byte character leaves remaining ones.
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(body.constData(), body.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return Result<QString>::failure(
            QStringLiteral("回答不是有效的 %1 文本").arg(QString::fromLatin1(codec->name())));
    return Result<QString>::success(text);
}

}  // namespace quenvaro
