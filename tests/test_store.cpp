// The database and what lives in it, without a run: where the file lies and how it is made, a
// damaged or foreign file set aside, the answers' key, age and size, the month's count in China
// time, the estimate before a run, and the history's list, search and deletion.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include "fixture.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "rewrite/estimate.h"
#include "rewrite/levels.h"
#include "rewrite/pieces.h"
#include "rewrite/protect.h"
#include "rewrite/reuse.h"
#include "store/answers.h"
#include "store/database.h"
#include "store/history.h"
#include "store/ledger.h"
#include "store/outputs.h"
#include "store_helpers.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Serves as the service part of each answer's key and, in the two estimate tests, as the
// configured base URL. Both must be the same text, or the estimate would look under another key
// and find nothing kept.
const QString kService = QStringLiteral("http://127.0.0.1:1/api/trans/vip/translate");
const QString kAppId = QStringLiteral("20261218000000001");

// The strings passed in end in Z, so they are read as UTC and the tests do not depend on the time
// zone of the computer they run on.
QDateTime at(const char* utc) { return QDateTime::fromString(QLatin1String(utc), Qt::ISODate); }

// The store's clock, set by the test.
struct Clock {
    // Noon UTC is 20:00 in China on the same day, well away from a turn of the month. A test moves
    // time by assigning to this field, and the store sees the change at its next question.
    QDateTime now = at("2027-01-10T12:00:00Z");
    Clock() {
        // The function holds a pointer to this object and reads the field at each call, so a Clock
        // has to stay where it was made for as long as the store may ask it.
        setStoreClock([this] { return now; });
    }
    // The empty function takes the pointer to this object out of the store before the object goes;
    // left in place, the next test's first timed call would read a dead Clock.
    ~Clock() { setStoreClock({}); }
};

// Opening for writing alone empties a file that is already there, so the old content is replaced,
// not added to. The bytes are on disk when the function returns, because the file closes at its
// end. A failed QVERIFY here leaves this helper but not the test that called it, though the test
// still counts as failed.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns bare file names, not paths, and an empty list when nothing was set aside. The star
// stands for whatever follows the fixed part of the name, so a test can count the files without
// knowing how they are told apart.
QStringList setAside(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("quenvaro.sqlite.damaged-*")}, QDir::Files);
}

}  // namespace

// Holds no members, so nothing passes from one test to the next through the object. A test that
// needs the database makes its own ScratchData first and its Clock or variables after it, so these
// go before the data does. A slot ending in _data gives the rows that the slot of the same name
// fetches by column name.
class StoreTest : public QObject {
    Q_OBJECT

  private slots:
    void fileIsMadeForItsOwner() {
        ScratchData data;
        QVERIFY(databaseOpen());
        QCOMPARE(databasePath(), data.file());
        // Writes through the store's own connection, which stays open. SQLite removes the -wal
        // file when the last connection closes cleanly, so closing here would leave no log file to
        // look at below.
        keepAnswer(kService, kAppId, "zh", "en", "你好", "hello",
                   billedCharacters(QStringLiteral("你好")),
                   billedCharacters(QStringLiteral("hello")));
#ifndef Q_OS_WIN
        // Windows has no mode bits; there the folder's access list keeps the file the user's.
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(data.file()).constData(), &status), 0);
        // The mask drops the bits for the file's type and leaves the permissions: 0600 is reading
        // and writing for the owner and nothing for the group or others.
        QCOMPARE(status.st_mode & 0777, 0600u);
#endif
        // SQLite keeps both the WAL mode and user_version in the file itself, so they can be read
        // back from the file by its path.
        QCOMPARE(queryFile(data.file(), "PRAGMA journal_mode").toString(), QStringLiteral("wal"));
        QCOMPARE(queryFile(data.file(), "PRAGMA user_version").toInt(), kSchemaVersion);
