#include "store/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <map>
#include <memory>

#include "platform/settings.h"
#include "platform/system.h"
#include "store/answers.h"
#include "store/ledger.h"

namespace quenvaro {
namespace {

const char kConnectionName[] = "quenvaro-store";
// "QVNR": tells this program's files from other SQLite files, whatever their tables.
constexpr qint64 kApplicationId = 0x51564E52;
// Long enough for the other process's longest write (a whole prune), short enough that a
// wedged one is told rather than waited for.
constexpr int kBusyTimeoutMs = 10000;

// Each step brings a file from the version of its index to the next one; a file without tables
// starts at step 0.
const char* const kMigrations[][7] = {
    {
        "CREATE TABLE answers (id INTEGER PRIMARY KEY, key BLOB NOT NULL,"
        " service TEXT NOT NULL, source TEXT NOT NULL, target TEXT NOT NULL,"
        " text TEXT NOT NULL, answer TEXT NOT NULL, kept_at INTEGER NOT NULL,"
        " bytes INTEGER NOT NULL)",
        "CREATE INDEX answers_by_key ON answers (key)",
        "CREATE INDEX answers_by_age ON answers (kept_at)",
        "CREATE TABLE ledger (appid TEXT NOT NULL, month TEXT NOT NULL,"
        " sent INTEGER NOT NULL DEFAULT 0, reused INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (appid, month)) WITHOUT ROWID",
        "CREATE TABLE lengths (source TEXT NOT NULL, target TEXT NOT NULL,"
        " chars_in INTEGER NOT NULL, chars_out INTEGER NOT NULL,"
        " PRIMARY KEY (source, target)) WITHOUT ROWID",
        // repeat_rate stays empty until the self-check fills it.
        "CREATE TABLE history (id INTEGER PRIMARY KEY, finished_at INTEGER NOT NULL,"
        " level INTEGER NOT NULL, original TEXT NOT NULL, result TEXT NOT NULL,"
        " chars_sent INTEGER NOT NULL, chars_reused INTEGER NOT NULL, repeat_rate REAL,"
        " file_name TEXT)",
        "CREATE INDEX history_by_time ON history (finished_at)",
    },
    {
        "CREATE TABLE outputs (path_key BLOB PRIMARY KEY, modified_ms INTEGER NOT NULL,"
        " size INTEGER NOT NULL, level INTEGER NOT NULL, first_level INTEGER NOT NULL,"
        " target REAL) WITHOUT ROWID",
    },
    {
        // How each placeholder form fared on each pair of languages.
        "CREATE TABLE placeholders (source TEXT NOT NULL, target TEXT NOT NULL,"
        " form INTEGER NOT NULL, sent INTEGER NOT NULL DEFAULT 0,"
        " lost INTEGER NOT NULL DEFAULT 0, recovered INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (source, target, form)) WITHOUT ROWID",
    },
    {
        // The window's units of a run with the take each shows, as the window writes them.
        "ALTER TABLE history ADD COLUMN units TEXT",
    },
    {
        // The last level a run's units went on to, when it is not the run's own.
        "ALTER TABLE history ADD COLUMN last_level INTEGER",
    },
};
static_assert(std::size(kMigrations) == kSchemaVersion);

std::function<QDateTime()>& clock() {
    static std::function<QDateTime()> now;
    return now;
}

// The one connection of the process and the statements prepared on it.
struct Connection {
    QString path;
    bool usable = false;
    // Why a statement found the file damaged; it is set aside at the next use, once no
    // statement of it is being read.
    QString damage;
    std::map<const char*, std::unique_ptr<QSqlQuery>> statements;
};

// SQLite's own words for a file whose pages do not read as a database: a page damaged
// (SQLITE_CORRUPT) or a header that is no database's (SQLITE_NOTADB). Its extended codes carry
// the primary one in their low byte.
bool meansDamage(const QSqlError& error) {
    constexpr int kSqliteCorrupt = 11;
    constexpr int kSqliteNotADatabase = 26;
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff;
    return number && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

std::unique_ptr<Connection>& connection() {
    static std::unique_ptr<Connection> open;
    return open;
}

QStringList& notices() {
    static QStringList pending;
    return pending;
}

void tell(const QString& notice) {
    if (!notices().contains(notice)) notices() << notice;
}

QSqlDatabase handle() { return QSqlDatabase::database(QLatin1String(kConnectionName), false); }

void dropConnection() {
    if (connection()) connection()->statements.clear();
    {
        QSqlDatabase database = handle();
        if (database.isValid()) database.close();
    }
    if (QSqlDatabase::contains(QLatin1String(kConnectionName)))
        QSqlDatabase::removeDatabase(QLatin1String(kConnectionName));
}

// One statement outside the cache, for opening and migrating; its error, or nothing.
struct Outcome {
    bool ok = false;
    QVariant value;  // the first column of the first row, for a pragma
    QString error;
    bool damaged = false;
};

Outcome runOnce(const QString& sql) {
    QSqlQuery query(handle());
    Outcome outcome;
    outcome.ok = query.exec(sql);
    if (!outcome.ok) {
        outcome.error = query.lastError().text();
        outcome.damaged = meansDamage(query.lastError());
        return outcome;
    }
    if (query.next()) outcome.value = query.value(0);
    return outcome;
}

enum class Opened { Ready, Foreign, Unusable };

const char kNotOurs[] = "它不是本程序的数据库";

struct Opening {
    Opened how = Opened::Unusable;
    QString reason;
};

// Brings the file to this program's layout inside one writer's transaction, so that a second
// process opening a new file at the same moment waits and then finds it made.
Opening migrate() {
    const Outcome begun = runOnce(QStringLiteral("BEGIN IMMEDIATE"));
    if (!begun.ok) return {Opened::Unusable, begun.error};
    const auto give = [](Opened how, const QString& reason) {
        runOnce(QStringLiteral("ROLLBACK"));
        return Opening{how, reason};
    };
    const Outcome application = runOnce(QStringLiteral("PRAGMA application_id"));
    const Outcome version = runOnce(QStringLiteral("PRAGMA user_version"));
    const Outcome tables = runOnce(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!application.ok || !version.ok || !tables.ok)
        return give(Opened::Foreign, application.error + version.error + tables.error);
    int at = version.value.toInt();
    if (application.value.toLongLong() != kApplicationId) {
        if (tables.value.toInt() != 0) return give(Opened::Foreign, QLatin1String(kNotOurs));
        at = 0;
    }
    if (at > kSchemaVersion)
        return give(
            Opened::Unusable,
            QStringLiteral("它由更新版本的本程序写成（数据格式 %1，本版本只认识 %2 及以前的）")
                .arg(at)
                .arg(kSchemaVersion));
    for (; at < kSchemaVersion; ++at)
        for (const char* step : kMigrations[at]) {
            if (!step) break;
            const Outcome done = runOnce(QString::fromLatin1(step));
            if (!done.ok) return give(Opened::Unusable, done.error);
        }
    runOnce(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId));
    runOnce(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    const Outcome committed = runOnce(QStringLiteral("COMMIT"));
    if (!committed.ok) return give(Opened::Unusable, committed.error);
    return {Opened::Ready, QString()};
}

Opening openFile(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    const bool madeHere = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder))
        return {Opened::Unusable, QStringLiteral("无法创建文件夹 %1").arg(folder)};
    // A folder of its own is for its owner's eyes too; one the user chose is left as it is.
    if (madeHere)
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Made before SQLite opens it, so that the file, and the log files that SQLite gives the
    // same mode, are never readable by others, not even for a moment: they hold the user's texts.
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return {Opened::Unusable, file.errorString()};
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QSqlDatabase database =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnectionName));
    if (!database.isValid())
        return {Opened::Unusable, QStringLiteral("Qt 的 SQLite 驱动（QSQLITE）不可用")};
    database.setDatabaseName(path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!database.open()) return {Opened::Unusable, database.lastError().text()};
    // The first read of the file: random bytes fail here ("file is not a database").
    const Outcome pages = runOnce(QStringLiteral("PRAGMA page_count"));
    if (!pages.ok) return {Opened::Foreign, pages.error};
    // Another program's file is left exactly as it was found, to be set aside.
    const Outcome application = runOnce(QStringLiteral("PRAGMA application_id"));
    const Outcome tables = runOnce(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!application.ok || !tables.ok) return {Opened::Foreign, application.error + tables.error};
    if (application.value.toLongLong() != kApplicationId && tables.value.toInt() != 0)
        return {Opened::Foreign, QLatin1String(kNotOurs)};
    // Settings that only a new file can take. Freed pages go back to the system in small steps
    // after a prune. Texts are kept as Qt holds them, in UTF-16, so that no text is converted on
    // its way in or out; Chinese takes two bytes a character so, not three.
    if (pages.value.toLongLong() == 0) {
        runOnce(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
        runOnce(QStringLiteral("PRAGMA encoding = 'UTF-16le'"));
    }
    // The write-ahead log lets the window and the batch companion read while the other writes,
    // and a commit survives the process being killed. NORMAL syncs at checkpoints only: a
    // power cut may lose the last commits, never the file.
    const Outcome journal = runOnce(QStringLiteral("PRAGMA journal_mode = WAL"));
    if (!journal.ok) return {Opened::Foreign, journal.error};
    runOnce(QStringLiteral("PRAGMA synchronous = NORMAL"));
    return migrate();
}

