// A database folder of the test's own, and a look into its file beside the program's
// connection.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include "platform/settings.h"
#include "scoped_variable.h"
#include "store/database.h"

namespace quenvaro::testing {

// Points QUENVARO_DATA at a fresh temporary folder with the store and the history on, for as
// long as it lives; the variables come back as they were after it.
class ScratchData {
  public:
    ScratchData() {
        closeDatabase();
        reloadSettings();
    }
    ~ScratchData() {
        closeDatabase();
        setStoreClock({});
    }
    QString path() const { return folder_.path(); }
    QString file() const { return folder_.filePath(QStringLiteral("quenvaro.sqlite")); }

  private:
    QTemporaryDir folder_;
    ScopedVariable data_{"QUENVARO_DATA", folder_.path().toUtf8()};
    ScopedVariable store_{"QUENVARO_STORE", QByteArray("on")};
    ScopedVariable history_{"QUENVARO_HISTORY", QByteArray("on")};
};

// The first column of the first row of a query on the file, read through a connection of the
// test's own; an invalid value when it fails.
inline QVariant queryFile(const QString& file, const QString& sql) {
    QVariant value;
    {
        QSqlDatabase look =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-look"));
        look.setDatabaseName(file);
        if (look.open()) {
            QSqlQuery query(look);
            if (query.exec(sql) && query.next()) value = query.value(0);
        }
        look.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-look"));
    return value;
}

}  // namespace quenvaro::testing
