// The settings file as the program reads and writes it: the reader refuses what is no small
// regular UTF-8 file, without ever blocking, and the writer changes its own keys' lines and
// nothing else.
#include <sys/stat.h>
#include <sys/types.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/settings.h"
#include "platform/settings_file.h"

using namespace quenvaro;

namespace {

// The tests rely on its 17 digits: "appid=" plus the digits plus a line feed make a line of 24
// bytes, which is the 24 taken off when a file just over the size limit is built.
const QString kAppid = QStringLiteral("20261218000000042");

// An unopenable file gives the same empty array as an empty one, so a comparison with it proves
// something only where the expected bytes are not empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates what was there and creates the file but not its folder. The file
// is closed on return, so the buffered bytes have gone out before a test reads them back.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The mask drops the file type bits, so the result compares directly with a mode such as 0600. A
// failed stat gives 0, which no row expects.
mode_t permissions(const QString& path) {
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// Turns "key=value" strings into changes, in the order given; that order is also the one in which
// missing keys are expected in the written file. Each string needs an equals sign: without one,
// indexOf gives -1 and the whole string would become both key and value.
SettingsChanges changesFrom(const QStringList& pairs) {
    SettingsChanges changes;
    for (const QString& pair : pairs) {
        // The first equals sign splits the pair, so a later one stays in the value. For
        // "tier=advanced" it is at 4: the key is the first four characters, the value starts at 5.
        const int equals = pair.indexOf(QLatin1Char('='));
        changes.append({pair.left(equals), pair.mid(equals + 1)});
    }
    return changes;
}

}  // namespace

// Qt Test calls each private slot as a test, and a slot named with the suffix _data fills the
// table for the slot of the same name, which then runs once per row. Tests that write make their
// own temporary directory, removed when the function ends, so no file carries over from row to
// row. Most writer tests go through the real file and check its bytes, some also through the
// reader, so that writer and reader are held to the same idea of the format.
class TestSettingsFile : public QObject {
    Q_OBJECT