// quenvaro.sqlite → quenvaro.sqlite.damaged-20270102-014748, its log files with it.
QString setAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside)) return QString();
    for (const char* suffix : {"-wal", "-shm"})
        if (QFile::exists(path + QLatin1String(suffix)))
            QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
    return aside;
}

QString unusableNotice(const QString& path, const QString& reason) {
    return QStringLiteral(
               "无法打开数据库 %1（%2）。本次不保存译文、不计本月用量、不记历史，"
               "去重照常进行")
        .arg(QDir::toNativeSeparators(path), reason);
}

// Sets the file aside and tells so; false, with the connection dropped and that told, when it
// cannot be moved.
bool replaceFile(const QString& path, const QString& reason) {
    dropConnection();
    const QString aside = setAside(path);
    if (aside.isEmpty()) {
        tell(unusableNotice(path, reason));
        return false;
    }
    tell(QStringLiteral(
             "数据库 %1 已损坏或不是本程序的数据库（%2），已改名为 %3 保留，并新建了一个数据库："
             "以前保存的译文、本月用量和历史记录都在改名后的文件里")
             .arg(QDir::toNativeSeparators(path), reason, QDir::toNativeSeparators(aside)));
    return true;
}

void becomeUsable(const QString& path, const Opening& opening, bool countLost) {
    if (opening.how != Opened::Ready) {
        dropConnection();
        tell(unusableNotice(path, opening.reason));
        return;
    }
    connection()->usable = true;
    if (countLost) noteMonthCountLost();
    pruneAnswers();
}

