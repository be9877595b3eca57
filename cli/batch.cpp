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
#include "rewrite/escalate.h"
#include "rewrite/estimate.h"
#include "rewrite/pace.h"
#include "rewrite/pieces.h"
#include "rewrite/traffic.h"
#include "store/history.h"
#include "store/ledger.h"
#include "store/outputs.h"

namespace quenvaro {
namespace {

// Files whose texts are held at once: the runs under way and those read and waiting to start.
// Enough to keep the premium tier's pace busy with short files; a folder of a thousand files
// holds no more than these in memory.
constexpr int kMostOpenFiles = 16;

QString shown(const QString& path) { return printableName(QDir::toNativeSeparators(path)); }

// One file, whatever way it was named.
QString identity(const QString& path) {
    // Makes "a.txt" and "./a.txt" equal. Symbolic links are not resolved; canonicalFilePath()
    // would do that, but it returns an empty string for a file that does not exist, as many
    // outputs do not yet.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A file's text to rewrite: a text file's, or a Word document's paragraphs, one per line.
struct Job {
    InputText text;
    std::optional<Docx> docx;
    // A text file without a character to send (nothing, or line ends only) has nothing to
    // rewrite: it is skipped, not failed.
    bool isEmpty() const { return !docx && text.text.isEmpty(); }
};

QString emptyLine(const QString& name) { return QStringLiteral("%1：文件为空，跳过").arg(name); }

// Reads a file to rewrite; a failure says why it is refused.
Result<Job> readJob(const QString& input, const QByteArray& encoding) {
    const Result<QByteArray> bytes = readRegularFile(input);
    if (!bytes) return Result<Job>::failure(bytes.error());
    Job job;
    if (isWordPackageName(input)) {
        Result<Docx> document = readDocx(*bytes);
        if (!document) return Result<Job>::failure(document.error());
        if (document->count(DocxParagraph::Rewritable) == 0)
            return Result<Job>::failure(
                QStringLiteral("文档中没有可改写的段落（%1）").arg(docxCountsLine(*document)));
        job.text.text = document->rewritableText();
        job.docx = std::move(*document);
        return Result<Job>::success(std::move(job));
    }
    const Result<InputText> text = decodeInput(*bytes, encoding);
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
    QString message;     // told in the files' order; for a rewritten file, where it went
    QString redoReason;  // told before it: why an output newer than the input is redone
    QString errorCode;   // of a failed run
    qint64 expectedRequests = 0;
    // Of a file that was run: its characters, what its runs sent, and the last run.
    std::optional<TargetedRun> run;
    qint64 characters = 0;
    qint64 charactersSent = 0;
    QString documentCounts;  // a Word document's paragraphs, told after its line
};

// What a text costs at the level before anything is sent, and the month's figures that the
// costs of the batch's files are added to: the one place that asks for either.
CostEstimate textEstimate(const Level& level, const QString& text) {
    return estimateRun(level.chain, text);
}
CostEstimate monthEstimate() { return monthAllowance(); }

// A dry run's line for one file: "文章.txt：预计提交约 1,234 字符".
QString fileCostLine(const QString& name, const CostEstimate& estimate) {
    QString line =
        QStringLiteral("%1：预计提交约 %2 字符").arg(name, groupedCount(estimate.characters));
    if (estimate.reused > 0)
        line +=
            QStringLiteral("（另有 %1 字符可复用已保存的译文）").arg(groupedCount(estimate.reused));
    return line;
}

// "第 1 级", or "第 1 级起、目标 10%" with a target.
QString requestText(const OutputOrigin& origin) {
    if (!origin.targetPercent) return QStringLiteral("第 %1 级").arg(origin.firstLevel);
    return QStringLiteral("第 %1 级起、目标 %2%").arg(origin.firstLevel).arg(*origin.targetPercent);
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
                           int(run.figures.runs.size()), run.protectedItems, run.sentencesPutBack,
                           run.unitsSentTo[2], run.unitsSentTo[3]});
    if (!rewritten) return QString();
    outcome.textCharacters += run.figures.textCharacters;
    outcome.repeatedCharacters += run.figures.repeatedCharacters;
    outcome.unmetUnits += run.unmetUnits;
    outcome.protectedItems += run.protectedItems;
    outcome.sentencesPutBack += run.sentencesPutBack;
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
    if (run.protectedItems > 0)
        note += QStringLiteral("；") + protectionSummary(run.protectedItems, run.sentencesPutBack);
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
class TimeLeft {
  public:
    TimeLeft(const TranslationTraffic& traffic, double qps) : traffic_(traffic), qps_(qps) {}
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
    FileSink(ProgressDisplay& display, TimeLeft& timeLeft, QString name)
        : display_(display), timeLeft_(timeLeft), name_(std::move(name)) {}
    void line(const QString&) override {}
    void progress(const RunProgress& where) override {
        answered(where.charactersSent);
        timeLeft_.sent();
        display_.requestSent(name_, where, timeLeft_.secondsLeft(where.hops - where.hop + 1));
    }
    void stepReached(const RunProgress& where) override { answered(where.charactersSent); }
    void retrying(const QString& text) override {
        display_.message(QStringLiteral("%1：%2").arg(name_, text));
    }
    void finished(qint64 charactersSent, qint64 charactersReused) override {
        answered(charactersSent);
        runSent_ = 0;
        sent += charactersSent;
        reused += charactersReused;
        display_.addReused(charactersReused);
    }
    void putBack(const PutBack&, const QString& text) override {
        display_.message(QStringLiteral("%1：%2").arg(name_, text));
    }
    void protection(int items, int putBack) override {
        protectedItems = items;
        sentencesPutBack = putBack;
    }
    bool stopRequested() const override { return interruptRequested(); }
    bool abandonRequested() const override { return false; }

