// The installed program as a desktop sees it: every file in its place after an install into a
// scratch DESTDIR, the desktop entry and the metainfo valid and naming one identity, a manual
// page that renders and tells this build's addresses, and a window whose class is the one the
// desktop entry promises. Also: a build with a default address that is no http(s) address
// stops at the configure step.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <optional>

#include "quenvaro_build.h"
#include "standin_server.h"
#include "support/close_window.h"
#include "support/window_class.h"
#include "update/check.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Stem of the desktop entry, metainfo and icon file names, and the value that the Icon key and the
// metainfo id are compared with.
const QString kAppId = QStringLiteral(QUENVARO_APP_ID);
// Goes to xdotool's --name, which takes it as a regular expression, so a title with special
// characters would need escaping.
const QString kWindowTitle = QStringLiteral("QuenvaroBy TirelmoMarnestil");
// Limit for one external tool, a complete CMake configure included.
constexpr int kToolMs = 60000;
// Limit for the installed program to start, and again for it to end after its window was asked to
// close; the search for the window runs under kToolMs instead.
constexpr int kWindowMs = 15000;

// The -1 keeps a tool that never gave a verdict apart from one that refused: tests that expect a
// refusal ask for exitCode > 0, not just for something other than 0.
struct ToolRun {
    int exitCode = -1;  // -1 when it could not start, crashed or had to be stopped
    QByteArray output;  // standard output
    QByteArray errors;  // standard error
};

// Runs a tool to its end, blocking, with both output streams kept apart. The environment replaces
// the inherited one as a whole, so callers start from the system environment and add to it.
ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    ToolRun run;
    // Also false when the program could not be started; kill() then has nothing to do. Either way
    // the result keeps its -1 and its empty texts.
    if (!tool.waitForFinished(kToolMs)) {
        tool.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while its
        // child still runs.
        tool.waitForFinished();
        return run;
    }
    run.output = tool.readAllStandardOutput();
    run.errors = tool.readAllStandardError();
    // The exit code means something only after a normal exit; after a crash the output is kept but
    // the code stays -1.
    if (tool.exitStatus() == QProcess::NormalExit) run.exitCode = tool.exitCode();
    return run;
}

QString describe(const ToolRun& run) {
    // The two texts go in with a single arg() call: with one call each, a "%3" inside the standard
    // output would be taken for the place of the error text.
    return QStringLiteral("exit %1\n%2%3")
        .arg(run.exitCode)
        .arg(QString::fromUtf8(run.output), QString::fromUtf8(run.errors));
}

