// Reading the settings as people write them: the settings file in UTF-8, values taken whole,
// white space around them dropped, and an empty environment variable leaving the file's value.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/settings.h"
#include "platform/system.h"

using namespace quenvaro;

namespace {

// Lets a data row name the setting that it checks. The rate is turned into text, so 10.0 compares
// as "10".
QString field(const Settings& settings, const QString& name) {
    if (name == QLatin1String("appid")) return settings.appid;
    if (name == QLatin1String("appseceret")) return settings.appseceret;
    if (name == QLatin1String("base_url")) return settings.base_url;
    if (name == QLatin1String("version_url")) return settings.version_url;
    if (name == QLatin1String("author_url")) return settings.author_url;
    if (name == QLatin1String("qps")) return QString::number(settings.qps);
    // A misspelt name in a row fails its comparison with that name in the message, rather than
    // matching an empty setting.
    return QStringLiteral("<no setting %1>").arg(name);
}

// The settings read from these VARIABLE=value entries alone, without a settings file.
Settings settingsFrom(const QStringList& environment) {
    // Starts out empty, not as a copy of the process's environment, so variables set on the
    // machine cannot change a result.
    QProcessEnvironment variables;
    // Has to be given: without this variable the path falls back to the user's own settings file,
    // whose values would leak into the tests.
    variables.insert(QStringLiteral("QUENVARO_SETTINGS"), QStringLiteral("/nonexistent.ini"));
    for (const QString& entry : environment) {
        // Cut at the first equals sign, so a value may hold more of them:
        // "QUENVARO_APPID=1&salt=2" gives the value "1&salt=2". Every entry needs at least one.
        const int equals = entry.indexOf(QLatin1Char('='));
        variables.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return loadSettings(variables);
}

// No problem told when none is expected; otherwise exactly one, holding the expected words.
void expectOneProblem(const Settings& settings, const QString& problem) {
    if (problem.isEmpty()) {
        QCOMPARE(settings.problems, QStringList());
    } else {
        // The count comes first because the next line reads problems[0]. A failed check here
        // leaves this function only: the row is marked as failed, but the calling test goes on
        // with its next statement.
        QCOMPARE(settings.problems.size(), 1);
        QVERIFY2(settings.problems[0].contains(problem), qPrintable(settings.problems[0]));
    }
}

}  // namespace

// The tests hand loadSettings an environment of their own, and only the last one goes through
// settings() and the variables of the process itself. Qt Test runs the slots in the order they are
// declared, so that one has to stay behind the others.
class TestSettings : public QObject {
    Q_OBJECT

