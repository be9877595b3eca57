// The built quenvaro-cli against the stand-in service: standard input to standard output, a
// batch into a folder, a rerun that sends nothing and one at another level that redoes, a
// failure in the middle, the errors that stop a batch, inputs in other encodings and line ends,
// inputs that are refused or empty, unreadable folders, the version gate, the report path and
// the dry run before anything is sent, Ctrl-C, the lines on a pseudo-terminal, and the secret
// in no output.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>
#include <memory>
#include <set>

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/progress.h"
#include "cli_process.h"
#include "documents/docx.h"
#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/levels.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Bounds on waiting, so that a fault shows as a failure and never as a hang.
constexpr int kRunMs = 30000;

// versionGate compares this with the path of the first request the service saw, which shows that
// the version document is asked for before anything else.
const QString kVersionPath = QStringLiteral("/quenvaro/version.json");

// What the stand-in makes of a text at the end of a chain back into Chinese: each line that is
// not empty tagged once.
QString rewritten(const QString& text) {
    // Splitting and joining on the line feed keeps blank lines and the final line end:
    // "第一段。\n\n第二段。\n" becomes "[zh] 第一段。\n\n[zh] 第二段。\n". A CRLF text works as well, since the
    // carriage return stays at the end of its line, but a blank CRLF line would count as not empty
    // and be tagged, so the CRLF rows have none.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (!line.isEmpty()) line = QStringLiteral("[zh] ") + line;
    return lines.join(QLatin1Char('\n'));
}

// Also used for the row that names GBK, because its two characters have the same bytes in both
// encodings.
QByteArray gb18030(const QString& text) {
    return QTextCodec::codecForName("GB18030")->fromUnicode(text);
}

// A missing file and an empty one both give an empty array. The tests compare the result with
// content that is not empty, so a missing output still fails them.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives a folder back the permissions it had, so that a failed case leaves none that the
// temporary folder's removal cannot enter.
struct PermissionsBack {
    QString path;
    QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    ~PermissionsBack() { QFile::setPermissions(path, permissions); }
};