    // Over every run of the file: a target may take it through several levels.
    qint64 sent = 0;
    qint64 reused = 0;
    // Of its last run.
    int protectedItems = 0;
    int sentencesPutBack = 0;

  private:
    // The progress line counts the characters of each answer as it comes, not once a file ends.
    void answered(qint64 runSentSoFar) {
        display_.addSent(runSentSoFar - runSent_);
        runSent_ = runSentSoFar;
    }

    ProgressDisplay& display_;
    TimeLeft& timeLeft_;
    QString name_;
    qint64 runSent_ = 0;  // of the level run under way, as far as the display has counted it
};

// A file's run under way, with what it needs to write its result.
struct FileRun {
    size_t file;
    Job job;
    std::unique_ptr<FileSink> sink;
    std::unique_ptr<Escalation> run;
};

// A batch of files, step by step: the plan decides what becomes of each file before anything is
// read; the estimate reads the files to run and tells the cost; the run sends them, several at
// once, and each file's end writes its output; the files' lines are told in the order the
// files were given, whatever order they end in.
class FileBatch {
  public:
    explicit FileBatch(const Arguments& arguments)
        : arguments_(arguments),
          level_(levelNumbered(arguments.level)),
          display_(int(arguments.files.size())),
          traffic_(translationTraffic()),
          timeLeft_(traffic_, settings().qps) {}

    BatchOutcome rewrite() {
        plan();
        if (estimate() && outputFolderMade()) run();
        display_.close();
        flushLedger();
        outcome_.charactersSent = display_.charactersSent();
        outcome_.charactersReused = display_.charactersReused();
        return outcome_;
    }

  private:
    // Decides for each file whether it is skipped, refused or to be rewritten.
    void plan();
    // The characters of every hop the files' first runs will send, read one file at a time (a
    // dry run lists each file's), and what comes of it; false when the batch ends here.
    bool estimate();
    // The --out folder, made before the first file is sent; false when it cannot be.
    bool outputFolderMade();
    // Sends the files until each has ended, the batch has stopped or Ctrl-C was pressed.
    void run();
    // Reads the next waiting file and starts its run; a file that cannot be read is settled.
    void startNext();
    void startRun(FileRun& fileRun);
    // A file's runs have ended, at the level that met the target or the last: the file ends.
    void runEnded(FileRun& fileRun);
    // A file's last run has ended: its output is written, whole or not at all, and kept in the
    // history, and what it was asked for is noted with it.
    void fileEnded(FileRun& fileRun, const TargetedRun& ended);
    // Tells the files that have ended, in the order they were given.
    void tellEnded();
    // What this batch asks of each file's run, as an output's origin records it.
    OutputOrigin request() const {
        OutputOrigin asked;
        asked.level = arguments_.level;
        asked.firstLevel = arguments_.level;
        asked.targetPercent = arguments_.targetPercent;
        return asked;
    }
    int waitingFiles() const {
        return int(std::count_if(files_.begin(), files_.end(), [](const BatchFile& file) {
            return file.state == FileState::Waiting;
        }));
    }

