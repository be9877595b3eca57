#include "cli/batch.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <memory>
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
#include "rewrite/pace.h"
#include "rewrite/pieces.h"
#include "rewrite/traffic.h"
#include "store/history.h"
#include "store/ledger.h"

namespace quenvaro {
namespace {

// Files whose texts are held at once: the runs under way and those read and waiting to start.
// Enough to keep the premium tier's pace busy with short files; a folder of a thousand files
// holds no more than these in memory.
constexpr int kMostOpenFiles = 16;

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

// A file's text to rewrite: a text file's, or a Word document's paragraphs, one per line.
struct Job {
    InputText text;
    std::optional<Docx> docx;
};

// Reads a file to rewrite; a failure says why it is refused.
Result<Job> readJob(const QString& input, const QByteArray& encoding) {
    const Result<QByteArray> bytes = readRegularFile(input);
    if (!bytes) return Result<Job>::failure(bytes.error());
    Job job;
    if (hasSuffix(input, "docx")) {
        Result<Docx> document = readDocx(*bytes);
        if (!document) return Result<Job>::failure(document.error());
        if (document->count(DocxParagraph::Rewritable) == 0)
            return Result<Job>::failure(
                QStringLiteral("文档中没有可改写的段落（%1）").arg(docxCountsLine(*document)));
        job.text.text = document->rewritableText();
        job.docx = std::move(*document);
        return Result<Job>::success(std::move(job));
    }
    const Result<InputText> text = readText(*bytes, encoding);
    if (!text) return Result<Job>::failure(text.error());
    job.text = *text;
    return Result<Job>::success(std::move(job));
}

enum class FileState { Waiting, Running, Rewritten, Skipped, Failed, Left };

// A file of the batch, from the plan to the line that tells how it went.
struct BatchFile {
    QString input;  // as given
    QString output;
    FileState state = FileState::Waiting;
    QString message;    // told in the files' order; for a rewritten file, where it went
    QString errorCode;  // of a failed run
    qint64 expectedRequests = 0;
    // Of a file that was run: its characters, what its runs sent, and the last run.
    std::optional<TargetedRun> run;
    qint64 characters = 0;
    qint64 charactersSent = 0;
    QString documentCounts;  // a Word document's paragraphs, told after its line
};

// Decides for each file whether it is skipped, refused or to be rewritten.
std::vector<BatchFile> plan(const Arguments& arguments, const Level& level) {
    QHash<QString, QString> inputOfOutput;
    for (const QString& input : arguments.files)
        inputOfOutput.insert(identity(outputOf(arguments, input)), input);
    QHash<QString, QString> claimedOutputs;
    std::vector<BatchFile> files;
    for (const QString& input : arguments.files) {
        BatchFile file;
        file.input = input;
        file.output = outputOf(arguments, input);
        const QString producer = inputOfOutput.value(identity(input));
        const QString earlier = claimedOutputs.value(identity(file.output));
        const auto refuse = [&](const QString& reason) {
            file.state = FileState::Failed;
            file.message = QStringLiteral("%1：%2").arg(shown(input), reason);
        };
        // A second run over "*.txt" beside the inputs meets the first run's outputs.
        if (!producer.isEmpty()) {
            file.state = FileState::Skipped;
            file.message =
                QStringLiteral("跳过 %1：它是 %2 的输出").arg(shown(input), shown(producer));
        } else if (!earlier.isEmpty()) {
            file.state = FileState::Failed;
            file.message = QStringLiteral("%1：输出文件 %2 也是 %3 的输出，未处理")
                               .arg(shown(input), shown(file.output), shown(earlier));
        } else {
            claimedOutputs.insert(identity(file.output), input);
            // Whatever outputs an earlier run left, an input that is gone is a failure.
            const QString refusal = QFileInfo::exists(input) ? outputRefusal(input, file.output)
                                                             : QStringLiteral("文件不存在");
            if (!refusal.isEmpty()) {
                refuse(refusal);
            } else if (!arguments.force && outputIsCurrent(input, file.output)) {
                file.state = FileState::Skipped;
                file.message = QStringLiteral("跳过 %1：%2 已存在且比输入新（用 --force 重做）")
                                   .arg(shown(input), shown(file.output));
            } else if (hasSuffix(input, "doc")) {
                refuse(oldWordFormatReason());
            }
        }
        // UTF-8 Chinese takes three bytes a character; the estimate is made good once read.
        if (file.state == FileState::Waiting)
            file.expectedRequests =
                qint64(level.chain.size()) *
                estimatedPieces(std::max<qint64>(1, QFileInfo(input).size() / 3));
        files.push_back(std::move(file));
    }
    return files;
}

// The characters of every hop the files' first runs will send, read one file at a time.
CostEstimate batchEstimate(const std::vector<BatchFile>& files, const Arguments& arguments,
                           const Level& level) {
    CostEstimate estimate = monthAllowance();
    for (const BatchFile& file : files) {
        if (file.state != FileState::Waiting) continue;
        const Result<Job> job = readJob(file.input, arguments.encoding);
        if (job) estimate += estimateRun(level.chain, job->text.text);
    }
    return estimate;
}

// Before anything is sent: with --dry-run the estimate is printed and the batch ends; an
// estimate past what is left of the month's allowance ends it too unless --yes was given.
// True when the batch may go on.
bool costAllowed(const CostEstimate& estimate, const Arguments& arguments, ProgressDisplay& display,
                 BatchOutcome& outcome, int files) {
    // The estimate is of the first level's chain: what goes on to the next ones is not known yet.
    const QString told =
        costText(estimate) +
        (arguments.targetPercent
             ? QStringLiteral("\n预计只计第一级；仍重复的句子还会单独送往下一等级，另计字符")
             : QString());
    if (arguments.dryRun) {
        writeStandardOutput(printable(told).toUtf8() + '\n');
        outcome.dryRun = true;
        outcome.left = files;
        return false;
    }
    if (!estimate.passesAllowance() || arguments.yes) return true;
    display.message(told);
    display.message(QStringLiteral(
        "预计超出本月剩余的免费额度：没有发送任何翻译。确认要继续时加 --yes 再运行"));
    outcome.refused = true;
    outcome.left = files;
    return false;
}

// Counts a file's run into the batch's figures and report; its line's note on the figure.
QString countRun(const QString& file, qint64 characters, qint64 charactersSent,
                 const TargetedRun& run, bool rewritten, const Arguments& arguments,
                 BatchOutcome& outcome) {
    outcome.report.append({file, run.level, characters, charactersSent, rewritten,
                           run.figures.repeatedCharacters, run.figures.textCharacters,
                           int(run.figures.runs.size()), run.unitsSentTo[2], run.unitsSentTo[3]});
    if (!rewritten) return QString();
    outcome.textCharacters += run.figures.textCharacters;
    outcome.repeatedCharacters += run.figures.repeatedCharacters;
    outcome.unmetUnits += run.unmetUnits;
    if (arguments.targetPercent && !meetsTarget(run.figures, *arguments.targetPercent))
        ++outcome.aboveTarget;
    QString note = QStringLiteral("重复率 ") + rateText(run.figures);
    if (arguments.targetPercent) {
        // How many units each level took: all of them at the first, then those still repeating.
        QStringList levels;
        for (int level = 1; level <= kLevels; ++level)
            if (run.unitsSentTo[size_t(level)] > 0)
                levels << QStringLiteral("%1 %2 句")
                              .arg(levelTitle(level))
                              .arg(run.unitsSentTo[size_t(level)]);
        note += QStringLiteral("（%1）").arg(levels.join(QStringLiteral("，")));
        if (run.unmetUnits > 0)
            note += QStringLiteral("，%1 句到高级去重仍未达标").arg(run.unmetUnits);
    }
    return note;
}

// A finished file's run into the history, with its name.
void record(const QString& name, const TargetedRun& run, const QString& original,
            qint64 charactersSent, qint64 charactersReused) {
    flushLedger();
    HistoryEntry entry;
    entry.level = run.level;
    entry.original = original;
    entry.result = *run.result;
    entry.repeatRate = ratePercent(run.figures);
    entry.charactersSent = charactersSent;
    entry.charactersReused = charactersReused;
    entry.fileName = name;
    recordRun(entry);
}

QString stopLine(const QString& errorCode) {
    return QStringLiteral(
               "翻译服务的错误 %1 会让其余每个文件同样失败，批量去重已停止。请按上面的提示处理后"
               "再运行，已完成的文件会被跳过")
        .arg(errorCode);
}

// What the batch expects still to take: the requests left at the account's pace, or the answer
// times of the hops left when the pace is not what holds the batch back.
class Estimate {
  public:
    Estimate(const TranslationTraffic& traffic, double qps) : traffic_(traffic), qps_(qps) {}
    void expect(qint64 requests) { expected_ += requests; }
    void sent() { ++sent_; }
    double secondsLeft(int hopsLeft) const {
        const qint64 left = std::max<qint64>(0, expected_ - sent_);
        const double paced =
            double(left) * std::chrono::duration<double>(accountPace().gap(qps_)).count();
        const double answer = traffic_.meanAnswerSeconds();
        if (answer < 0) return paced;
        const double byAnswers = std::max(double(hopsLeft) * answer,
                                          double(left) * answer / HttpTransfers::kMaxConnections);
        return std::max(paced, byAnswers);
    }