// An unreadable file and an empty one both give an empty array, so a missing file shows up in the
// caller's check of the contents.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keys of a desktop entry's main group.
QMap<QString, QString> desktopEntry(const QByteArray& text) {
    QMap<QString, QString> keys;
    bool inMainGroup = false;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header, such as that of a desktop action, switches collecting off,
            // so a second Exec or Name there cannot replace the main one.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        // Splits at the first "=" only, so a value may contain more of them. A language suffix
        // stays part of the key: "Name[zh_CN]=x" is stored under "Name[zh_CN]". Lines without "="
        // or with nothing before it are dropped.
        const int equals = line.indexOf(QLatin1Char('='));
        if (inMainGroup && equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

// The text of the first element of each of these names in an XML file.
QMap<QString, QString> firstElementTexts(const QByteArray& xml, const QStringList& names) {
    QMap<QString, QString> texts;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        // Copied into a QString because the reader's own reference to the name is good only until
        // the next read, and readElementText() below reads on.
        const QString name = reader.name().toString();
        // Later elements of the same name are passed over. readElementText() accepts plain text
        // only: a child element inside a wanted one becomes a reader error and ends the loop.
        if (names.contains(name) && !texts.contains(name))
            texts.insert(name, reader.readElementText());
    }
    // No XML element can have this name, so the error entry cannot collide with a requested one.
    // Texts found before the error stay in the map, so callers have to look for this key first.
    if (reader.hasError()) texts.insert(QStringLiteral("<error>"), reader.errorString());
    return texts;
}

// The manual page as man shows it, after checking it the way Debian's package checker looks for
// mistakes in one; empty when either fails.
QString renderedManualPage(const QString& page) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A UTF-8 locale lets Chinese text through, and "C" keeps man's own messages untranslated.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Set but empty, which names no preprocessors for man to run.
    environment.insert(QStringLiteral("MANROFFSEQ"), QString());
    // Wide enough that long addresses are not broken across lines, where a search for the whole
    // address would miss them.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    const ToolRun checked =
        runTool(QStringLiteral("man"),
                {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                 QStringLiteral("-l"), QStringLiteral("-Tutf8"), QStringLiteral("-Z"), page},
                environment);
    // man reports formatting warnings on standard error and can still exit with 0, so any text
    // there counts as a failure too.
    if (checked.exitCode != 0 || !checked.errors.isEmpty()) {
        qWarning("%s", qPrintable(describe(checked)));
        return QString();
    }
    // The first run, with -Z, gave the formatter's intermediate output, which is no readable text.
    // This second run renders the page, and cat passes it on without waiting for a key.
    environment.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
    const ToolRun shown = runTool(QStringLiteral("man"), {QStringLiteral("-l"), page}, environment);
    if (shown.exitCode != 0) qWarning("%s", qPrintable(describe(shown)));
    return shown.exitCode == 0 ? QString::fromUtf8(shown.output) : QString();
}

}  // namespace

// initTestCase() installs once into destdir_, and the tests of installed files only read from
// there; if it fails, Qt Test runs none of them. The configure tests each use a temporary build
// folder of their own and leave the installation alone.
class PackageTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void desktopEntryAndMetainfoValidate();
    void oneIdentityEverywhere();
    void manualPageRendersThisBuildsAddresses();
    void companionManualPageRendersItsOptions();
    void installedCompanionRunsWithoutWidgets();
    void windowClassIsTheDesktopEntrysStartupWMClass();
    void sampleVersionDocumentIsServedAndPassesTheCheck();
    void defaultAddressThatIsNoHttpAddressStopsConfigure_data();
    void defaultAddressThatIsNoHttpAddressStopsConfigure();
    void plainHttpVersionAddressOnlyToThisMachine_data();
    void plainHttpVersionAddressOnlyToThisMachine();
    void builtInAddressesAreHttps();

  private:
    // The path must not begin with a slash: QTemporaryDir::filePath() returns an empty string for
    // an absolute one.
    QString installed(const QString& relative) const { return destdir_.filePath(relative); }
    QString desktopFile() const {
        return installed(QStringLiteral("usr/share/applications/%1.desktop").arg(kAppId));
    }
    QString metainfoFile() const {
        return installed(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(kAppId));
    }

    QTemporaryDir destdir_;
};

void PackageTest::initTestCase() {
    QVERIFY(destdir_.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of the prefix, so files meant for /usr/bin land in the scratch
    // folder's usr/bin and the system's own /usr stays untouched.
    environment.insert(QStringLiteral("DESTDIR"), destdir_.path());
    const ToolRun install =
        runTool(QStringLiteral(QUENVARO_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(QUENVARO_BUILD_DIR),
                 QStringLiteral("--prefix"), QStringLiteral("/usr")},
                environment);
    QVERIFY2(install.exitCode == 0, qPrintable(describe(install)));
}

void PackageTest::installedFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    const QString id = kAppId;
    QTest::newRow("program") << QStringLiteral("usr/bin/quenvaro") << true;
    QTest::newRow("desktop entry")
        << QStringLiteral("usr/share/applications/%1.desktop").arg(id) << false;
    QTest::newRow("icon") << QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(id)
                          << false;
    QTest::newRow("metainfo") << QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(id)
                              << false;
    QTest::newRow("manual page") << QStringLiteral("usr/share/man/man1/quenvaro.1.gz") << false;
    QTest::newRow("batch companion") << QStringLiteral("usr/bin/quenvaro-cli") << true;
    QTest::newRow("its manual page")
        << QStringLiteral("usr/share/man/man1/quenvaro-cli.1.gz") << false;
    QTest::newRow("copyright") << QStringLiteral("usr/share/doc/quenvaro/copyright") << false;
    QTest::newRow("changelog") << QStringLiteral("usr/share/doc/quenvaro/changelog.Debian.gz")
                               << false;
}

