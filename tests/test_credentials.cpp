// The secret in Windows' Credential Manager, read back through the system's own call as any
// other program would: one generic credential per app ID, named "quenvaro/<app ID>".
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <QtTest>

#include "platform/keyring.h"

using namespace quenvaro;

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
    void storedSecretReadsBack_data() {
        QTest::addColumn<QString>("appid");
        QTest::addColumn<QString>("secret");
        QTest::newRow("letters and digits")
            << QStringLiteral("20261218000000011") << QStringLiteral("AbCdEfGhIj0123456789");
        QTest::newRow("replaced") << QStringLiteral("20261218000000011")
                                  << QStringLiteral("ZyXwVuTsRq9876543210");
        QTest::newRow("another app ID")
            << QStringLiteral("20261218000000012") << QStringLiteral("OtherSecret000000000");
    }
    void storedSecretReadsBack() {
        QFETCH(QString, appid);
        QFETCH(QString, secret);
        const Result<QString> stored = storeKeyringSecret(appid, secret);
        QVERIFY2(stored, qPrintable(stored ? QString() : stored.error()));
        QCOMPARE(storedCredential(appid), secret);
        const Result<std::optional<QString>> read = readKeyringSecret(appid);
        QVERIFY2(read, qPrintable(read ? QString() : read.error()));
        QCOMPARE(read->value_or(QString()), secret);
    }

    void nothingStoredIsNoFailure() {
        const Result<std::optional<QString>> read =
            readKeyringSecret(QStringLiteral("20261218000000777"));
        QVERIFY2(read, qPrintable(read ? QString() : read.error()));
        QVERIFY(!read->has_value());
    }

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