  private slots:
    void readsTheFileAsWritten_data() {
        // Bytes rather than text, so that the byte-order mark, the line ends and the encoding
        // reach the disk exactly as a row gives them.
        QTest::addColumn<QByteArray>("file");
        // NAME=value entries of the environment, next to QUENVARO_SETTINGS.
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        const QString appid = QStringLiteral("20261218000000001");
        // Holds the built-in values. The row for an empty value compares with these, so a new
        // default address needs no edit here.
        const Settings defaults;
        // QSettings would read an unquoted comma in an ini file as a list of two values; here the
        // address has to come back whole.
        QTest::newRow("comma in an address")
            << QByteArray("[General]\nauthor_url=https://example.org/a,b\n") << QStringList()
            << "author_url"
            << "https://example.org/a,b";
        // There is no section line in this file: keys ahead of any section count as those of
        // [General].
        QTest::newRow("comma and spaces kept as written")
            << QByteArray("base_url = http://127.0.0.1:1/t?x=a, b ,c\n") << QStringList()
            << "base_url"
            << "http://127.0.0.1:1/t?x=a, b ,c";
        QTest::newRow("Chinese without a byte-order mark")
            << QString("[General]\nauthor_url=https://example.org/作者/主页\n").toUtf8()
            << QStringList() << "author_url" << QStringLiteral("https://example.org/作者/主页");
        // The mark has to be dropped before the lines are read, or the first line would no longer
        // begin with the bracket of its section.
        QTest::newRow("Chinese after a byte-order mark")
            << "\xEF\xBB\xBF" + QString("[General]\nauthor_url=https://example.org/中文\n").toUtf8()
            << QStringList() << "author_url" << QStringLiteral("https://example.org/中文");
        QTest::newRow("white space around a value")
            << QByteArray("[General]\n  appid =\t 20261218000000001 \t\n") << QStringList()
            << "appid" << appid;
        // In UTF-8 this space takes three bytes, none of them an ASCII blank, so the trimming has
        // to know it as a character.
        QTest::newRow("full-width space around a value")
            << QString("appid=\u3000%1\u3000\n").arg(appid).toUtf8() << QStringList() << "appid"
            << appid;
        // A reader that cuts at the line feed alone would leave a carriage return at the end of
        // the secret.
        QTest::newRow("Windows line ends")
            << QByteArray("[General]\r\nappseceret=Secret0000000000000\r\nqps=10\r\n")
            << QStringList() << "appseceret"
            << "Secret0000000000000";
        // The quotes go and what they enclose stays, comma included.
        QTest::newRow("value in double quotes")
            << QByteArray("author_url = \"https://example.org/a,b\"\n") << QStringList()
            << "author_url"
            << "https://example.org/a,b";
        // This row and the next mark the two sides of one rule: a semicolon after white space
        // starts a comment, while a semicolon or hash within a word belongs to the value. Had the
        // comment been kept, "10 ; advanced tier" would not be a number.
        QTest::newRow("comment after a value")
            << QByteArray("[General]\nqps = 10 ; advanced tier\n") << QStringList() << "qps"
            << "10";
        QTest::newRow("semicolon and hash inside an address")
            << QByteArray("author_url=https://example.org/p;v=1#top\n") << QStringList()
            << "author_url"
            << "https://example.org/p;v=1#top";
        QTest::newRow("comment lines")
            << QByteArray("; appid=1\n# appid=2\n[General]\nappid=20261218000000001\n")
            << QStringList() << "appid" << appid;
        // The key is spelt correctly but stands under [Other], so the app ID stays unset, and
        // nothing is told about it.
        QTest::newRow("key of another section")
            << QByteArray("[General]\nqps=5\n[Other]\nappid=20261218000000001\n") << QStringList()
            << "appid" << QString();
        QTest::newRow("empty value is the default")
            << QByteArray("base_url=\n") << QStringList() << "base_url" << defaults.base_url;
        // Set but empty is treated like not set, and so is a value of blanks alone in the next
        // row.
        QTest::newRow("empty variable leaves the file's value")
            << QByteArray("appid=20261218000000001\n") << QStringList{"QUENVARO_APPID="} << "appid"
            << appid;
        QTest::newRow("blank variable leaves the file's value")
            << QByteArray("appseceret=Secret0000000000000\n") << QStringList{"QUENVARO_SECRET=  "}
            << "appseceret"
            << "Secret0000000000000";
        // Both places give an app ID and the variable wins, with the blanks around it dropped as
        // they are for a value in the file.
        QTest::newRow("variable before the file")
            << QByteArray("appid=20261218000000001\n")
            << QStringList{"QUENVARO_APPID= 20261218000000002 "} << "appid"
            << "20261218000000002";
        QTest::newRow("variable with a comma")
            << QByteArray() << QStringList{"QUENVARO_VERSION_URL=http://127.0.0.1:1/v?a,b"}
            << "version_url"
            << "http://127.0.0.1:1/v?a,b";
    }

    void readsTheFileAsWritten() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, environment);
        QFETCH(QString, name);
        QFETCH(QString, expected);

        // Removes the folder and the file when it goes out of scope, so the settings have to be
        // loaded within this function.
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        QFile settingsFile(path);
        QVERIFY(settingsFile.open(QIODevice::WriteOnly));
        settingsFile.write(file);
        // Some of the files hold the secret, which a file that others can read would tell.
        settingsFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // QFile buffers what is written, so the file has to be closed before loadSettings opens
        // it, or the reader could find it incomplete.
        settingsFile.close();