  private:
    const TranslationTraffic& traffic_;
    const double qps_;
    qint64 expected_ = 0;
    qint64 sent_ = 0;
};

// One file's runs as the batch hears them: its requests drive the progress line, its retries
// are told at once, and the first Ctrl-C sends nothing new while the answers out are waited for
// (a second one ends the program).
class FileSink : public RunSink {
  public:
    FileSink(ProgressDisplay& display, Estimate& estimate, QString name)
        : display_(display), estimate_(estimate), name_(std::move(name)) {}
    void line(const QString&) override {}
    void progress(const RunProgress& where) override {
        estimate_.sent();
        display_.requestSent(name_, where, estimate_.secondsLeft(where.steps - where.step + 1));
    }
    void retrying(const QString& text) override {
        display_.message(QStringLiteral("%1：%2").arg(name_, text));
    }
    void finished(qint64 charactersSent, qint64 charactersReused) override {
        sent += charactersSent;
        reused += charactersReused;
        display_.addCharacters(charactersSent, charactersReused);
    }
    bool stopRequested() const override { return interruptRequested(); }
    bool abandonRequested() const override { return false; }

    // Over every run of the file: a target may take it through several levels.
    qint64 sent = 0;
    qint64 reused = 0;

  private:
    ProgressDisplay& display_;
    Estimate& estimate_;
    QString name_;
};

// A file's run under way, with what it needs to write its result.
struct FileRun {
    size_t file;
    Job job;
    std::unique_ptr<FileSink> sink;
    std::unique_ptr<Escalation> run;
};

}  // namespace

bool failsEveryRequest(const QString& errorCode) {
    for (const char* code : {"52003", "54001", "54004", "58000", "58002", "58003", "90107"})
        if (errorCode == QLatin1String(code)) return true;
    return false;
}

BatchOutcome rewriteFiles(const Arguments& arguments) {
    const Level& level = levelNumbered(arguments.level);
    BatchOutcome outcome;
    ProgressDisplay display(int(arguments.files.size()));
    std::vector<BatchFile> files = plan(arguments, level);
    const int toRun = int(std::count_if(files.begin(), files.end(), [](const BatchFile& file) {
        return file.state == FileState::Waiting;
    }));
    if (!costAllowed(batchEstimate(files, arguments, level), arguments, display, outcome, toRun)) {
        display.close();
        return outcome;
    }
    if (toRun > 0 && !arguments.outDirectory.isEmpty() && !QDir().mkpath(arguments.outDirectory)) {
        size_t told = 0;
        for (; told < files.size() && files[told].state != FileState::Waiting; ++told) {
            display.fileSettled();
            display.message(files[told].message);
        }
        display.message(QStringLiteral("无法创建输出目录 %1").arg(shown(arguments.outDirectory)));
        outcome.skipped =
            int(std::count_if(files.begin(), files.begin() + long(told),
                              [](const BatchFile& f) { return f.state == FileState::Skipped; }));
        outcome.failed = int(told) - outcome.skipped;
        outcome.left = int(files.size() - told);
        outcome.stopped = true;
        return outcome;  // nothing was sent
    }

    TranslationTraffic& traffic = translationTraffic();
    Estimate estimate(traffic, settings().qps);
    for (const BatchFile& file : files) estimate.expect(file.expectedRequests);
    std::vector<std::unique_ptr<FileRun>> running;
    size_t nextToStart = 0;
    size_t nextToTell = 0;
    QString fatalCode;
    bool stopTold = false;

    const auto startLevel = [&](FileRun& fileRun) {
        fileRun.run = std::make_unique<Escalation>(fileRun.job.text.text, arguments.level,
                                                   arguments.targetPercent, *fileRun.sink, traffic);
        fileRun.run->start();
    };

    // Reads the next waiting file and starts its run; a file that cannot be read is settled.
    const auto startNext = [&] {
        for (; nextToStart < files.size(); ++nextToStart) {
            BatchFile& file = files[nextToStart];
            if (file.state != FileState::Waiting) continue;
            Result<Job> job = readJob(file.input, arguments.encoding);
            if (!job) {
                file.state = FileState::Failed;
                file.message = QStringLiteral("%1：%2").arg(shown(file.input), job.error());
                continue;
            }
            file.characters = codePoints(job->text.text);
            estimate.expect(qint64(level.chain.size()) * estimatedPieces(file.characters) -
                            file.expectedRequests);
            auto fileRun = std::make_unique<FileRun>();
            fileRun->file = nextToStart++;
            fileRun->job = std::move(*job);
            fileRun->sink = std::make_unique<FileSink>(
                display, estimate, printableName(QFileInfo(file.input).fileName()));
            file.state = FileState::Running;
            FileRun& started = *fileRun;
            running.push_back(std::move(fileRun));
            startLevel(started);
            return;
        }
    };

    // A file whose runs have ended is settled and its output written, whole or not at all.
    const auto settle = [&](FileRun& fileRun) {
        BatchFile& file = files[fileRun.file];
        const QString& original = fileRun.job.text.text;
        const TargetedRun ended = targetedRun(*fileRun.run);
        if (!ended.result && ended.result.error().isEmpty()) {
            file.state = FileState::Left;  // stopped by Ctrl-C
            return;
        }
        // A file found in a subfolder has its own folder under --out.
        if (!arguments.outDirectory.isEmpty()) QDir().mkpath(QFileInfo(file.output).path());
        const Result<QByteArray> bytes =
            !ended.result
                ? Result<QByteArray>::failure(ended.result.error(), ended.result.errorCode())
            : fileRun.job.docx
                ? writeDocx(*fileRun.job.docx, *ended.result)
                : Result<QByteArray>::success(encodeOutput(*ended.result, fileRun.job.text));
        const Result<QString> written =
            bytes ? replaceFile(file.output, *bytes)
                  : Result<QString>::failure(bytes.error(), bytes.errorCode());
        file.state = written ? FileState::Rewritten : FileState::Failed;
        file.message = written ? shown(*written)
                               : QStringLiteral("%1：%2").arg(shown(file.input), written.error());
        file.errorCode = written.errorCode();
        file.charactersSent = fileRun.sink->sent;
        file.run = ended;
        if (written) {
            if (fileRun.job.docx) file.documentCounts = docxCountsLine(*fileRun.job.docx);
            record(QFileInfo(file.input).absoluteFilePath(), ended, original, fileRun.sink->sent,
                   fileRun.sink->reused);
        }
        if (failsEveryRequest(file.errorCode) && fatalCode.isEmpty()) fatalCode = file.errorCode;
    };

    // Tells the files that have ended, in the order they were given.
    const auto tellEnded = [&] {
        for (; nextToTell < files.size(); ++nextToTell) {
            BatchFile& file = files[nextToTell];
            const QString figure =
                file.run
                    ? countRun(shown(file.input), file.characters, file.charactersSent, *file.run,
                               file.state == FileState::Rewritten, arguments, outcome)
                    : QString();
            switch (file.state) {
                case FileState::Waiting:
                case FileState::Running:
                    return;
                case FileState::Rewritten:
                    ++outcome.rewritten;
                    display.fileDone(QFileInfo(file.input).fileName(), file.message, figure);
                    if (!file.documentCounts.isEmpty())
                        display.message(
                            QStringLiteral("%1：%2").arg(shown(file.input), file.documentCounts));
                    break;
                case FileState::Skipped:
                    ++outcome.skipped;
                    display.fileSettled();
                    display.message(file.message);
                    break;
                case FileState::Failed:
                    ++outcome.failed;
                    display.fileSettled();
                    display.message(file.message);
                    if (file.errorCode == fatalCode && !fatalCode.isEmpty() && !stopTold) {
                        display.message(stopLine(fatalCode));
                        stopTold = true;
                    }
                    break;
                case FileState::Left:
                    ++outcome.left;
                    break;
            }
        }
    };

    for (;;) {
        const bool stopping = !fatalCode.isEmpty() || interruptRequested();
        while (!stopping && running.size() < size_t(kMostOpenFiles) && nextToStart < files.size() &&
               (running.empty() || traffic.hasRoom()))
            startNext();
        for (auto it = running.begin(); it != running.end();) {
            FileRun& fileRun = **it;
            fileRun.run->checkStop();
            if (fileRun.run->done()) {
                settle(fileRun);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        if (!fatalCode.isEmpty()) {
            // Every further request would be refused the same: the runs under way end here.
            for (auto& fileRun : running) files[fileRun->file].state = FileState::Left;
            running.clear();
        }
        if (!fatalCode.isEmpty() || interruptRequested())
            for (size_t i = nextToStart; i < files.size(); ++i)
                if (files[i].state == FileState::Waiting) files[i].state = FileState::Left;
        tellEnded();
        if (running.empty() &&
            (nextToStart >= files.size() || !fatalCode.isEmpty() || interruptRequested()))
            break;
        if (!running.empty()) traffic.turn();
    }
    tellEnded();
    outcome.stopped = !fatalCode.isEmpty();
    outcome.interrupted = interruptRequested() && outcome.left > 0;
    display.close();
    flushLedger();
    outcome.charactersSent = display.charactersSent();
    outcome.charactersReused = display.charactersReused();
    return outcome;
}

BatchOutcome rewriteStandardInput(const Arguments& arguments) {
    const Level& level = levelNumbered(arguments.level);
    BatchOutcome outcome;
    ProgressDisplay display(1);
    const QString name = QStringLiteral("标准输入");
    const Result<QByteArray> bytes = readStandardInput();
    const Result<InputText> text =
        bytes ? readText(*bytes, arguments.encoding) : Result<InputText>::failure(bytes.error());
    if (!text) {
        ++outcome.failed;
        display.message(QStringLiteral("%1：%2").arg(name, text.error()));
        return outcome;
    }
    if (!costAllowed(estimateRun(level.chain, text->text), arguments, display, outcome, 1)) {
        display.close();
        return outcome;
    }
    TranslationTraffic& traffic = translationTraffic();
    Estimate estimate(traffic, settings().qps);
    estimate.expect(qint64(level.chain.size()) * estimatedPieces(codePoints(text->text)));
    FileSink sink(display, estimate, name);
    const TargetedRun run = runToTarget(text->text, arguments.level, arguments.targetPercent, sink);
    const Result<QString>& rewritten = run.result;
    display.fileDone(name, QString());
    display.close();
    flushLedger();
    outcome.charactersSent = display.charactersSent();
    outcome.charactersReused = display.charactersReused();
    countRun(name, codePoints(text->text), outcome.charactersSent, run, bool(rewritten), arguments,
             outcome);
    if (rewritten) {
        writeStandardOutput(encodeOutput(*rewritten, *text));
        record(QString(), run, text->text, sink.sent, sink.reused);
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
    if (outcome.unmetUnits > 0)
        line += QStringLiteral("；%1 句到高级去重仍未达标").arg(outcome.unmetUnits);
    return line;
}

int exitStatus(const BatchOutcome& outcome) {
    if (outcome.interrupted) return kExitInterrupted;
    if (outcome.refused) return kExitCostRefused;
    if (outcome.failed > 0 || outcome.stopped) return kExitSomeFailed;
    return outcome.aboveTarget > 0 || outcome.unmetUnits > 0 ? kExitAboveTarget : kExitDone;
}

}  // namespace quenvaro
