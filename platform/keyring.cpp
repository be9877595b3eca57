#include "platform/keyring.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>

#include "platform/system.h"

namespace quenvaro {
namespace {

const char kService[] = "quenvaro";

// What a finished job told, copied out while the job still exists.
struct Answer {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString reason;
    QString secret;
};

// Starts the job and waits for its answer in a local event loop. The job deletes itself once
// it has finished, also when the wait ends early (a quit asked for meanwhile ends every event
// loop), so a late answer never reaches a job or a loop that is gone.
template <typename Job, typename Read>
Answer waitFor(Job* job, Read readAnswer) {
    Answer answer;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        answer.finished = true;
        answer.error = job->error();
        answer.reason = job->errorString();
        readAnswer(*job, answer);
        loop.quit();
    });
    job->start();
    loop.exec();
    return answer;
}

QString unanswered(const Answer& answer, KeyringTask task) {
    if (!answer.finished) return QStringLiteral("系统密钥环没有回答（程序正在退出）");
    // The keyring's own words are English, or a D-Bus error name; they go to the diagnostics.
    if (!answer.reason.isEmpty()) qWarning("keyring: %s", qUtf8Printable(answer.reason));
    return keyringFailureWords(int(answer.error), answer.reason, task);
}

}  // namespace

QString keyringStoreCancelled() { return QStringLiteral("已取消，密钥未保存"); }

QString keyringFailureWords(int error, const QString& reason, KeyringTask task) {
    const bool storing = task == KeyringTask::Storing;
    // A prompt that the user dismissed comes back as a refusal by the user, or, from some
    // Secret Service versions, as another error whose words name the dismissal: the library's
    // own "Operation was cancelled", which a Chinese desktop has translated ("操作被取消").
    const bool cancelled = error == QKeychain::AccessDeniedByUser ||
                           reason.contains(QLatin1String("dismiss"), Qt::CaseInsensitive) ||
                           reason.contains(QLatin1String("cancel"), Qt::CaseInsensitive) ||
                           reason.contains(QStringLiteral("取消"));
    if (cancelled)
        return storing ? keyringStoreCancelled()
                       : QStringLiteral("系统密钥环没有给出密钥（已取消）");
    switch (error) {
        case QKeychain::NoBackendAvailable:
            return QStringLiteral("没有可用的系统密钥环（没有运行中的密钥环服务）");
        case QKeychain::AccessDenied:
            return QStringLiteral("系统密钥环拒绝了访问（密钥环可能已锁定）");
        case QKeychain::NotImplemented:
            return QStringLiteral("系统密钥环不支持这项操作");
        default:
            return storing
                       ? QStringLiteral("系统密钥环没有保存密钥（密钥环出错，错误 %1）").arg(error)
                       : QStringLiteral("系统密钥环没有给出密钥（密钥环出错，错误 %1）").arg(error);
    }
}

Result<std::optional<QString>> readKeyringSecret(const QString& appid) {
    using Secret = Result<std::optional<QString>>;
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    job->setKey(keyringEntryName(appid));
    const Answer answer = waitFor(job, [](const QKeychain::ReadPasswordJob& finished,
                                          Answer& into) { into.secret = finished.textData(); });
    if (answer.finished && answer.error == QKeychain::NoError)
        return Secret::success(answer.secret);
    if (answer.finished && answer.error == QKeychain::EntryNotFound)
        return Secret::success(std::nullopt);
    return Secret::failure(unanswered(answer, KeyringTask::Reading));
}

Result<QString> storeKeyringSecret(const QString& appid, const QString& secret) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setKey(keyringEntryName(appid));
    job->setTextData(secret);
    const Answer answer = waitFor(job, [](const QKeychain::WritePasswordJob&, Answer&) {});
    if (answer.finished && answer.error == QKeychain::NoError)
        return Result<QString>::success(appid);
    return Result<QString>::failure(unanswered(answer, KeyringTask::Storing));
}

}  // namespace quenvaro
