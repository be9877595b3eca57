// The built quenvaro-cli against the stand-in service: standard input to standard output, a
// batch into a folder, a rerun that sends nothing, a failure in the middle, the errors that stop
// a batch, inputs in other encodings and line ends, inputs that are refused, the version gate,
// Ctrl-C, the progress line on a terminal, and the secret in no output.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>
#include <memory>

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/stat.h>
#endif

#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/levels.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

// Bounds on waiting, so that a fault shows as a failure and never as a hang.
constexpr int kRunMs = 30000;

const QString kVersionPath = QStringLiteral("/quenvaro/version.json");

struct CliRun {
    int exitCode = -1;  // -1 when it crashed or had to be stopped
    QByteArray output;
    QByteArray errors;

    QStringList errorLines() const {
        QStringList lines = QString::fromUtf8(errors).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    QString describe() const {
        return QStringLiteral("exit %1\nstdout: %2\nstderr: %3")
            .arg(exitCode)
            .arg(QString::fromUtf8(output), QString::fromUtf8(errors));
    }
};

// What the stand-in makes of a text at the end of a chain back into Chinese: each line that is
// not empty tagged once.
QString rewritten(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (!line.isEmpty()) line = QStringLiteral("[zh] ") + line;
    return lines.join(QLatin1Char('\n'));
}

QByteArray gb18030(const QString& text) {
    return QTextCodec::codecForName("GB18030")->fromUnicode(text);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sink for the window's failure line, worded by the levels themselves.
struct SilentSink : RunSink {
    void line(const QString&) override {}
};

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Service> service;
    std::unique_ptr<QTemporaryDir> folder;

    QString secret() const { return QString::fromStdString(service->server.config().secret); }

    QProcessEnvironment environment(const QMap<QString, QString>& extra = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The fixture has pointed this process's QUENVARO_* variables at the stand-in; the
        // secret is given again, since reading the settings takes it out of the environment.
        environment.insert(QStringLiteral("QUENVARO_SECRET"), secret());
        for (auto entry = extra.begin(); entry != extra.end(); ++entry)
            environment.insert(entry.key(), entry.value());
        return environment;
    }

    void start(QProcess& cli, const QStringList& arguments,
               const QMap<QString, QString>& extra = {}) const {
        cli.setProcessEnvironment(environment(extra));
        cli.setWorkingDirectory(folder->path());
        cli.start(QStringLiteral(QUENVARO_CLI_BINARY), arguments);
    }

    static CliRun finish(QProcess& cli) {
        CliRun run;
        if (!cli.waitForFinished(kRunMs)) {
            cli.kill();
            cli.waitForFinished();
        } else if (cli.exitStatus() == QProcess::NormalExit) {
            run.exitCode = cli.exitCode();
        }
        run.output = cli.readAllStandardOutput();
        run.errors = cli.readAllStandardError();
        return run;
    }

    CliRun run(const QStringList& arguments, const QByteArray& input = QByteArray(),
               const QMap<QString, QString>& extra = {}) const {
        QProcess cli;
        start(cli, arguments, extra);
        if (!cli.waitForStarted(kRunMs)) return CliRun();
        cli.write(input);
        cli.closeWriteChannel();
        return finish(cli);
    }

    QString path(const QString& name) const { return folder->filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    // Three articles, 一.txt 二.txt 三.txt, of one paragraph each.
    QStringList writeArticles() const {
        QStringList names;
        for (const QString& name :
             {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
            writeFile(name + QStringLiteral(".txt"),
                      QStringLiteral("第%1篇文章的内容。\n").arg(name).toUtf8());
            names << name + QStringLiteral(".txt");
        }
        return names;
    }

    QByteArray expectedArticle(const QString& name) const {
        return (rewritten(QStringLiteral("第%1篇文章的内容。").arg(name)) + QLatin1Char('\n'))
            .toUtf8();
    }

    int translations() const { return int(translationRequests(service->server).size()); }

    // The files in the folder, temporary ones of an unfinished write included.
    QStringList filesIn(const QString& directory) const {
        return QDir(path(directory)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The window's line for a run whose request number `errorAt` the service refuses with code.
    QString windowFailureLine(const std::string& code, int errorAt) const {
        standin::Config config;
        config.errorCode = code;
        config.errorAt = errorAt;
        service->server.setConfig(config);
        SilentSink sink;
        const Result<QString> result =
            runLevel(simpleLevel(), QStringLiteral("第二篇文章的内容。"), sink);
        service->server.setConfig(standin::Config{});
        service->server.clear();
        return result.error();
    }

  private slots:
    void initTestCase() { service = std::make_unique<Service>(); }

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
        QTest::newRow("level 1 by default") << QStringList() << 3;
        QTest::newRow("level 2") << QStringList{"--level", "2"} << 5;
        QTest::newRow("level 3") << QStringList{"--level=3"} << 9;
    }

    void standardInputToStandardOutput() {
        QFETCH(QStringList, arguments);
        QFETCH(int, requests);
        const QString text = QStringLiteral("第一段。\n\n第二段。\n");
        const CliRun cli = run(arguments, text.toUtf8());
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.describe()));
        QCOMPARE(QString::fromUtf8(cli.output), rewritten(text));
        QCOMPARE(translations(), requests);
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
        const QString text = QStringLiteral("第一段。\n第二段𠀀。\n");
        const QString crlf = QString(text).replace("\n", "\r\n");
        // Qt on Windows has no ICU, and its own GB18030 codec reads a four-byte character beyond
        // the BMP wrongly (the check that the text encodes back to its bytes then refuses the
        // file), so the GB18030 rows keep to the BMP; the UTF-8 rows carry such a character.
        const QString bmp = QStringLiteral("第一段。\n第二段。\n");
        const QString bmpCrlf = QString(bmp).replace("\n", "\r\n");
        QTest::newRow("UTF-8") << text.toUtf8() << QStringList() << rewritten(text).toUtf8();
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBF" + text.toUtf8()) << QStringList()
            << QByteArray("\xEF\xBB\xBF" + rewritten(text).toUtf8());
        QTest::newRow("CRLF") << crlf.toUtf8() << QStringList() << rewritten(crlf).toUtf8();
        QTest::newRow("GB18030") << gb18030(bmp) << QStringList() << rewritten(bmp).toUtf8();
        QTest::newRow("GB18030 with CRLF")
            << gb18030(bmpCrlf) << QStringList() << rewritten(bmpCrlf).toUtf8();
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
        QCOMPARE(readFile(path(QStringLiteral("文章.去重.txt"))), output);
        QCOMPARE(readFile(path(QStringLiteral("文章.txt"))), input);
        for (const standin::SeenRequest& request : translationRequests(service->server))
            QVERIFY(!queryField(request, "q").contains(QLatin1Char('\r')));
        QCOMPARE(translations(), 3);
    }

    // Every file of the batch goes through one connection, and the folder is made when missing.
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
        // The version document's connection, and the one of every translation.
        QCOMPARE(service->server.connections(), 2);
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
        const QDateTime written = QFileInfo(path(QStringLiteral("out/二.去重.txt"))).lastModified();
        service->server.clear();

        const CliRun again = run(arguments);
        QVERIFY2(again.exitCode == 0, qPrintable(again.describe()));
        QCOMPARE(translations(), 0);
        QStringList skipped;
        for (const QString name : {"一", "二", "三"})
            skipped << QStringLiteral("跳过 %1.txt：%2 已存在且比输入新（用 --force 重做）")
                           .arg(name, QDir::toNativeSeparators("out/" + name + ".去重.txt"));
        QCOMPARE(again.errorLines(),
                 skipped + QStringList{"完成：改写 0 个，跳过 3 个，失败 0 个；已提交 0 字符"});
        QCOMPARE(QFileInfo(path(QStringLiteral("out/二.去重.txt"))).lastModified(), written);

        // An input changed since: only that one is redone.
        QFile changed(path(QStringLiteral("二.txt")));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                    QFileDevice::FileModificationTime));
        changed.close();
        QCOMPARE(run(arguments).exitCode, 0);
        QCOMPARE(translations(), 3);
        QCOMPARE(queryField(translationRequests(service->server)[0], "q"),
                 QStringLiteral("第二篇文章的内容。"));

