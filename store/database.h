#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class QSqlQuery;

namespace quenvaro {

// The layout that this program reads and writes. A file of an older one is brought up to it when
// it is opened, step by step; a file of a newer one (a later version of the program) is left as
// it is and not used.
constexpr int kSchemaVersion = 5;

// The database file: quenvaro.sqlite in data_dir (QUENVARO_DATA), else in quenvaro/ of the
// user's data folder.
QString databasePath();

// Whether the database can be used, opening it on first use (and again when data_dir changed).
// A file that cannot be opened, is damaged or belongs to something else is set aside under a
// dated name and a new one made; what happened is told once by untoldDatabaseNotice(). The
// answers, the month's count and the history all live in it; without it a run goes on unsaved.
bool databaseOpen();

// What the database has to tell the user (a file set aside, one that cannot be opened, a write
// that failed), the first time it is asked; empty when there is nothing new.
QString untoldDatabaseNotice();

// Ends the connection; the next use opens the file again.
void closeDatabase();

// A statement of the open database, prepared once and kept with the connection; nothing when
// there is no database. A query that read rows must be finish()ed, so that it holds no read
// lock between uses.
QSqlQuery* statement(const char* sql);

// Runs a prepared statement; a failure is told once through untoldDatabaseNotice().
bool execute(QSqlQuery& query);

// Several writes as one, begun as a writer (BEGIN IMMEDIATE) so that a second process waits for
// its turn at the start, within the busy time-out, rather than failing in the middle. Rolled
// back unless committed.
class WriteTransaction {
  public:
    WriteTransaction();
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    bool began() const { return began_; }
    bool commit();

  private:
    bool began_ = false;
};

// The time that the answers' age and the month's count go by; tests set a clock of their own
// (an empty one restores the system's).
QDateTime storeNow();
void setStoreClock(std::function<QDateTime()> clock);

}  // namespace quenvaro