// A sink for the window's failure line, worded by the levels themselves.
struct SilentSink : RunSink {
    // Progress is dropped; the failure line that the test needs comes back in the result of
    // runLevel.
    void line(const QString&) override {}
};

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> service;
    // Replacing the pointer destroys the previous directory with its contents, so no row sees the
    // files of another.
    std::unique_ptr<QTemporaryDir> folder;

    // Taken from the service itself, so the value given to the program, the one the service checks
    // and the one searched for in the output cannot drift apart.
    QString secret() const { return QString::fromStdString(service->server.config().secret); }

    // Builds the environment of the child process only; this process's own variables are left
    // alone.
    QProcessEnvironment environment(const QMap<QString, QString>& extra = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The fixture has pointed this process's QUENVARO_* variables at the stand-in; the
        // secret is given again, since reading the settings takes it out of the environment.
        environment.insert(QStringLiteral("QUENVARO_SECRET"), secret());
        // Applied after the right secret has been put in, so that a row can replace it: the "wrong
        // secret" row passes its own QUENVARO_SECRET here and has to win.
        for (auto entry = extra.begin(); entry != extra.end(); ++entry)
            environment.insert(entry.key(), entry.value());
        return environment;
    }

    // Returns without waiting, so the caller must call waitForStarted. The temporary folder is the
    // working directory, which is why tests can pass bare names such as 一.txt and a relative
    // --out.
    void start(QProcess& cli, const QStringList& arguments,
               const QMap<QString, QString>& extra = {}) const {
        cli.setProcessEnvironment(environment(extra));
        cli.setWorkingDirectory(folder->path());
        cli.start(QStringLiteral(QUENVARO_CLI_BINARY), arguments);
    }

    static CliRun finish(QProcess& cli) { return finishCli(cli, kRunMs); }

    // One complete run. The arguments are relative to the temporary folder, and input becomes the
    // whole of standard input.
    CliRun run(const QStringList& arguments, const QByteArray& input = QByteArray(),
               const QMap<QString, QString>& extra = {}) const {
        QProcess cli;
        start(cli, arguments, extra);
        if (!cli.waitForStarted(kRunMs)) return CliRun();
        cli.write(input);
        // Marks the end of the input once the pending bytes are written. Without it a program
        // reading standard input to its end would wait until the time limit.
        cli.closeWriteChannel();
        return finish(cli);
    }

    QString path(const QString& name) const { return folder->filePath(name); }

    // Creates parent folders as needed and writes the bytes unchanged, so line ends and byte order
    // marks arrive exactly as a test gives them.
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        // A failed check in a helper marks the test as failed but returns from the helper only;
        // the calling test runs on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    // Three articles, 一.txt 二.txt 三.txt, of one paragraph each.
    QStringList writeArticles() const {
        // The names come back in the order 一, 二, 三, and this is the order in which the batch
        // handles them. At level 1 each article costs three requests, so requests 1 to 3 belong to
        // 一, 4 to 6 to 二 and 7 to 9 to 三. The error positions in the tests below rest on this.
        QStringList names;
        for (const QString& name :
             {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
            writeFile(name + QStringLiteral(".txt"),
                      QStringLiteral("第%1篇文章的内容。\n").arg(name).toUtf8());
            names << name + QStringLiteral(".txt");
        }
        return names;
    }

    // The whole expected file, including the final line feed that writeArticles put into the
    // input.
    QByteArray expectedArticle(const QString& name) const {
        return (rewritten(QStringLiteral("第%1篇文章的内容。").arg(name)) + QLatin1Char('\n'))
            .toUtf8();
    }

    // Counts since the last clear() of the server. Fetching the version document is not included:
    // versionGate sees two requests in all and zero here.
    int translations() const { return int(translationRequests(service->server).size()); }

    // The files in the folder, temporary ones of an unfinished write included.
    QStringList filesIn(const QString& directory) const {
        // The Hidden flag brings in names that begin with a dot. An empty name lists the temporary
        // folder itself, and a directory that does not exist gives an empty list, so "nothing
        // written" can be checked whether or not the output folder was made.
        return QDir(path(directory)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The window's line for a run whose request number `errorAt` the service refuses with code.
    QString windowFailureLine(const std::string& code, int errorAt) const {
        // Runs the level inside this process, so a test can compare the program's wording with
        // what the shared code says. The caller has to pick a code and a position that make the
        // run fail, since the error is read without a check.
        standin::Config config;
        config.errorCode = code;
        config.errorAt = errorAt;
        service->server.setConfig(config);
        SilentSink sink;
        const Result<QString> result =
            runLevel(simpleLevel(), QStringLiteral("第二篇文章的内容。"), sink);
        // Puts the default configuration back and forgets the requests just made, so they do not
        // add to the counts of the calling test. A test must therefore call this before it sets
        // its own configuration.
        service->server.setConfig(standin::Config{});
        service->server.clear();
        return result.error();
    }

  private slots:
    void initTestCase() { service = std::make_unique<Service>(); }

    // Runs before every row, so an error code, delay or version document set by the last one is
    // gone and the counts start at zero.
    void init() {
        service->server.setConfig(standin::Config{});
        service->configureProgram();
        service->server.clear();
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }

    void cleanupTestCase() { service.reset(); }

    void standardInputToStandardOutput_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("requests");
        // A text of two paragraphs costs three requests, the same as an article of one paragraph:
        // the text travels whole, once for each hop of the chain. The longer chains of levels 2
        // and 3 take five and nine.
        QTest::newRow("level 1 by default") << QStringList() << 3;
        // This row and the next also cover the two ways to give a value, as a separate argument
        // and after an equals sign.
        QTest::newRow("level 2") << QStringList{"--level", "2"} << 5;
        QTest::newRow("level 3") << QStringList{"--level=3"} << 9;
    }

    void standardInputToStandardOutput() {
        QFETCH(QStringList, arguments);
        QFETCH(int, requests);
        const QString text = QStringLiteral("第一段。\n\n第二段。\n");
        const CliRun cli = run(arguments, text.toUtf8());
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        // Standard output has to be the text and nothing else, so it can be piped on.
        QCOMPARE(QString::fromUtf8(cli.output), rewritten(text));
        QCOMPARE(translations(), requests);
        // With standard input there is no line per file, only the summary, and it goes to standard
        // error.
        QCOMPARE(cli.errorLines().size(), 1);
        QVERIFY2(cli.errorLines().last().startsWith(
                     QStringLiteral("完成：改写 1 个，跳过 0 个，失败 0 个；已提交 ")),
                 qPrintable(cli.describe()));
    }

    // The inputs as people's editors write them; each output is UTF-8 with the input's line ends,
    // and the service sees line feeds only.
    void inputsAreReadInTheirEncoding_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("output");
        // The character 𠀀 lies beyond the BMP: two UTF-16 units in a QString and four bytes in
        // UTF-8.
        const QString text = QStringLiteral("第一段。\n第二段𠀀。\n");
        const QString crlf = QString(text).replace("\n", "\r\n");
        // Qt on Windows has no ICU, and its own GB18030 codec reads a four-byte character beyond
        // the BMP wrongly (the check that the text encodes back to its bytes then refuses the
        // file), so the GB18030 rows keep to the BMP; the UTF-8 rows carry such a character.
        const QString bmp = QStringLiteral("第一段。\n第二段。\n");
        const QString bmpCrlf = QString(bmp).replace("\n", "\r\n");
        QTest::newRow("UTF-8") << text.toUtf8() << QStringList() << rewritten(text).toUtf8();
        // The mark is expected once, ahead of the first tag. Had it been sent as part of the text,
        // the tag would stand before it.
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBF" + text.toUtf8()) << QStringList()
            << QByteArray("\xEF\xBB\xBF" + rewritten(text).toUtf8());
        // Here rewritten() is given the CRLF text, so the expected output has CRLF after each
        // tagged line.
        QTest::newRow("CRLF") << crlf.toUtf8() << QStringList() << rewritten(crlf).toUtf8();
        QTest::newRow("GB18030") << gb18030(bmp) << QStringList() << rewritten(bmp).toUtf8();
        QTest::newRow("GB18030 with CRLF")
            << gb18030(bmpCrlf) << QStringList() << rewritten(bmpCrlf).toUtf8();
        // The encoding is named on the command line here, while the rows above leave it to the
        // program to find out.
        QTest::newRow("GBK named")
            << gb18030(QStringLiteral("你好\n")) << QStringList{"--encoding", "GBK"}
            << rewritten(QStringLiteral("你好\n")).toUtf8();
    }

    void inputsAreReadInTheirEncoding() {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, output);
        writeFile(QStringLiteral("文章.txt"), input);
        const CliRun cli = run(options << QStringLiteral("文章.txt"));
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        // Without --out the output lies beside the input, with 去重 put in before the extension.
        QCOMPARE(readFile(path(QStringLiteral("文章.去重.txt"))), output);
        QCOMPARE(readFile(path(QStringLiteral("文章.txt"))), input);
        // Every hop is checked, not just the first, so a carriage return cannot come back further
        // down the chain.
        for (const standin::SeenRequest& request : translationRequests(service->server))
            QVERIFY(!queryField(request, "q").contains(QLatin1Char('\r')));
        // Three hops at level 1, whatever the encoding or the line ends.
        QCOMPARE(translations(), 3);
    }

    // The batch's requests go over kept connections, never more than there are files out at
    // once, and the folder is made when missing.
    void batchIntoOutFolder() {
        const QStringList articles = writeArticles();
        const CliRun cli = run(QStringList{"--out", "改写后/第一批"} + articles);
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        for (const QString& name :
             {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")})
            QCOMPARE(readFile(path(QStringLiteral("改写后/第一批/%1.去重.txt").arg(name))),
                     expectedArticle(name));
        QCOMPARE(filesIn(QStringLiteral("改写后/第一批")),
                 (QStringList{"一.去重.txt", "三.去重.txt", "二.去重.txt"}));
        QCOMPARE(translations(), 9);
        // At most one connection for each file's translations. A connection opened ahead that a
        // loaded machine answers too late to be waited for carries none, and is not counted.
        std::set<int> carried;
        for (const standin::SeenRequest& request : translationRequests(service->server))
            carried.insert(request.remotePort);
        QVERIFY2(carried.size() <= size_t(articles.size()),
                 qPrintable(QString::number(carried.size())));
        const QStringList lines = cli.errorLines();
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith(QStringLiteral("[1/3] 一.txt → %1 · 已提交 ")
                                         .arg(QDir::toNativeSeparators(
                                             QStringLiteral("改写后/第一批/一.去重.txt")))),
                 qPrintable(lines[0]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("[3/3] 三.txt → ")), qPrintable(lines[2]));
        QVERIFY2(
            lines[3].startsWith(QStringLiteral("完成：改写 3 个，跳过 0 个，失败 0 个；已提交 ")),
            qPrintable(lines[3]));
    }

    // The files go together: with answers that take 300 ms, a request of another file reaches
    // the service while one is still waiting for its answer, and the batch takes about the time
    // of one file's three hops rather than of nine requests.
    void filesOfABatchOverlap() {
        const QStringList articles = writeArticles();
        standin::Config slow;
        slow.delayMs = 300;
        service->server.setConfig(slow);
        const CliRun cli = run(QStringList{"--out", "out"} + articles);
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        for (const QString& name :
             {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")})
            QCOMPARE(readFile(path(QStringLiteral("out/%1.去重.txt").arg(name))),
                     expectedArticle(name));
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(int(requests.size()), 9);
        auto fileOf = [](const standin::SeenRequest& request) {
            return queryField(request, "q").section(QStringLiteral("篇"), 0, 0).right(1);
        };
        bool overlapped = false;
        for (size_t i = 0; i + 1 < requests.size(); ++i)
            for (size_t j = i + 1; j < requests.size(); ++j)
                overlapped = overlapped || (fileOf(requests[i]) != fileOf(requests[j]) &&
                                            requests[j].startMs - requests[i].startMs < 250);
        QVERIFY2(overlapped, qPrintable(cli.describe()));
        // The lines still come in the files' order.
        const QStringList lines = cli.errorLines();
        QCOMPARE(lines.size(), 4);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(
                lines[i].startsWith(QStringLiteral("[%1/3] %2 → ").arg(i + 1).arg(articles[i])),
                qPrintable(lines[i]));
    }

    void rerunSendsNothing() {
        const QStringList articles = writeArticles();
        const QStringList arguments = QStringList{"--out", "out"} + articles;
        QVERIFY2(run(arguments).exitCode == 0, "the first run failed");
        // Kept to show later that the skipped output was not written again, not even with the same
        // content.
        const QDateTime written = QFileInfo(path(QStringLiteral("out/二.去重.txt"))).lastModified();
        // From here on only the second run and those after it are counted.
        service->server.clear();

        const CliRun again = run(arguments);
        QVERIFY2(again.exitCode == 0, qPrintable(again.describe()));
        QCOMPARE(translations(), 0);
        QStringList skipped;
        for (const QString name : {"一", "二", "三"})
            skipped << QStringLiteral("跳过 %1.txt：%2 已存在且比输入新（用 --force 重做）")
                           .arg(name, QDir::toNativeSeparators("out/" + name + ".去重.txt"));
        // The whole of standard error is compared: three skipped files, and a summary with zero
        // characters submitted.
        QCOMPARE(again.errorLines(),
                 skipped + QStringList{"完成：改写 0 个，跳过 3 个，失败 0 个；已提交 0 字符"});
        QCOMPARE(QFileInfo(path(QStringLiteral("out/二.去重.txt"))).lastModified(), written);

        // An input changed since: only that one is redone.
        QFile changed(path(QStringLiteral("二.txt")));
        // Setting a file time needs an open file. ReadWrite keeps the content, where WriteOnly
        // would empty it.
        QVERIFY(changed.open(QIODevice::ReadWrite));
        // Five seconds ahead, so the input is clearly newer than an output written a moment ago,
        // even where file times are coarse.
        QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                    QFileDevice::FileModificationTime));
        changed.close();
        QCOMPARE(run(arguments).exitCode, 0);
        // The run that skipped everything added nothing, so these three are the hops of 二.txt
        // alone.
        QCOMPARE(translations(), 3);
        // The first request carries the Chinese original, without the line feed that ends the
        // file; later hops carry translations.
        QCOMPARE(queryField(translationRequests(service->server)[0], "q"),
                 QStringLiteral("第二篇文章的内容。"));

        service->server.clear();
        // 一 and 三 are still up to date, so nine requests show that --force redoes those as well.
        const CliRun forced = run(QStringList{"--force"} + arguments);
        QCOMPARE(forced.exitCode, 0);
        QCOMPARE(translations(), 9);
        QVERIFY2(
            forced.errorLines().last().startsWith(QStringLiteral("完成：改写 3 个，跳过 0 个")),
            qPrintable(forced.describe()));
    }

    // What an output was asked for is part of what is current: a rerun that asks for another
    // level or target redoes it and says why; one that asks the same skips it. An output edited
    // since is the user's own and stays.
    void changedLevelRedoesTheFile_data() {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("reason");  // empty: skipped
        QTest::addColumn<int>("requests");
        QTest::newRow("level 1, then 3")
            << QStringList{"--level", "1"} << QStringList{"--level", "3"} << false
            << "是按第 1 级得到的，本次为第 3 级" << 27;
        QTest::newRow("level 3, then 1") << QStringList{"--level", "3"} << QStringList() << false
                                         << "是按第 3 级得到的，本次为第 1 级" << 9;
        QTest::newRow("a target added") << QStringList() << QStringList{"--target", "50"} << false
                                        << "是按第 1 级得到的，本次为第 1 级起、目标 50%" << 9;
        QTest::newRow("the same level")
            << QStringList{"--level", "2"} << QStringList{"--level=2"} << false << QString() << 0;
        QTest::newRow("the same target") << QStringList{"--target", "50"}
                                         << QStringList{"--target=50"} << false << QString() << 0;
        QTest::newRow("an output edited since")
            << QStringList() << QStringList{"--level", "3"} << true << QString() << 18;
    }

    void changedLevelRedoesTheFile() {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(bool, edited);
        QFETCH(QString, reason);
        QFETCH(int, requests);
        const QStringList articles = writeArticles();
        const QStringList options = QStringList{"--out", "out"};
        const CliRun before = run(options + first + articles);
        QVERIFY2(before.exitCode == 0, qPrintable(before.describe()));
        if (edited) {
            QFile output(path(QStringLiteral("out/一.去重.txt")));
            QVERIFY(output.open(QIODevice::Append));
            QVERIFY(output.write("改过。\n") > 0);
            output.close();
            QVERIFY(QFile::remove(path(QStringLiteral("out/二.去重.txt"))));
            QVERIFY(QFile::remove(path(QStringLiteral("out/三.去重.txt"))));
        }
        service->server.clear();

        const CliRun again = run(options + second + articles);
        QVERIFY2(again.exitCode == 0, qPrintable(again.describe()));
        const QStringList lines = again.errorLines();
        const QString output = QDir::toNativeSeparators(QStringLiteral("out/一.去重.txt"));
        if (reason.isEmpty()) {
            QCOMPARE(
                lines.value(0),
                QStringLiteral("跳过 一.txt：%1 已存在且比输入新（用 --force 重做）").arg(output));
        } else {
            QCOMPARE(lines.value(0), QStringLiteral("重做 一.txt：%1 ").arg(output) + reason);
            QVERIFY2(lines.value(1).startsWith(QStringLiteral("[1/3] 一.txt → ")),
                     qPrintable(again.describe()));
            QVERIFY2(lines.last().startsWith(QStringLiteral("完成：改写 3 个，跳过 0 个")),
                     qPrintable(again.describe()));
        }
        QCOMPARE(translations(), requests);
        if (edited) QVERIFY(readFile(path(QStringLiteral("out/一.去重.txt"))).endsWith("改过。\n"));

        // Asked the same once more, nothing is redone.
        service->server.clear();
        const CliRun third = run(options + second + articles);
        QVERIFY2(third.exitCode == 0, qPrintable(third.describe()));
        QCOMPARE(translations(), 0);
        QCOMPARE(third.errorLines().filter(QRegularExpression(QStringLiteral("^跳过 "))).size(), 3);
    }

    // A second run over every .txt beside the inputs meets the first run's outputs among them.
    void outputsGivenAsInputsAreSkipped() {
        const QStringList articles = writeArticles();
        QCOMPARE(run(articles).exitCode, 0);
        service->server.clear();
        const QStringList everyText =
            QDir(folder->path()).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        // Three inputs and the three outputs written beside them.
        QCOMPARE(everyText.size(), 6);
        // With --force an output that is up to date is no reason to skip. The outputs among the
        // arguments can then be left out only because they are recognised as outputs.
        const CliRun again = run(QStringList{"--force"} + everyText);
        QVERIFY2(again.exitCode == 0, qPrintable(again.describe()));
        // Nine for the three originals; treating the outputs as inputs would have made it
        // eighteen.
        QCOMPARE(translations(), 9);
        QVERIFY2(
            again.errorLines().contains(QStringLiteral("跳过 二.去重.txt：它是 二.txt 的输出")),
            qPrintable(again.describe()));
        // Still six files, so no output of an output such as 二.去重.去重.txt appeared.
        QCOMPARE(filesIn(QString()).size(), 6);
    }

    // One file's failure is told with its name in the window's own words; the others are done.
    // The files go together, so the failure is tied to the second file's text at its second hop.
    void failureInTheMiddle() {
        const QString failure = windowFailureLine("20003", 2);
        QVERIFY2(failure.startsWith(
                     QStringLiteral("第 2 步（英文>>>德语）失败：翻译服务返回错误 20003")),
                 qPrintable(failure));
        const QStringList articles = writeArticles();
        standin::Config config;
        config.errorCode = "20003";
        config.errorWhenQHolds = "[en] 第二篇";
        service->server.setConfig(config);

        const CliRun cli = run(QStringList{"--out", "out"} + articles);
        QVERIFY2(cli.exitCode == 1, qPrintable(cli.describe()));
        QCOMPARE(readFile(path(QStringLiteral("out/一.去重.txt"))), expectedArticle("一"));
        QCOMPARE(readFile(path(QStringLiteral("out/三.去重.txt"))), expectedArticle("三"));
        QCOMPARE(filesIn(QStringLiteral("out")), (QStringList{"一.去重.txt", "三.去重.txt"}));
        QCOMPARE(translations(), 8);
        const QStringList lines = cli.errorLines();
        QVERIFY2(lines.contains(QStringLiteral("二.txt：") + failure), qPrintable(cli.describe()));
        QVERIFY2(lines.last().startsWith(QStringLiteral("完成：改写 2 个，跳过 0 个，失败 1 个；")),
                 qPrintable(lines.last()));
    }

    // Errors of the account stop the batch at the first file that meets them, with the remedy.
    // The files go together: when the second file meets the error, the first may be done or
    // still under way (-1: not fixed), and the files under way are left.
    void errorThatFailsEveryFileStopsTheBatch_data() {
        QTest::addColumn<QByteArray>("errorCode");
        QTest::addColumn<int>("errorAt");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("filesDone");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("remedy");
        QTest::newRow("balance, at the second file")
            << QByteArray("54004") << -1 << QString() << QString() << "54004" << -1 << -1
            << "账户余额不足，请到翻译服务的管理控制台充值";
        QTest::newRow("app ID not authorised") << QByteArray() << 0 << "QUENVARO_APPID"
                                               << "20261218000000999"
                                               << "52003" << 0 << 1 << "未授权用户";
        QTest::newRow("wrong secret") << QByteArray() << 0 << "QUENVARO_SECRET"
                                      << "WrongSecretKey000000"
                                      << "54001" << 0 << 1 << "签名错误";
        QTest::newRow("service off") << QByteArray("58002") << 0 << QString() << QString()
                                     << "58002" << 0 << 1 << "服务当前已关闭";
    }

    void errorThatFailsEveryFileStopsTheBatch() {
        QFETCH(QByteArray, errorCode);
        QFETCH(int, errorAt);
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, code);
        QFETCH(int, filesDone);
        QFETCH(int, requests);
        QFETCH(QString, remedy);
        const QStringList articles = writeArticles();
        standin::Config config;
        config.errorCode = errorCode.toStdString();
        // -1: the second file's first request.
        config.errorAt = std::max(errorAt, 0);
        if (errorAt < 0) config.errorWhenQHolds = "第二篇";
        service->server.setConfig(config);
        QMap<QString, QString> extra;
        if (!variable.isEmpty()) extra.insert(variable, value);

        const CliRun cli = run(QStringList{"--out", "out"} + articles, QByteArray(), extra);
        QVERIFY2(cli.exitCode == 1, qPrintable(cli.describe()));
        if (requests >= 0) QCOMPARE(translations(), requests);
        const QStringList lines = cli.errorLines();
        if (filesDone < 0) {
            filesDone = filesIn(QStringLiteral("out")).size();
            QVERIFY(filesDone <= 1);
        }
        QCOMPARE(filesIn(QStringLiteral("out")).size(), filesDone);
        const QString failed = articles[errorAt < 0 ? 1 : filesDone];
        QVERIFY2(lines.size() >= 3, qPrintable(cli.describe()));
        const QString failure = lines[lines.size() - 3];
        QVERIFY2(failure.startsWith(
                     failed + QStringLiteral("：第 1 步（中文>>>英文）失败：翻译服务返回错误 ") +
                     code) &&
                     failure.contains(remedy),
                 qPrintable(failure));
        QVERIFY2(lines[lines.size() - 2].startsWith(
                     QStringLiteral("翻译服务的错误 %1 会让其余每个文件同样失败，批量去重已停止")
                         .arg(code)),
                 qPrintable(lines[lines.size() - 2]));
        QCOMPARE(lines.last().left(lines.last().indexOf(QStringLiteral("；"))),
                 QStringLiteral("已停止：改写 %1 个，跳过 0 个，失败 1 个，未处理 %2 个")
                     .arg(filesDone)
                     .arg(2 - filesDone));
        // The files under way are dropped once the error is known.
        if (errorAt < 0) QVERIFY2(translations() < 9, qPrintable(cli.describe()));
    }

    // A file that cannot be read as text is named with the reason, gets no output, and the
    // batch goes on; a named pipe is refused at once instead of waiting for a writer.
    void refusedInputs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