  private slots:
    // Each file is written with the changes, compared byte for byte, and read back.
    void writerChangesOnlyItsOwnLines_data() {
        // The names and types here must match the QFETCH lines of the test. A bare string literal
        // in a row is stored as a QString, so cells of a byte column are wrapped in QByteArray or
        // joined with one.
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QByteArray>("expected");
        // Most rows make these two changes, so a row shows both cases when its text has appid but
        // no tier: the first is replaced in place, the second is added.
        const QStringList account = {"appid=" + kAppid, QStringLiteral("tier=advanced")};
        const QByteArray appid = kAppid.toUtf8();

        // The plus signs bind tighter than the shift operators, so the joined text is a single
        // cell.
        QTest::newRow("empty file")
            << QByteArray() << account << "[General]\nappid=" + appid + "\ntier=advanced\n";
        // A new key goes after the section's last setting, here qps, and not next to the other
        // changed key.
        QTest::newRow("comments and blank lines")
            << QByteArray("; my settings\n\n[General]\n# the account\nappid=1\n\nqps=5 ; fast\n")
            << account
            << "; my settings\n\n[General]\n# the account\nappid=" + appid +
                   "\n\nqps=5 ; fast\ntier=advanced\n";
        // The appid of [Other] stays 9. The new tier line goes before the blank line, which keeps
        // separating [General] from [Later].
        QTest::newRow("other sections")
            << QByteArray("[Other]\nappid=9\n[General]\nappid=1\n\n[Later]\nx=y\n") << account
            << "[Other]\nappid=9\n[General]\nappid=" + appid + "\ntier=advanced\n\n[Later]\nx=y\n";
        // An added line takes the line end the file already uses; a bare line feed here would
        // leave the file mixed.
        QTest::newRow("Windows line ends")
            << QByteArray("[General]\r\nappid=1\r\nqps=10\r\n") << account
            << "[General]\r\nappid=" + appid + "\r\nqps=10\r\ntier=advanced\r\n";
        // The three bytes stay in front and must not hide the header behind them, or a second
        // [General] would be added.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF[General]\nappid=1\n") << account
            << "\xEF\xBB\xBF[General]\nappid=" + appid + "\ntier=advanced\n";
        // The reader takes the last of a key given twice, so that is the one changed.
        QTest::newRow("duplicate keys")
            << QByteArray("[General]\nappid=1\ntier=standard\nappid=2\n") << account
            << "[General]\nappid=1\ntier=advanced\nappid=" + appid + "\n";
        // A missing section is put before the others, with a blank line after it.
        QTest::newRow("no [General], another section")
            << QByteArray("[Other]\nx=1\n") << account
            << "[General]\nappid=" + appid + "\ntier=advanced\n\n[Other]\nx=1\n";
        // The opening comment keeps its place at the top, and the new section goes between it and
        // the first header.
        QTest::newRow("no [General], a comment first")
            << QByteArray("; written by hand\n[Other]\nx=1\n") << account
            << "; written by hand\n\n[General]\nappid=" + appid +
                   "\ntier=advanced\n\n[Other]\nx=1\n";
        // With no section following, no blank line is added at the end.
        QTest::newRow("no sections, only a comment")
            << QByteArray("; nothing yet\n") << account
            << "; nothing yet\n\n[General]\nappid=" + appid + "\ntier=advanced\n";
        // Keys above the first header count as those of [General], so appid is changed there, tier
        // joins them, and no header is written.
        QTest::newRow("keys before any section")
            << QByteArray("appid=1\nqps=2\n[Other]\nx=1\n") << account
            << "appid=" + appid + "\nqps=2\ntier=advanced\n[Other]\nx=1\n";
        // The last line must be ended first; otherwise the new key would run into it as
        // "qps=2appid=".
        QTest::newRow("no line end at the end")
            << QByteArray("[General]\nqps=2") << account
            << "[General]\nqps=2\nappid=" + appid + "\ntier=advanced\n";
        // "standard#tier" is one value to the reader: a comment needs white space before it.
        QTest::newRow("spacing and a comment kept")
            << QByteArray("[General]\n  appid =\t1 ; mine\ntier = standard#tier\n") << account
            << "[General]\n  appid =\t" + appid + " ; mine\ntier = advanced\n";
        // The old quotes go with the old value, while the spacing and the comment behind it stay.
        QTest::newRow("quoted value")
            << QByteArray("[General]\nappid = \"1\" ; quoted\n") << account
            << "[General]\nappid = " + appid + " ; quoted\ntier=advanced\n";
        // The comment must not keep the line from being taken as the header.
        QTest::newRow("section header with a comment")
            << QByteArray("[General] ; main\nappid=1\n") << account
            << "[General] ; main\nappid=" + appid + "\ntier=advanced\n";
        // Section names match whatever their case, and the header keeps its own spelling.
        QTest::newRow("section name in another case")
            << QByteArray("[general]\nappid=1\n[Other]\n") << account
            << "[general]\nappid=" + appid + "\ntier=advanced\n[Other]\n";
        QTest::newRow("Chinese comments kept")
            << QString("[General]\n; 账户\nappid=1\n").toUtf8() << account
            << QString("[General]\n; 账户\nappid=" + kAppid + "\ntier=advanced\n").toUtf8();
        // The copy in parentheses gets the third pair before the list goes into the row; without
        // them the string would be taken as a further cell.
        QTest::newRow("secret kept in the file")
            << QByteArray("[General]\nappid=1\n")
            << (QStringList(account) << QStringLiteral("appseceret=Secret00000000000000"))
            << "[General]\nappid=" + appid + "\ntier=advanced\nappseceret=Secret00000000000000\n";
    }
    void writerChangesOnlyItsOwnLines() {
        QFETCH(QByteArray, original);
        QFETCH(QStringList, changes);
        QFETCH(QByteArray, expected);

        // The pure function is checked first, so a wrong edit shows apart from any trouble with
        // the file.
        const Result<QByteArray> written = withSettings(original, changesFrom(changes));
        // The message may be built even when the check passes, so error() is asked for only after
        // a failure.
        QVERIFY2(written, qPrintable(written ? QString() : written.error()));
        QCOMPARE(*written, expected);

        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        QVERIFY(writeAll(path, original));
        // The last argument is the owner-only flag, which has its own test below.
        const Result<QByteArray> onDisk = writeSettingsFile(path, changesFrom(changes), false);
        QVERIFY(onDisk);
        QCOMPARE(readAll(path), expected);
        const SettingsFileContents reread = readSettingsFile(path);
        // Reading back shows that the right line was changed: in the row with duplicate keys the
        // file still holds appid=1, yet the reader must give the new number.
        for (const auto& [key, value] : changesFrom(changes)) QCOMPARE(reread.values[key], value);
    }

