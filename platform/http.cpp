#include "platform/http.h"

#include <curl/curl.h>

#include <QTextCodec>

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

QString describe(CURLcode code, const Download& download, const HttpLimits& limits) {
    if (download.tooLarge)
        return QStringLiteral("回答过大（超过 %1 字节）").arg(limits.maxBodyBytes);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return QStringLiteral("请求超时（%1 毫秒内没有收到完整回答）").arg(limits.timeoutMs);
        case CURLE_COULDNT_CONNECT:
            return QStringLiteral("无法连接到服务器（连接被拒绝）");
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("找不到服务器主机");
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return QStringLiteral("连接中断，回答不完整");
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return QStringLiteral("服务地址无效");
        default:
            return QStringLiteral("网络错误：%1").arg(QString::fromUtf8(curl_easy_strerror(code)));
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

HttpClient::HttpClient() {
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    handle_ = curlReady ? curl_easy_init() : nullptr;
}

HttpClient::~HttpClient() {
    if (handle_) curl_easy_cleanup(handle_);
}

Result<HttpResponse> HttpClient::get(const QByteArray& url, const HttpLimits& limits) {
    if (!handle_) return Result<HttpResponse>::failure(QStringLiteral("无法初始化网络库"));

    // Options are set afresh for every request; the handle keeps only its connection cache.
    curl_easy_reset(handle_);
    Download download;
    download.maxBytes = limits.maxBodyBytes;
    curl_easy_setopt(handle_, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &download);

    const CURLcode code = curl_easy_perform(handle_);
    if (code != CURLE_OK) return Result<HttpResponse>::failure(describe(code, download, limits));

    HttpResponse response;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &response.status);
    char* contentType = nullptr;
    curl_easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &contentType);
    response.contentType = QByteArray(contentType);
    response.body = std::move(download.body);
    return Result<HttpResponse>::success(std::move(response));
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
