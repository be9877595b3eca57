#include "update/check.h"

#include "platform/browser.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/settings.h"

namespace quenvaro {

QString newUrl;

namespace {

const char kOwnVersion[] = "1.0";

QString display(const nlohmann::json& value) { return QString::fromStdString(displayText(value)); }

}  // namespace

Result<VersionDocument> readVersionDocument(const QByteArray& body) {
    using Document = Result<VersionDocument>;
    // The JSON reader would skip a byte-order mark, but the document must not carry one.
    if (body.startsWith("\xEF\xBB\xBF"))
        return Document::failure(QStringLiteral("版本信息以字节顺序标记开头"));
    const std::optional<nlohmann::json> document =
        readJson(std::string_view(body.constData(), size_t(body.size())));
    if (!document) return Document::failure(QStringLiteral("版本信息不是有效的 UTF-8 JSON 文本"));
    if (!document->is_object()) return Document::failure(QStringLiteral("版本信息不是 JSON 对象"));
    // Only presence is tested, not type: {"version_code": 2, "newUrl": null} succeeds, and update
    // sorts out the types. Without these two checks, at() below would throw on an absent key.
    if (!document->contains("version_code"))
        return Document::failure(QStringLiteral("版本信息缺少 version_code"));
    if (!document->contains("newUrl"))
        return Document::failure(QStringLiteral("版本信息缺少 newUrl"));
    return Document::success({document->at("version_code"), document->at("newUrl")});
}

namespace {

QString noDocumentSentence(const QString& why) {
    return why + QStringLiteral("。请检查网络连接后重新启动 Quenvaro。");
}

}  // namespace

bool update(const LineSink& post, QString* noDocument) {
    const auto tell = [noDocument](const QString& why) {
        if (noDocument) *noDocument = noDocumentSentence(why);
    };
    HttpClient connection({"QUENVARO_VERSION_URL", "version_url"});
    // The request turns the event loop, in which the account dialog may save and the settings
    // be read anew; this reading stays alive until the answer is in.
    const std::shared_ptr<const Settings> held = settingsSnapshot();
    const Result<HttpResponse> answer =
        connection.get(held->version_url.toUtf8(), held->limits, held->ca_file);
    if (!answer) {
        post(QStringLiteral("无法连接更新服务器：%1").arg(answer.error()));
        post(QStringLiteral("请检查网络连接！"));
        tell(QStringLiteral("无法连接更新服务器（%1）").arg(answer.error()));
        return false;
    }
    if (answer->status != 200) {
        post(QString::number(answer->status));
        post(QStringLiteral("请检查网络连接！"));
        tell(QStringLiteral("更新服务器没有给出版本信息（HTTP 状态 %1）").arg(answer->status));
        return false;
    }
    const Result<VersionDocument> document = readVersionDocument(answer->body);
    if (!document) {
        post(QStringLiteral("无法读取更新服务器的版本信息：%1").arg(document.error()));
        tell(QStringLiteral("无法读取更新服务器的版本信息（%1）").arg(document.error()));
        return false;
    }
    // Only a text can be an address; any other value leaves "#" in place.
    if (document->newUrl.is_string()) newUrl = display(document->newUrl);
    if (document->version_code.is_string() &&
        document->version_code.get<std::string>() == kOwnVersion) {
        post(QStringLiteral("已经是最新版本！"));
        return true;
    }
    post(QStringLiteral("发现新版本，请更新！新版本号：%1 \n下载地址为：%2")
             .arg(display(document->version_code), display(document->newUrl)));
    return false;
}

bool passStartupGate(const LineSink& post, const LineSink& tellNoDocument,
                     const LineSink& tellNoBrowser) {
    QString noDocument;
    if (update(post, &noDocument)) return true;
    // Without a document there is no address: "#" would only make the desktop complain.
    if (!noDocument.isEmpty()) {
        tellNoDocument(noDocument);
        return false;
    }
    switch (openInBrowser(newUrl)) {
        case BrowserOpening::Opened:
            break;
        case BrowserOpening::Refused:
            post(QStringLiteral("下载地址不是 http:// 或 https:// 地址，已拒绝打开：%1")
                     .arg(newUrl));
            break;
        case BrowserOpening::NoBrowser:
            tellNoBrowser(newUrl);
            break;
    }
    return false;
}

}  // namespace quenvaro
