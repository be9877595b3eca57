// quenvaro-cli: the window program's rewriting for many files at once, from a terminal or a
// script. The same settings, the same version check, the same client and levels; its own face.
#include <QCoreApplication>

#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/progress.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "store/database.h"
#include "update/check.h"

using namespace quenvaro;

namespace {

void say(const QString& line) { writeStandardError(printable(line).toUtf8() + '\n'); }

int usageError(const QString& what) {
    say(QStringLiteral("quenvaro-cli：") + what);
    return 2;
}

// Tells the refused settings; false when no request could be signed. The secret comes from the
// environment, the keyring or the settings file, in that order, as in the window program.
bool settingsAreUsable() {
    for (const QString& problem : untoldSettingProblems()) say(problem);
    completeSecretFromKeyring();
    const QString missing = missingCredentials(settings());
    if (!missing.isEmpty()) say(missing);
    return missing.isEmpty();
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

const Level& levelNumbered(int number) {
    if (number == 3) return advancedLevel();
    if (number == 2) return intermediateLevel();
    return simpleLevel();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);

    const Result<Arguments> parsed = parseArguments(QCoreApplication::arguments().mid(1));
    if (!parsed) return usageError(parsed.error());
    if (parsed->help) {
        writeStandardOutput(usageText().toUtf8());
        return 0;
    }
    Arguments arguments = *parsed;
    arguments.files = shellExpanded(arguments.files);

    if (!settingsAreUsable()) return 1;
    databaseOpen();
    sayDatabaseNotice();

    // An estimate sends nothing, so it needs no version check either.
    if (!arguments.dryRun && !passVersionCheck()) return 3;

    catchInterrupt();
    const Level& level = levelNumbered(arguments.level);
    const BatchOutcome outcome = arguments.files.isEmpty() ? rewriteStandardInput(arguments, level)
                                                           : rewriteFiles(arguments, level);

    sayDatabaseNotice();
    if (!outcome.dryRun && !outcome.refused) say(summaryLine(outcome));
    return exitStatus(outcome);
}