void PackageTest::installedFiles() {
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(installed(path));
    // isFile() follows links and would accept a link to a file, so links are ruled out separately.
    QVERIFY2(file.isFile() && !file.isSymLink(), qPrintable(path));
    QVERIFY(file.size() > 0);
    // Mode 0644; together with the execute bits below it becomes 0755.
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions run =
        QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // Includes the write bits of group and others, which no file may have: a file installed as
    // 0664 fails here. The mask leaves out the bits Qt reports for the current user, which depend
    // on who runs the test.
    const QFileDevice::Permissions relevant =
        everyone | run | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QCOMPARE(file.permissions() & relevant, executable ? everyone | run : everyone);
    // Every folder above the file must let others pass through: for usr/bin/quenvaro these are
    // usr/bin and usr. The scratch folder itself is left out, since QTemporaryDir creates it for
    // its owner alone.
    for (QDir folder = file.dir(); folder.path() != destdir_.path(); folder.cdUp())
        QVERIFY2(QFileInfo(folder.path()).permissions() & QFileDevice::ExeOther,
                 qPrintable(folder.path()));
}

void PackageTest::desktopEntryAndMetainfoValidate() {
    const ToolRun desktop = runTool(QStringLiteral("desktop-file-validate"), {desktopFile()});
    // The validator can print warnings and hints and still exit with 0, so silence is required as
    // well.
    QVERIFY2(desktop.exitCode == 0 && desktop.output.isEmpty() && desktop.errors.isEmpty(),
             qPrintable(describe(desktop)));
    // Without --no-net the validator would also try the addresses in the file, and the result
    // would depend on the network. Its output is not checked, only its exit code.
    const ToolRun metainfo = runTool(QStringLiteral("appstreamcli"),
                                     {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                      QStringLiteral("--no-color"), metainfoFile()});
    QVERIFY2(metainfo.exitCode == 0, qPrintable(describe(metainfo)));
}

void PackageTest::oneIdentityEverywhere() {
    const QMap<QString, QString> entry = desktopEntry(readFile(desktopFile()));
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("quenvaro"));
    QCOMPARE(entry.value(QStringLiteral("Icon")), kAppId);
    QVERIFY(!entry.value(QStringLiteral("Name[zh_CN]")).isEmpty());
    QVERIFY(entry.value(QStringLiteral("Keywords[zh_CN]")).contains(QStringLiteral("去重")));

    const QMap<QString, QString> metainfo = firstElementTexts(
        readFile(metainfoFile()), {QStringLiteral("id"), QStringLiteral("launchable"),
                                   QStringLiteral("binary"), QStringLiteral("project_license")});
    // Comes before the comparisons, so that a malformed file is reported with the parser's message
    // and not as a missing id.
    QVERIFY2(!metainfo.contains(QStringLiteral("<error>")),
             qPrintable(metainfo.value(QStringLiteral("<error>"))));
    QCOMPARE(metainfo.value(QStringLiteral("id")), kAppId);
    QCOMPARE(metainfo.value(QStringLiteral("launchable")), kAppId + QStringLiteral(".desktop"));
    QCOMPARE(metainfo.value(QStringLiteral("binary")), QStringLiteral("quenvaro"));
    QCOMPARE(metainfo.value(QStringLiteral("project_license")), QStringLiteral("MIT"));

    // Reads no further than the root element; the rest of the drawing is not checked.
    QXmlStreamReader icon(readFile(
        installed(QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(kAppId))));
    QVERIFY(icon.readNextStartElement());
    QCOMPARE(icon.name().toString(), QStringLiteral("svg"));

    const QByteArray copyright =
        readFile(installed(QStringLiteral("usr/share/doc/quenvaro/copyright")));
    QVERIFY(copyright.startsWith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    QVERIFY(copyright.contains("\nLicense: Expat\n"));
    QVERIFY(copyright.contains("MIT"));
}

