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

QString unanswered(const Answer& answer) {
    if (!answer.finished) return QStringLiteral("系统密钥环没有回答（程序正在退出）");
    if (answer.error == QKeychain::NoBackendAvailable)
        return QStringLiteral("没有可用的系统密钥环（%1）").arg(answer.reason);
    if (answer.error == QKeychain::AccessDeniedByUser || answer.error == QKeychain::AccessDenied)
        return QStringLiteral("系统密钥环拒绝了访问（%1）").arg(answer.reason);
    return QStringLiteral("系统密钥环不可用（%1）").arg(answer.reason);
}

}  // namespace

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
    return Secret::failure(unanswered(answer));
}

Result<QString> storeKeyringSecret(const QString& appid, const QString& secret) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setKey(keyringEntryName(appid));
    job->setTextData(secret);
    const Answer answer = waitFor(job, [](const QKeychain::WritePasswordJob&, Answer&) {});
    if (answer.finished && answer.error == QKeychain::NoError)
        return Result<QString>::success(appid);
    return Result<QString>::failure(unanswered(answer));
}

}  // namespace quenvaro