#ifndef Q_OS_WIN
        QTest::newRow("named pipe") << "pipe"
                                    << "不是普通文件";
#endif
        QTest::newRow("missing") << "missing"
                                 << "文件不存在";
        QTest::newRow("neither UTF-8 nor GB18030")
            << "binary"
            << "既不是有效的 UTF-8 文本，也不是有效的 GB18030 文本（可用 --encoding 指定编码）";
        QTest::newRow("UTF-16") << "utf16"
                                << "按 UTF-8 读取时含有 NUL 字符，不是文本文件";
    }

    void refusedInputs() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString refused = QStringLiteral("坏.txt");
#ifndef Q_OS_WIN
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path(refused)).constData(), 0600), 0);
#endif
        if (kind == QLatin1String("binary"))
            writeFile(refused, QByteArray("\x89PNG\r\n\x1a\n\x00\x00\xff\x80", 12));
        else if (kind == QLatin1String("utf16"))
            writeFile(refused, QByteArray("a\0b\0", 4));
        writeFile(QStringLiteral("好.txt"), QByteArray("好文章。\n"));

        const CliRun cli = run({refused, QStringLiteral("好.txt")});
        QVERIFY2(cli.exitCode == 1, qPrintable(cli.describe()));
        QCOMPARE(cli.errorLines().value(0), refused + QStringLiteral("：") + reason);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("坏.去重.txt"))));
        QCOMPARE(readFile(path(QStringLiteral("好.去重.txt"))),
                 rewritten(QStringLiteral("好文章。\n")).toUtf8());
        QCOMPARE(translations(), 3);
        QVERIFY2(cli.errorLines().last().startsWith(
                     QStringLiteral("完成：改写 1 个，跳过 0 个，失败 1 个；")),
                 qPrintable(cli.describe()));
    }

    // A file with nothing to send is skipped, not failed, and gets no output; so is empty
    // standard input.
    void emptyInputsAreSkipped_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("line ends only") << QByteArray("\r\n\r\n");
        QTest::newRow("a byte-order mark only") << QByteArray("\xEF\xBB\xBF");
    }

    void emptyInputsAreSkipped() {
        QFETCH(QByteArray, bytes);
        writeFile(QStringLiteral("空.txt"), bytes);
        writeFile(QStringLiteral("好.txt"), QByteArray("好文章。\n"));
        const CliRun cli = run({QStringLiteral("空.txt"), QStringLiteral("好.txt")});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(cli.errorLines().value(0), QStringLiteral("空.txt：文件为空，跳过"));
        QVERIFY2(cli.errorLines().last().startsWith(
                     QStringLiteral("完成：改写 1 个，跳过 1 个，失败 0 个；")),
                 qPrintable(cli.describe()));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("空.去重.txt"))));
        QCOMPARE(translations(), 3);

        const CliRun piped = run(QStringList(), bytes);
        QVERIFY2(piped.exitCode == 0, qPrintable(piped.describe()));
        QVERIFY(piped.output.isEmpty());
        QCOMPARE(piped.errorLines(),
                 (QStringList{"标准输入为空，跳过",
                              "完成：改写 0 个，跳过 1 个，失败 0 个；已提交 0 字符"}));
        QCOMPARE(translations(), 3);
    }

    // The window program's gate: only a document naming 1.0 lets anything be sent.
    void versionGate_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("lines");
        // The first two lines give the new version and its address, and the third says that
        // nothing was sent.
        QTest::newRow("2.0")
            << 200 << QByteArray("{\"version_code\":\"2.0\",\"newUrl\":\"https://example.org/dl\"}")
            << QStringList{
                   "发现新版本，请更新！新版本号：2.0 ", "下载地址为：https://example.org/dl",
                   "版本检查未通过，没有发送任何翻译。新版本的下载地址：https://example.org/dl"};
        // Without a usable document there is no address to show, so the last line ends earlier.
        QTest::newRow("404") << 404 << QByteArray()
                             << QStringList{"404", "请检查网络连接！",
                                            "版本检查未通过，没有发送任何翻译"};
    }

    void versionGate() {
        QFETCH(int, status);
        QFETCH(QByteArray, document);
        QFETCH(QStringList, lines);
        standin::Config config;
        config.versionStatus = status;
        config.versionBody = document.toStdString();
        service->server.setConfig(config);
        const QStringList articles = writeArticles();

        const CliRun batch = run(articles);
        // A closed gate has an exit code of its own, apart from 1 for failed files and 2 for wrong
        // usage.
        QVERIFY2(batch.exitCode == 3, qPrintable(batch.describe()));
        QCOMPARE(batch.errorLines(), lines);
        QVERIFY(batch.output.isEmpty());
        // The gate holds for standard input as well, and nothing may reach standard output.
        const CliRun piped = run(QStringList(), QByteArray("你好\n"));
        QCOMPARE(piped.exitCode, 3);
        QVERIFY(piped.output.isEmpty());

        QCOMPARE(translations(), 0);
        // One fetch of the version document for each of the two runs, and nothing more.
        QCOMPARE(int(service->server.requests().size()), 2);
        QCOMPARE(QString::fromStdString(service->server.requests()[0].path), kVersionPath);
        // The three articles only, so no output was begun.
        QCOMPARE(filesIn(QString()).size(), 3);
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("level 4") << QStringList{"--level", "4", "a.txt"}
                                 << "quenvaro-cli：--level 的值“4”无效，应为 1、2 或 3";
        QTest::newRow("unknown option") << QStringList{"--quiet", "a.txt"}
                                        << "quenvaro-cli：未知选项“--quiet”，用 --help 查看用法";
        QTest::newRow("out without folder")
            << QStringList{"a.txt", "--out"} << "quenvaro-cli：选项 --out 缺少值";
        QTest::newRow("unknown encoding")
            << QStringList{"--encoding", "klingon", "a.txt"}
            << "quenvaro-cli：--encoding 的值“klingon”不是已知的编码，例如 UTF-8、GB18030";
    }

    // Arguments are checked before anything else: a.txt does not exist, yet the one line is about
    // the option, and not even the version document has been fetched.
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const CliRun cli = run(arguments);
        QCOMPARE(cli.exitCode, 2);
        QCOMPARE(cli.errorLines(), QStringList{line});
        QVERIFY(cli.output.isEmpty());
        QCOMPARE(int(service->server.requests().size()), 0);
    }

    // Help was asked for, so it goes to standard output with exit code 0, and the service is not
    // contacted.
    void helpInBothLanguages() {
        const CliRun cli = run({QStringLiteral("--help")});
        QCOMPARE(cli.exitCode, 0);
        const QString text = QString::fromUtf8(cli.output);
        QVERIFY2(text.startsWith(QStringLiteral("用法：quenvaro-cli")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Usage: quenvaro-cli")));
        QVERIFY(cli.errors.isEmpty());
        QCOMPARE(int(service->server.requests().size()), 0);
    }

    // Ctrl-C waits for the requests in flight, keeps the files done, and sends nothing more.
    // The three files go together, so which of them are done by then is not fixed.
    void interruptStopsAfterTheRequestInFlight() {
#ifdef Q_OS_WIN
        QSKIP("Ctrl-C reaches a Windows program as a console event, not as a signal");
#else
        const QStringList articles = writeArticles();
        standin::Config config;
        config.delayMs = 300;
        service->server.setConfig(config);
        QProcess cli;
        start(cli, QStringList{"--out", "out"} + articles);
        QVERIFY(cli.waitForStarted(kRunMs));
        cli.closeWriteChannel();
        // The first request of the second file is on its way.
        QVERIFY(QTest::qWaitFor([this] { return translations() >= 4; }, kRunMs));
        QCOMPARE(::kill(pid_t(cli.processId()), SIGINT), 0);
        const CliRun stopped = finish(cli);

        QVERIFY2(stopped.exitCode == 130, qPrintable(stopped.describe()));
        const int sent = translations();
        QVERIFY2(sent < 9, qPrintable(stopped.describe()));
        const QStringList done = filesIn(QStringLiteral("out"));
        for (const QString& name : done)
            QCOMPARE(readFile(path(QStringLiteral("out/") + name)), expectedArticle(name.left(1)));
        const QString summary = stopped.errorLines().value(stopped.errorLines().size() - 1);
        QVERIFY2(summary.startsWith(
                     QStringLiteral("已中断：改写 %1 个，跳过 0 个，失败 0 个，未处理 %2 个；")
                         .arg(done.size())
                         .arg(3 - done.size())),
                 qPrintable(stopped.describe()));
        // Nothing goes out once the program has ended.
        QTest::qWait(400);
        QCOMPARE(translations(), sent);
#endif
    }

    // Fifteen characters that the stand-in hands back behind its tag, on the first of two lines.
    static QString poem() { return QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声\n花落知多少\n"); }
    static QString shortText() { return QStringLiteral("第一篇文章的内容。\n"); }

    // The characters billed for the requests whose text holds the marker (their line feeds are
    // not): one file's, whatever way the files' requests went together.
    qint64 charactersOfRequestsHolding(const QString& marker) const {
        qint64 characters = 0;
        for (const standin::SeenRequest& request : translationRequests(service->server)) {
            const QString q = queryField(request, "q");
            if (q.contains(marker)) characters += q.toUcs4().size() - q.count(QLatin1Char('\n'));
        }
        return characters;
    }

    QStringList reportRows(const QString& name) const {
        const QByteArray report = readFile(path(name));
        if (!report.startsWith("\xEF\xBB\xBF")) return {QStringLiteral("no byte-order mark")};
        QStringList rows = QString::fromUtf8(report.mid(3)).split(QStringLiteral("\r\n"));
        if (rows.last().isEmpty()) rows.removeLast();
        return rows;
    }

    // Each file's line and the summary tell the 重复率; the report has a row for each file.
    void figuresAndReport() {
        writeFile(QStringLiteral("诗.txt"), poem().toUtf8());
        writeFile(QStringLiteral("短.txt"), shortText().toUtf8());
        const CliRun cli = run({"--out", "out", "--report", "报告.csv", "诗.txt", "短.txt"});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        const QStringList lines = cli.errorLines();
        QCOMPARE(lines.size(), 3);
        // 15 of the 2 + 15 + 2 + 5 text characters of "[zh] 春眠…\n[zh] 花落知多少".
        QVERIFY2(lines[0].startsWith(QStringLiteral("[1/2] 诗.txt → ")) &&
                     lines[0].endsWith(QStringLiteral(" 字符 · 重复率 62.5%")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QStringLiteral(" 字符 · 重复率 0.0%")), qPrintable(lines[1]));
        // 15 of 24 + 10 over both.
        QVERIFY2(lines[2].endsWith(QStringLiteral("字符；重复率 44.1%")), qPrintable(lines[2]));
        const qint64 poemSent = charactersOfRequestsHolding(QStringLiteral("春"));
        const qint64 shortSent = charactersOfRequestsHolding(QStringLiteral("文章"));
        // Each file's line tells what that file sent; the summary tells them all.
        QCOMPARE(sentOn(lines[0]), poemSent);
        QCOMPARE(sentOn(lines[1]), shortSent);
        QCOMPARE(sentOn(lines[2]), poemSent + shortSent);
        QCOMPARE(reportRows(QStringLiteral("报告.csv")),
                 (QStringList{
                     QStringLiteral("文件,等级,字符数,已提交字符,重复率,重复处数,保护处数,还原句数,"
                                    "中级句数,高级句数"),
                     QStringLiteral("诗.txt,1,%1,%2,62.5%,1,0,0,0,0")
                         .arg(poem().trimmed().size())
                         .arg(poemSent),
                     QStringLiteral("短.txt,1,%1,%2,0.0%,0,0,0,0,0")
                         .arg(shortText().trimmed().size())
                         .arg(shortSent)}));
    }

    // A report that cannot be written is told before anything is sent, once, and the batch
    // does not begin.
    void reportPathIsCheckedFirst_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("reason");
        // The system's own words for a missing folder.
#ifdef Q_OS_WIN
        const QString missingFolder = QStringLiteral("Path not found.");
#else
        const QString missingFolder = QStringLiteral("No such file or directory");
#endif
        QTest::newRow("in a folder that is missing") << "无此目录/报告.csv" << missingFolder;
        QTest::newRow("a folder") << "已有目录"
                                  << "不是普通文件";
    }

    void reportPathIsCheckedFirst() {
        QFETCH(QString, report);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(path(QStringLiteral("已有目录"))));
        const QStringList articles = writeArticles();
        const CliRun cli = run(QStringList{"--report", report} + articles);
        QVERIFY2(cli.exitCode == 2, qPrintable(cli.describe()));
        QCOMPARE(cli.errorLines(), QStringList{QStringLiteral("quenvaro-cli：无法写入报告 %1：%2")
                                                   .arg(QDir::toNativeSeparators(report), reason)});
        QCOMPARE(int(service->server.requests().size()), 0);
        QCOMPARE(filesIn(QString()).filter(QStringLiteral(".去重.")), QStringList());
    }

    // The poem comes back whole from level 1; its first line goes on alone to level 2, whose
    // chain passes Portuguese, which the stand-in is told to answer backwards, so it repeats
    // nothing and stops there; the short second line, which repeats nothing, stays as it was.
    // The short text meets the target at level 1 already.
    void targetGoesOnToLevel2AndStopsThere() {
        standin::Config reversing;
        reversing.reverseFrom = "pt";
        service->server.setConfig(reversing);
        writeFile(QStringLiteral("诗.txt"), poem().toUtf8());
        writeFile(QStringLiteral("短.txt"), shortText().toUtf8());
        const CliRun cli =
            run({"--target", "10", "--out", "out", "--report", "报告.csv", "诗.txt", "短.txt"});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(translations(), 3 + 5 + 3);
        QCOMPARE(QString::fromUtf8(readFile(path(QStringLiteral("out/诗.去重.txt")))),
                 QStringLiteral("[zh] 声雨风来夜鸟啼闻处处晓觉不眠春\n[zh] 花落知多少\n"));
        QCOMPARE(readFile(path(QStringLiteral("out/短.去重.txt"))), expectedArticle("一"));
        const QStringList lines = cli.errorLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(
            lines[0].endsWith(QStringLiteral(" · 重复率 0.0%（简单去重 2 句，中级去重 1 句）")),
            qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QStringLiteral(" · 重复率 0.0%（简单去重 1 句）")),
                 qPrintable(lines[1]));
        const QStringList rows = reportRows(QStringLiteral("报告.csv"));
        QCOMPARE(rows.size(), 3);
        // Both levels' requests count for the poem; level 2 had its first line only.
        QCOMPARE(rows[1], QStringLiteral("诗.txt,2,%1,%2,0.0%,0,0,0,1,0")
                              .arg(poem().trimmed().size())
                              .arg(charactersOfRequestsHolding(QStringLiteral("春"))));
        QVERIFY2(rows[2].startsWith(QStringLiteral("短.txt,1,")), qPrintable(rows[2]));
    }

    // With protection on, each file's line, the summary and the report give the items protected
    // and the sentences put back. The stand-in answers from English backwards, which no
    // placeholder survives: the line with the item goes back as it was, told.
    void protectionCountsAndReport() {
        standin::Config reversing;
        reversing.reverseFrom = "en";
        service->server.setConfig(reversing);
        writeFile(QStringLiteral("术语.txt"),
                  QStringLiteral("第一句没有。模型采用CNN。\n").toUtf8());
        writeFile(QStringLiteral("短.txt"), shortText().toUtf8());
        const CliRun cli = run(
            {"--protect", "latin", "--out", "out", "--report", "报告.csv", "术语.txt", "短.txt"});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(readFile(path(QStringLiteral("out/术语.去重.txt"))),
                 QStringLiteral("第一句没有。模型采用CNN。\n").toUtf8());
        const QStringList lines = cli.errorLines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("术语.txt：第 1 段：第 2 步（英文>>>德语）丢失了受保护的"
                                          "“CNN”，整段已还原原文"));
        QVERIFY2(lines[1].endsWith(QStringLiteral("；保护 1 处；2 句因保护内容丢失已还原原句")),
                 qPrintable(lines[1]));
        QVERIFY2(!lines[2].contains(QStringLiteral("保护")), qPrintable(lines[2]));
        QVERIFY2(lines[3].endsWith(QStringLiteral("；保护 1 处；2 句因保护内容丢失已还原原句")),
                 qPrintable(lines[3]));
        const QStringList rows = reportRows(QStringLiteral("报告.csv"));
        QCOMPARE(rows.size(), 3);
        QVERIFY2(rows[1].startsWith(QStringLiteral("术语.txt,1,")) &&
                     rows[1].endsWith(QStringLiteral(",1,2,0,0")),
                 qPrintable(rows[1]));
        QVERIFY2(rows[2].endsWith(QStringLiteral(",0,0")), qPrintable(rows[2]));
    }

    void protectionFromTheCommandLine_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("firstRequest");
        QTest::newRow("the settings' kinds") << QStringList{} << QStringLiteral("见[#1]，用[#2]。");
        QTest::newRow("--protect")
            << QStringList{"--protect", "citations"} << QStringLiteral("见[#1]，用CNN。");
        QTest::newRow("--no-protect")
            << QStringList{"--no-protect"} << QStringLiteral("见[12]，用CNN。");
    }

    // The command line wins over the environment's choice.
    void protectionFromTheCommandLine() {
        QFETCH(QStringList, options);
        QFETCH(QString, firstRequest);
        const CliRun cli = run(options, QStringLiteral("见[12]，用CNN。").toUtf8(),
                               {{"QUENVARO_PROTECT", "citations,latin"}});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(cli.outputText(), QStringLiteral("[zh] 见[12]，用CNN。"));
        QCOMPARE(queryField(translationRequests(service->server).front(), "q"), firstRequest);
    }

    void refusesAnUnknownKind() {
        const CliRun cli = run({"--protect", "numbers,colours"}, "文本");
        QCOMPARE(cli.exitCode, 2);
        QVERIFY2(cli.errorText().contains(QStringLiteral("--protect 的值“numbers,colours”无效")),
                 qPrintable(cli.describe()));
        QCOMPARE(translations(), 0);
    }

    // A result that every level hands back whole stays above the target: its first line goes on
    // alone to level 3, the result is written, and the exit status says so.
    void aboveTargetAtLevel3ExitsWith4() {
        writeFile(QStringLiteral("诗.txt"), poem().toUtf8());
        const CliRun cli = run({"--target=50", "诗.txt"});
        QVERIFY2(cli.exitCode == 4, qPrintable(cli.describe()));
        QCOMPARE(translations(), 3 + 5 + 9);
        QCOMPARE(QString::fromUtf8(readFile(path(QStringLiteral("诗.去重.txt")))),
                 rewritten(poem()));
        const QStringList lines = cli.errorLines();
        QVERIFY2(lines[0].endsWith(QStringLiteral(" · 重复率 62.5%（简单去重 2 句，中级去重 1 句，"
                                                  "高级去重 1 句），1 句到高级去重仍未达标")),
                 qPrintable(lines[0]));
        QVERIFY2(lines.last().endsWith(QStringLiteral(
                     "；重复率 62.5%；1 个到 3 级仍高于目标；1 句到高级去重仍未达标")),
                 qPrintable(lines.last()));

        // Standard input goes the same way, its figure in the summary.
        const CliRun piped = run({"--target", "50", "--level", "2"}, poem().toUtf8());
        QVERIFY2(piped.exitCode == 4, qPrintable(piped.describe()));
        QCOMPARE(QString::fromUtf8(piped.output), rewritten(poem()));
        QCOMPARE(translations(), 17 + 5 + 9);
    }

    // --target by units: with a stand-in that rewords sentence by sentence, only the stubborn
    // ones go on, each level sends those alone, and one that no level rewords makes it 4.
    void targetGoesOnByUnits() {
        standin::Config rewording;
        rewording.rewordSentences = true;
        service->server.setConfig(rewording);
        const QString plain = QStringLiteral("研究表明该方法在多个数据集上效果显著。");
        const QString stubborn3 = QStringLiteral("【顽3】实验结果进一步验证了模型的稳定性。");
        const QString stubborn99 = QStringLiteral("【顽99】未来的工作将扩展到更大规模的语料上。");
        writeFile(QStringLiteral("章.txt"), (plain + stubborn3 + stubborn99 + "\n").toUtf8());
        const CliRun cli = run({"--target", "5", "--report", "报告.csv", "章.txt"});
        QVERIFY2(cli.exitCode == 4, qPrintable(cli.describe()));
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(int(requests.size()), 3 + 5 + 9);
        QCOMPARE(queryField(requests[3], "q"), stubborn3 + "\n" + stubborn99);
        QCOMPARE(queryField(requests[8], "q"), stubborn99);
        QCOMPARE(queryField(requests[16], "q"), stubborn99);
        const QStringList lines = cli.errorLines();
        QVERIFY2(
            lines[0].contains(QStringLiteral("（简单去重 3 句，中级去重 2 句，高级去重 1 句），"
                                             "1 句到高级去重仍未达标")),
            qPrintable(lines[0]));
        const QStringList rows = reportRows(QStringLiteral("报告.csv"));
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[1].startsWith(QStringLiteral("章.txt,3,")) &&
                     rows[1].endsWith(QStringLiteral(",2,1")),
                 qPrintable(rows[1]));
    }