void PackageTest::manualPageRendersThisBuildsAddresses() {
    const QString text =
        renderedManualPage(installed(QStringLiteral("usr/share/man/man1/quenvaro.1.gz")));
    // The expected addresses are the macros this test was built with, so a build configured with
    // other defaults is checked against those. A page that failed to render is an empty text and
    // fails at the first address.
    for (const char* address :
         {QUENVARO_DEFAULT_BASE_URL, QUENVARO_DEFAULT_VERSION_URL, QUENVARO_DEFAULT_AUTHOR_URL})
        QVERIFY2(text.contains(QString::fromUtf8(address)), address);
    for (const char* name :
         {"QUENVARO_APPID", "QUENVARO_SECRET", "QUENVARO_QPS", "EXIT STATUS", "settings.ini"})
        QVERIFY2(text.contains(QString::fromUtf8(name)), name);
}

void PackageTest::companionManualPageRendersItsOptions() {
    const QString text =
        renderedManualPage(installed(QStringLiteral("usr/share/man/man1/quenvaro-cli.1.gz")));
    // The Chinese file name also shows that characters outside ASCII survive the rendering.
    for (const char* name :
         {"--level", "--out", "--force", "--encoding", "GB18030", "54004", "QUENVARO_SECRET",
          "EXIT STATUS", "130", "文章.去重.txt", "quenvaro(1)"})
        QVERIFY2(text.contains(QString::fromUtf8(name)), name);
}