    // A removed key loses every line the reader could take it from, in [General] (and before
    // any section) only; every other byte stays.
    void writerRemovesAKeysLines_data() {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("expected");
        // The line goes together with its line end, so no blank line is left behind.
        QTest::newRow("one line")
            << QByteArray("[General]\nappid=1\nappseceret=Old00000000000000000\nqps=2\n")
            << QByteArray("[General]\nappid=1\nqps=2\n");
        // Changing a key touches the last of its lines, but removing it must take both: with only
        // the last gone, the reader would find the earlier value "a" again.
        QTest::newRow("given twice")
            << QByteArray("[General]\nappseceret=a\nappid=1\nappseceret = b ; later\n")
            << QByteArray("[General]\nappid=1\n");
        // The first line belongs to [General] although no header says so; the same key under
        // [Other] is a different setting.
        QTest::newRow("before any section, and in another section kept")
            << QByteArray("appseceret=a\r\n[Other]\r\nappseceret=b\r\n")
            << QByteArray("[Other]\r\nappseceret=b\r\n");
        // The line feed before the removed line belongs to appid and stays.
        QTest::newRow("last line without a line end")
            << QByteArray("; mine\n[General]\nappid=1\nappseceret=a")
            << QByteArray("; mine\n[General]\nappid=1\n");
        // Removing a missing key succeeds and changes no byte.
        QTest::newRow("not there")
            << QByteArray("[General]\nappid=1\n") << QByteArray("[General]\nappid=1\n");
    }
    void writerRemovesAKeysLines() {
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, expected);
        const QStringList removed{QStringLiteral("appseceret")};
        // Changes and removals are separate arguments; with no changes, nothing but the removal
        // can alter the text.
        const Result<QByteArray> written = withSettings(original, {}, removed);
        QVERIFY2(written, qPrintable(written ? QString() : written.error()));
        QCOMPARE(*written, expected);

        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        QVERIFY(writeAll(path, original));
        QVERIFY(writeSettingsFile(path, {}, false, removed));
        QCOMPARE(readAll(path), expected);
        QVERIFY(!readSettingsFile(path).values.contains(QStringLiteral("appseceret")));
    }

    // A value that would not read back as given is refused rather than written.
    void writerRefusesValuesThatWouldReadOtherwise_data() {
        QTest::addColumn<QString>("value");
        // Written as it is, this would become two lines, appid=1 and a setting qps=1000 that
        // nobody asked for.
        QTest::newRow("line feed") << QStringLiteral("1\nqps=1000");
        QTest::newRow("carriage return") << QStringLiteral("1\rx");
        // White space before a semicolon starts a comment, so this would read back as 1.
        QTest::newRow("comment") << QStringLiteral("1 ;x");
        // The reader takes quotes off, so this too would read back as 1.
        QTest::newRow("quote") << QStringLiteral("\"1\"");
        // Space around a value is not part of it to the reader, so the leading one would be lost.
        QTest::newRow("surrounding space") << QStringLiteral(" 1");
    }
    void writerRefusesValuesThatWouldReadOtherwise() {
        QFETCH(QString, value);
        QVERIFY(!withSettings("[General]\nappid=1\n", {{QStringLiteral("appid"), value}}));
    }