    const Arguments& arguments_;
    const Level& level_;
    ProgressDisplay display_;
    TranslationTraffic& traffic_;
    TimeLeft timeLeft_;
    BatchOutcome outcome_;
    std::vector<BatchFile> files_;  // in the order given
    std::vector<std::unique_ptr<FileRun>> running_;
    size_t nextToStart_ = 0;
    size_t nextToTell_ = 0;
    QString fatalCode_;  // the first error that would fail every further request
    bool stopTold_ = false;
};

void FileBatch::plan() {
    QHash<QString, QString> inputOfOutput;
    for (const QString& input : arguments_.files)
        inputOfOutput.insert(identity(outputOf(arguments_, input)), input);
    QHash<QString, QString> claimedOutputs;
    for (const QString& input : arguments_.files) {
        BatchFile file;
        file.input = input;
        file.output = outputOf(arguments_, input);
        const QString producer = inputOfOutput.value(identity(input));
        const QString earlier = claimedOutputs.value(identity(file.output));
        const auto refuse = [&](const QString& reason) {
            file.state = FileState::Failed;
            file.message = QStringLiteral("%1：%2").arg(shown(input), reason);
        };
        if (arguments_.unreadableFolders.contains(input)) {
            file.state = FileState::Failed;
            file.message = QStringLiteral("无法读取文件夹 %1（权限不够）").arg(shown(input));
            files_.push_back(std::move(file));
            continue;
        }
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
            } else if (!arguments_.force && outputIsCurrent(input, file.output)) {
                // An output newer than its input stands only if it was asked for as this run is.
                const std::optional<OutputOrigin> origin = outputOrigin(file.output);
                if (origin && !origin->sameRequest(request())) {
                    file.redoReason = QStringLiteral("重做 %1：%2 是按%3得到的，本次为%4")
                                          .arg(shown(input), shown(file.output),
                                               requestText(*origin), requestText(request()));
                } else {
                    file.state = FileState::Skipped;
                    file.message = QStringLiteral("跳过 %1：%2 已存在且比输入新（用 --force 重做）")
                                       .arg(shown(input), shown(file.output));
                }
            }
            if (file.state == FileState::Waiting && hasSuffix(input, "doc")) {
                refuse(oldWordFormatReason());
            }
        }
        // UTF-8 Chinese takes three bytes a character; the estimate is made good once read.
        if (file.state == FileState::Waiting)
            file.expectedRequests =
                qint64(level_.chain.size()) *
                estimatedPieces(std::max<qint64>(1, QFileInfo(input).size() / 3));
        files_.push_back(std::move(file));
    }
}

bool FileBatch::estimate() {
    CostEstimate total = monthEstimate();
    for (const BatchFile& file : files_) {
        // A dry run tells what would become of every file, in their order, and its exit status
        // counts the files that would fail.
        if (file.state != FileState::Waiting) {
            if (arguments_.dryRun) {
                display_.message(file.message);
                ++(file.state == FileState::Skipped ? outcome_.skipped : outcome_.failed);
            }
            continue;
        }
        const Result<Job> job = readJob(file.input, arguments_.encoding);
        if (!job || job->isEmpty()) {
            if (arguments_.dryRun) {
                display_.message(
                    job ? emptyLine(shown(file.input))
                        : QStringLiteral("%1：%2").arg(shown(file.input), job.error()));
                ++(job ? outcome_.skipped : outcome_.failed);
            }
            continue;
        }
        const CostEstimate cost = textEstimate(level_, job->text.text);
        total += cost;
        if (arguments_.dryRun)
            writeStandardOutput(printable(fileCostLine(shown(file.input), cost)).toUtf8() + '\n');
    }
    return costAllowed(total, arguments_, display_, outcome_, waitingFiles());
}

bool FileBatch::outputFolderMade() {
    if (waitingFiles() == 0 || arguments_.outDirectory.isEmpty() ||
        QDir().mkpath(arguments_.outDirectory))
        return true;
    for (; nextToTell_ < files_.size() && files_[nextToTell_].state != FileState::Waiting;
         ++nextToTell_) {
        display_.fileSettled();
        display_.message(files_[nextToTell_].message);
        ++(files_[nextToTell_].state == FileState::Skipped ? outcome_.skipped : outcome_.failed);
    }
    display_.message(QStringLiteral("无法创建输出目录 %1").arg(shown(arguments_.outDirectory)));
    outcome_.left = int(files_.size() - nextToTell_);
    outcome_.stopped = true;
    return false;  // nothing was sent
}

