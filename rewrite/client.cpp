#include "rewrite/client.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>
#include <chrono>
#include <optional>
#include <random>

#include "platform/http.h"
#include "platform/json.h"
#include "platform/settings.h"
#include "rewrite/pace.h"

namespace quenvaro {
namespace {

HttpClient& translationConnection() {
    static HttpClient connection({"QUENVARO_BASE_URL", "base_url"});
    return connection;
}

// The codes that the service documents for its own errors, each with what the user can do.
struct ServiceErrorHint {
    const char* code;
    const char* hint;
};
constexpr ServiceErrorHint kServiceErrorHints[] = {
    {"52001", "请求超时，请重试，并确认文本是普通文字"},
    {"52002", "翻译服务系统错误，请重试"},
    {"52003",
     "未授权用户，请在“账户设置”中检查 app ID 是否正确（环境变量 QUENVARO_APPID 优先），"
     "以及该 app ID 是否已开通翻译服务"},
    {"54000",
     "必填参数为空，请在“账户设置”中检查 app ID 与密钥（环境变量 QUENVARO_APPID、"
     "QUENVARO_SECRET 优先）"},
    {"54001",
     "签名错误，请在“账户设置”中检查 app ID 与密钥是否正确、是否属于同一应用（环境变量 "
     "QUENVARO_APPID、QUENVARO_SECRET 优先）"},
    {"54003",
     "访问频率受限，请确认 QUENVARO_TIER 与账户的服务等级一致，或把 QUENVARO_QPS 设低一些"
     "（例如 0.8），或改用更高等级的服务"},
    {"54004", "账户余额不足，请到翻译服务的管理控制台充值"},
    {"54005", "长文本请求过于频繁，请等待 3 秒后重试"},
    {"58000", "客户端 IP 非法，请检查账户中登记的 IP 地址"},
    {"58001", "译文语言方向不支持，该账户不能翻译这一语言方向"},
    {"58002", "服务当前已关闭，请到管理控制台开启服务"},
    {"58003", "此 IP 已被封禁（同一 IP 在一天内使用了多个 app ID），次日即可解封"},
    {"90107", "认证未通过或未生效，请到管理控制台查看账户的认证状态"},
    {"20003", "请求内容存在安全风险，翻译服务拒绝翻译这段文本"},
};

QString serviceErrorHint(const QString& code) {
    for (const ServiceErrorHint& entry : kServiceErrorHints)
        if (code == QLatin1String(entry.code)) return QString::fromUtf8(entry.hint);
    return QString();
}

QString serviceErrorCode(const nlohmann::json& answer) {
    return QString::fromStdString(displayText(answer["error_code"]));
}

QString serviceError(const nlohmann::json& answer) {
    const QString code = serviceErrorCode(answer);
    QString text = QStringLiteral("翻译服务返回错误 %1").arg(code);
    const auto message = answer.find("error_msg");
    if (message != answer.end())
        text += QStringLiteral("（%1）").arg(QString::fromStdString(displayText(*message)));
    const QString hint = serviceErrorHint(code);
    if (!hint.isEmpty()) text += QStringLiteral("：") + hint;
    return text;
}

}  // namespace

QByteArray formEncode(const QByteArray& utf8) {
    // Written out rather than QByteArray::toPercentEncoding and a replace: a request of 6,000
    // Chinese characters is 18 KB of UTF-8, and this runs for every request.
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded(utf8.size() * 3, Qt::Uninitialized);
    char* out = encoded.data();
    for (const char byte : utf8) {
        const auto value = static_cast<unsigned char>(byte);
        const bool unreserved = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') ||
                                (value >= '0' && value <= '9') || value == '_' || value == '.' ||
                                value == '-' || value == '~';
        if (unreserved) {
            *out++ = byte;
        } else if (value == ' ') {
            *out++ = '+';
        } else {
            *out++ = '%';
            *out++ = hex[value >> 4];
            *out++ = hex[value & 0xF];
        }
    }
    encoded.truncate(int(out - encoded.constData()));
    return encoded;
}

QByteArray md5Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

int drawSalt() { return int(QRandomGenerator::global()->bounded(32768, 65536 + 1)); }

QByteArray requestFields(const QString& appid, const QString& appseceret, const QString& words,
                         const QString& from_lang, const QString& to_lang, int salt) {
    const QByteArray text = words.toUtf8();
    const QByteArray saltText = QByteArray::number(salt);
    const QByteArray sign = md5Hex(appid.toUtf8() + text + saltText + appseceret.toUtf8());
    return "q=" + formEncode(text) + "&from=" + from_lang.toUtf8() + "&to=" + to_lang.toUtf8() +
           "&appid=" + appid.toUtf8() + "&salt=" + saltText + "&sign=" + sign;
}

QByteArray requestUrl(const QString& base_url, const QString& appid, const QString& appseceret,
                      const QString& words, const QString& from_lang, const QString& to_lang,
                      int salt) {
    return base_url.toUtf8() + '?' +
           requestFields(appid, appseceret, words, from_lang, to_lang, salt);
}

namespace {

const char kNotJson[] = "翻译服务的回答不是有效的 JSON";

Result<QString> joinedTranslations(const nlohmann::json& answer) {
    using Answer = Result<QString>;
    if (!answer.is_object()) return Answer::failure(QStringLiteral("翻译服务的回答不是 JSON 对象"));
    const auto results = answer.find("trans_result");
    if (results == answer.end())
        return Answer::failure(QStringLiteral("翻译服务的回答中没有翻译结果（缺少 trans_result）"));
    if (!results->is_array())
        return Answer::failure(QStringLiteral("翻译服务的回答中 trans_result 不是数组"));
    if (results->empty()) return Answer::failure(QStringLiteral("翻译服务没有返回任何翻译结果"));

    QStringList pieces;
    for (const nlohmann::json& piece : *results) {
        const auto dst = piece.is_object() ? piece.find("dst") : piece.end();
        if (!piece.is_object() || dst == piece.end() || !dst->is_string())
            return Answer::failure(QStringLiteral("翻译服务的回答中有一项缺少 dst 文本"));
        pieces << QString::fromStdString(dst->get_ref<const std::string&>());
    }
    return Answer::success(pieces.join(QLatin1Char('\n')));
}

// The service answers its own errors with an error object; when there is no usable
// translation beside it, its code and message are the reason to show.
Result<QString> readAnswer(const nlohmann::json& answer) {
    Result<QString> translated = joinedTranslations(answer);
    if (!translated && answer.is_object() && answer.contains("error_code"))
        return Result<QString>::failure(serviceError(answer), serviceErrorCode(answer));
    return translated;
}

}  // namespace

Result<QString> readTranslationAnswer(const QString& answerText) {
    const std::optional<nlohmann::json> answer = readJson(answerText.toStdString());
    if (!answer) return Result<QString>::failure(QString::fromUtf8(kNotJson));
    return readAnswer(*answer);
}

namespace {

// What one answer of the service says: its translation, or why there is none.
Result<QString> readResponse(const Result<HttpResponse>& response) {
    if (!response) return Result<QString>::failure(response.error());
    // Most answers are UTF-8: read them as they came, without turning them into text and back.
    // JSON that reads is valid UTF-8; anything else takes the way below, to be told exactly.
    if (decodesAsUtf8(response->contentType)) {
        const QByteArray& body = response->body;
        const std::optional<nlohmann::json> answer =
            readJson(std::string_view(body.constData(), size_t(body.size())));
        if (answer) return readAnswer(*answer);
    }
    const Result<QString> text = decodeBody(response->body, response->contentType);
    if (text) {
        const std::optional<nlohmann::json> answer = readJson(text->toStdString());
        if (answer) return readAnswer(*answer);
    }
    // A server that refuses the request itself (414 for an address too long for it, a proxy's
    // 502) sends no JSON at all; its status is then the only reason there is.
    const QString refusal = refusalWords(response->status);
    if (!refusal.isEmpty()) return Result<QString>::failure(refusal);
    if (!text) return Result<QString>::failure(QStringLiteral("翻译服务的") + text.error());
    if (response->status != 200)
        return Result<QString>::failure(QStringLiteral("%1（HTTP 状态 %2）")
                                            .arg(QString::fromUtf8(kNotJson))
                                            .arg(response->status));
    return Result<QString>::failure(QString::fromUtf8(kNotJson));
}

std::mt19937& retryJitter() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

}  // namespace

Attempt readAttempt(const HttpOutcome& outcome) {
    Attempt attempt{readResponse(outcome.response), {}};
    if (attempt.translation) return attempt;
    attempt.failure.serviceCode = attempt.translation.errorCode();
    attempt.failure.reason = attempt.translation.error();
    attempt.failure.transport = outcome.failure;
    if (outcome.response) {
        attempt.failure.status = outcome.response->status;
        attempt.failure.retryAfterSeconds = outcome.response->retryAfterSeconds;
    }
    return attempt;
}

double drawJitter() { return std::uniform_real_distribution<double>(0.0, 1.0)(retryJitter()); }

Result<SignedRequest> signedRequest(const Settings& configured, const QString& words,
                                    const QString& from_lang, const QString& to_lang) {
    using Request = Result<SignedRequest>;
    // UTF-8 has no bytes for half a surrogate pair; toUtf8() would send "?" and sign that.
    if (!words.isValidUtf16())
        return Request::failure(
            QStringLiteral("文本中有无法编码为 UTF-8 的字符（不成对的代理项），请删除后重试"));
    // The account dialog's test takes the app ID as typed, past the settings' reading.
    if (!isAppIdText(configured.appid))
        return Request::failure(appIdProblem(QStringLiteral("填写"), configured.appid));
    const QByteArray address = configured.base_url.toUtf8();
    QByteArray fields = requestFields(configured.appid, configured.appseceret, words, from_lang,
                                      to_lang, drawSalt());
    // Far more than any account tier takes in one request; refuse before sending with a
    // reason the user can act on.
    constexpr int kMaxRequestBytes = 1000 * 1000;
    if (fields.size() > kMaxRequestBytes)
        return Request::failure(
            QStringLiteral("文本过长：编码后的请求有 %1 字节，超过一次请求能携带的 %2 "
                           "字节，请把每段字符数（QUENVARO_MAX_CHARS 或设置文件中的 "
                           "max_chars）设小一些")
                .arg(fields.size())
                .arg(kMaxRequestBytes));
    // Web servers and proxies refuse request lines over a few KiB, so a longer request goes as
    // a POST of the same fields; a short one stays a GET.
    if (address.size() + 1 + fields.size() > kMaxGetAddressBytes)
        return Request::success({address, std::move(fields)});
    return Request::success({address + '?' + fields, std::nullopt});
}

Result<QString> parse(const QByteArray& url) {
    return readResponse(translationConnection().get(url, settings().limits, settings().ca_file));
}

}  // namespace quenvaro