void open(const QString& path) {
    // Closed with the application object, while Qt's SQL module and its driver are still
    // there; at the end of static destruction they would be gone.
    static const bool closedAtTheEnd = [] {
        qAddPostRoutine(closeDatabase);
        return true;
    }();
    Q_UNUSED(closedAtTheEnd);
    connection() = std::make_unique<Connection>();
    connection()->path = path;
    Opening opening = openFile(path);
    bool countLost = false;
    if (opening.how == Opened::Foreign) {
        if (!replaceFile(path, opening.reason)) return;
        // Another program's file held no count of ours; a damaged one took this month's with it.
        countLost = opening.reason != QLatin1String(kNotOurs);
        opening = openFile(path);
    }
    becomeUsable(path, opening, countLost);
}

// A file that a statement found damaged, set aside as one found so at opening.
void replaceDamaged() {
    const QString path = connection()->path;
    const QString reason = connection()->damage;
    if (!replaceFile(path, reason)) {
        connection()->usable = false;
        return;
    }
    connection() = std::make_unique<Connection>();
    connection()->path = path;
    becomeUsable(path, openFile(path), true);
}

}  // namespace

QString databasePath() {
    const QString folder = settings().data_dir.isEmpty()
                               ? userDataFolder() + QStringLiteral("/quenvaro")
                               : settings().data_dir;
    return QDir::cleanPath(folder + QStringLiteral("/quenvaro.sqlite"));
}

bool databaseOpen() {
    const QString path = databasePath();
    if (!connection() || connection()->path != path) {
        closeDatabase();
        open(path);
    } else if (!connection()->damage.isEmpty()) {
        replaceDamaged();
    }
    return connection()->usable;
}

QString untoldDatabaseNotice() {
    const QString told = notices().join(QLatin1Char('\n'));
    notices().clear();
    return told;
}

void closeDatabase() {
    // The counts not yet written belong to this file; once it is closed, another may be opened.
    static bool closing = false;
    if (!closing && connection() && connection()->usable && connection()->path == databasePath()) {
        const QScopedValueRollback<bool> once(closing, true);
        flushLedger();
    }
    dropConnection();
    connection().reset();
}

QSqlQuery* statement(const char* sql) {
    if (!databaseOpen()) return nullptr;
    std::unique_ptr<QSqlQuery>& prepared = connection()->statements[sql];
    if (!prepared) {
        prepared = std::make_unique<QSqlQuery>(handle());
        if (!prepared->prepare(QString::fromLatin1(sql))) {
            if (meansDamage(prepared->lastError()))
                connection()->damage = prepared->lastError().text();
            else
                tell(QStringLiteral("数据库 %1 出错：%2")
                         .arg(QDir::toNativeSeparators(connection()->path),
                              prepared->lastError().text()));
            prepared.reset();
            connection()->statements.erase(sql);
            return nullptr;
        }
    }
    return prepared.get();
}

bool execute(QSqlQuery& query) {
    if (query.exec()) return true;
    // Damage is told once, when the file is set aside at the next use; telling each statement
    // that meets it would say the same on every run.
    if (connection() && meansDamage(query.lastError())) {
        connection()->damage = query.lastError().text();
        return false;
    }
    tell(QStringLiteral("写入或读取数据库 %1 失败：%2")
             .arg(QDir::toNativeSeparators(databasePath()), query.lastError().text()));
    return false;
}

WriteTransaction::WriteTransaction() {
    if (QSqlQuery* begin = statement("BEGIN IMMEDIATE")) began_ = execute(*begin);
}

WriteTransaction::~WriteTransaction() {
    if (!began_) return;
    if (QSqlQuery* rollback = statement("ROLLBACK")) rollback->exec();
}

bool WriteTransaction::commit() {
    if (!began_) return false;
    QSqlQuery* done = statement("COMMIT");
    if (!done || !execute(*done)) return false;
    began_ = false;
    return true;
}

QDateTime storeNow() { return clock() ? clock()() : QDateTime::currentDateTimeUtc(); }

void setStoreClock(std::function<QDateTime()> now) { clock() = std::move(now); }

}  // namespace quenvaro