        service->server.clear();
        const CliRun forced = run(QStringList{"--force"} + arguments);
        QCOMPARE(forced.exitCode, 0);
        QCOMPARE(translations(), 9);
        QVERIFY2(
            forced.errorLines().last().startsWith(QStringLiteral("完成：改写 3 个，跳过 0 个")),
            qPrintable(forced.describe()));
    }

    // A second run over every .txt beside the inputs meets the first run's outputs among them.
    void outputsGivenAsInputsAreSkipped() {
        const QStringList articles = writeArticles();
        QCOMPARE(run(articles).exitCode, 0);
        service->server.clear();
        const QStringList everyText =
            QDir(folder->path()).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        QCOMPARE(everyText.size(), 6);
        const CliRun again = run(QStringList{"--force"} + everyText);
        QVERIFY2(again.exitCode == 0, qPrintable(again.describe()));
        QCOMPARE(translations(), 9);
        QVERIFY2(
            again.errorLines().contains(QStringLiteral("跳过 二.去重.txt：它是 二.txt 的输出")),
            qPrintable(again.describe()));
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
        QTest::newRow("folder") << "folder"
                                << "不是普通文件";
        QTest::newRow("missing") << "missing"
                                 << "文件不存在";
        QTest::newRow("neither UTF-8 nor GB18030")
            << "binary"
            << "既不是有效的 UTF-8 文本，也不是有效的 GB18030 文本（可用 --encoding 指定编码）";
        QTest::newRow("UTF-16") << "utf16"
                                << "按 UTF-8 读取时含有 NUL 字符，不是文本文件";
        QTest::newRow("empty") << "empty"
                               << "翻译内容为空！";
        QTest::newRow("line ends only") << "blank"
                                        << "翻译内容为空！";
    }

    void refusedInputs() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString refused = QStringLiteral("坏.txt");
