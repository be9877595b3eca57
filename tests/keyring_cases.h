// The keyring's round trip, shared by the tests of each system's backend: each hands in how
// another program of that system reads the stored secret back.
#pragma once

#include <QtTest>
#include <optional>

#include "platform/keyring.h"

namespace quenvaro::testing {

inline void addStoredSecretRows() {
    QTest::addColumn<QString>("appid");
    QTest::addColumn<QString>("secret");
    QTest::newRow("letters and digits")
        << QStringLiteral("20261218000000011") << QStringLiteral("AbCdEfGhIj0123456789");
    QTest::newRow("replaced") << QStringLiteral("20261218000000011")
                              << QStringLiteral("ZyXwVuTsRq9876543210");
    QTest::newRow("another app ID")
        << QStringLiteral("20261218000000012") << QStringLiteral("OtherSecret000000000");
}

// Stores the row's secret, then finds it both as the system holds it and by the program's own
// reading.
template <typename ReadBack>
void checkStoredSecretReadsBack(ReadBack systemReadBack) {
    QFETCH(QString, appid);
    QFETCH(QString, secret);
    const Result<QString> stored = storeKeyringSecret(appid, secret);
    QVERIFY2(stored, qPrintable(stored ? QString() : stored.error()));
    QCOMPARE(systemReadBack(appid), secret);
    const Result<std::optional<QString>> read = readKeyringSecret(appid);
    QVERIFY2(read, qPrintable(read ? QString() : read.error()));
    QCOMPARE(read->value_or(QString()), secret);
}

inline void checkNothingStoredIsNoFailure() {
    const Result<std::optional<QString>> read =
        readKeyringSecret(QStringLiteral("20261218000000777"));
    QVERIFY2(read, qPrintable(read ? QString() : read.error()));
    QVERIFY(!read->has_value());
}

}  // namespace quenvaro::testing
