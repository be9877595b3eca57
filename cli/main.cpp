// quenvaro-cli: the window program's rewriting for many files at once, from a terminal or a
// script. The same settings, the same version check, the same client and levels; its own face.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/folders.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "quenvaro_build.h"
#include "store/database.h"
#include "update/check.h"

using namespace quenvaro;

namespace {

void say(const QString& line) { writeStandardError(printable(line).toUtf8() + '\n'); }

int usageError(const QString& what) {
    say(QStringLiteral("quenvaro-cli：") + what);
    return kExitUsage;
}

void sayRefusedSettings() {
    for (const QString& problem : untoldSettingProblems()) say(problem);
}

// Whether a request could be signed; when not, a line says so. The secret comes from the
// environment, the keyring or the settings file, in that order, as in the window program; the
// line names each of the places where a terminal's user can set it.
bool accountIsSet() {
    completeSecretFromKeyring();
    const Settings& current = settings();
    QStringList missing;
    if (current.appid.isEmpty()) missing << QStringLiteral("app ID");
    if (current.appseceret.isEmpty()) missing << QStringLiteral("密钥");
    if (missing.isEmpty()) return true;
    say(QStringLiteral("未设置翻译服务的%1。请设置环境变量 QUENVARO_APPID 和 QUENVARO_SECRET，"
                       "或在设置文件 %2 中写入 appid 和 appseceret，或在窗口程序 quenvaro 的"
                       "“账户设置…”对话框中填写")
            .arg(missing.join(QStringLiteral("和")),
                 QDir::toNativeSeparators(
                     settingsFilePath(QProcessEnvironment::systemEnvironment()))));
    return false;
}

// The window program's version check. Its lines are told only when it does not pass, followed by
// the download address; no browser is opened from a terminal or a script.
bool passVersionCheck() {
    newUrl = QStringLiteral("#");
    QStringList lines;
    if (update([&lines](const QString& line) { lines << line; })) return true;
    for (const QString& line : lines) say(line);
    say(newUrl == QLatin1String("#")
            ? QStringLiteral("版本检查未通过，没有发送任何翻译")
            : QStringLiteral("版本检查未通过，没有发送任何翻译。新版本的下载地址：%1").arg(newUrl));
    return false;
}

// What the database has to tell (a damaged file set aside, a failed write), once.
void sayDatabaseNotice() {
    const QString notice = untoldDatabaseNotice();
    if (!notice.isEmpty()) say(notice);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);

    const Result<Arguments> parsed = parseArguments(QCoreApplication::arguments().mid(1));
    if (!parsed) return usageError(parsed.error());
    if (parsed->help) {
        writeStandardOutput(usageText().toUtf8());
        return kExitDone;
    }
    if (parsed->version) {
        writeStandardOutput(QByteArrayLiteral("quenvaro-cli " QUENVARO_VERSION "\n"));
        return kExitDone;
    }
    Arguments arguments = *parsed;
    const bool fromStandardInput = arguments.files.isEmpty();
    arguments.files = shellExpanded(arguments.files);
    QStringList notes;
    arguments = withFolderContents(arguments, notes);
    for (const QString& note : notes) say(note);

    // The command line's choice of protection wins over the environment's and the file's.
    if (!arguments.protect.isNull()) qputenv("QUENVARO_PROTECT", arguments.protect.toUtf8());
    if (!arguments.glossaryPath.isNull())
        qputenv("QUENVARO_GLOSSARY", QFile::encodeName(arguments.glossaryPath));
    if (!arguments.protect.isNull() || !arguments.glossaryPath.isNull()) reloadSettings();
    if (!arguments.reportPath.isEmpty() && !arguments.dryRun) {
        const QString refusal = reportRefusal(arguments.reportPath);
        if (!refusal.isEmpty())
            return usageError(QStringLiteral("无法写入报告 %1：%2")
                                  .arg(QDir::toNativeSeparators(arguments.reportPath), refusal));
    }
    sayRefusedSettings();
    // An estimate sends nothing, so it needs no account, and no keyring is asked for one.
    if (!arguments.dryRun && !accountIsSet()) return kExitNoAccount;
    databaseOpen();
    sayDatabaseNotice();

    // An estimate sends nothing, so it needs no version check either.
    if (!arguments.dryRun && !passVersionCheck()) return kExitVersionCheck;

    catchInterrupt();
    const BatchOutcome outcome =
        fromStandardInput ? rewriteStandardInput(arguments) : rewriteFiles(arguments);

    sayDatabaseNotice();
    if (!outcome.dryRun && !outcome.refused) say(summaryLine(outcome));
    if (!arguments.reportPath.isEmpty() && !outcome.dryRun && !outcome.refused) {
        const Result<QString> written =
            replaceFile(arguments.reportPath, reportCsv(outcome.report));
        if (!written) {
            say(written.error());
            return outcome.interrupted ? kExitInterrupted : kExitSomeFailed;
        }
    }
    return exitStatus(outcome);
}
