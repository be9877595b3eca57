#include <curl/curl.h>

#include <QFile>
#include <QStandardPaths>

#include "platform/system.h"

namespace quenvaro {

QString userSettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString userDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool trustCertificates(CURL* handle, const QString& caFile) {
    // Replaces only the bundle file; the system's certificate directory (CURLOPT_CAPATH,
    // /etc/ssl/certs on Debian) stays trusted beside it. OpenSSL refuses a file without
    // certificates by itself.
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, QFile::encodeName(caFile).constData());
    return true;
}

bool certificateForAnotherHost(CURL* handle, const QString&) {
    // OpenSSL judges the chain during the handshake and ends it with its verdict, an
    // X509_V_ERR_* code of 2 or more. libcurl checks the host name after that and reads the
    // verdict only once the name matched, leaving its initial 1 until then.
    long verdict = 0;
    curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verdict);
    return verdict <= 1;
}

QString keyringEntryName(const QString& appid) { return appid; }

}  // namespace quenvaro