#ifndef Q_OS_WIN
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path(refused)).constData(), 0600), 0);
#endif
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path(refused)));
        else if (kind == QLatin1String("binary"))
            writeFile(refused, QByteArray("\x89PNG\r\n\x1a\n\x00\x00\xff\x80", 12));
        else if (kind == QLatin1String("utf16"))
            writeFile(refused, QByteArray("a\0b\0", 4));
        else if (kind == QLatin1String("empty"))
            writeFile(refused, QByteArray());
        else if (kind == QLatin1String("blank"))
            writeFile(refused, QByteArray("\r\n\r\n"));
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

    // The window program's gate: only a document naming 1.0 lets anything be sent.
    void versionGate_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("2.0")
            << 200 << QByteArray("{\"version_code\":\"2.0\",\"newUrl\":\"https://example.org/dl\"}")
            << QStringList{
                   "发现新版本，请更新！新版本号：2.0 ", "下载地址为：https://example.org/dl",
                   "版本检查未通过，没有发送任何翻译。新版本的下载地址：https://example.org/dl"};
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
        QVERIFY2(batch.exitCode == 3, qPrintable(batch.describe()));
        QCOMPARE(batch.errorLines(), lines);
        QVERIFY(batch.output.isEmpty());
        const CliRun piped = run(QStringList(), QByteArray("你好\n"));
        QCOMPARE(piped.exitCode, 3);
        QVERIFY(piped.output.isEmpty());

        QCOMPARE(translations(), 0);
        QCOMPARE(int(service->server.requests().size()), 2);
        QCOMPARE(QString::fromStdString(service->server.requests()[0].path), kVersionPath);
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

    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const CliRun cli = run(arguments);
        QCOMPARE(cli.exitCode, 2);
        QCOMPARE(cli.errorLines(), QStringList{line});
        QVERIFY(cli.output.isEmpty());
        QCOMPARE(int(service->server.requests().size()), 0);
    }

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

    // On a terminal, standard error holds one line redrawn in place instead of a line per file.
    void terminalShowsOneUpdatingLine() {
#ifdef Q_OS_WIN
        QSKIP("script(1) gives the program a terminal on Linux only");
#endif
        const QStringList articles = writeArticles();
        QProcess script;
        script.setProcessEnvironment(environment());
        script.setWorkingDirectory(folder->path());
        const QString command = QStringLiteral("%1 --out out %2 2>&1 >/dev/null")
                                    .arg(QStringLiteral(QUENVARO_CLI_BINARY), articles.join(' '));
        script.start(QStringLiteral("script"),
                     {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        QVERIFY(script.waitForStarted(kRunMs));
        const CliRun terminal = finish(script);
        QVERIFY2(terminal.exitCode == 0, qPrintable(terminal.describe()));
        const QString shown = QString::fromUtf8(terminal.output);
        // The files go together: how many are done when another's request goes is not fixed.
        for (const char* part : {"\r[0/3] 一.txt 第 1/3 步 · 已提交 0 字符 · 约剩 ",
                                 "/3] 二.txt 第 3/3 步 · 已提交 ", "/3] 三.txt 第 1/3 步"})
            QVERIFY2(shown.contains(QString::fromUtf8(part)), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("→")), qPrintable(shown));
        QVERIFY2(shown.trimmed().endsWith(QStringLiteral("字符")) &&
                     shown.contains(QStringLiteral("\r完成：改写 3 个")),
                 qPrintable(shown));
        QCOMPARE(filesIn(QStringLiteral("out")).size(), 3);
    }

    void secretInNoOutput_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("errorCode");
        QTest::newRow("a batch with a failure")
            << QStringList{"--out", "out"} << QByteArray("54003");
        QTest::newRow("standard input") << QStringList() << QByteArray();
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
        if (!arguments.isEmpty()) arguments += writeArticles();
        const CliRun cli = run(arguments, QByteArray("你好\n"));
        QVERIFY(cli.exitCode >= 0);
        QByteArray everything = cli.output + cli.errors;
        for (const QString& name : filesIn(QStringLiteral("out")))
            everything += readFile(path(QStringLiteral("out/") + name));
        QVERIFY(!everything.isEmpty());
        QVERIFY(!everything.contains(secret().toUtf8()));
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