#ifndef Q_OS_WIN
    // The program on a pseudo-terminal of this many columns; what the terminal was sent, cut
    // into the drawings of the progress line and the lines above it, escapes taken out.
    QStringList onTerminal(const QStringList& arguments, int columns, CliRun& terminal) const {
        terminal = runOnTerminal(QStringLiteral(QUENVARO_CLI_BINARY), arguments, environment(),
                                 folder->path(), columns, kRunMs);
        QString shown = terminal.errorText();
        shown.remove(QStringLiteral("\x1b[K"));
        return shown.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    }
#endif

    static qint64 sentOn(const QString& line) {
        const QRegularExpressionMatch found =
            QRegularExpression(QStringLiteral("已提交 ([0-9,]+) 字符")).match(line);
        return found.hasMatch() ? found.captured(1).remove(QLatin1Char(',')).toLongLong() : -1;
    }

    // On a terminal, each file's line is printed above the progress line, as it is when piped,
    // with what that file sent; the progress line counts the characters as their answers come.
    void terminalShowsEachFileAndTheCountAsItGoes() {
#ifdef Q_OS_WIN
        QSKIP("a pseudo-terminal is made on Linux only");
#else
        const QStringList articles = writeArticles();
        standin::Config slow;
        slow.delayMs = 30;
        service->server.setConfig(slow);
        CliRun terminal;
        const QStringList drawings =
            onTerminal(QStringList{"--out", "out"} + articles, 100, terminal);
        QVERIFY2(terminal.exitCode == 0, qPrintable(terminal.describe()));
        qint64 total = 0;
        for (const QString& name :
             {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
            const qint64 own = charactersOfRequestsHolding(QStringLiteral("第%1篇").arg(name));
            total += own;
            const QString line =
                QStringLiteral("%1.txt → out/%1.去重.txt · 已提交 %2 字符 · 重复率 0.0%")
                    .arg(name)
                    .arg(own);
            QVERIFY2(drawings.filter(QRegularExpression(QStringLiteral("^\\[[1-3]/3\\] ") +
                                                        QRegularExpression::escape(line) + '$'))
                             .size() == 1,
                     qPrintable(line + QLatin1Char('\n') + drawings.join(QLatin1Char('\n'))));
        }
        // The progress line's count never goes back, and it has grown before the first file
        // has ended.
        qint64 counted = 0;
        bool grewBeforeAFileEnded = false;
        bool aFileEnded = false;
        for (const QString& drawing : drawings) {
            if (drawing.contains(QStringLiteral("→"))) aFileEnded = true;
            if (!drawing.contains(QStringLiteral(" 步 · 已提交 "))) continue;
            const qint64 shown = sentOn(drawing);
            QVERIFY2(shown >= counted, qPrintable(drawing));
            counted = shown;
            if (!aFileEnded && shown > 0) grewBeforeAFileEnded = true;
        }
        QVERIFY2(grewBeforeAFileEnded, qPrintable(drawings.join(QLatin1Char('\n'))));
        QVERIFY2(drawings.last().startsWith(QStringLiteral("完成：改写 3 个")) &&
                     sentOn(drawings.last()) == total,
                 qPrintable(drawings.join(QLatin1Char('\n'))));
        QCOMPARE(filesIn(QStringLiteral("out")).size(), 3);
#endif
    }

    // On a 40-column terminal every drawing of the progress line fits in 39 columns, so no
    // redraw wraps onto a line of its own, and a long name is cut before its extension.
    void progressLineFitsANarrowTerminal() {
#ifdef Q_OS_WIN
        QSKIP("a pseudo-terminal is made on Linux only");
#else
        const QString name = QStringLiteral("一篇名字相当长的文章，长得一行放不下.txt");
        writeFile(name, "一。\n二。\n");
        CliRun terminal;
        const QStringList drawings = onTerminal({"--out", "out", name}, 40, terminal);
        QVERIFY2(terminal.exitCode == 0, qPrintable(terminal.describe()));
        int progressLines = 0;
        for (const QString& drawing : drawings) {
            if (!drawing.startsWith(QStringLiteral("[0/1] "))) continue;
            ++progressLines;
            QVERIFY2(displayWidth(drawing) <= 39, qPrintable(drawing));
            QVERIFY2(
                QRegularExpression(QStringLiteral("^\\[0/1\\] 一篇名.*….*下\\.txt 第 [1-3]/3 步$"))
                    .match(drawing)
                    .hasMatch(),
                qPrintable(drawing));
        }
        QVERIFY2(progressLines >= 3, qPrintable(drawings.join(QLatin1Char('\n'))));
        // The file's own line is whole, however many lines the terminal takes for it.
        QVERIFY2(
            terminal.errorText().contains(QStringLiteral("[1/1] ") + name + QStringLiteral(" → ")),
            qPrintable(terminal.errorText()));
#endif
    }

    void secretInNoOutput_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("errorCode");
        QTest::newRow("a batch with a failure")
            << QStringList{"--out", "out"} << QByteArray("54003");
        QTest::newRow("standard input") << QStringList() << QByteArray();
        // The error about the signature is the one closest to the secret, so its message is
        // searched as well.
        QTest::newRow("refused sign") << QStringList{"--out", "out"} << QByteArray("54001");
        QTest::newRow("usage error") << QStringList{"--bogus"} << QByteArray();
    }

    void secretInNoOutput() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, errorCode);
        standin::Config config;
        config.errorCode = errorCode.toStdString();
        config.errorAt = 2;
        service->server.setConfig(config);
        // Empty arguments mean the standard input row, which gets no files; the other rows need
        // inputs after their options.
        if (!arguments.isEmpty()) arguments += writeArticles();
        const CliRun cli = run(arguments, QByteArray("你好\n"));
        // Any normal exit will do, since the rows end differently. A crash or a timeout would
        // leave output cut short, and a search through that would prove little.
        QVERIFY(cli.exitCode >= 0);
        QByteArray everything = cli.output + cli.errors;
        for (const QString& name : filesIn(QStringLiteral("out")))
            everything += readFile(path(QStringLiteral("out/") + name));
        // Without this the search would also pass when nothing had been captured.
        QVERIFY(!everything.isEmpty());
        QVERIFY(!everything.contains(secret().toUtf8()));
    }

    // A link at the output path, planted by whoever shares the folder, is never written
    // through; the link stays, the file it names stays, and the other files are done.
    void outputsNeverFollowALink_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
