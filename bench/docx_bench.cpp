// Rows 19 to 21: the peak memory of reading a Word document and writing its result back, for
// main parts of 1, 12 and 50 MB, each in a process of its own next to the same process reading
// the file alone; and the time, per MB of main part, next to the 1 MB document's.
//
//   quenvaro_bench_docx                      the rows
//   quenvaro_bench_docx --write FILE MB      writes a generated document with a main part of MB
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_table.h"
#include "documents/docx.h"
#include "docx_generator.h"

using namespace quenvaro;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMB = 1024.0 * 1024.0;

// The kernel's high-water mark of resident memory for this process, or -1 when it can't be read.
// From "VmHWM:   64512 kB" the 6-character label is cut and the first word taken: 64512 / 1024 =
// 63.0 MB. The mark doesn't fall when memory is freed, so each figure needs a fresh process.
double peakMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// In the measured process: reads the file, and unless only the file is wanted, reads it as a
// document and writes its result back. Prints the peak, the time and the main part's size.
int measure(const QString& path, bool fileAlone) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 2;
    // These bytes stay alive to the end in both modes, so the peak of the file alone already holds
    // the package and Qt itself.
    const QByteArray bytes = file.readAll();
    double ms = 0;
    if (!fileAlone) {
        // The clock starts with the file already in memory: it covers parsing, building the result
        // and writing it, not the disk.
        const Clock::time_point start = Clock::now();
        const Result<Docx> document = readDocx(bytes);
        if (!document) {
            std::fprintf(stderr, "%s\n", qPrintable(document.error()));
            return 2;
        }
        // The result as the program holds it: one text, a line for each rewritable paragraph.
        QString result;
        // The newline goes before each line but the first. The prefix keeps result non-empty after
        // one paragraph, even one without text, so no line is lost.
        for (const DocxParagraph& paragraph : document->paragraphs)
            if (paragraph.kind == DocxParagraph::Rewritable)
                result += (result.isEmpty() ? QString() : QStringLiteral("\n")) +
                          QStringLiteral("改写") + paragraph.text;
        const Result<QByteArray> written = writeDocx(*document, result);
        if (!written) {
            std::fprintf(stderr, "%s\n", qPrintable(written.error()));
            return 2;
        }
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // run() wants exactly two figures parted by one space, so nothing else may go to standard
    // output here. With the file alone the time is 0.0.
    std::printf("%.1f %.1f\n", peakMB(), ms);
    return 0;
}

struct Measured {
    bool ok = false;
    double peak = 0;
    double ms = 0;
};

// Starts this same executable with --measure and reads its two figures back. A child that takes
// over ten minutes, exits with another status than 0 or prints anything else gives ok = false.
Measured run(const QString& path, bool fileAlone) {
    QProcess process;
    QStringList arguments{QStringLiteral("--measure"), path};
    if (fileAlone) arguments << QStringLiteral("--file-alone");
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", process.readAllStandardError().constData());
        return {};
    }
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 2) return {};
    return {true, figures[0].toDouble(), figures[1].toDouble()};
}

// A fifth of the configured repetitions, but at least 3: 25 gives 5, while 15, 4 or no setting
// gives 3.
int repetitions() {
    const int configured = qEnvironmentVariableIntValue("QUENVARO_BENCH_REPETITIONS");
    return configured > 0 ? std::max(3, configured / 5) : 3;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The children that run() starts enter here too: this must return before the rows begin, or
    // each child would start children of its own.
    if (arguments.size() >= 3 && arguments[1] == QLatin1String("--measure"))
        return measure(arguments[2], arguments.contains(QStringLiteral("--file-alone")));
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--write")) {
        QFile file(arguments[2]);
        if (!file.open(QIODevice::WriteOnly)) return 2;
        // MB may be a fraction: 0.5 asks for 524,288 bytes.
        file.write(bench::generatedDocx(qint64(arguments[3].toDouble() * kMB), 1));
        return file.error() == QFile::NoError ? 0 : 2;
    }

    QTemporaryDir folder;
    int status = bench::kAllTargetsMet;
    double firstMsPerMB = 0;
    const std::vector<int> sizes{1, 12, 50};
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int number = 19 + int(i);
        const std::string what = "a Word document with a " + std::to_string(sizes[i]) +
                                 " MB main part read and its result written back";
        const QString path = folder.filePath(QStringLiteral("%1.docx").arg(sizes[i]));
        QFile file(path);
        // The row number is the seed, so a row measures the same main part whenever the benchmark
        // is run.
        const QByteArray package = bench::generatedDocx(qint64(sizes[i] * kMB), quint32(number));
        if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size()) {
            bench::printUnmeasured(number, what, "the document could not be written");
            status = bench::kCouldNotMeasure;
            continue;
        }
        // Flushes what QFile still buffers before the children open the file by its path.
        file.close();
        std::vector<double> peaks, times, alone;
        for (int r = 0; r < repetitions(); ++r) {
            const Measured measured = run(path, false);
            const Measured fileOnly = run(path, true);
            // One failure ends the row: the lists stay short, and the count below reports it as
            // unmeasured instead of taking a median of fewer runs.
            if (!measured.ok || !fileOnly.ok) break;
            peaks.push_back(measured.peak);
            times.push_back(measured.ms);
            alone.push_back(fileOnly.peak);
        }
        if (peaks.size() != size_t(repetitions())) {
            bench::printUnmeasured(number, what, "the document was refused or the process failed");
            status = bench::kCouldNotMeasure;
            continue;
        }
        const double peak = bench::median(peaks);
        const double ms = bench::median(times);
        const double msPerMB = ms / sizes[i];
        if (i == 0) firstMsPerMB = msPerMB;
        // 63, 96 and 210 MB for parts of 1, 12 and 50 MB. The peak of the file alone is printed
        // for comparison and doesn't enter the verdict.
        const double allowed = 3.0 * sizes[i] + 60;
        const double timeRatio = msPerMB / firstMsPerMB;
        const bool met = peak <= allowed && (i == 0 || timeRatio <= 1.5);
        // The higher status wins: a missed target after a row that could not be measured leaves 2,
        // not 1.
        if (!met) status = std::max(status, int(bench::kTargetMissed));
        bench::printRow(
            {number, what,
             bench::format("peak %.1f MB", peak) + bench::format(", %.0f ms", ms) +
                 bench::format(" (%.1f ms per MB)", msPerMB) +
                 bench::format(", package %.2f MB", package.size() / kMB),
             bench::format("the same process reading the file alone: %.1f MB",
                           bench::median(alone)) +
                 (i == 0 ? std::string()
                         : bench::format("; the 1 MB part: %.1f ms per MB", firstMsPerMB)),
             bench::format("peak / (3 × part + 60 MB) %.2f", peak / allowed) +
                 (i == 0 ? std::string() : bench::format(", time per MB ratio %.2f", timeRatio)),
             i == 0 ? "peak ≤ 3 × part + 60 MB" : "peak ≤ 3 × part + 60 MB, time per MB ≤ 1.5×",
             met});
    }
    return status;
}
