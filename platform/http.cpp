#include "platform/http.h"

#include <curl/curl.h>

#include <QTextCodec>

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

HttpClient::HttpClient(AddressSetting addressSetting) : addressSetting_(addressSetting) {
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    handle_ = curlReady ? curl_easy_init() : nullptr;
}

HttpClient::~HttpClient() {
    if (handle_) curl_easy_cleanup(handle_);
}

Result<HttpResponse> HttpClient::get(const QByteArray& url, const HttpLimits& limits,
                                     const QString& caFile) {
    using Response = Result<HttpResponse>;
    if (!handle_) return Response::failure(QStringLiteral("无法初始化网络库"));

    // Options are set afresh for every request; the handle keeps only its connection cache.
    curl_easy_reset(handle_);
    // libcurl speaks some twenty protocols, file: and ldap: among them; none but these two is
    // ours, and an address of another scheme must be refused before anything is read.
    if (curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return Response::failure(QStringLiteral("网络库无法限定只用 http 和 https"));
    if (!trustCertificates(handle_, caFile))
        return Response::failure(unreadableCaFile(caFile) +
                                 QStringLiteral("：文件中没有 PEM 格式的证书"));
    Download download;
    download.maxBytes = limits.maxBodyBytes;
    char libcurlWords[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle_, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, libcurlWords);

    const CURLcode code = curl_easy_perform(handle_);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
        Failure failure;
        failure.code = code;
        failure.libcurlWords = QString::fromUtf8(libcurlWords);
        if (failure.libcurlWords.isEmpty())
            failure.libcurlWords = QString::fromUtf8(curl_easy_strerror(code));
        // A new connection has a connect time once it is made (its TLS handshake included); a
        // reused one has none, but it has a local port and made no new connection.
        curl_off_t connectTime = 0;
        long newConnections = 0;
        long localPort = 0;
        curl_easy_getinfo(handle_, CURLINFO_CONNECT_TIME_T, &connectTime);
        curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &newConnections);
        curl_easy_getinfo(handle_, CURLINFO_LOCAL_PORT, &localPort);
        failure.connected = connectTime > 0 || (newConnections == 0 && localPort != 0);
        failure.certificateForAnotherHost =
            code == CURLE_PEER_FAILED_VERIFICATION &&
            certificateForAnotherHost(handle_, failure.libcurlWords);
        return Response::failure(describe(failure, download, limits, addressSetting_, caFile));
    }

    HttpResponse response;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &response.status);
    char* contentType = nullptr;
    curl_easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &contentType);
    response.contentType = QByteArray(contentType);
    response.body = std::move(download.body);
    return Response::success(std::move(response));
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