void PackageTest::installedCompanionRunsWithoutWidgets() {
    const QString program = installed(QStringLiteral("usr/bin/quenvaro-cli"));
    const ToolRun help = runTool(program, {QStringLiteral("--help")});
    QVERIFY2(help.exitCode == 0 && help.output.startsWith("用法：quenvaro-cli"),
             qPrintable(describe(help)));
    const ToolRun dynamic = runTool(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
    // Finding libQt5Core shows that readelf listed the libraries at all; without that, the missing
    // libQt5Widgets below would prove nothing.
    QVERIFY2(dynamic.exitCode == 0 && dynamic.output.contains("libQt5Core"),
             qPrintable(describe(dynamic)));
    // The dynamic section names direct dependencies only, so a library pulled in by another
    // library would not be noticed here.
    QVERIFY2(!dynamic.output.contains("libQt5Widgets"), dynamic.output.constData());
}

void PackageTest::windowClassIsTheDesktopEntrysStartupWMClass() {
    const QString promised =
        desktopEntry(readFile(desktopFile())).value(QStringLiteral("StartupWMClass"));
    QVERIFY(!promised.isEmpty());

    standin::Server service;
    QVERIFY(service.start(0) > 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("QUENVARO_VERSION_URL"),
        QString::fromStdString(service.baseUrl()) + QStringLiteral("/quenvaro/version.json"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(installed(QStringLiteral("usr/bin/quenvaro")), QStringList());
    QVERIFY(program.waitForStarted(kWindowMs));

    // --sync waits until a window matches, within kToolMs. --all demands that process and title
    // both match; by default xdotool is content with either, and another program's window could be
    // taken.
    const ToolRun search =
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                 QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(program.processId()), QStringLiteral("--name"), kWindowTitle});
    // One id per line, of which the first counts. A failed search leaves an empty text, which
    // converts to 0, and 0 is no window.
    const unsigned long window = search.output.split('\n').value(0).toULong();
    const std::string windowClassName = window ? windowClass(window) : std::string();
    // The class has to be read before this, while the window still exists.
    if (window) requestWindowClose(window);
    // The program is ended before the first check below, because a failing QVERIFY returns from
    // the function at once and would leave it running.
    const bool ended = program.waitForFinished(kWindowMs);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }

    // First, since without a window the class is empty and the program was never asked to close,
    // so the later checks would fail with less telling messages.
    QVERIFY2(window != 0, qPrintable(describe(search)));
    QCOMPARE(QString::fromStdString(windowClassName), promised);
    QVERIFY(ended);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void PackageTest::sampleVersionDocumentIsServedAndPassesTheCheck() {
    const QByteArray sample =
        readFile(QStringLiteral(QUENVARO_SOURCE_DIR "/packaging/version.json"));
    QVERIFY(!sample.isEmpty());
    QCOMPARE(QByteArray::fromStdString(standin::Config{}.versionBody), sample);

    const Result<VersionDocument> document = readVersionDocument(sample);
    // The message is built even when the check passes, so error() is asked for only when there is
    // no document.
    QVERIFY2(document, qPrintable(document ? QString() : document.error()));
    // Each value's type is checked before get<std::string>(), which throws on a value that is no
    // string.
    QVERIFY(document->version_code.is_string());
    QCOMPARE(QString::fromStdString(document->version_code.get<std::string>()),
             QStringLiteral("1.0"));
    QVERIFY(document->newUrl.is_string());
    const QString download = QString::fromStdString(document->newUrl.get<std::string>());
    QVERIFY2(download.startsWith(QStringLiteral("https://")) ||
                 download.startsWith(QStringLiteral("http://")),
             qPrintable(download));
}

// Each row is one CMake setting and a value it must refuse; all three address settings occur.
void PackageTest::defaultAddressThatIsNoHttpAddressStopsConfigure_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::newRow("file") << "QUENVARO_DEFAULT_BASE_URL"
                          << "file:///etc/passwd";
    QTest::newRow("ftp") << "QUENVARO_DEFAULT_VERSION_URL"
                         << "ftp://updates.example/version.json";
    QTest::newRow("no scheme") << "QUENVARO_DEFAULT_VERSION_URL"
                               << "updates.example/version.json";
    QTest::newRow("no host") << "QUENVARO_DEFAULT_AUTHOR_URL"
                             << "https:///quenvaro";
    QTest::newRow("blank") << "QUENVARO_DEFAULT_AUTHOR_URL"
                           << "https://example.org/a b";
    // The addresses end up as string literals in the generated header, where a quotation mark
    // would end the literal early.
    QTest::newRow("quote") << "QUENVARO_DEFAULT_BASE_URL"
                           << "http://example.org/\"x";
    QTest::newRow("empty") << "QUENVARO_DEFAULT_BASE_URL"
                           << "";
}

void PackageTest::defaultAddressThatIsNoHttpAddressStopsConfigure() {
    QFETCH(QString, setting);
    QFETCH(QString, value);
    // A fresh build folder for each row, so no value cached by an earlier configure takes part.
    QTemporaryDir build;
    QVERIFY(build.isValid());
    const ToolRun configure =
        runTool(QStringLiteral(QUENVARO_CMAKE),
                {QStringLiteral("-S"), QStringLiteral(QUENVARO_SOURCE_DIR), QStringLiteral("-B"),
                 build.path(), QStringLiteral("-D%1=%2").arg(setting, value)});
    // Greater than 0 and not merely different from 0: the -1 of a configure that could not start
    // or ran too long is no refusal.
    QVERIFY2(configure.exitCode > 0, qPrintable(describe(configure)));
    // CMake wraps long messages over several indented lines; simplified() turns each run of
    // whitespace into one space, so the phrase is found wherever the breaks fell.
    const QString said = QString::fromUtf8(configure.errors).simplified();
    QVERIFY2(said.contains(setting) &&
                 said.contains(QStringLiteral("no absolute http:// or https:// address")),
             qPrintable(said));
    // The refusal has to come before the header is written.
    QVERIFY(!QFileInfo::exists(build.filePath(QStringLiteral("generated/quenvaro_build.h"))));
}

