#include <curl/curl.h>
#include <shlobj.h>
#include <wincrypt.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "platform/system.h"

namespace quenvaro {
namespace {

struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct TaskMemory {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// The certificates of one of the system's stores, as PEM text.
QByteArray storeCertificates(DWORD location, const wchar_t* name) {
    QByteArray pem;
    const Store store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                      location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, name));
    if (!store) return pem;
    // Each call releases the certificate it was given and hands out the next one.
    const CERT_CONTEXT* certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(store.get(), certificate))) {
        DWORD size = 0;
        if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded,
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size))
            continue;
        QByteArray text(int(size), '\0');
        if (CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded,
                                 CRYPT_STRING_BASE64HEADER, text.data(), &size))
            pem += text.left(int(size));
    }
    return pem;
}

// The roots that Windows trusts: the user's and the machine's, and the third-party roots.
QByteArray systemRootCertificates() {
    return storeCertificates(CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT") +
           storeCertificates(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"AuthRoot");
}

}  // namespace

QString userSettingsFolder() {
    wchar_t* folder = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    const std::unique_ptr<wchar_t, TaskMemory> owned(folder);
    if (FAILED(found)) return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(folder));
}

QString userDataFolder() {
    wchar_t* folder = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    const std::unique_ptr<wchar_t, TaskMemory> owned(folder);
    if (FAILED(found)) return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(folder));
}

bool trustCertificates(CURL* handle, const QString& caFile) {
    // A company's own certificate authority often publishes no revocation list, and an offline
    // distribution point answers nothing; Schannel would then refuse the certificate outright.
    // Revocation is still checked wherever it can be.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
    if (caFile.isEmpty()) return true;  // Schannel trusts the system's store by itself

    // Given certificates of its own, libcurl's Schannel trusts those alone, in place of the
    // store, so they go in together with the store's roots. A file that cannot be read is
    // handed over by name, for libcurl to report; one without a certificate libcurl would take
    // for an empty list, so it is refused here.
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly)) {
        // libcurl is built for Unicode: the names it is given are UTF-8.
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.toUtf8().constData());
        return true;
    }
    const QByteArray certificates = file.readAll();
    if (!certificates.contains("-----BEGIN CERTIFICATE-----")) return false;
    QByteArray bundle = systemRootCertificates() + '\n' + certificates;
    curl_blob blob{bundle.data(), size_t(bundle.size()), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    return true;
}

bool certificateForAnotherHost(CURL*, const QString& libcurlWords) {
    // Schannel names a wrong host SEC_E_WRONG_PRINCIPAL; libcurl's own check, which it makes
    // when it was given certificates, fails in CertGetNameString. (That check matches DNS names
    // only, so a certificate for an IP address is refused as for another host.)
    return libcurlWords.contains(QLatin1String("SEC_E_WRONG_PRINCIPAL")) ||
           libcurlWords.contains(QLatin1String("CertGetNameString"));
}

QString keyringEntryName(const QString& appid) { return QStringLiteral("quenvaro/") + appid; }

}  // namespace quenvaro