#ifndef Q_OS_WIN
        QTest::newRow("link elsewhere") << "elsewhere"
                                        << "输出文件 一.去重.txt 是符号链接，未写入";
        QTest::newRow("link to the input") << "input"
                                           << "输出文件 一.去重.txt 是符号链接，未写入";
        QTest::newRow("hard link to the input") << "hard"
                                                << "输出文件 一.去重.txt 就是输入本身，未写入";
        QTest::newRow("named pipe") << "pipe"
                                    << "输出文件 一.去重.txt 不是普通文件，未写入";
#endif
        QTest::newRow("folder") << "folder"
                                << "输出文件 一.去重.txt 不是普通文件，未写入";
    }

    void outputsNeverFollowALink() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QStringList articles = writeArticles();
        writeFile(QStringLiteral("notes.txt"), "mine");
        const QByteArray output = QFile::encodeName(path(QStringLiteral("一.去重.txt")));
#ifndef Q_OS_WIN
        if (kind == QLatin1String("elsewhere"))
            QCOMPARE(::symlink("notes.txt", output.constData()), 0);
        if (kind == QLatin1String("input")) QCOMPARE(::symlink("一.txt", output.constData()), 0);
        if (kind == QLatin1String("hard"))
            QCOMPARE(::link(QFile::encodeName(path(QStringLiteral("一.txt"))).constData(),
                            output.constData()),
                     0);
        if (kind == QLatin1String("pipe")) QCOMPARE(::mkfifo(output.constData(), 0600), 0);
