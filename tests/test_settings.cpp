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

QString field(const Settings& settings, const QString& name) {
    if (name == QLatin1String("appid")) return settings.appid;
    if (name == QLatin1String("appseceret")) return settings.appseceret;
    if (name == QLatin1String("base_url")) return settings.base_url;
    if (name == QLatin1String("version_url")) return settings.version_url;
    if (name == QLatin1String("author_url")) return settings.author_url;
    if (name == QLatin1String("qps")) return QString::number(settings.qps);
    return QStringLiteral("<no setting %1>").arg(name);
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

  private slots:
    void readsTheFileAsWritten_data() {
        QTest::addColumn<QByteArray>("file");
        // NAME=value entries of the environment, next to QUENVARO_SETTINGS.
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        const QString appid = QStringLiteral("20261218000000001");
        const Settings defaults;
        QTest::newRow("comma in an address")
            << QByteArray("[General]\nauthor_url=https://example.org/a,b\n") << QStringList()
            << "author_url"
            << "https://example.org/a,b";
        QTest::newRow("comma and spaces kept as written")
            << QByteArray("base_url = http://127.0.0.1:1/t?x=a, b ,c\n") << QStringList()
            << "base_url"
            << "http://127.0.0.1:1/t?x=a, b ,c";
        QTest::newRow("Chinese without a byte-order mark")
            << QString("[General]\nauthor_url=https://example.org/作者/主页\n").toUtf8()
            << QStringList() << "author_url" << QStringLiteral("https://example.org/作者/主页");
        QTest::newRow("Chinese after a byte-order mark")
            << "\xEF\xBB\xBF" + QString("[General]\nauthor_url=https://example.org/中文\n").toUtf8()
            << QStringList() << "author_url" << QStringLiteral("https://example.org/中文");
        QTest::newRow("white space around a value")
            << QByteArray("[General]\n  appid =\t 20261218000000001 \t\n") << QStringList()
            << "appid" << appid;
        QTest::newRow("full-width space around a value")
            << QString("appid=\u3000%1\u3000\n").arg(appid).toUtf8() << QStringList() << "appid"
            << appid;
        QTest::newRow("Windows line ends")
            << QByteArray("[General]\r\nappseceret=Secret0000000000000\r\nqps=10\r\n")
            << QStringList() << "appseceret"
            << "Secret0000000000000";
        QTest::newRow("value in double quotes")
            << QByteArray("author_url = \"https://example.org/a,b\"\n") << QStringList()
            << "author_url"
            << "https://example.org/a,b";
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
        QTest::newRow("key of another section")
            << QByteArray("[General]\nqps=5\n[Other]\nappid=20261218000000001\n") << QStringList()
            << "appid" << QString();
        QTest::newRow("empty value is the default")
            << QByteArray("base_url=\n") << QStringList() << "base_url" << defaults.base_url;
        QTest::newRow("empty variable leaves the file's value")
            << QByteArray("appid=20261218000000001\n") << QStringList{"QUENVARO_APPID="} << "appid"
            << appid;
        QTest::newRow("blank variable leaves the file's value")
            << QByteArray("appseceret=Secret0000000000000\n") << QStringList{"QUENVARO_SECRET=  "}
            << "appseceret"
            << "Secret0000000000000";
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

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        QFile settingsFile(path);
        QVERIFY(settingsFile.open(QIODevice::WriteOnly));
        settingsFile.write(file);
        // Some of the files hold the secret, which a file that others can read would tell.
        settingsFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        settingsFile.close();

        QProcessEnvironment variables;
        variables.insert(QStringLiteral("QUENVARO_SETTINGS"), path);
        for (const QString& entry : environment) {
            const int equals = entry.indexOf(QLatin1Char('='));
            variables.insert(entry.left(equals), entry.mid(equals + 1));
        }
        const Settings settings = loadSettings(variables);
        QCOMPARE(field(settings, name), expected);
        QCOMPARE(settings.problems, QStringList());
    }

    void emptySettingsVariableMeansTheUsualFile() {
        QProcessEnvironment variables;
        variables.insert(QStringLiteral("QUENVARO_SETTINGS"), QString());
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
        if (!appData.isEmpty()) QCOMPARE(folder, QDir::fromNativeSeparators(appData));
    }

    // The first reading of the settings in this process, so nothing may call settings() before.
    void secretLeavesTheEnvironmentOnceRead() {
        qputenv("QUENVARO_SECRET", "Secret0000000000000");
        QCOMPARE(settings().appseceret, QStringLiteral("Secret0000000000000"));
        QVERIFY(!qEnvironmentVariableIsSet("QUENVARO_SECRET"));
        // What a program started from here inherits: the system's copy of the environment,
        // which on Windows is kept apart from the C runtime's.
        QVERIFY(
            !QProcessEnvironment::systemEnvironment().contains(QStringLiteral("QUENVARO_SECRET")));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