// Over plain http anyone on the way could answer the version check; a built-in version address
// may be http only to this machine.
void PackageTest::plainHttpVersionAddressOnlyToThisMachine_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("remote host") << "http://updates.example.net/quenvaro/version.json" << false;
    // What stands before the "@" is user information; the host here is updates.example.net.
    QTest::newRow("loopback as user information")
        << "http://127.0.0.1@updates.example.net/v" << false;
    // Begins like a loopback address but is an ordinary host name, so comparing only the beginning
    // would wrongly accept it.
    QTest::newRow("loopback as a subdomain") << "http://127.0.0.1.example.net/v" << false;
    // The parts of an IPv4 address end at 255, so this is no address in 127/8 even though it looks
    // like one.
    QTest::newRow("no such loopback address") << "http://127.0.0.256/v" << false;
    QTest::newRow("127.0.0.1 with a port") << "http://127.0.0.1:8080/quenvaro/version.json" << true;
    QTest::newRow("elsewhere in 127/8") << "http://127.1.2.3/v" << true;
    QTest::newRow("localhost") << "http://localhost/quenvaro/version.json" << true;
    QTest::newRow("IPv6 loopback") << "http://[::1]:8080/v" << true;
}

void PackageTest::plainHttpVersionAddressOnlyToThisMachine() {
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QTemporaryDir build;
    QVERIFY(build.isValid());
    const ToolRun configure =
        runTool(QStringLiteral(QUENVARO_CMAKE),
                {QStringLiteral("-S"), QStringLiteral(QUENVARO_SOURCE_DIR), QStringLiteral("-B"),
                 build.path(), QStringLiteral("-DQUENVARO_TESTS=OFF"),
                 QStringLiteral("-DQUENVARO_DEFAULT_VERSION_URL=%1").arg(address)});
    if (accepted) {
        QVERIFY2(configure.exitCode == 0, qPrintable(describe(configure)));
        return;
    }
    QVERIFY2(configure.exitCode > 0, qPrintable(describe(configure)));
    const QString said = QString::fromUtf8(configure.errors).simplified();
    // A different message from the one for malformed addresses, so a row refused for that other
    // reason would not pass here.
    QVERIFY2(said.contains(QStringLiteral("plain http:// address of a host other than this")),
             qPrintable(said));
    QVERIFY(!QFileInfo::exists(build.filePath(QStringLiteral("generated/quenvaro_build.h"))));
}

// A build configured without addresses of its own talks to the service and the update server
// over https.
void PackageTest::builtInAddressesAreHttps() {
    QTemporaryDir build;
    QVERIFY(build.isValid());
    const ToolRun configure =
        runTool(QStringLiteral(QUENVARO_CMAKE),
                {QStringLiteral("-S"), QStringLiteral(QUENVARO_SOURCE_DIR), QStringLiteral("-B"),
                 build.path(), QStringLiteral("-DQUENVARO_TESTS=OFF")});
    QVERIFY2(configure.exitCode == 0, qPrintable(describe(configure)));
    // Reads the header this configure wrote. The macros compiled into the test would tell only
    // what its own build was configured with.
    const QByteArray values =
        readFile(build.filePath(QStringLiteral("generated/quenvaro_build.h")));
    // The service address is compared in full up to its closing quotation mark; for the version
    // address below the scheme is enough.
    QVERIFY2(values.contains("#define QUENVARO_DEFAULT_BASE_URL "
                             "\"https://fanyi-api.baidu.com/api/trans/vip/translate\""),
             values.constData());
    QVERIFY2(values.contains("#define QUENVARO_DEFAULT_VERSION_URL \"https://"),
             values.constData());
}

// The test process needs no GUI application of its own: the window it examines belongs to the
// installed program, which does need a display.
QTEST_GUILESS_MAIN(PackageTest)
#include "test_package.moc"
