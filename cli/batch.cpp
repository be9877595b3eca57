#include "cli/batch.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <optional>
#include <vector>

#include "cli/folders.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "documents/docx.h"
#include "documents/text_file.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "rewrite/pieces.h"
#include "store/history.h"
#include "store/ledger.h"

namespace quenvaro {
namespace {

// A file that is to be rewritten, read and checked before the first request goes out.
struct Job {
    QString input;  // as given
    QString output;
    InputText text;
    qint64 characters = 0;
    std::optional<Docx> docx;  // a Word document, whose paragraphs are the text's lines
};

QString shown(const QString& path) { return printableName(QDir::toNativeSeparators(path)); }

// One file, whatever way it was named.
QString identity(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Reads a file's text; a failure is the reason it cannot be rewritten.
Result<InputText> readText(const QByteArray& bytes, const QByteArray& encoding) {
    Result<InputText> text = decodeInput(bytes, encoding);
    if (text && text->text.isEmpty())
        return Result<InputText>::failure(QStringLiteral("翻译内容为空！"));
    return text;
}

bool hasSuffix(const QString& path, const char* suffix) {
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

// A Word document's paragraphs to rewrite, one per line; a failure says why it is refused.
Result<Docx> readDocument(const QByteArray& bytes) {
    Result<Docx> document = readDocx(bytes);
    if (document && document->count(DocxParagraph::Rewritable) == 0)
        return Result<Docx>::failure(
            QStringLiteral("文档中没有可改写的段落（%1）").arg(docxCountsLine(*document)));
    return document;
}

// Decides for each file whether it is skipped, refused or to be rewritten, telling the first two.
std::vector<Job> plan(const Arguments& arguments, ProgressDisplay& display, BatchOutcome& outcome) {
    QHash<QString, QString> inputOfOutput;
    for (const QString& input : arguments.files)
        inputOfOutput.insert(identity(outputOf(arguments, input)), input);
    QHash<QString, QString> claimedOutputs;
    std::vector<Job> jobs;
    for (const QString& input : arguments.files) {
        const QString output = outputOf(arguments, input);
        const QString producer = inputOfOutput.value(identity(input));
        // A second run over "*.txt" beside the inputs meets the first run's outputs.
        if (!producer.isEmpty()) {
            ++outcome.skipped;
            display.fileSettled();
            display.message(
                QStringLiteral("跳过 %1：它是 %2 的输出").arg(shown(input), shown(producer)));
            continue;
        }
        const QString earlier = claimedOutputs.value(identity(output));
        if (!earlier.isEmpty()) {
            ++outcome.failed;
            display.fileSettled();
            display.message(QStringLiteral("%1：输出文件 %2 也是 %3 的输出，未处理")
                                .arg(shown(input), shown(output), shown(earlier)));
            continue;
        }
        claimedOutputs.insert(identity(output), input);
        // Whatever outputs an earlier run left, an input that is gone is a failure.
        const QString refusal =
            QFileInfo::exists(input) ? outputRefusal(input, output) : QStringLiteral("文件不存在");
        if (!refusal.isEmpty()) {
            ++outcome.failed;
            display.fileSettled();
            display.message(QStringLiteral("%1：%2").arg(shown(input), refusal));
            continue;
        }
        if (!arguments.force && outputIsCurrent(input, output)) {
            ++outcome.skipped;
            display.fileSettled();
            display.message(QStringLiteral("跳过 %1：%2 已存在且比输入新（用 --force 重做）")
                                .arg(shown(input), shown(output)));
            continue;
        }
        const auto refuse = [&](const QString& reason) {
            ++outcome.failed;
            display.fileSettled();
            display.message(QStringLiteral("%1：%2").arg(shown(input), reason));
        };
        if (hasSuffix(input, "doc")) {
            refuse(oldWordFormatReason());
            continue;
        }
        const Result<QByteArray> bytes = readRegularFile(input);
        if (!bytes) {
            refuse(bytes.error());
            continue;
        }
        if (hasSuffix(input, "docx")) {
            const Result<Docx> document = readDocument(*bytes);
            if (!document) {
                refuse(document.error());
                continue;
            }
            InputText text;
            text.text = document->rewritableText();
            jobs.push_back({input, output, text, codePoints(text.text), *document});
            continue;
        }
        const Result<InputText> text = readText(*bytes, arguments.encoding);
        if (!text) {
            refuse(text.error());
            continue;
        }
        jobs.push_back({input, output, *text, codePoints(text->text), std::nullopt});
    }
    return jobs;
}

// The requests of all the jobs after each one, for the time estimate.
std::vector<qint64> requestsAfterEach(const std::vector<Job>& jobs, const Level& level) {
    std::vector<qint64> after(jobs.size(), 0);
    for (size_t i = jobs.size(); i-- > 1;)
        after[i - 1] = after[i] + qint64(level.chain.size()) * estimatedPieces(jobs[i].characters);
    return after;
}

// Counts a file's run into the batch's figures and report; its line's note on the figure.
QString countRun(const QString& file, qint64 characters, qint64 charactersSent,
                 const TargetedRun& run, bool rewritten, const Arguments& arguments,
                 BatchOutcome& outcome) {
    outcome.report.append({file, run.level, characters, charactersSent, rewritten,
                           run.figures.repeatedCharacters, run.figures.textCharacters,
                           int(run.figures.runs.size())});
    if (!rewritten) return QString();
    outcome.textCharacters += run.figures.textCharacters;
    outcome.repeatedCharacters += run.figures.repeatedCharacters;
    if (arguments.targetPercent && !meetsTarget(run.figures, *arguments.targetPercent))
        ++outcome.aboveTarget;
    QString note = QStringLiteral("重复率 ") + rateText(run.figures);
    if (arguments.targetPercent) note += QStringLiteral("（第 %1 级）").arg(run.level);
    return note;
}

// Before anything is sent: with --dry-run the estimate is printed and the batch ends; an
// estimate past what is left of the month's allowance ends it too unless --yes was given.
// True when the batch may go on.
bool costAllowed(const CostEstimate& estimate, const Arguments& arguments, ProgressDisplay& display,
                 BatchOutcome& outcome, int jobs) {
    if (arguments.dryRun) {
        writeStandardOutput(printable(costText(estimate)).toUtf8() + '\n');
        outcome.dryRun = true;
        outcome.left = jobs;
        return false;
    }
    if (!estimate.passesAllowance() || arguments.yes) return true;
    display.message(costText(estimate));
    display.message(QStringLiteral(
        "预计超出本月剩余的免费额度：没有发送任何翻译。确认要继续时加 --yes 再运行"));
    outcome.refused = true;
    outcome.left = jobs;
    return false;
}

// A finished file's run into the history, with its name.
void record(const QString& name, const TargetedRun& run, const QString& original,
            const QString& result, const ProgressDisplay& display) {
    flushLedger();
    HistoryEntry entry;
    entry.level = run.level;
    entry.original = original;
    entry.result = result;
    entry.repeatRate = ratePercent(run.figures);
    entry.charactersSent = display.lastRunSent();
    entry.charactersReused = display.lastRunReused();
    entry.fileName = name;
    recordRun(entry);
}

QString stopLine(const QString& errorCode) {
    return QStringLiteral(
               "翻译服务的错误 %1 会让其余每个文件同样失败，批量去重已停止。请按上面的提示处理后"
               "再运行，已完成的文件会被跳过")
        .arg(errorCode);
}

}  // namespace

bool failsEveryRequest(const QString& errorCode) {
    for (const char* code : {"52003", "54001", "54004", "58000", "58002", "58003", "90107"})
        if (errorCode == QLatin1String(code)) return true;
    return false;
}

BatchOutcome rewriteFiles(const Arguments& arguments) {
    const Level& level = levelNumbered(arguments.level);
    BatchOutcome outcome;
    ProgressDisplay display(int(arguments.files.size()), settings().qps);
    const std::vector<Job> jobs = plan(arguments, display, outcome);
    CostEstimate estimate = monthAllowance();
    for (const Job& job : jobs) estimate += estimateRun(level.chain, job.text.text);
    if (!costAllowed(estimate, arguments, display, outcome, int(jobs.size()))) {
        display.close();
        return outcome;
    }
    if (!jobs.empty() && !arguments.outDirectory.isEmpty() &&
        !QDir().mkpath(arguments.outDirectory)) {
        display.message(QStringLiteral("无法创建输出目录 %1").arg(shown(arguments.outDirectory)));
        outcome.left = int(jobs.size());
        outcome.stopped = true;
        return outcome;  // nothing was sent
    }
    const std::vector<qint64> requestsAfter = requestsAfterEach(jobs, level);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        if (interruptRequested()) {
            outcome.left = int(jobs.size() - i);
            break;
        }
        display.startFile(QFileInfo(job.input).fileName(), job.characters, requestsAfter[i]);
        const qint64 sentBefore = display.charactersSent();
        const TargetedRun run =
            runToTarget(job.text.text, arguments.level, arguments.targetPercent, display);
        const Result<QString>& rewritten = run.result;
        if (!rewritten && interruptRequested() && rewritten.error().isEmpty()) {
            outcome.left = int(jobs.size() - i);
            break;
        }
        // A file found in a subfolder has its own folder under --out.
        if (!arguments.outDirectory.isEmpty()) QDir().mkpath(QFileInfo(job.output).path());
        const Result<QByteArray> bytes =
            !rewritten ? Result<QByteArray>::failure(rewritten.error(), rewritten.errorCode())
            : job.docx ? writeDocx(*job.docx, *rewritten)
                       : Result<QByteArray>::success(encodeOutput(*rewritten, job.text));
        const Result<QString> written =
            bytes ? replaceFile(job.output, *bytes)
                  : Result<QString>::failure(bytes.error(), bytes.errorCode());
        const QString figure =
            countRun(shown(job.input), job.characters, display.charactersSent() - sentBefore, run,
                     bool(written), arguments, outcome);
        display.fileDone(written ? shown(*written) : QString(), figure);
        if (written) {
            ++outcome.rewritten;
            if (job.docx)
                display.message(
                    QStringLiteral("%1：%2").arg(shown(job.input), docxCountsLine(*job.docx)));
            record(QFileInfo(job.input).absoluteFilePath(), run, job.text.text, *rewritten,
                   display);
            continue;
        }
        ++outcome.failed;
        display.message(QStringLiteral("%1：%2").arg(shown(job.input), written.error()));
        if (failsEveryRequest(written.errorCode())) {
            display.message(stopLine(written.errorCode()));
            outcome.left = int(jobs.size() - i - 1);
            outcome.stopped = true;
            break;
        }
    }
    outcome.interrupted = interruptRequested() && outcome.left > 0;
    display.close();
    flushLedger();
    outcome.charactersSent = display.charactersSent();
    outcome.charactersReused = display.charactersReused();
    return outcome;
}

BatchOutcome rewriteStandardInput(const Arguments& arguments) {
    BatchOutcome outcome;
    ProgressDisplay display(1, settings().qps);
    const QString name = QStringLiteral("标准输入");
    const Result<QByteArray> bytes = readStandardInput();
    const Result<InputText> text =
        bytes ? readText(*bytes, arguments.encoding) : Result<InputText>::failure(bytes.error());
    if (!text) {
        ++outcome.failed;
        display.message(QStringLiteral("%1：%2").arg(name, text.error()));
        return outcome;
    }
    const Level& level = levelNumbered(arguments.level);
    if (!costAllowed(estimateRun(level.chain, text->text), arguments, display, outcome, 1)) {
        display.close();
        return outcome;
    }
    display.startFile(name, codePoints(text->text), 0);
    const TargetedRun run =
        runToTarget(text->text, arguments.level, arguments.targetPercent, display);
    const Result<QString>& rewritten = run.result;
    display.fileDone(QString());
    display.close();
    flushLedger();
    outcome.charactersSent = display.charactersSent();
    countRun(name, codePoints(text->text), outcome.charactersSent, run, bool(rewritten), arguments,
             outcome);
    outcome.charactersReused = display.charactersReused();
    if (rewritten) {
        writeStandardOutput(encodeOutput(*rewritten, *text));
        record(QString(), run, text->text, *rewritten, display);
        ++outcome.rewritten;
    } else if (interruptRequested() && rewritten.error().isEmpty()) {
        outcome.left = 1;
        outcome.interrupted = true;
    } else {
        ++outcome.failed;
        display.message(QStringLiteral("%1：%2").arg(name, rewritten.error()));
    }
    return outcome;
}

QString summaryLine(const BatchOutcome& outcome) {
    const QString how = outcome.interrupted ? QStringLiteral("已中断")
                        : outcome.stopped   ? QStringLiteral("已停止")
                                            : QStringLiteral("完成");
    QString counts = QStringLiteral("改写 %1 个，跳过 %2 个，失败 %3 个")
                         .arg(outcome.rewritten)
                         .arg(outcome.skipped)
                         .arg(outcome.failed);
    if (outcome.left > 0) counts += QStringLiteral("，未处理 %1 个").arg(outcome.left);
    QString line = QStringLiteral("%1：%2；已提交 %3 字符")
                       .arg(how, counts, groupedNumber(outcome.charactersSent));
    if (outcome.charactersReused > 0)
        line +=
            QStringLiteral("，复用已保存的 %1 字符").arg(groupedNumber(outcome.charactersReused));
    if (outcome.textCharacters > 0)
        line += QStringLiteral("；重复率 ") +
                rateText(int(outcome.repeatedCharacters), int(outcome.textCharacters));
    if (outcome.aboveTarget > 0)
        line += QStringLiteral("；%1 个到 3 级仍高于目标").arg(outcome.aboveTarget);
    return line;
}

int exitStatus(const BatchOutcome& outcome) {
    if (outcome.interrupted) return kExitInterrupted;
    if (outcome.refused) return kExitCostRefused;
    if (outcome.failed > 0 || outcome.stopped) return kExitSomeFailed;
    return outcome.aboveTarget > 0 ? kExitAboveTarget : kExitDone;
}

}  // namespace quenvaro