#ifndef Q_OS_WIN
        // The log files hold the same texts and get the same mode.
        QCOMPARE(::stat(QFile::encodeName(data.file() + "-wal").constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
#endif
        QVERIFY(untoldDatabaseNotice().isEmpty());
    }

    // A file of the first layout is brought up to this one when opened, its rows kept: the
    // origins of the batch companion's outputs get their table, and the history's runs the
    // window's units.
    void aFileOfTheFirstLayoutIsBroughtUp() {
        // The old file is made backwards: the store writes an answer and a run in today's layout,
        // then a second connection takes out what later layouts added and sets the version back to
        // 1. A new layout step needs its undoing added here too.
        ScratchData data;
        keepAnswer(kService, kAppId, "zh", "en", "你好", "hello", 2, 5);
        HistoryEntry older;
        older.level = 1;
        older.original = QStringLiteral("原文。");
        older.result = QStringLiteral("结果。");
        QVERIFY(recordRun(older));
        // The store has to let go of the file first, since an open connection could hold a lock
        // against the table changes below.
        closeDatabase();
        {
            // This name hides the history entry of the same name inside the block. The block is
            // there so that the database handle and the query are gone before the connection is
            // removed after it.
            QSqlDatabase older = QSqlDatabase::addDatabase("QSQLITE", "older");
            older.setDatabaseName(data.file());
            QVERIFY(older.open());
            QSqlQuery make(older);
            QVERIFY(make.exec("DROP TABLE outputs"));
            QVERIFY(make.exec("DROP TABLE placeholders"));
            QVERIFY(make.exec("ALTER TABLE history DROP COLUMN units"));
            QVERIFY(make.exec("ALTER TABLE history DROP COLUMN last_level"));
            // The version number is what marks the file as one of the first layout; the missing
            // tables and columns alone would still come with today's number.
            QVERIFY(make.exec("PRAGMA user_version = 1"));
            older.close();
        }
        QSqlDatabase::removeDatabase("older");

        QVERIFY(databaseOpen());
        QVERIFY2(untoldDatabaseNotice().isEmpty(), "the older file was not taken as it is");
        QCOMPARE(queryFile(data.file(), "PRAGMA user_version").toInt(), kSchemaVersion);
        QCOMPARE(keptAnswer(kService, "zh", "en", "你好"), std::optional<QString>("hello"));
        const QString output = QDir(data.path()).filePath(QStringLiteral("文章.去重.txt"));
        // The file has to be there before its origin is recorded, because the record is tied to
        // what lies at the path and not to the path alone, as the rewriting further down shows.
        writeBytes(output, "结果");
        OutputOrigin origin;
        origin.level = 2;
        origin.targetPercent = 15;
        QVERIFY(recordOutputOrigin(output, origin));
        const std::optional<OutputOrigin> read = outputOrigin(output);
        QVERIFY(read);
        QCOMPARE(read->level, 2);
        // The first level was not set above, so this is the value an origin carries when nobody
        // gives one.
        QCOMPARE(read->firstLevel, 1);
        QCOMPARE(read->targetPercent, std::optional<double>(15));
        // Another file at the path is no longer the one that was noted.
        writeBytes(output, "改过的结果");
        // The path is the same but the content has changed from two characters to five, so the
        // recorded origin must not be given for it.
        QVERIFY(!outputOrigin(output));

        const std::vector<HistoryEntry> runs = historyList(QString());
        QCOMPARE(int(runs.size()), 1);
        std::optional<HistoryEntry> kept = historyEntry(runs[0].id);
        QVERIFY(kept);
        QCOMPARE(kept->result, older.result);
        // A run recorded before the column existed reads as having no units; that is a normal
        // state of an entry, not an error.
        QVERIFY(kept->units.isEmpty());
        // Result, repeat rate and units are replaced together in the row with this id. The entry
        // is then read again, because the copy held in kept does not follow the database.
        QVERIFY(updateRunResult(runs[0].id, QStringLiteral("选过的结果。"), 12.5,
                                QStringLiteral("{\"units\":[]}")));
        kept = historyEntry(runs[0].id);
        QCOMPARE(kept->result, QStringLiteral("选过的结果。"));
        QCOMPARE(kept->repeatRate, std::optional<double>(12.5));
        QCOMPARE(kept->units, QStringLiteral("{\"units\":[]}"));
    }

    void fileLiesInTheUsersDataFolder() {
        ScratchData data;
        QTemporaryDir home;
        // The empty value takes away the variable that names the data folder outright. While it is
        // set it would decide the path, and neither the user's data folder nor data_dir could be
        // tried.
        const ScopedVariable noData("QUENVARO_DATA", QByteArray());
#ifdef Q_OS_WIN
        // %LOCALAPPDATA% is the system's answer, not a variable that a test may move; the file
        // is not made there, since that folder is the user's own.
        QCOMPARE(databasePath(), userDataFolder() + QStringLiteral("/quenvaro/quenvaro.sqlite"));
#else
        {
            // Set for this block alone, so that the user's data folder is moved only while the
            // file is made and its folder's mode is read.
            const ScopedVariable dataHome("XDG_DATA_HOME", home.path().toUtf8());
            QCOMPARE(databasePath(), home.filePath(QStringLiteral("quenvaro/quenvaro.sqlite")));
            QVERIFY(databaseOpen());
            struct stat status {};
            QCOMPARE(::stat(QFile::encodeName(home.filePath("quenvaro")).constData(), &status), 0);
            QCOMPARE(status.st_mode & 0777, 0700u);
            // The file lies in the temporary home, so it is closed before the variable goes and
            // the path changes to another place.
            closeDatabase();
        }
#endif
        // data_dir in the settings file moves it too.
        const ScopedVariable settingsBack("QUENVARO_SETTINGS");
        ScratchSettings file;
        file.write("data_dir=" + home.filePath("elsewhere").toUtf8() + "\n");
        reloadSettings();
        // The folder named by data_dir holds the file directly. The user's data folder above gets
        // a quenvaro folder in between, since other programs keep their data there too.
        QCOMPARE(databasePath(), home.filePath(QStringLiteral("elsewhere/quenvaro.sqlite")));
    }

    // Random bytes, a database of another program, a file of a later version, an empty file.
    void aFileThatIsNotOursIsToldAndSetAside_data() {
        // The number picks how the test makes the file: 0 writes noise, 1 a database without this
        // program's mark, 2 the same database with the mark and version 99, and 3 a file of no
        // bytes.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<QString>("told");
        QTest::newRow("random bytes") << 0 << true << "已损坏或不是本程序的数据库";
        // This database even has a table called answers, as the store's own does, so a file cannot
        // be recognised by its table names.
        QTest::newRow("another program's database") << 1 << true << "已损坏或不是本程序的数据库";
        QTest::newRow("a later version's database") << 2 << false << "更新版本";
        // To SQLite a file of no bytes is a new database without tables, so it is filled in place:
        // nothing is lost, and nothing needs telling.
        QTest::newRow("an empty file") << 3 << false << "";
    }
    void aFileThatIsNotOursIsToldAndSetAside() {
        QFETCH(int, kind);
        QFETCH(bool, setAside);
        QFETCH(QString, told);
        ScratchData data;
        // Closed so that the file can be written from outside and the next opening has to judge it
        // anew.
        closeDatabase();
        if (kind == 0) {
            QByteArray noise(64 * 1024, '\0');
            for (char& byte : noise) byte = char(QRandomGenerator::global()->bounded(256));
            writeBytes(data.file(), noise);
        } else if (kind == 1 || kind == 2) {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(data.file());
            QVERIFY(other.open());
            QSqlQuery make(other);
            QVERIFY(make.exec("CREATE TABLE answers (what TEXT)"));
            QVERIFY(make.exec("INSERT INTO answers VALUES ('theirs')"));
            if (kind == 2) {
                // These two statements are all that separates kind 2 from kind 1. With the
                // application id the file counts as this program's own, and the version alone
                // decides that it is left in place.
                QVERIFY(make.exec("PRAGMA application_id = 1364610642"));
                QVERIFY(make.exec("PRAGMA user_version = 99"));
            }
            other.close();
            // Removing a connection while a handle to it still exists makes Qt warn and leaves
            // that handle unusable, so the handle is emptied first.
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase("other");
        } else {
            writeBytes(data.file(), QByteArray());
        }
        // Taken before the store opens the file, so that the copy set aside can be compared byte
        // for byte with what was there.
        const QByteArray before = [&] {
            QFile file(data.file());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        const bool usable = databaseOpen();
        const QString notice = untoldDatabaseNotice();
        if (told.isEmpty()) {
            QVERIFY2(notice.isEmpty(), qPrintable(notice));
        } else {
            QVERIFY2(notice.contains(told), qPrintable(notice));
            QVERIFY2(notice.contains(QDir::toNativeSeparators(data.file())), qPrintable(notice));
        }
        // Told once.
        QVERIFY(untoldDatabaseNotice().isEmpty());
        // A second opening must not bring the notice back: the damaged file has been replaced by
        // now, and the later version's file has been told already.
        databaseOpen();
        QVERIFY(untoldDatabaseNotice().isEmpty());

        // The leading colons are needed because the fetched column of the same name hides the
        // helper inside this test.
        const QStringList aside = ::setAside(data.path());
        if (setAside) {
            QCOMPARE(aside.size(), 1);
            QVERIFY2(notice.contains(aside.first()), qPrintable(notice));
            QFile kept(QDir(data.path()).filePath(aside.first()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), before);
        } else {
            QVERIFY(aside.isEmpty());
        }
        // A later version's file is left for it, untouched, and not used.
        QCOMPARE(usable, kind != 2);
        keepAnswer(kService, kAppId, "zh", "en", "你好", "hello",
                   billedCharacters(QStringLiteral("你好")),
                   billedCharacters(QStringLiteral("hello")));
        // With the later version's file the store is off, and keeping an answer does nothing
        // instead of failing; the lookup then simply finds none.
        QCOMPARE(keptAnswer(kService, "zh", "en", "你好"),
                 usable ? std::optional<QString>("hello") : std::nullopt);
        if (kind == 2)
            QCOMPARE(queryFile(data.file(), "SELECT what FROM answers").toString(),
                     QStringLiteral("theirs"));
    }

    // A file whose first pages read but whose others are damaged: the statement that meets the
    // damage sets it aside as opening would, once, and the store goes on in a new file whose
    // month's count is not known.
    void aFileDamagedPastItsFirstPagesIsSetAside() {
        ScratchData data;
        Clock clock;
        const QString long_(600, QChar(0x6587));
        for (int i = 0; i < 200; ++i)
            keepAnswer(kService, kAppId, "zh", "en", QString::number(i) + long_, long_,
                       billedCharacters(QString::number(i) + long_), billedCharacters(long_));
        // Each text is its number and 600 characters: 200 times 600 is 120,000, and the numbers 0
        // to 9, 10 to 99 and 100 to 199 add 10, 180 and 300 digits, so 120,490 in all. The
        // answers, 600 characters each, are not counted.
        QCOMPARE(monthCount(kAppId).sent, qint64(200 * 600 + 10 * 1 + 90 * 2 + 100 * 3));
        // A clean close moves the -wal file's content into the database file. Without it the good
        // pages could still be read from the log and the damage below would not be met.
        closeDatabase();
        {
            QFile file(data.file());
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 pageSize = 4096;
            QVERIFY(file.size() > 20 * pageSize);
            // Starts after the first three pages and stops one page before the end, so the size
            // stays the same. In a file of 30 pages, pages 4 to 29 are overwritten while 1 to 3
            // and 30 are kept.
            file.seek(3 * pageSize);
            file.write(QByteArray(int(file.size() - 4 * pageSize), '\xFF'));
        }
        // Opening still succeeds, since the header and the first pages are whole; the damage shows
        // when a statement reaches further in.
        QVERIFY(databaseOpen());
        // Several rounds of both kinds of read, so that a second setting aside or a repeated
        // notice would show in the checks that follow.
        for (int i = 0; i < 3; ++i) {
            keptAnswer(kService, "zh", "en", QString::number(i) + long_);
            monthCount(kAppId);
        }
        const QString notice = untoldDatabaseNotice();
        QVERIFY2(notice.contains(QStringLiteral("已损坏或不是本程序的数据库")), qPrintable(notice));
        // The general message for a failed read or write must not be told beside the one about the
        // damage, or the user would get two notices for one event.
        QVERIFY2(!notice.contains(QStringLiteral("写入或读取数据库")), qPrintable(notice));
        QCOMPARE(setAside(data.path()).size(), 1);
        QVERIFY(untoldDatabaseNotice().isEmpty());
        QCOMPARE(monthCount(kAppId).known, false);
        QCOMPARE(monthLine(kAppId), QString::fromUtf8(kMonthCountUnknown));
        // An unknown count does not pass the allowance by itself: nothing is to be sent in this
        // estimate, so there is nothing to warn about.
        QVERIFY(monthAllowance().passesAllowance() == false);
        // The new file keeps answers, and the count it starts is not taken for the month's.
        keepAnswer(kService, kAppId, "zh", "en", "你好", "hello", 2, 5);
        QCOMPARE(keptAnswer(kService, "zh", "en", "你好"), std::optional<QString>("hello"));
        CostEstimate estimate = monthAllowance();
        // One character is enough, because with the month's count unknown there is no amount left
        // that it could be shown to fit into.
        estimate.characters = 1;
        QVERIFY(estimate.passesAllowance());
        QVERIFY(costText(estimate).contains(QString::fromUtf8(kMonthCountUnknown)));
        // Next month is counted afresh.
        clock.now = at("2027-02-10T12:00:00Z");
        // The doubt belongs to the month in which the old count was lost. February starts at
        // nothing sent, so its count is whole.
        QCOMPARE(monthCount(kAppId).known, true);
        QCOMPARE(setAside(data.path()).size(), 1);
    }

    void aFolderThatCannotBeMadeIsTold() {
        ScratchData data;
        writeBytes(QDir(data.path()).filePath("plain-file"), "x");
        // A folder cannot be made below a plain file, whatever rights the test runs with, which
        // makes the failure certain where a folder without write permission would not stop an
        // administrator.
        const ScopedVariable below("QUENVARO_DATA",
                                   QDir(data.path()).filePath("plain-file/below").toUtf8());
        QVERIFY(!databaseOpen());
        const QString notice = untoldDatabaseNotice();
        QVERIFY2(notice.contains(QStringLiteral("无法打开数据库")), qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("plain-file")), qPrintable(notice));
        // Everything goes on without it.
        keepAnswer(kService, kAppId, "zh", "en", "你好", "hello",
                   billedCharacters(QStringLiteral("你好")),
                   billedCharacters(QStringLiteral("hello")));
        // Each call answers as an empty store would: no answer, nothing sent, no run recorded and
        // an empty list. Callers need no check of their own that the database is there.
        QCOMPARE(keptAnswer(kService, "zh", "en", "你好"), std::nullopt);
        QCOMPARE(monthCount(kAppId).sent, 0);
        QVERIFY(!recordRun({}));
        QVERIFY(historyList(QString()).empty());
    }

    void anAnswerIsKeptForItsExactKey_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("the same") << kService << "zh"
                                  << "en"
                                  << "你好，世界" << true;
        QTest::newRow("another service") << kService + "2"
                                         << "zh"
                                         << "en"
                                         << "你好，世界" << false;
        QTest::newRow("another source") << kService << "jp"
                                        << "en"
                                        << "你好，世界" << false;
        QTest::newRow("another target") << kService << "zh"
                                        << "de"
                                        << "你好，世界" << false;
        QTest::newRow("a space more") << kService << "zh"
                                      << "en"
                                      << "你好，世界 " << false;
        QTest::newRow("a line feed more") << kService << "zh"
                                          << "en"
                                          << "你好，世界\n"
                                          << false;
        // Put end to end, "zhe" and "n" give the same letters as "zh" and "en". The key has to
        // keep its fields apart, or this lookup would find the other pair's answer.
        QTest::newRow("fields run together") << kService << "zhe"
                                             << "n"
                                             << "你好，世界" << false;
    }
    void anAnswerIsKeptForItsExactKey() {
        QFETCH(QString, service);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, text);
        QFETCH(bool, found);
        ScratchData data;
        keepAnswer(kService, kAppId, "zh", "en", "你好，世界", "Hello, world",
                   billedCharacters(QStringLiteral("你好，世界")),
                   billedCharacters(QStringLiteral("Hello, world")));
        // One answer is kept, for Chinese to English. The rows then change one part of the key at
        // a time, down to a trailing space or line feed, so the text must not be trimmed before it
        // is looked up.
        QCOMPARE(keptAnswer(service, from, to, text),
                 found ? std::optional<QString>("Hello, world") : std::nullopt);
    }

    // Long texts alike at both ends and in length, but not in the middle.
    void textsAlikeButForTheirMiddleAreKeptApart() {
        ScratchData data;
        // Each text is 600 characters, one that differs, and 600 more: 1,201 in both. A key built
        // from the length and the two ends would take them for the same text.
        const QString ends(600, QChar(0x5B57));
        const QString one = ends + QStringLiteral("甲") + ends;
        const QString two = ends + QStringLiteral("乙") + ends;
        keepAnswer(kService, kAppId, "zh", "en", one, "one", billedCharacters(one),
                   billedCharacters(QStringLiteral("one")));
        QCOMPARE(keptAnswer(kService, "zh", "en", two), std::nullopt);
        keepAnswer(kService, kAppId, "zh", "en", two, "two", billedCharacters(two),
                   billedCharacters(QStringLiteral("two")));
        QCOMPARE(keptAnswer(kService, "zh", "en", one), std::optional<QString>("one"));
        QCOMPARE(keptAnswer(kService, "zh", "en", two), std::optional<QString>("two"));
        // A later answer for one of them replaces its own row alone.
        keepAnswer(kService, kAppId, "zh", "en", one, "one again", billedCharacters(one),
                   billedCharacters(QStringLiteral("one again")));
        QCOMPARE(keptAnswer(kService, "zh", "en", one), std::optional<QString>("one again"));
        QCOMPARE(keptAnswer(kService, "zh", "en", two), std::optional<QString>("two"));
        // Three answers were kept but two rows remain, because the third replaced the first text's
        // row.
        QCOMPARE(queryFile(data.file(), "SELECT count(*) FROM answers").toInt(), 2);
    }

    void storeOffKeepsNothingButStillCounts() {
        ScratchData data;
        const ScopedVariable storeOff("QUENVARO_STORE", QByteArray("off"));
        keepAnswer(kService, kAppId, "zh", "en", "你好", "hello",
                   billedCharacters(QStringLiteral("你好")),
                   billedCharacters(QStringLiteral("hello")));
        QCOMPARE(keptAnswer(kService, "zh", "en", "你好"), std::nullopt);
        QCOMPARE(queryFile(data.file(), "SELECT count(*) FROM answers").toInt(), 0);
        // The two characters were sent and are billed whether or not the answer is kept, so the
        // count goes on with the store off.
        QCOMPARE(monthCount(kAppId).sent, 2);
    }

    void answersAreUsedForTheirDays_data() {
        QTest::addColumn<QByteArray>("days");
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("found");
        const int day = 24 * 60 * 60;
        QTest::newRow("29 days of 30") << QByteArray() << 29 * day << true;
        // The limit itself still counts as in time: after exactly 30 days the answer is used, and
        // one second later it is not. An empty value for the days leaves the default of 30 in
        // force.
        QTest::newRow("30 days of 30") << QByteArray() << 30 * day << true;
        QTest::newRow("a second past 30 days") << QByteArray() << 30 * day + 1 << false;
        QTest::newRow("2 days of store_days=1") << QByteArray("1") << 2 * day << false;
        QTest::newRow("60 days of store_days=90") << QByteArray("90") << 60 * day << true;
    }
    void answersAreUsedForTheirDays() {
        QFETCH(QByteArray, days);
        QFETCH(int, secondsLater);
        QFETCH(bool, found);
        ScratchData data;
        Clock clock;
        const ScopedVariable storeDays("QUENVARO_STORE_DAYS", days);
        keepAnswer(kService, kAppId, "zh", "en", "你好", "hello",
                   billedCharacters(QStringLiteral("你好")),
                   billedCharacters(QStringLiteral("hello")));
        clock.now = clock.now.addSecs(secondsLater);
        QCOMPARE(keptAnswer(kService, "zh", "en", "你好").has_value(), found);
        // The next opening prunes what is past its age.
        closeDatabase();
        databaseOpen();
        // Looking up and pruning must agree on the age. If pruning were stricter, an answer still
        // good for use would vanish at the next start.
        QCOMPARE(queryFile(data.file(), "SELECT count(*) FROM answers").toInt(), found ? 1 : 0);
    }

    void theOldestGoFirstPastTheSize() {
        ScratchData data;
        Clock clock;
        const ScopedVariable storeSize("QUENVARO_STORE_MB", QByteArray("1"));
        // Each answer takes about 300 KB: three fit in a megabyte, four do not.
        const QString long_ = QString(75 * 1000, QChar(0x4E00));
        for (int i = 0; i < 5; ++i) {
            keepAnswer(kService, kAppId, "zh", "en", QString::number(i) + long_, long_,
                       billedCharacters(QString::number(i) + long_), billedCharacters(long_));
            // A minute between answers gives each its own age; with equal times it would not be
            // settled which are the oldest. Of the five, numbers 0 and 1 go and 2, 3 and 4 stay.
            clock.now = clock.now.addSecs(60);
        }
        pruneAnswers();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(keptAnswer(kService, "zh", "en", QString::number(i) + long_).has_value(),
                     i >= 2);
    }

    void clearingEmptiesTheStore() {
        ScratchData data;
        keepAnswer(kService, kAppId, "zh", "en", "一", "one",
                   billedCharacters(QStringLiteral("一")), billedCharacters(QStringLiteral("one")));
        keepAnswer(kService, kAppId, "zh", "en", "二", "two",
                   billedCharacters(QStringLiteral("二")), billedCharacters(QStringLiteral("two")));
        // Gives back how many answers were removed, here both.
        QCOMPARE(clearAnswers(), std::optional<int>(2));
        QCOMPARE(keptAnswer(kService, "zh", "en", "一"), std::nullopt);
        // The month's count is not the store's: it stays.
        QCOMPARE(monthCount(kAppId).sent, 2);
    }

    void theMonthTurnsAtChinasMidnight_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("month");
        // China is eight hours ahead of UTC all year, so its midnight falls at 16:00 UTC. This row
        // is the last second before it and the next row the first one after.
        QTest::newRow("Jan 31 23:59:59 in China") << at("2027-01-31T15:59:59Z") << "2027-01";
        QTest::newRow("Feb 1 00:00:00 in China") << at("2027-01-31T16:00:00Z") << "2027-02";
        QTest::newRow("New Year in China, still December in UTC")
            << at("2026-12-31T16:30:00Z") << "2027-01";
        // 01:00 at nine hours ahead is 16:00 UTC on 28 February, which is exactly midnight on 1
        // March in China. The moment's own offset has to be used, not just its date.
        QTest::newRow("from another zone's clock")
            << QDateTime::fromString("2027-03-01T01:00:00+09:00", Qt::ISODate) << "2027-03";
    }
    void theMonthTurnsAtChinasMidnight() {
        QFETCH(QDateTime, moment);
        QFETCH(QString, month);
        QCOMPARE(chinaMonth(moment), month);
    }

    void theMonthIsCountedByAppIdAndChinaMonth() {
        ScratchData data;
        Clock clock;
        // 23:59 in China on the last day of January. The later step to 16:00 UTC is one minute on,
        // but already February there.
        clock.now = at("2027-01-31T15:59:00Z");
        keepAnswer(kService, kAppId, "zh", "en", "一二三", "one two three",
                   billedCharacters(QStringLiteral("一二三")),
                   billedCharacters(QStringLiteral("one two three")));
        keepAnswer(kService, "20261218000000002", "zh", "en", "四五", "four five",
                   billedCharacters(QStringLiteral("四五")),
                   billedCharacters(QStringLiteral("four five")));
        countReused(kAppId, 7);
        flushLedger();
        QCOMPARE(monthCount(kAppId).sent, 3);
        QCOMPARE(monthCount(kAppId).reused, 7);
        // Each app id has its own count: the second one's two characters are not in the first
        // one's three.
        QCOMPARE(monthCount("20261218000000002").sent, 2);
        clock.now = at("2027-01-31T16:00:00Z");
        QCOMPARE(monthCount(kAppId).sent, 0);
        keepAnswer(kService, kAppId, "zh", "en", "六", "six",
                   billedCharacters(QStringLiteral("六")), billedCharacters(QStringLiteral("six")));
        QCOMPARE(monthCount(kAppId).sent, 1);
        clock.now = at("2027-01-31T15:59:59Z");
        // With the clock set back, January's count is found as it was. The character sent in
        // February went to its own month.
        QCOMPARE(monthCount(kAppId).sent, 3);
    }

    void theMonthLineNamesTheTiersAllowance_data() {
        QTest::addColumn<QByteArray>("tier");
        QTest::addColumn<QByteArray>("freeChars");
        QTest::addColumn<QString>("line");
        QTest::newRow("standard") << QByteArray("standard") << QByteArray()
                                  << "本月本机已提交 42,000 字符（标准版每月免费 50,000）";
        QTest::newRow("advanced") << QByteArray("advanced") << QByteArray()
                                  << "本月本机已提交 42,000 字符（高级版每月免费 1,000,000）";
        QTest::newRow("premium") << QByteArray("premium") << QByteArray()
                                 << "本月本机已提交 42,000 字符（尊享版每月免费 2,000,000）";
        // A number of one's own replaces the tier's allowance, and the line then leaves out the
        // tier's name, as the allowance is no longer that tier's.
        QTest::newRow("free_chars of its own") << QByteArray("standard") << QByteArray("60000")
                                               << "本月本机已提交 42,000 字符（每月免费 60,000）";
    }
    void theMonthLineNamesTheTiersAllowance() {
        QFETCH(QByteArray, tier);
        QFETCH(QByteArray, freeChars);
        QFETCH(QString, line);
        ScratchData data;
        const ScopedVariable tierSet("QUENVARO_TIER", tier);
        const ScopedVariable freeCharsSet("QUENVARO_FREE_CHARS", freeChars);
        // The count is of what is sent: 42,000 characters go out, and the one character of the
        // answer adds nothing.
        keepAnswer(kService, kAppId, "zh", "en", QString(42000, QChar(0x5B57)), "x",
                   billedCharacters(QString(42000, QChar(0x5B57))),
                   billedCharacters(QStringLiteral("x")));
        QCOMPARE(monthLine(kAppId), line);
    }

    // Each form's record on a pair adds up; the form that lost the smaller share goes first.
    void placeholderRecordsAddUp() {
        ScratchData data;
        QCOMPARE(firstPlaceholderForm("zh", "en"), PlaceholderForm::Bracket);
        notePlaceholders("zh", "en", int(PlaceholderForm::Bracket), {8, 2, 1});
        notePlaceholders("zh", "en", int(PlaceholderForm::Bracket), {12, 3, 2});
        // The numbers are sent, lost and recovered, added field by field: 8 and 12 make 20, 2 and
        // 3 make 5, 1 and 2 make 3. That is a lost share of 5 in 20, or 25 percent.
        const PlaceholderRecord bracket =
            placeholderRecord("zh", "en", int(PlaceholderForm::Bracket));
        QCOMPARE(bracket.sent, 20);
        QCOMPARE(bracket.lost, 5);
        QCOMPARE(bracket.recovered, 3);
        // Untried, the word form is not judged.
        QCOMPARE(firstPlaceholderForm("zh", "en"), PlaceholderForm::Bracket);
        notePlaceholders("zh", "en", int(PlaceholderForm::Word), {5, 2, 0});
        // The word form has lost 2 of 5 so far, or 40 percent, which is worse than the bracket
        // form's 25.
        QCOMPARE(firstPlaceholderForm("zh", "en"), PlaceholderForm::Bracket);
        notePlaceholders("zh", "en", int(PlaceholderForm::Word), {15, 0, 0});
        // Now it is 2 of 20, or 10 percent, and the word form goes first. The next line shows that
        // the opposite direction has its own record and still starts with brackets.
        QCOMPARE(firstPlaceholderForm("zh", "en"), PlaceholderForm::Word);
        QCOMPARE(firstPlaceholderForm("en", "zh"), PlaceholderForm::Bracket);
        // The line sums both forms: 20 and 20 sent, 5 and 2 lost, 3 and 0 recovered.
        QCOMPARE(
            placeholderLine(),
            QStringLiteral("受保护内容的占位符：已发送 40 个，丢失 7 个，换另一种形式后保住 3 个"));
    }

    // With protection on, the first hop is looked up as it is sent, placeholders and all.
    void theEstimateLooksUpTheTextAsSent() {
        ScratchData data;
        const ScopedVariable appid("QUENVARO_APPID", kAppId.toUtf8());
        const ScopedVariable service("QUENVARO_BASE_URL", kService.toUtf8());
        const ScopedVariable protect("QUENVARO_PROTECT", QByteArray("numbers,citations"));
        const QString text = QStringLiteral("增长了3.5%[12]。");
        // The number with its percent sign becomes the first placeholder and the citation the
        // second. The answer is kept under this text, so an estimate that looked up the plain text
        // would find nothing.
        const QString sent = QStringLiteral("增长了[#1][#2]。");
        const QString answer = QStringLiteral("grew by [#1][#2].");
        keepAnswer(kService, kAppId, "zh", "en", sent, answer, billedCharacters(sent),
                   billedCharacters(answer));
        const CostEstimate estimate = estimateRun(simpleLevel().chain, text);
        // Three characters, two placeholders of four and the full stop make 12. The plain text has
        // a different length, so the count is that of the text as sent.
        QCOMPARE(estimate.reused, 12);  // 增长了[#1][#2]。
    }

    void theEstimateCountsOnlyWhatIsNotKept() {
        ScratchData data;
        const ScopedVariable appid("QUENVARO_APPID", kAppId.toUtf8());
        const ScopedVariable service("QUENVARO_BASE_URL", kService.toUtf8());
        const ScopedVariable freeChars("QUENVARO_FREE_CHARS", QByteArray("1000"));
        const std::vector<Hop>& chain = simpleLevel().chain;
        const QString text(100, QChar(0x5B57));
        // Nothing kept: 100 Chinese, then 300 English and 350 German characters, by default.
        CostEstimate estimate = estimateRun(chain, text);
        // Each hop sends what the one before is expected to return: 100 characters at three times
        // the length give 300, and 300 times 3.5 over 3 give 350.
        QCOMPARE(estimate.characters, 100 + 300 + 350);
        QCOMPARE(estimate.reused, 0);
        QVERIFY(!estimate.passesAllowance());
        // The first hop kept: its answer is the second hop's exact text.
        keepAnswer(kService, kAppId, "zh", "en", text, QString(250, QLatin1Char('e')),
                   billedCharacters(text), billedCharacters(QString(250, QLatin1Char('e'))));
        estimate = estimateRun(chain, text);
        QCOMPARE(estimate.reused, 100);
        // The kept answer's real length, 250, takes the place of the guessed 300, and the last hop
        // is reckoned from it: 250 times 3.5 over 3 is 291.67, rounded to 292, so 542 in all.
        QCOMPARE(estimate.characters, 250 + qRound64(250 * 3.5 / 3.0));
        // This computer's own answers for a pair win over the default.
        keepAnswer(kService, kAppId, "en", "de", QString(200, 'x'), QString(400, 'y'),
                   billedCharacters(QString(200, 'x')), billedCharacters(QString(400, 'y')));
        // 400 characters came back for 200 sent. The last hop is now reckoned as 250 times 2, or
        // 500, although this very text was not kept.
        QCOMPARE(lengthRatio("en", "de"), 2.0);
        estimate = estimateRun(chain, text);
        QCOMPARE(estimate.characters, 250 + 500);
        // What is left of the month and the price of the rest.
        QCOMPARE(estimate.sentThisMonth, 100 + 200);
        // The allowance of 1,000 less the 300 already sent leaves 700. The 750 to come pass it by
        // 50.
        QCOMPARE(estimate.left(), 700);
        QVERIFY(estimate.passesAllowance());
        QCOMPARE(estimate.beyond(), 50);
        const QString text_ = costText(estimate);
        for (const char* part : {"750", "700", "50 字符", "¥49", "¥0.00", "本机"})
            QVERIFY2(text_.contains(QString::fromUtf8(part)), qPrintable(text_));
    }

    void historyIsListedSearchedAndDeleted() {
        ScratchData data;
        Clock clock;
        const auto record = [&clock](int level, const QString& original, const QString& result,
                                     const QString& file = QString()) {
            HistoryEntry entry;
            entry.level = level;
            entry.original = original;
            entry.result = result;
            entry.charactersSent = 10;
            entry.charactersReused = 20;
            entry.fileName = file;
            QVERIFY(recordRun(entry));
            // Gives each run its own finishing time, so that the order, newest first, is certain.
            clock.now = clock.now.addSecs(60);
        };
        record(1, QStringLiteral("春天来了，花开了。"), QStringLiteral("[zh] 春季到来"));
        record(3, QStringLiteral("100% 的把握_确定"), QStringLiteral("[zh] 完全确定"),
               "/tmp/文章.txt");
        record(2, QString(100, QChar(0x4E00)), QStringLiteral("夏天"));

        // The second argument cuts the texts in the list. The last run's original comes back as 5
        // characters, while its full length of 100 is told beside it.
        std::vector<HistoryEntry> all = historyList(QString(), 5);
        QCOMPARE(all.size(), size_t(3));
        QCOMPARE(all[0].level, 2);  // newest first
        QCOMPARE(all[0].original, QString(5, QChar(0x4E00)));
        QCOMPARE(all[0].originalCharacters, 100);
        QCOMPARE(all[1].fileName, QStringLiteral("/tmp/文章.txt"));
        QCOMPARE(all[2].finishedAt, at("2027-01-10T12:00:00Z"));
        QCOMPARE(all[2].repeatRate, std::nullopt);

        const auto found = [](const QString& search) {
            QList<int> levels;
            for (const HistoryEntry& entry : historyList(search)) levels << entry.level;
            return levels;
        };
        QCOMPARE(found(QStringLiteral("花开")), QList<int>{1});  // in an original
        QCOMPARE(found(QStringLiteral("夏天")), QList<int>{2});  // in a result
        // The brackets are plain text and match both results that hold them, with the newer run
        // first.
        QCOMPARE(found(QStringLiteral("[zh]")), (QList<int>{3, 1}));
        // In a LIKE pattern a percent sign matches anything and an underscore any one character.
        // Unescaped, either search would return all three runs instead of the one that contains
        // the sign.
        QCOMPARE(found(QStringLiteral("%")), QList<int>{3});  // LIKE's marks as text
        QCOMPARE(found(QStringLiteral("_")), QList<int>{3});
        QCOMPARE(found(QStringLiteral("秋天")), QList<int>{});

        // Fetched by its id, an entry brings its texts whole, unlike the shortened ones in the
        // list.
        const std::optional<HistoryEntry> whole = historyEntry(all[1].id);
        QVERIFY(whole);
        QCOMPARE(whole->original, QStringLiteral("100% 的把握_确定"));
        QCOMPARE(whole->result, QStringLiteral("[zh] 完全确定"));
        QCOMPARE(whole->charactersSent, 10);
        QCOMPARE(whole->charactersReused, 20);

        QVERIFY(deleteHistoryEntry(all[1].id));
        // The second deletion finds no row and says so, which lets a caller tell a deleted entry
        // from one that was already gone.
        QVERIFY(!deleteHistoryEntry(all[1].id));
        QCOMPARE(found(QString()), (QList<int>{2, 1}));
        QVERIFY(clearHistory());
        QVERIFY(historyList(QString()).empty());
    }

    void historyOffKeepsNothing() {
        ScratchData data;
        const ScopedVariable historyOff("QUENVARO_HISTORY", QByteArray("off"));
        HistoryEntry entry;
        entry.original = QStringLiteral("原文");
        // With the history off the answer is false although nothing failed, so false means not
        // recorded and is not by itself an error.
        QVERIFY(!recordRun(entry));
        QCOMPARE(queryFile(data.file(), "SELECT count(*) FROM history").toInt(), 0);
    }

    void invalidSettingsAreTold_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("store") << QByteArray("QUENVARO_STORE") << QByteArray("maybe");
        QTest::newRow("store_days") << QByteArray("QUENVARO_STORE_DAYS") << QByteArray("0");
        QTest::newRow("store_mb") << QByteArray("QUENVARO_STORE_MB") << QByteArray("lots");
        QTest::newRow("history") << QByteArray("QUENVARO_HISTORY") << QByteArray("2");
        QTest::newRow("free_chars") << QByteArray("QUENVARO_FREE_CHARS") << QByteArray("-1");
        QTest::newRow("price") << QByteArray("QUENVARO_PRICE_PER_MILLION") << QByteArray("cheap");
    }
    void invalidSettingsAreTold() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        // Made empty, so the settings see just the two variables put in below and nothing from the
        // shell that runs the test.
        QProcessEnvironment environment;
        environment.insert("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
        environment.insert(QString::fromLatin1(variable), QString::fromLatin1(value));
        const Settings read = loadSettings(environment);
        // The settings file named above does not exist, and that is not counted as a problem: the
        // one told is the invalid value, and it names its variable.
        QCOMPARE(read.problems.size(), 1);
        QVERIFY2(read.problems.first().contains(QString::fromLatin1(variable)),
                 qPrintable(read.problems.first()));
        // An invalid value is dropped and the default stays, so a mistyped setting does not stop
        // the program or change how it works.
        const Settings defaults;
        QCOMPARE(read.store, defaults.store);
        QCOMPARE(read.store_days, defaults.store_days);
        QCOMPARE(read.free_chars, defaults.free_chars);
        QCOMPARE(read.price_per_million, defaults.price_per_million);
    }
};

// Starts the tests with a core application and no windows, so they also run on a computer without
// a display.
QTEST_GUILESS_MAIN(StoreTest)
#include "test_store.moc"