    // Two folder levels are missing, not just the file. The absent file is then treated as an
    // empty one: a [General] section is made for the key.
    void writerMakesTheFolder() {
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("config/quenvaro/settings.ini"));
        const Result<QByteArray> written =
            writeSettingsFile(path, {{QStringLiteral("appid"), kAppid}}, false);
        QVERIFY2(written, qPrintable(written ? QString() : written.error()));
        QCOMPARE(readAll(path), "[General]\nappid=" + kAppid.toUtf8() + "\n");
    }

    // The file that holds the secret is readable by its owner only; another keeps its mode.
    void writerSetsThePermissions_data() {
        // The modes are octal, and a "before" of 0 means that no file exists yet.
        QTest::addColumn<bool>("ownerOnly");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("secret, was readable by all") << true << 0644 << 0600;
        QTest::newRow("secret, new file") << true << 0 << 0600;
        QTest::newRow("no secret, mode kept") << false << 0640 << 0640;
    }
    void writerSetsThePermissions() {
        QFETCH(bool, ownerOnly);
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        if (before != 0) {
            QVERIFY(writeAll(path, "[General]\nqps=2\n"));
            // The mode is set explicitly because that of a newly created file depends on the umask
            // of whoever runs the tests.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
        }
        // The same secret key is written in each row, so the flag and not the key's name decides
        // the mode: with false, 0640 stays.
        QVERIFY(writeSettingsFile(path, {{QStringLiteral("appseceret"), QStringLiteral("S0")}},
                                  ownerOnly));
        QCOMPARE(int(permissions(path)), after);
    }

    // A file that cannot be written is told with the reason, and whatever was there stays.
    void writerTellsWhyAndLosesNothing_data() {
        // The kind selects what the test puts at the path, and the reason is a piece of the
        // message, not all of it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not UTF-8") << "latin1" << QStringLiteral("不是 UTF-8 文本");
        QTest::newRow("larger than 64 KiB") << "large" << QStringLiteral("超过了 65536 字节的上限");
        QTest::newRow("a folder") << "folder" << QStringLiteral("是文件夹");
        QTest::newRow("a named pipe") << "pipe" << QStringLiteral("是命名管道");
        QTest::newRow("folder cannot be made") << "file as folder" << QStringLiteral("无法");
        QTest::newRow("no file can be made there") << "proc" << QStringLiteral("原文件没有改动");
    }
    void writerTellsWhyAndLosesNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir directory;
        QString path = directory.filePath(QStringLiteral("settings.ini"));
        // Stays empty for the kinds that have no earlier bytes to compare at the end.
        QByteArray before;
        if (kind == QLatin1String("latin1")) before = "[General]\nappid=1\n; caf\xE9\n";
        // One byte over the limit, 65537 line feeds, is the smallest file that must be refused.
        if (kind == QLatin1String("large")) before = QByteArray(kMaxSettingsFileBytes + 1, '\n');
        if (!before.isEmpty()) QVERIFY(writeAll(path, before));
        // The folder is made at the path of the settings file itself.
        if (kind == QLatin1String("folder")) QVERIFY(QDir().mkpath(path));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == QLatin1String("file as folder")) {
            // With a plain file where the parent folder should be, the writer can neither find nor
            // make that folder.
            QVERIFY(writeAll(directory.filePath(QStringLiteral("plain")), "x"));
            path = directory.filePath(QStringLiteral("plain/settings.ini"));
        }
        // Even root makes no file there.
        if (kind == QLatin1String("proc")) path = QStringLiteral("/proc/quenvaro-settings.ini");

        const Result<QByteArray> written =
            writeSettingsFile(path, {{QStringLiteral("appid"), kAppid}}, false);
        QVERIFY(!written);
        QVERIFY2(written.error().contains(reason), qPrintable(written.error()));
        // The user must learn which file is meant, so the path is required in the message for
        // every kind.
        QVERIFY2(written.error().contains(path), qPrintable(written.error()));
        if (!before.isEmpty()) QCOMPARE(readAll(path), before);
        // The type is asked for instead of the contents, since opening a pipe that has no writer
        // would block the test.
        if (kind == QLatin1String("pipe")) QVERIFY(QFileInfo(path).isFile() == false);
        if (kind == QLatin1String("folder")) QVERIFY(QFileInfo(path).isDir());
    }

    // What the reader refuses gives no values and one problem naming the path, and never
    // waits: a named pipe without a writer would hold a plain open() for good.
    void readerRefuses_data() {
        // These texts are more exact than the writer's: they must also say that a regular file was
        // expected, or give the size found.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("named pipe") << "pipe" << QStringLiteral("是命名管道，不是普通文件");
        QTest::newRow("device") << "device" << QStringLiteral("是设备，不是普通文件");
        QTest::newRow("folder") << "folder" << QStringLiteral("是文件夹，不是普通文件");
        QTest::newRow("larger than 64 KiB")
            << "large" << QStringLiteral("有 65537 字节，超过了 65536 字节的上限");
        QTest::newRow("cannot be read") << "unreadable" << QStringLiteral("无法读取设置文件");
        QTest::newRow("not UTF-8") << "latin1" << QStringLiteral("不是 UTF-8 文本");
    }
    void readerRefuses() {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir directory;
        QString path = directory.filePath(QStringLiteral("settings.ini"));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Reading this device never reaches an end, so it has to be refused for its type.
        if (kind == QLatin1String("device")) path = QStringLiteral("/dev/zero");
        if (kind == QLatin1String("folder")) QVERIFY(QDir().mkpath(path));
        // The file starts with a valid setting of 24 bytes and is filled up with 65513 line feeds
        // to 65537. As no values may come back, a reader that kept the part within the limit would
        // fail here.
        if (kind == QLatin1String("large"))
            QVERIFY(writeAll(path, "appid=" + kAppid.toUtf8() + "\n" +
                                       QByteArray(kMaxSettingsFileBytes + 1 - 24, '\n')));
        // A path through a plain file fails for root too.
        if (kind == QLatin1String("unreadable")) {
            // The path then leads through a regular file, which is a different error from a
            // missing file; a missing one is no problem to the reader.
            QVERIFY(writeAll(path, "x"));
            path += QStringLiteral("/settings.ini");
        }
        // The byte E9 opens a three-byte sequence in UTF-8, but a line feed follows. The valid
        // appid line before it must be dropped as well.
        if (kind == QLatin1String("latin1")) QVERIFY(writeAll(path, "appid=1\n; caf\xE9\n"));

        QElapsedTimer clock;
        clock.start();
        const SettingsFileContents contents = readSettingsFile(path);
        // The limit is loose on purpose of the check: it asks whether the reader waited, not how
        // fast it is.
        QVERIFY(clock.elapsed() < 5000);
        // The extra parentheses keep the comma of the template arguments from splitting the
        // macro's arguments.
        QCOMPARE(contents.values, (QHash<QString, QString>()));
        QVERIFY2(contents.problem.contains(problem), qPrintable(contents.problem));
        QVERIFY2(contents.problem.contains(path), qPrintable(contents.problem));
    }

    // The counterpart of the refused 65537 bytes: a line of 24 bytes and 65512 line feeds make
    // 65536, and the limit itself is still allowed.
    void readerTakesAFileOfExactlyTheLimit() {
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        const QByteArray line = "appid=" + kAppid.toUtf8() + "\n";
        QVERIFY(writeAll(path, line + QByteArray(kMaxSettingsFileBytes - line.size(), '\n')));
        const SettingsFileContents contents = readSettingsFile(path);
        QCOMPARE(contents.problem, QString());
        QCOMPARE(contents.values.value(QStringLiteral("appid")), kAppid);
    }

    // Running without a settings file is normal, so it gives neither values nor a problem, unlike
    // a file that is there but cannot be read.
    void absentFileIsNoProblem() {
        const SettingsFileContents contents =
            readSettingsFile(QStringLiteral("/nonexistent/x.ini"));
        QCOMPARE(contents.problem, QString());
        QVERIFY(contents.values.isEmpty());
    }

    // A section header may carry a comment; the keys under it are read.
    void sectionHeaderWithAComment_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("appid");
        QTest::newRow("semicolon") << "[General] ; main\nappid=" + kAppid << kAppid;
        // After a header the comment needs no white space before it, while in a value it does.
        QTest::newRow("hash") << "[General]# main\nappid=" + kAppid << kAppid;
        // If the comment hid the second header, appid would wrongly count as a key of [General].
        QTest::newRow("other section with a comment")
            << "[General]\n[Other] ; x\nappid=" + kAppid << QString();
        // The malformed line does not end [Other], so the appid below it still belongs there and
        // is not found.
        QTest::newRow("text after a header is no header")
            << "[Other]\n[General] main\nappid=" + kAppid << QString();
    }
    void sectionHeaderWithAComment() {
        QFETCH(QString, text);
        QFETCH(QString, appid);
        // The parser is called on text directly, without a file. A missing key gives an empty
        // string, which is what the last two rows expect.
        QCOMPARE(settingsFromText(text).value(QStringLiteral("appid")), appid);
    }

    // A secret in a file that others may read is told, with the command that mends it.
    void secretInAFileOthersCanRead_data() {
        // The texts have no header, so their keys count as those of [General] except where [Other]
        // is named.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("told");
        QTest::newRow("secret, readable by all") << QByteArray("appseceret=S0\n") << 0644 << true;
        // Being readable by the group alone is enough for the warning.
        QTest::newRow("secret, readable by the group")
            << QByteArray("appseceret=S0\n") << 0640 << true;
        QTest::newRow("secret, owner only") << QByteArray("appseceret=S0\n") << 0600 << false;
        QTest::newRow("no secret") << QByteArray("appid=1\n") << 0644 << false;
        // A key of that name elsewhere is not the program's secret, so the open mode does not
        // matter.
        QTest::newRow("secret of another section")
            << QByteArray("[Other]\nappseceret=S0\n") << 0644 << false;
    }
    void secretInAFileOthersCanRead() {
        QFETCH(QByteArray, file);
        QFETCH(int, mode);
        QFETCH(bool, told);
        QTemporaryDir directory;
        // The space in the name is there for the command: without quotes around the path, a shell
        // would split it in two.
        const QString path = directory.filePath(QStringLiteral("my settings.ini"));
        QVERIFY(writeAll(path, file));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        const SettingsFileContents contents = readSettingsFile(path);
        if (!told) {
            QCOMPARE(contents.problem, QString());
            return;
        }
        QVERIFY2(contents.problem.contains(QStringLiteral("chmod 600 '%1'").arg(path)),
                 qPrintable(contents.problem));
    }

    // The settings take the reader's problem into the lines that the first rewrite tells.
    void refusedFileIsToldWithTheSettings() {
        // A pipe is refused whoever runs the test, root included, so it gives a dependable problem
        // to follow from the reader into the settings.
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // The environment starts empty and is handed over as an object, so the variables of the
        // user running the tests have no influence.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QUENVARO_SETTINGS"), path);
        const Settings settings = loadSettings(environment);
        // Exactly one line is expected: the empty appid that results from the refused file must
        // not add a second problem here.
        QCOMPARE(settings.problems.size(), 1);
        QVERIFY(settings.problems.first().contains(path));
        QCOMPARE(settings.appid, QString());
    }
};

// This main needs no display, so the tests also run on a machine without a desktop. The moc file
// included after it is required because the Q_OBJECT class is defined in a source file and not in
// a header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