#endif
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path(QStringLiteral("一.去重.txt"))));
        const CliRun cli = run(QStringList{"--force"} + articles);
        QVERIFY2(cli.exitCode == 1, qPrintable(cli.describe()));
        QCOMPARE(cli.errorLines().value(0), QStringLiteral("一.txt：") + reason);
        QCOMPARE(readFile(path(QStringLiteral("notes.txt"))), QByteArray("mine"));
        QCOMPARE(readFile(path(QStringLiteral("一.txt"))),
                 QStringLiteral("第一篇文章的内容。\n").toUtf8());
        QCOMPARE(readFile(path(QStringLiteral("二.去重.txt"))), expectedArticle("二"));
        QCOMPARE(translations(), 6);
        // No temporary file is left beside the outputs.
        QCOMPARE(filesIn(QString()).filter(QStringLiteral(".去重.txt.")), QStringList());
    }

    // The write replaces the output as a new file; one that was there keeps its permissions.
    void outputIsReplacedWhole() {
        writeFile(QStringLiteral("一.txt"), "一。\n");
        writeFile(QStringLiteral("一.去重.txt"), "old");
        QFile old(path(QStringLiteral("一.去重.txt")));
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // As the system tells them: Windows has no mode bits, only a read-only flag.
        const QFileDevice::Permissions kept = old.permissions();
        const CliRun cli = run({QStringLiteral("--force"), QStringLiteral("一.txt")});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(readFile(path(QStringLiteral("一.去重.txt"))), QByteArray("[zh] 一。\n"));
        QCOMPARE(QFileInfo(path(QStringLiteral("一.去重.txt"))).permissions(), kept);
    }

    // A missing input fails even when an output of an earlier run is still there.
    void missingInputFails() {
        writeFile(QStringLiteral("一.去重.txt"), "old");
        const CliRun cli = run({QStringLiteral("一.txt")});
        QVERIFY2(cli.exitCode == 1, qPrintable(cli.describe()));
        QCOMPARE(cli.errorLines(), (QStringList{"一.txt：文件不存在",
                                                "完成：改写 0 个，跳过 0 个，失败 1 个；已提交 0 "
                                                "字符"}));
        QCOMPARE(translations(), 0);
    }

    void mixedLineEndsStayEach() {
        const QByteArray input("甲。\r\n乙。\n\n丙。\r\n\r\n");
        writeFile(QStringLiteral("混.txt"), input);
        const CliRun cli = run({QStringLiteral("混.txt")});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(readFile(path(QStringLiteral("混.去重.txt"))),
                 QByteArray("[zh] 甲。\r\n[zh] 乙。\n\n[zh] 丙。\r\n\r\n"));
    }

    // Without an account nothing is asked of the network, and the line names every place where
    // one is set.
    void withoutAnAccount() {
        writeArticles();
        const CliRun cli = run({QStringLiteral("一.txt")}, QByteArray(),
                               {{QStringLiteral("QUENVARO_APPID"), QString()},
                                {QStringLiteral("QUENVARO_SECRET"), QString()}});
        QVERIFY2(cli.exitCode == 5, qPrintable(cli.describe()));
        QCOMPARE(cli.errorLines().size(), 1);
        const QString line = cli.errorLines().constFirst();
        for (const QString& part :
             {QStringLiteral("app ID和密钥"), QStringLiteral("QUENVARO_APPID"),
              QStringLiteral("QUENVARO_SECRET"), QStringLiteral("“账户设置…”"),
              QDir::toNativeSeparators(qEnvironmentVariable("QUENVARO_SETTINGS"))})
            QVERIFY2(line.contains(part), qPrintable(line));
        QCOMPARE(int(service->server.requests().size()), 0);
    }

    // A dry run lists each file with its estimate, in the files' order, then the total; it
    // sends nothing, so it needs no account.
    void dryRunListsEachFile_data() {
        QTest::addColumn<bool>("account");
        QTest::newRow("with an account") << true;
        QTest::newRow("without an account") << false;
    }

    void dryRunListsEachFile() {
        QFETCH(bool, account);
        const QStringList articles = writeArticles();
        writeFile(QStringLiteral("空.txt"), QByteArray());
        QMap<QString, QString> extra;
        if (!account)
            extra = {{QStringLiteral("QUENVARO_APPID"), QString()},
                     {QStringLiteral("QUENVARO_SECRET"), QString()}};
        const CliRun cli =
            run(QStringList{"--dry-run"} + articles + QStringList{"空.txt"}, QByteArray(), extra);
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(cli.errorLines(), QStringList{"空.txt：文件为空，跳过"});
        const QStringList lines = cli.outputText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 5, qPrintable(cli.describe()));
        const QRegularExpression estimate(QStringLiteral("预计提交约 ([0-9,]+) 字符"));
        const auto figure = [&](const QString& line) {
            return estimate.match(line).captured(1).remove(QLatin1Char(',')).toLongLong();
        };
        qint64 sum = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(lines[i].startsWith(articles[i] + QStringLiteral("：预计提交约 ")),
                     qPrintable(lines[i]));
            QVERIFY(figure(lines[i]) > 0);
            sum += figure(lines[i]);
        }
        QVERIFY2(lines[3].startsWith(QStringLiteral("本次预计提交约 ")) && figure(lines[3]) == sum,
                 qPrintable(lines[3]));
        QCOMPARE(int(service->server.requests().size()), 0);
        QCOMPARE(filesIn(QString()).filter(QStringLiteral(".去重.")), QStringList());

        // A file that would fail is told, and the exit status says so.
        const CliRun missing = run({"--dry-run", "无.txt", articles[0]}, QByteArray(), extra);
        QVERIFY2(missing.exitCode == 1, qPrintable(missing.describe()));
        QCOMPARE(missing.errorLines(), QStringList{"无.txt：文件不存在"});
        QVERIFY2(missing.outputText().startsWith(articles[0] + QStringLiteral("：预计提交约 ")),
                 qPrintable(missing.describe()));
    }

    void versionIsPrinted() {
        const CliRun cli = run({QStringLiteral("--version")});
        QCOMPARE(cli.exitCode, 0);
        QCOMPARE(cli.output, QByteArray("quenvaro-cli 1.0\n"));
        QVERIFY(cli.errors.isEmpty());
        QCOMPARE(int(service->server.requests().size()), 0);
    }

    // A name that would steer the terminal or show reversed is printed escaped.
    void namesAreEscaped() {
#ifdef Q_OS_WIN
        QSKIP("Windows allows no control characters in file names");
#else
        const QString name = QStringLiteral("报告\u202Etxt.\x1b[2Jexe.txt");
        writeFile(name, QByteArray());
        const CliRun cli = run({name});
        QCOMPARE(cli.exitCode, 0);
        QCOMPARE(cli.errorLines().value(0),
                 QStringLiteral("报告\\u202Etxt.\\x1B[2Jexe.txt：文件为空，跳过"));
        QVERIFY(!cli.errors.contains('\x1b'));
#endif
    }

    void copyFixture(const char* fixture, const QString& name) const {
        QFile source(QStringLiteral(QUENVARO_DOCUMENTS_DIR "/") + QString::fromUtf8(fixture));
        QVERIFY(source.open(QIODevice::ReadOnly));
        writeFile(name, source.readAll());
    }

    // A Word document in, a Word document out, with the counts of what could not be kept.
    void wordDocumentInWordDocumentOut() {
        copyFixture("thesis.docx", QStringLiteral("论文.docx"));
        const CliRun cli = run({QStringLiteral("论文.docx")});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        const Result<Docx> input = readDocx(readFile(path(QStringLiteral("论文.docx"))));
        const Result<Docx> output = readDocx(readFile(path(QStringLiteral("论文.去重.docx"))));
        QVERIFY2(output.ok(), qPrintable(output.error()));
        QCOMPARE(output->rewritableText(), rewritten(input->rewritableText()));
        QCOMPARE(output->paragraphs.size(), input->paragraphs.size());
        QCOMPARE(translations(), 3);
        QVERIFY2(cli.errorLines().contains(QStringLiteral("论文.docx：") + docxCountsLine(*input)),
                 qPrintable(cli.describe()));
        QVERIFY2(cli.errorLines().last().startsWith(QStringLiteral("完成：改写 1 个，")),
                 qPrintable(cli.describe()));
    }

    // Documents with macros and templates are read as Word documents and keep their extension;
    // an old .doc under a new name still gets the advice to convert it.
    void macroDocumentsAndTemplatesKeepTheirKind() {
        copyFixture("thesis.docx", QStringLiteral("论文.docm"));
        copyFixture("thesis.docx", QStringLiteral("模板.DOTX"));
        copyFixture("old.doc", QStringLiteral("旧.docm"));
        const CliRun cli = run(
            {QStringLiteral("论文.docm"), QStringLiteral("模板.DOTX"), QStringLiteral("旧.docm")});
        QVERIFY2(cli.exitCode == 1, qPrintable(cli.describe()));
        for (const char* output : {"论文.去重.docm", "模板.去重.DOTX"}) {
            const Result<Docx> written = readDocx(readFile(path(QString::fromUtf8(output))));
            QVERIFY2(written.ok(), output);
            QCOMPARE(
                written->rewritableText(),
                rewritten(readDocx(readFile(path(QStringLiteral("论文.docm"))))->rewritableText()));
        }
        QVERIFY2(cli.errorLines().contains(QStringLiteral("旧.docm：") + oldWordFormatReason()),
                 qPrintable(cli.describe()));
    }

    // Each bad document is named with its reason and gets no output; the batch goes on.
    void badDocumentsAreRefusedByName() {
        const QStringList bad{"not-a-zip.docx",   "encrypted.docx", "old.doc",
                              "no-document.docx", "dtd.docx",       "inflating-part.docx"};
        for (const QString& name : bad) copyFixture(name.toUtf8().constData(), name);
        writeFile(QStringLiteral("好.txt"), "好文章。\n");
        const CliRun cli = run(bad + QStringList{"好.txt"});
        QVERIFY2(cli.exitCode == 1, qPrintable(cli.describe()));
        const QStringList lines = cli.errorLines();
        QCOMPARE(lines.size(), bad.size() + 2);
        for (int i = 0; i < bad.size(); ++i) {
            QVERIFY2(lines[i].startsWith(bad[i] + QStringLiteral("：")), qPrintable(lines[i]));
            const Result<Docx> refused = readDocx(readFile(path(bad[i])));
            QCOMPARE(lines[i].mid(bad[i].size() + 1), refused.error());
        }
        QVERIFY(lines[2].contains(QStringLiteral("soffice --headless --convert-to docx")));
        QCOMPARE(filesIn(QString()).filter(QStringLiteral(".去重.")), QStringList{"好.去重.txt"});
        QCOMPARE(translations(), 3);
        QVERIFY2(lines.last().startsWith(QStringLiteral("完成：改写 1 个，跳过 0 个，失败 6 个")),
                 qPrintable(lines.last()));
    }

    // A folder stands for its .txt and .docx files by name, not for an earlier run's outputs;
    // -r goes into its subfolders, whose paths the outputs keep under --out.
    void folders_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("folder") << QStringList{"--out", "out", "稿件"}
                                << QStringList{"out/a.去重.docx", "out/b.去重.txt"};
        QTest::newRow("folder with -r")
            << QStringList{"-r", "--out", "out", "稿件"}
            << QStringList{"out/a.去重.docx", "out/b.去重.txt", "out/第一章/c.去重.txt",
                           "out/第一章/深/d.去重.TXT"};
        QTest::newRow("with -r, beside the inputs")
            << QStringList{"-r", "稿件/"}
            << QStringList{"稿件/a.去重.docx", "稿件/b.去重.txt", "稿件/第一章/c.去重.txt",
                           "稿件/第一章/深/d.去重.TXT"};
    }

    void folders() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, outputs);
        copyFixture("thesis.docx", QStringLiteral("稿件/a.docx"));
        for (const char* name : {"稿件/b.txt", "稿件/第一章/c.txt", "稿件/第一章/深/d.TXT",
                                 "稿件/.hidden.txt", "稿件/notes.md"})
            writeFile(QString::fromUtf8(name), "一段文字。\n");
        // Left by an earlier run beside its input, older than it: it would be redone if it were
        // taken as an input.
        writeFile(QStringLiteral("稿件/b.去重.txt"), "旧的结果。\n");
        QFile old(path(QStringLiteral("稿件/b.去重.txt")));
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                QFileDevice::FileModificationTime));
        old.close();

        const CliRun cli = run(arguments);
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        for (const QString& output : outputs)
            QVERIFY2(QFileInfo::exists(path(output)), qPrintable(output + cli.describe()));
        QCOMPARE(readFile(path(outputs[1])), QByteArray("[zh] 一段文字。\n"));
        QCOMPARE(translations(), 3 * outputs.size());
        QStringList done;
        for (const QString& line : cli.errorLines())
            if (line.startsWith(QLatin1Char('['))) done << line.section(QLatin1Char(' '), 1, 1);
        QStringList inputs{"稿件/a.docx", "稿件/b.txt", "稿件/第一章/c.txt",
                           "稿件/第一章/深/d.TXT"};
        QCOMPARE(done,
                 inputs.mid(0, outputs.size()).replaceInStrings(QRegularExpression("^.*/"), ""));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/.hidden.去重.txt"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/b.去重.去重.txt"))));
    }

    // A folder that cannot be read is told and counted as failed, whether named or met below
    // one with -r; the other files are done. Root reads a folder of mode 000 all the same, so
    // under root the program runs as nobody.
    void unreadableFolderFails_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("locked");
        QTest::addColumn<QString>("done");
        QTest::newRow("a folder named") << QStringList{"封", "稿件/a.txt"} << "封"
                                        << "[2/2] a.txt → ";
        QTest::newRow("a subfolder with -r") << QStringList{"-r", "稿件"} << "稿件/锁"
                                             << "[1/2] a.txt → ";
    }

    void unreadableFolderFails() {
#ifdef Q_OS_WIN
        QSKIP("Windows has no mode bits for a folder");
#else
        QFETCH(QStringList, arguments);
        QFETCH(QString, locked);
        QFETCH(QString, done);
        QString program = QStringLiteral(QUENVARO_CLI_BINARY);
        QStringList prefix;
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP(
                    "running as root, which reads a folder of mode 000, and without setpriv "
                    "to run the program as another user");
            prefix = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
            program = setpriv;
            // A checkout in root's own home is closed to other users, and so is the program.
            QProcess probe;
            probe.start(program, prefix + QStringList{"--version"});
            if (!probe.waitForFinished(kRunMs) || probe.exitStatus() != QProcess::NormalExit ||
                probe.exitCode() != 0)
                QSKIP(
                    "running as root, which reads a folder of mode 000, where another user "
                    "cannot run the program from this build folder");
        }
        writeFile(QStringLiteral("稿件/a.txt"), "一。\n");
        // Where the other user writes its database and the output.
        for (const QString& writable : {folder->path(), path(QStringLiteral("稿件"))})
            QVERIFY(QFile::setPermissions(writable, QFileDevice::Permissions(0x7777)));
        writeFile(QStringLiteral("稿件/锁/b.txt"), "二。\n");
        QVERIFY(QDir().mkpath(path(QStringLiteral("封"))));
        writeFile(QStringLiteral("封/c.txt"), "三。\n");
        const PermissionsBack restored{path(locked)};
        QVERIFY(QFile::setPermissions(path(locked), QFileDevice::Permissions()));

        QProcess cli;
        // A database of its own, where the other user may write.
        cli.setProcessEnvironment(environment({{"QUENVARO_DATA", path(QStringLiteral("data"))}}));
        cli.setWorkingDirectory(folder->path());
        cli.start(program, prefix + arguments);
        QVERIFY(cli.waitForStarted(kRunMs));
        cli.closeWriteChannel();
        const CliRun run = finish(cli);
        QVERIFY2(run.exitCode == 1, qPrintable(run.describe()));
        const QStringList lines = run.errorLines();
        QVERIFY2(lines.contains(QStringLiteral("无法读取文件夹 %1（权限不够）")
                                    .arg(QDir::toNativeSeparators(locked))),
                 qPrintable(run.describe()));
        QVERIFY2(!lines.filter(done).isEmpty(), qPrintable(run.describe()));
        QVERIFY2(lines.last().startsWith(QStringLiteral("完成：改写 1 个，跳过 0 个，失败 1 个；")),
                 qPrintable(run.describe()));
        QCOMPARE(translations(), 3);
#endif
    }

    void emptyFolderIsTold() {
        QVERIFY(QDir().mkpath(path(QStringLiteral("空/子"))));
        writeFile(QStringLiteral("空/子/a.txt"), "一。\n");
        const CliRun cli = run({QStringLiteral("空")});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(cli.errorLines().value(0),
                 QStringLiteral("文件夹 空 中没有 .txt 或 .docx 文件（用 -r 处理子文件夹）"));
        QCOMPARE(translations(), 0);
        QVERIFY(cli.output.isEmpty());
    }
};

// The main function uses a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
