#include <curl/curl.h>

#include <QFile>
#include <QStandardPaths>

#include "platform/system.h"

namespace quenvaro {

QString userSettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

void trustCertificates(CURL* handle, const QString& caFile) {
    // Replaces only the bundle file; the system's certificate directory (CURLOPT_CAPATH,
    // /etc/ssl/certs on Debian) stays trusted beside it.
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, QFile::encodeName(caFile).constData());
}

}  // namespace quenvaro