void FileBatch::run() {
    for (const BatchFile& file : files_) timeLeft_.expect(file.expectedRequests);
    for (;;) {
        const bool stopping = !fatalCode_.isEmpty() || interruptRequested();
        while (!stopping && running_.size() < size_t(kMostOpenFiles) &&
               nextToStart_ < files_.size() && (running_.empty() || traffic_.hasRoom()))
            startNext();
        for (auto it = running_.begin(); it != running_.end();) {
            FileRun& fileRun = **it;
            fileRun.run->checkStop();
            if (fileRun.run->done()) {
                runEnded(fileRun);
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
        if (!fatalCode_.isEmpty()) {
            // Every further request would be refused the same: the runs under way end here.
            for (auto& fileRun : running_) files_[fileRun->file].state = FileState::Left;
            running_.clear();
        }
        if (!fatalCode_.isEmpty() || interruptRequested())
            for (size_t i = nextToStart_; i < files_.size(); ++i)
                if (files_[i].state == FileState::Waiting) files_[i].state = FileState::Left;
        tellEnded();
        if (running_.empty() &&
            (nextToStart_ >= files_.size() || !fatalCode_.isEmpty() || interruptRequested()))
            break;
        if (!running_.empty()) traffic_.turn();
    }
    tellEnded();
    outcome_.stopped = !fatalCode_.isEmpty();
    outcome_.interrupted = interruptRequested() && outcome_.left > 0;
}

void FileBatch::startNext() {
    for (; nextToStart_ < files_.size(); ++nextToStart_) {
        BatchFile& file = files_[nextToStart_];
        if (file.state != FileState::Waiting) continue;
        Result<Job> job = readJob(file.input, arguments_.encoding);
        if (!job || job->isEmpty()) {
            file.state = job ? FileState::Skipped : FileState::Failed;
            file.message = job ? emptyLine(shown(file.input))
                               : QStringLiteral("%1：%2").arg(shown(file.input), job.error());
            continue;
        }
        file.characters = codePoints(job->text.text);
        timeLeft_.expect(qint64(level_.chain.size()) * estimatedPieces(file.characters) -
                         file.expectedRequests);
        auto fileRun = std::make_unique<FileRun>();
        fileRun->file = nextToStart_++;
        fileRun->job = std::move(*job);
        fileRun->sink = std::make_unique<FileSink>(display_, timeLeft_,
                                                   printableName(QFileInfo(file.input).fileName()));
        file.state = FileState::Running;
        FileRun& started = *fileRun;
        running_.push_back(std::move(fileRun));
        startRun(started);
        return;
    }
}

void FileBatch::startRun(FileRun& fileRun) {
    fileRun.run = std::make_unique<Escalation>(fileRun.job.text.text, arguments_.level,
                                               arguments_.targetPercent, *fileRun.sink, traffic_);
    fileRun.run->start();
}

void FileBatch::runEnded(FileRun& fileRun) {
    TargetedRun ended = targetedRun(*fileRun.run);
    ended.protectedItems = fileRun.sink->protectedItems;
    ended.sentencesPutBack = fileRun.sink->sentencesPutBack;
    if (!ended.result && ended.result.error().isEmpty()) {
        files_[fileRun.file].state = FileState::Left;  // stopped by Ctrl-C
        return;
    }
    fileEnded(fileRun, ended);
}

void FileBatch::fileEnded(FileRun& fileRun, const TargetedRun& ended) {
    BatchFile& file = files_[fileRun.file];
    // A file found in a subfolder has its own folder under --out.
    if (!arguments_.outDirectory.isEmpty()) QDir().mkpath(QFileInfo(file.output).path());
    const Result<QByteArray> bytes =
        !ended.result ? Result<QByteArray>::failure(ended.result.error(), ended.result.errorCode())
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
        record(QFileInfo(file.input).absoluteFilePath(), ended, fileRun.job.text.text,
               fileRun.sink->sent, fileRun.sink->reused);
        OutputOrigin origin = request();
        origin.level = ended.level;
        recordOutputOrigin(file.output, origin);
    }
    if (failsEveryRequest(file.errorCode) && fatalCode_.isEmpty()) fatalCode_ = file.errorCode;
}

void FileBatch::tellEnded() {
    for (; nextToTell_ < files_.size(); ++nextToTell_) {
        BatchFile& file = files_[nextToTell_];
        const QString figure =
            file.run ? countRun(shown(file.input), file.characters, file.charactersSent, *file.run,
                                file.state == FileState::Rewritten, arguments_, outcome_)
                     : QString();
        const bool told = file.state == FileState::Rewritten || file.state == FileState::Skipped ||
                          file.state == FileState::Failed;
        if (told && !file.redoReason.isEmpty()) display_.message(file.redoReason);
        switch (file.state) {
            case FileState::Waiting:
            case FileState::Running:
                return;
            case FileState::Rewritten:
                ++outcome_.rewritten;
                display_.fileDone(QFileInfo(file.input).fileName(), file.message,
                                  file.charactersSent, figure);
                if (!file.documentCounts.isEmpty())
                    display_.message(
                        QStringLiteral("%1：%2").arg(shown(file.input), file.documentCounts));
                break;
            case FileState::Skipped:
                ++outcome_.skipped;
                display_.fileSettled();
                display_.message(file.message);
                break;
            case FileState::Failed:
                ++outcome_.failed;
                display_.fileSettled();
                display_.message(file.message);
                if (file.errorCode == fatalCode_ && !fatalCode_.isEmpty() && !stopTold_) {
                    display_.message(stopLine(fatalCode_));
                    stopTold_ = true;
                }
                break;
            case FileState::Left:
                ++outcome_.left;
                break;
        }
    }
}

}  // namespace

