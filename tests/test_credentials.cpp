// The secret in Windows' Credential Manager, read back through the system's own call as any
// other program would: one generic credential per app ID, named "quenvaro/<app ID>".
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <QtTest>

#include "keyring_cases.h"
#include "platform/keyring.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

QString entryName(const QString& appid) { return QStringLiteral("quenvaro/") + appid; }

// The credential's secret as the Credential Manager holds it; "<none>" when there is none.
QString storedCredential(const QString& appid) {
    const QString name = entryName(appid);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(reinterpret_cast<LPCWSTR>(name.utf16()), CRED_TYPE_GENERIC, 0, &credential))
        return QStringLiteral("<none>");
    const QByteArray blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                          int(credential->CredentialBlobSize));
    CredFree(credential);
    return QString::fromUtf8(blob);
}

}  // namespace

class TestCredentials : public QObject {
    Q_OBJECT

  private slots:
    void storedSecretReadsBack_data() { addStoredSecretRows(); }
    void storedSecretReadsBack() { checkStoredSecretReadsBack(storedCredential); }

    void nothingStoredIsNoFailure() { checkNothingStoredIsNoFailure(); }

    // The developer's own Credential Manager keeps nothing of the tests.
    void cleanupTestCase() {
        for (const char* appid : {"20261218000000011", "20261218000000012"}) {
            const QString name = entryName(QString::fromLatin1(appid));
            CredDeleteW(reinterpret_cast<LPCWSTR>(name.utf16()), CRED_TYPE_GENERIC, 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "test_credentials.moc"
