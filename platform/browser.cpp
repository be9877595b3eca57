#include "platform/browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace quenvaro {

bool mayOpenInBrowser(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool openInBrowser(const QString& address) {
    if (!mayOpenInBrowser(address)) return false;
    QDesktopServices::openUrl(QUrl(address));
    return true;
}

}  // namespace quenvaro