// Decides whether a failed file ends the batch or the next one is tried. An empty code matches
// none of these.
bool failsEveryRequest(const QString& errorCode) {
    for (const char* code : {"52003", "54001", "54004", "58000", "58002", "58003", "90107"})
        if (errorCode == QLatin1String(code)) return true;
    return false;
}

BatchOutcome rewriteFiles(const Arguments& arguments) { return FileBatch(arguments).rewrite(); }

BatchOutcome rewriteStandardInput(const Arguments& arguments) {
    const Level& level = levelNumbered(arguments.level);
    BatchOutcome outcome;
    ProgressDisplay display(1);
    const QString name = QStringLiteral("标准输入");
    const Result<QByteArray> bytes = readStandardInput();
    const Result<InputText> text =
        bytes ? decodeInput(*bytes, arguments.encoding) : Result<InputText>::failure(bytes.error());
    if (!text) {
        ++outcome.failed;
        display.message(QStringLiteral("%1：%2").arg(name, text.error()));
        return outcome;
    }
    if (text->text.isEmpty()) {
        ++outcome.skipped;
        display.message(QStringLiteral("标准输入为空，跳过"));
        return outcome;
    }
    if (!costAllowed(textEstimate(level, text->text), arguments, display, outcome, 1)) {
        display.close();
        return outcome;
    }
    TranslationTraffic& traffic = translationTraffic();
    TimeLeft timeLeft(traffic, settings().qps);
    timeLeft.expect(qint64(level.chain.size()) * estimatedPieces(codePoints(text->text)));
    FileSink sink(display, timeLeft, name);
    TargetedRun run = runToTarget(text->text, arguments.level, arguments.targetPercent, sink);
    run.protectedItems = sink.protectedItems;
    run.sentencesPutBack = sink.sentencesPutBack;
    const Result<QString>& rewritten = run.result;
    display.fileDone(name, QString(), sink.sent);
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
                       .arg(how, counts, groupedCount(outcome.charactersSent));
    if (outcome.charactersReused > 0)
        line +=
            QStringLiteral("，复用已保存的 %1 字符").arg(groupedCount(outcome.charactersReused));
    if (outcome.textCharacters > 0)
        line += QStringLiteral("；重复率 ") +
                rateText(int(outcome.repeatedCharacters), int(outcome.textCharacters));
    if (outcome.aboveTarget > 0)
        line += QStringLiteral("；%1 个到 3 级仍高于目标").arg(outcome.aboveTarget);
    if (outcome.protectedItems > 0)
        line += QStringLiteral("；") +
                protectionSummary(int(outcome.protectedItems), int(outcome.sentencesPutBack));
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