        QProcessEnvironment variables;
        variables.insert(QStringLiteral("QUENVARO_SETTINGS"), path);
        for (const QString& entry : environment) {
            const int equals = entry.indexOf(QLatin1Char('='));
            variables.insert(entry.left(equals), entry.mid(equals + 1));
        }
        const Settings settings = loadSettings(variables);
        QCOMPARE(field(settings, name), expected);
        // A right value is not enough: every one of these files is valid, so a complaint about it
        // fails the row as well.
        QCOMPARE(settings.problems, QStringList());
    }

    // The tier sets the rate and the size of a request; each set on its own wins over it.
    void tierSetsRateAndSize_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("tier");
        QTest::addColumn<double>("qps");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("problem");  // a part of the one line told; empty for none
        // The tier names are ASCII, while the expected words may be Chinese and are therefore
        // decoded as UTF-8. Rows that expect no complaint leave the last argument out.
        auto row = [](const char* name, const QStringList& environment, const char* tier,
                      double qps, int maxChars, const char* problem = "") {
            QTest::newRow(name) << environment << QString::fromLatin1(tier) << qps << maxChars
                                << QString::fromUtf8(problem);
        };
        row("standard by default", {}, "standard", 1, 1000);
        row("advanced", {"QUENVARO_TIER=advanced"}, "advanced", 10, 6000);
        row("premium", {"QUENVARO_TIER=premium"}, "premium", 100, 6000);
        // The Chinese names are accepted as input, but settings.tier holds the English word
        // whichever of the two was written.
        row("标准版", {"QUENVARO_TIER=标准版"}, "standard", 1, 1000);
        row("高级版", {"QUENVARO_TIER=高级版"}, "advanced", 10, 6000);
        row("尊享版", {"QUENVARO_TIER=尊享版"}, "premium", 100, 6000);
        row("any case", {"QUENVARO_TIER= Premium "}, "premium", 100, 6000);
        // Only the rate is replaced; the size of 6000 still comes from the tier. The next row does
        // the reverse.
        row("rate set on its own", {"QUENVARO_TIER=advanced", "QUENVARO_QPS=5"}, "advanced", 5,
            6000);
        row("size set on its own", {"QUENVARO_TIER=premium", "QUENVARO_MAX_CHARS=3000"}, "premium",
            100, 3000);
        // An unknown tier is told and replaced by the standard one, with its rate of 1 and size of
        // 1000.
        row("unknown tier", {"QUENVARO_TIER=gold"}, "standard", 1, 1000,
            "QUENVARO_TIER 的值“gold”");
        // The fault in the tier does not spread: the valid rate of 2 is kept, and there is still a
        // single complaint.
        row("unknown tier keeps a rate of its own", {"QUENVARO_TIER=gold", "QUENVARO_QPS=2"},
            "standard", 2, 1000, "QUENVARO_TIER");
        // The fallback for a bad size is the size of the chosen tier, 6000 here, and not the 1000
        // of the standard tier.
        row("size of nought", {"QUENVARO_TIER=advanced", "QUENVARO_MAX_CHARS=0"}, "advanced", 10,
            6000, "QUENVARO_MAX_CHARS 的值“0”无效（应为正整数");
        row("size not a number", {"QUENVARO_MAX_CHARS=1k"}, "standard", 1, 1000,
            "已使用默认值 1000");
        row("size not whole", {"QUENVARO_MAX_CHARS=1.5"}, "standard", 1, 1000,
            "QUENVARO_MAX_CHARS 的值“1.5”无效");
        // Guards the way the message is put together. With chained arg() calls the value "%1"
        // would itself be taken for a placeholder, and the default of 1000 would land inside the
        // quotes. The row wants the value as written and the 1000 in its own place.
        row("size written as a placeholder", {"QUENVARO_MAX_CHARS=%1"}, "standard", 1, 1000,
            "QUENVARO_MAX_CHARS 的值“%1”无效（应为正整数，即每次请求最多的字符数），已使用默认值 "
            "1000");
        row("rate without end", {"QUENVARO_QPS=inf"}, "standard", 1, 1000,
            "QUENVARO_QPS 的值“inf”无效（应为不小于 0.01");
    }

    void tierSetsRateAndSize() {
        QFETCH(QStringList, environment);
        QFETCH(QString, tier);
        QFETCH(double, qps);
        QFETCH(int, maxChars);
        QFETCH(QString, problem);
        const Settings settings = settingsFrom(environment);
        QCOMPARE(settings.tier, tier);
        QCOMPARE(settings.qps, qps);
        QCOMPARE(settings.max_chars, maxChars);
        expectOneProblem(settings, problem);
    }

    // The repeat check's threshold and marks; a bad value is told and the default is kept.
    void repeatCheckSettings_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("matchChars");
        QTest::addColumn<bool>("markRepeats");
        QTest::addColumn<QString>("problem");
        QTest::newRow("defaults") << QStringList() << 13 << true << QString();
        // The bounds 8 and 50 are themselves allowed; the rows with 7 and 51 lie one step outside
        // and fall back to 13.
        QTest::newRow("lowest") << QStringList{"QUENVARO_MATCH_CHARS=8"} << 8 << true << QString();
        QTest::newRow("highest") << QStringList{"QUENVARO_MATCH_CHARS= 50 "} << 50 << true
                                 << QString();
        QTest::newRow("too low") << QStringList{"QUENVARO_MATCH_CHARS=7"} << 13 << true
                                 << QStringLiteral(
                                        "QUENVARO_MATCH_CHARS 的值“7”无效（应为 8 到 50");
        QTest::newRow("too high") << QStringList{"QUENVARO_MATCH_CHARS=51"} << 13 << true
                                  << QStringLiteral("已使用默认值 13");
        // The whole value has to be a number: leading digits do not count as 13, even though the
        // default happens to be the same. The complaint is what tells the two cases apart.
        QTest::newRow("not a number")
            << QStringList{"QUENVARO_MATCH_CHARS=13字"} << 13 << true << QStringLiteral("“13字”");
        QTest::newRow("marks off")
            << QStringList{"QUENVARO_MARK_REPEATS=false"} << 13 << false << QString();
        // True is the default as well, so it is the absence of a complaint that shows the word was
        // understood in capitals.
        QTest::newRow("marks on") << QStringList{"QUENVARO_MARK_REPEATS=TRUE"} << 13 << true
                                  << QString();
        QTest::newRow("marks neither") << QStringList{"QUENVARO_MARK_REPEATS=maybe"} << 13 << true
                                       << QStringLiteral("QUENVARO_MARK_REPEATS 的值“maybe”无效");
    }
    void repeatCheckSettings() {
        QFETCH(QStringList, environment);
        QFETCH(int, matchChars);
        QFETCH(bool, markRepeats);
        QFETCH(QString, problem);
        const Settings settings = settingsFrom(environment);
        QCOMPARE(settings.match_chars, matchChars);
        QCOMPARE(settings.mark_repeats, markRepeats);
        expectOneProblem(settings, problem);
    }

    // Time limits from 1 ms to 10 minutes; outside, the value is told as written with the range,
    // and the default is kept.
    void timeLimitsWithinTheirRange_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<long>("connectMs");
        QTest::addColumn<long>("answerMs");
        QTest::addColumn<QString>("problem");
        // Shared by the rows below, so that each bad value must be told with the same range.
        const QString range =
            QStringLiteral("（应为 1 到 600000 之间的整数毫秒，即 1 毫秒到 10 分钟）");
        // The L matters: the columns are of type long, and Qt Test checks the type of each value
        // put into a row when the test runs.
        QTest::newRow("defaults") << QStringList() << 10000L << 30000L << QString();
        // The two limits are separate. QUENVARO_TIMEOUT_MS sets the one for the answer, and the
        // limit for connecting keeps its 10000.
        QTest::newRow("least") << QStringList{"QUENVARO_TIMEOUT_MS=1"} << 10000L << 1L << QString();
        // The upper bound is allowed: 10 × 60 × 1000 = 600000.
        QTest::newRow("ten minutes")
            << QStringList{"QUENVARO_CONNECT_TIMEOUT_MS=600000"} << 600000L << 30000L << QString();
        // Spells the line out from the setting's name to the default used; the rows after it check
        // only the value and the range.
        QTest::newRow("one past ten minutes")
            << QStringList{"QUENVARO_TIMEOUT_MS=600001"} << 10000L << 30000L
            << QStringLiteral("设置 QUENVARO_TIMEOUT_MS 的值“600001”无效") + range +
                   QStringLiteral("，已使用默认值 30000");
        // Too large for 32 bits, which is all that long has on Windows, so a value cut to that
        // size could pass for a valid one.
        QTest::newRow("past any clock")
            << QStringList{"QUENVARO_TIMEOUT_MS=10000000000000"} << 10000L << 30000L
            << QStringLiteral("“10000000000000”无效") + range;
        // Twenty digits, where the largest signed 64-bit number has nineteen. No integer can hold
        // it, so the message has to quote the text and not a converted number.
        QTest::newRow("past a 64-bit number")
            << QStringList{"QUENVARO_CONNECT_TIMEOUT_MS=99999999999999999999"} << 10000L << 30000L
            << QStringLiteral("QUENVARO_CONNECT_TIMEOUT_MS 的值“99999999999999999999”无效") + range;
        QTest::newRow("zero") << QStringList{"QUENVARO_CONNECT_TIMEOUT_MS=0"} << 10000L << 30000L
                              << QStringLiteral("“0”无效") + range;
        QTest::newRow("negative") << QStringList{"QUENVARO_TIMEOUT_MS=-5"} << 10000L << 30000L
                                  << QStringLiteral("“-5”无效") + range;
    }
    void timeLimitsWithinTheirRange() {
        QFETCH(QStringList, environment);
        QFETCH(long, connectMs);
        QFETCH(long, answerMs);
        QFETCH(QString, problem);
        const Settings settings = settingsFrom(environment);
        QCOMPARE(settings.limits.connectTimeoutMs, connectMs);
        QCOMPARE(settings.limits.timeoutMs, answerMs);
        expectOneProblem(settings, problem);
    }

    // An app ID is digits; any other text is told as the app ID's fault and never used.
    void appIdIsDigits_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("appid");
        QTest::addColumn<QString>("problem");
        QTest::newRow("digits") << QStringList{"QUENVARO_APPID=20261218000000001"}
                                << QStringLiteral("20261218000000001") << QString();
        // White space is dropped around a value but not inside it, so the two halves are not
        // joined into a valid ID.
        QTest::newRow("a space inside")
            << QStringList{"QUENVARO_APPID=2026121800 0000001"} << QString()
            << QStringLiteral(
                   "QUENVARO_APPID 的 app ID“2026121800 0000001”无效：app ID 只能由数字组成");
        QTest::newRow("a letter") << QStringList{"QUENVARO_APPID=2026121800000000x"} << QString()
                                  << QStringLiteral("app ID“2026121800000000x”无效");
        // Put into a URL query unescaped, this text would add a parameter of its own.
        QTest::newRow("URL marks") << QStringList{"QUENVARO_APPID=1&salt=2"} << QString()
                                   << QStringLiteral("app ID“1&salt=2”无效");
        // QChar::isDigit is true for these characters as well, so the check has to be for 0 to 9
        // themselves.
        QTest::newRow("full-width digits")
            << QStringList{"QUENVARO_APPID=２０２６"} << QString() << QStringLiteral("“２０２６”");
    }
    void appIdIsDigits() {
        QFETCH(QStringList, environment);
        QFETCH(QString, appid);
        QFETCH(QString, problem);
        const Settings settings = settingsFrom(environment);
        QCOMPARE(settings.appid, appid);
        expectOneProblem(settings, problem);
        // The complaint must not send the user to the address setting. Rows with a valid ID have
        // no complaint to look into, hence the condition.
        if (!problem.isEmpty()) QVERIFY(!settings.problems[0].contains(QLatin1String("BASE_URL")));
    }

    // What protection keeps, and the glossary's file, read where the settings are read.
    void protectionSettings_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("protect");
        QTest::addColumn<QString>("problem");
        QTest::newRow("default") << QStringList() << "numbers,citations,formulas,latin,links"
                                 << QString();
        QTest::newRow("off") << QStringList{"QUENVARO_PROTECT=off"} << "off" << QString();
        // The text is kept as written, with the space after the comma, and "titles" is accepted
        // although the default list leaves it out.
        QTest::newRow("a list") << QStringList{"QUENVARO_PROTECT=numbers, titles"}
                                << "numbers, titles" << QString();
        // The unknown word is told but not taken out of the setting's text.
        QTest::newRow("a word that names no kind")
            << QStringList{"QUENVARO_PROTECT=numbers,colours"} << "numbers,colours"
            << QStringLiteral("QUENVARO_PROTECT 中的“colours”无效");
        // A missing glossary is told by its path and leaves the protection setting at its default.
        QTest::newRow("a glossary that cannot be read")
            << QStringList{"QUENVARO_GLOSSARY=/nonexistent/术语.txt"}
            << "numbers,citations,formulas,latin,links"
            << QStringLiteral("术语表“/nonexistent/术语.txt”无法读取");
    }
    void protectionSettings() {
        QFETCH(QStringList, environment);
        QFETCH(QString, protect);
        QFETCH(QString, problem);
        const Settings settings = settingsFrom(environment);
        QCOMPARE(settings.protect, protect);
        expectOneProblem(settings, problem);
    }

    // The path and the content are kept in two settings. The content comes back as one text, line
    // ends included, and is not split into terms here.
    void glossaryIsReadFromItsFile() {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        // The name is Chinese on purpose of the check: the path must survive its way through the
        // variable and back to the file system.
        const QString path = directory.filePath(QStringLiteral("术语.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("深度学习\nCNN-LSTM\n").toUtf8());
        file.close();
        const Settings settings = settingsFrom({QStringLiteral("QUENVARO_GLOSSARY=") + path});
        QCOMPARE(settings.glossary, path);
        QCOMPARE(settings.glossary_text, QStringLiteral("深度学习\nCNN-LSTM\n"));
        QCOMPARE(settings.problems, QStringList());
    }

    // The file takes the same tier names as the variable, here with a comment behind. The rate of
    // 10 comes from the tier, while the file's own 4000 wins over the tier's 6000.
    void tierFromTheFile() {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        QFile settingsFile(path);
        QVERIFY(settingsFile.open(QIODevice::WriteOnly));
        settingsFile.write(
            QStringLiteral("[General]\ntier = 高级版 ; 账户等级\nmax_chars=4000\n").toUtf8());
        settingsFile.close();
        QProcessEnvironment variables;
        variables.insert(QStringLiteral("QUENVARO_SETTINGS"), path);
        const Settings settings = loadSettings(variables);
        QCOMPARE(settings.tier, QStringLiteral("advanced"));
        QCOMPARE(settings.qps, 10.0);
        QCOMPARE(settings.max_chars, 4000);
    }

    void emptySettingsVariableMeansTheUsualFile() {
        QProcessEnvironment variables;
        // Present but empty, unlike the environment of the next test, which lacks the variable;
        // both lead to the usual file.
        variables.insert(QStringLiteral("QUENVARO_SETTINGS"), QString());
        // Only the end of the path is compared, since the folder before it depends on the user and
        // the system.
        QVERIFY2(settingsFilePath(variables).endsWith(QStringLiteral("/quenvaro/settings.ini")),
                 qPrintable(settingsFilePath(variables)));
    }

    void usualFileIsInTheUserSettingsFolder() {
        const QString folder = userSettingsFolder();
        QVERIFY2(QDir::isAbsolutePath(folder), qPrintable(folder));
        QCOMPARE(settingsFilePath(QProcessEnvironment()),
                 folder + QStringLiteral("/quenvaro/settings.ini"));
        // Windows names that folder in APPDATA too.
        const QString appData = qEnvironmentVariable("APPDATA");
        // The variable has backslashes where Qt's paths have forward slashes, so it is converted
        // before the comparison. Where it is not set there is nothing to compare.
        if (!appData.isEmpty()) QCOMPARE(folder, QDir::fromNativeSeparators(appData));
    }

    // The first reading of the settings in this process, so nothing may call settings() before.
    void secretLeavesTheEnvironmentOnceRead() {
        // Has to be set before settings() is called, as that call both reads the secret and takes
        // it out of the environment.
        qputenv("QUENVARO_SECRET", "Secret0000000000000");
        QCOMPARE(settings().appseceret, QStringLiteral("Secret0000000000000"));
        // Asks the C runtime's copy of the environment; the check after it asks the system's.
        QVERIFY(!qEnvironmentVariableIsSet("QUENVARO_SECRET"));
        // What a program started from here inherits: the system's copy of the environment,
        // which on Windows is kept apart from the C runtime's.
        QVERIFY(
            !QProcessEnvironment::systemEnvironment().contains(QStringLiteral("QUENVARO_SECRET")));
    }
};

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
