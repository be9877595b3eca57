#include "platform/browser.h"

#include <QUrl>

#ifdef Q_OS_WIN
#include <QDesktopServices>
#else
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#endif

namespace quenvaro {
namespace {

#ifndef Q_OS_WIN
// An opener that finds no browser says so at once; one that has started a browser may stay
// until the browser ends.
constexpr int kOpenerAnswerMs = 1500;

BrowserOpening openWithDesktopOpener(const QUrl& url) {
    // Not owned by the application: deleting a process kills it, and a browser that xdg-open
    // still waits on must outlive the program, which may end right after this.
    auto* opener = new QProcess;
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    bool ended = false;
    QEventLoop wait;
    QObject::connect(opener, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &wait,
                     [&] {
                         ended = true;
                         wait.quit();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, &wait, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            ended = true;
            wait.quit();
        }
    });
    opener->start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    QTimer::singleShot(kOpenerAnswerMs, &wait, &QEventLoop::quit);
    if (!ended) wait.exec();
    if (!ended) {
        QObject::connect(opener, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         opener, &QObject::deleteLater);
        return BrowserOpening::Opened;
    }
    const bool opened = opener->error() != QProcess::FailedToStart &&
                        opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    delete opener;
    return opened ? BrowserOpening::Opened : BrowserOpening::NoBrowser;
}
#endif

}  // namespace

bool mayOpenInBrowser(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

BrowserOpening openInBrowser(const QString& address) {
    if (!mayOpenInBrowser(address)) return BrowserOpening::Refused;
#ifdef Q_OS_WIN
    return QDesktopServices::openUrl(QUrl(address)) ? BrowserOpening::Opened
                                                    : BrowserOpening::NoBrowser;
#else
    return openWithDesktopOpener(QUrl(address));
#endif
}

}  // namespace quenvaro
