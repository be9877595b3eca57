#include "cli/batch.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <memory>
#include <vector>

#include "cli/input_text.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "rewrite/pace.h"
#include "rewrite/pieces.h"
#include "rewrite/traffic.h"

namespace quenvaro {
namespace {

// Files whose texts are held at once: the runs under way and those read and waiting to start.
// Enough to keep the premium tier's pace busy with short files; a folder of a thousand files
// holds no more than these in memory.
constexpr int kMostOpenFiles = 16;

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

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

enum class FileState { Waiting, Running, Rewritten, Skipped, Failed, Left };

// A file of the batch, from the plan to the line that tells how it went.
struct BatchFile {
    QString input;  // as given
    QString output;
    FileState state = FileState::Waiting;
    QString message;    // told in the files' order; for a rewritten file, where it went
    QString errorCode;  // of a failed run
    qint64 expectedRequests = 0;
};

// Decides for each file whether it is skipped, refused or to be rewritten.
std::vector<BatchFile> plan(const Arguments& arguments, const Level& level) {
    QHash<QString, QString> inputOfOutput;
    for (const QString& input : arguments.files)
        inputOfOutput.insert(identity(outputPath(input, arguments.outDirectory)), input);
    QHash<QString, QString> claimedOutputs;
    std::vector<BatchFile> files;
    for (const QString& input : arguments.files) {
        BatchFile file;
        file.input = input;
        file.output = outputPath(input, arguments.outDirectory);
        const QString producer = inputOfOutput.value(identity(input));
        const QString earlier = claimedOutputs.value(identity(file.output));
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
            if (!arguments.force && outputIsCurrent(input, file.output)) {
                file.state = FileState::Skipped;
                file.message = QStringLiteral("跳过 %1：%2 已存在且比输入新（用 --force 重做）")
                                   .arg(shown(input), shown(file.output));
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

// One file's run as the batch hears it: its requests drive the progress line, its retries are
// told at once, and the first Ctrl-C sends nothing new while the answers out are waited for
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
    void finished(qint64 charactersSent) override { display_.addCharacters(charactersSent); }
    bool stopRequested() const override { return interruptRequested(); }
    bool abandonRequested() const override { return false; }

  private:
    ProgressDisplay& display_;
    Estimate& estimate_;
    QString name_;
};

// A file's run under way, with what it needs to write its result.
struct FileRun {
    size_t file;
    InputText text;
    std::unique_ptr<FileSink> sink;
    std::unique_ptr<LevelRun> run;
};

}  // namespace

bool failsEveryRequest(const QString& errorCode) {
    for (const char* code : {"52003", "54001", "54004", "58000", "58002", "58003", "90107"})
        if (errorCode == QLatin1String(code)) return true;
    return false;
}

BatchOutcome rewriteFiles(const Arguments& arguments, const Level& level) {
    BatchOutcome outcome;
    ProgressDisplay display(int(arguments.files.size()));
    std::vector<BatchFile> files = plan(arguments, level);
    const bool anyToRun = std::any_of(files.begin(), files.end(), [](const BatchFile& file) {
        return file.state == FileState::Waiting;
    });
    if (anyToRun && !arguments.outDirectory.isEmpty() && !QDir().mkpath(arguments.outDirectory)) {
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

    // Reads the next waiting file and starts its run; a file that cannot be read is settled.
    auto startNext = [&] {
        for (; nextToStart < files.size(); ++nextToStart) {
            BatchFile& file = files[nextToStart];
            if (file.state != FileState::Waiting) continue;
            const Result<QByteArray> bytes = readRegularFile(file.input);
            const Result<InputText> text = bytes ? readText(*bytes, arguments.encoding)
                                                 : Result<InputText>::failure(bytes.error());
            if (!text) {
                file.state = FileState::Failed;
                file.message = QStringLiteral("%1：%2").arg(shown(file.input), text.error());
                continue;
            }
            estimate.expect(qint64(level.chain.size()) * estimatedPieces(codePoints(text->text)) -
                            file.expectedRequests);
            auto fileRun = std::make_unique<FileRun>();
            fileRun->file = nextToStart++;
            fileRun->text = *text;
            fileRun->sink =
                std::make_unique<FileSink>(display, estimate, QFileInfo(file.input).fileName());
            fileRun->run =
                std::make_unique<LevelRun>(level, fileRun->text.text, *fileRun->sink, traffic);
            file.state = FileState::Running;
            FileRun& started = *fileRun;
            running.push_back(std::move(fileRun));
            started.run->start();
            return;
        }
    };

    // Tells the files that have ended, in the order they were given.
    auto tellEnded = [&] {
        for (; nextToTell < files.size(); ++nextToTell) {
            BatchFile& file = files[nextToTell];
            switch (file.state) {
                case FileState::Waiting:
                case FileState::Running:
                    return;
                case FileState::Rewritten:
                    ++outcome.rewritten;
                    display.fileDone(QFileInfo(file.input).fileName(), file.message);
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
            if (!fileRun.run->done()) {
                ++it;
                continue;
            }
            BatchFile& file = files[fileRun.file];
            const Result<QString>& rewritten = fileRun.run->result();
            if (!rewritten && rewritten.error().isEmpty()) {
                file.state = FileState::Left;  // stopped by Ctrl-C
            } else {
                // Written as soon as the file is done, whole or not at all.
                const Result<QString> written =
                    rewritten ? writeWhole(file.output, encodeOutput(*rewritten, fileRun.text))
                              : Result<QString>::failure(rewritten.error(), rewritten.errorCode());
                file.state = written ? FileState::Rewritten : FileState::Failed;
                file.message =
                    written ? shown(*written)
                            : QStringLiteral("%1：%2").arg(shown(file.input), written.error());
                file.errorCode = written.errorCode();
                if (failsEveryRequest(file.errorCode) && fatalCode.isEmpty())
                    fatalCode = file.errorCode;
            }
            it = running.erase(it);
        }
        if (!fatalCode.isEmpty())
            // Every further request would be refused the same: the runs under way end here.
            for (auto& fileRun : running) {
                files[fileRun->file].state = FileState::Left;
                fileRun->run.reset();
            }
        if (!fatalCode.isEmpty()) running.clear();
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
    outcome.charactersSent = display.charactersSent();
    return outcome;
}

BatchOutcome rewriteStandardInput(const Arguments& arguments, const Level& level) {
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
    TranslationTraffic& traffic = translationTraffic();
    Estimate estimate(traffic, settings().qps);
    estimate.expect(qint64(level.chain.size()) * estimatedPieces(codePoints(text->text)));
    FileSink sink(display, estimate, name);
    LevelRun run(level, text->text, sink, traffic);
    const Result<QString> rewritten = runToEnd(run);
    display.fileDone(name, QString());
    display.close();
    outcome.charactersSent = display.charactersSent();
    if (rewritten) {
        writeStandardOutput(encodeOutput(*rewritten, *text));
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
    return QStringLiteral("%1：%2；已提交 %3 字符")
        .arg(how, counts, groupedNumber(outcome.charactersSent));
}

int exitStatus(const BatchOutcome& outcome) {
    if (outcome.interrupted) return 130;
    return outcome.failed > 0 || outcome.stopped ? 1 : 0;
}

}  // namespace quenvaro
