// quenvaro-cli at level 3 as a new user runs it, against a stand-in that answers every request
// after 300 ms and refuses with 54003 any request that arrives sooner than 1/QPS after the one
// before. Each scenario is compared with the least that any client could take for its requests:
// max((R - 1)/QPS + 0.3 s, hops x 0.3 s). The later rows run against the stand-in as a network
// would carry requests to it: each arrives up to 3 ms late, at random, and a new connection
// costs 150 ms before its first request arrives.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench_table.h"
#include "standin_server.h"

namespace {

using quenvaro::bench::format;
using quenvaro::bench::median;

constexpr int kAnswerMs = 300;
constexpr int kHops = 9;

// A paragraph of about 150 characters; articles are made of them.
QString paragraph(int number) {
    QString text;
    for (int sentence = 1; text.size() < 150; ++sentence)
        text += QStringLiteral("这是第%1段的第%2句话，用来测量批量去重的速度。")
                    .arg(number)
                    .arg(sentence);
    return text.left(149) + QStringLiteral("。");
}

QString article(int characters) {
    QStringList lines;
    int total = 0;
    for (int number = 1; total < characters; ++number) {
        lines << paragraph(number);
        total += lines.last().size() + 1;
    }
    return lines.join(QLatin1Char('\n'));
}

constexpr int kArrivalJitterMs = 3;
constexpr int kNewConnectionMs = 150;

struct Scenario {
    int number;
    const char* tier;
    double qps;
    const char* work;
    int files;
    int characters;  // of each file
    double target;
    bool network = false;  // arrivals late at random, new connections costly
    int rounds = 0;        // 0: the repetitions of every row
};

struct Measured {
    std::vector<double> ms;
    std::vector<double> requests;
    std::vector<double> refused;
    std::string failure;
};

int repetitions() {
    const int configured = qEnvironmentVariableIntValue("QUENVARO_BENCH_REPETITIONS");
    return std::max(3, (configured > 0 ? configured : 15) / 5);
}

int rounds(const Scenario& scenario) {
    return scenario.rounds > 0 ? scenario.rounds : repetitions();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    standin::Server service;
    if (service.start(0) < 0) {
        quenvaro::bench::printUnmeasured(15, "batch scenarios", "the stand-in could not start");
        return quenvaro::bench::kCouldNotMeasure;
    }
    const Scenario scenarios[] = {
        {15, "standard", 1, "one article, 3,000 characters", 1, 3000, 1.05},
        {16, "advanced", 10, "8 files of 1,500 characters", 8, 1500, 1.15},
        {17, "premium", 100, "one article, 20,000 characters", 1, 20000, 1.15},
        {18, "premium", 100, "8 files of 1,500 characters", 8, 1500, 1.15},
        // The standard tier's two take some 3 and 2.5 minutes a run: one run each.
        {22, "standard", 1, "one article, 20,000 characters", 1, 20000, 1.05, true, 1},
        {23, "standard", 1, "8 files of 1,500 characters", 8, 1500, 1.05, true, 1},
        {24, "advanced", 10, "one article, 20,000 characters", 1, 20000, 1.15, true},
        {25, "advanced", 10, "8 files of 1,500 characters", 8, 1500, 1.15, true},
        {26, "premium", 100, "one article, 20,000 characters", 1, 20000, 1.15, true},
        {27, "premium", 100, "8 files of 1,500 characters", 8, 1500, 1.15, true},
    };
    // Only the rows named in QUENVARO_BENCH_ROWS ("24,26"), when it is set.
    QList<int> only;
    for (const QString& row :
         qEnvironmentVariable("QUENVARO_BENCH_ROWS").split(QLatin1Char(','), Qt::SkipEmptyParts))
        only << row.trimmed().toInt();
    quenvaro::bench::Outcome outcome = quenvaro::bench::kAllTargetsMet;
    for (const Scenario& scenario : scenarios) {
        if (!only.isEmpty() && !only.contains(scenario.number)) continue;
        Measured measured;
        for (int round = 0; round < rounds(scenario) && measured.failure.empty(); ++round) {
            QTemporaryDir folder;
            QStringList files;
            for (int file = 1; file <= scenario.files; ++file) {
                const QString name = QStringLiteral("文章%1.txt").arg(file);
                QFile out(folder.filePath(name));
                out.open(QIODevice::WriteOnly);
                out.write(article(scenario.characters).toUtf8());
                files << name;
            }
            standin::Config config;
            config.delayMs = kAnswerMs;
            config.qps = scenario.qps;
            if (scenario.network) {
                config.arrivalJitterMs = kArrivalJitterMs;
                config.newConnectionDelayMs = kNewConnectionMs;
            }
            service.setConfig(config);
            service.clear();
            QProcess cli;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
            // Every request is sent and counted: no kept answer, no history, and no question
            // about the month's allowance, in a database that is the benchmark's own.
            // The pace's file too: no run starts in the rhythm of the one before.
            environment.insert("QUENVARO_DATA", folder.filePath("data"));
            environment.insert("QUENVARO_STORE", "off");
            environment.insert("QUENVARO_HISTORY", "off");
            environment.insert("QUENVARO_FREE_CHARS", "1000000000");
            environment.remove("QUENVARO_QPS");
            environment.remove("QUENVARO_MAX_CHARS");
            environment.insert("QUENVARO_TIER", scenario.tier);
            environment.insert("QUENVARO_APPID", QString::fromStdString(service.config().appid));
            environment.insert("QUENVARO_SECRET", QString::fromStdString(service.config().secret));
            environment.insert("QUENVARO_BASE_URL", QString::fromStdString(service.baseUrl()) +
                                                        "/api/trans/vip/translate");
            environment.insert("QUENVARO_VERSION_URL", QString::fromStdString(service.baseUrl()) +
                                                           "/quenvaro/version.json");
            environment.insert("no_proxy", "127.0.0.1");
            cli.setProcessEnvironment(environment);
            cli.setWorkingDirectory(folder.path());
            // The version check is not part of the batch: the clock starts at the first request.
            QElapsedTimer clock;
            cli.start(QStringLiteral(QUENVARO_CLI_BINARY),
                      QStringList{"--level", "3", "--out", "out"} + files);
            clock.start();
            if (!cli.waitForFinished(600000) || cli.exitCode() != 0) {
                measured.failure =
                    "quenvaro-cli failed: " + cli.readAllStandardError().toStdString();
                break;
            }
            const double wallMs = double(clock.elapsed());
            std::vector<standin::SeenRequest> requests;
            for (const standin::SeenRequest& request : service.requests())
                if (request.path == "/api/trans/vip/translate") requests.push_back(request);
            double versionMs = 0;
            for (const standin::SeenRequest& request : service.requests())
                if (request.path == "/quenvaro/version.json") versionMs = request.startMs;
            // From the first translation's arrival to the end, as the bound counts.
            const double firstMs = requests.empty() ? 0 : requests.front().startMs;
            measured.ms.push_back(wallMs - (firstMs - versionMs));
            measured.requests.push_back(double(requests.size()));
            measured.refused.push_back(double(service.rateRefusals()));
        }
        const std::string what =
            std::string(scenario.tier) + " tier, " + scenario.work +
            ", level 3 by quenvaro-cli; answers after 300 ms, " +
            (scenario.network
                 ? "arrivals up to " + std::to_string(kArrivalJitterMs) +
                       " ms late, a new connection " + std::to_string(kNewConnectionMs) + " ms, "
                 : std::string()) +
            "54003 sooner than 1/QPS after the previous arrival" +
            (scenario.rounds == 1 ? " (one run)" : "");
        if (!measured.failure.empty()) {
            quenvaro::bench::printUnmeasured(scenario.number, what, measured.failure);
            outcome = quenvaro::bench::kCouldNotMeasure;
            continue;
        }
        const double requests = median(measured.requests);
        const double refused = median(measured.refused);
        const double needed = requests - refused;
        const double boundMs =
            std::max((needed - 1) / scenario.qps * 1000 + kAnswerMs, double(kHops * kAnswerMs));
        const double runMs = median(measured.ms);
        const double ratio = runMs / boundMs;
        const bool met = ratio <= scenario.target && refused <= needed / 100;
        quenvaro::bench::printRow(
            {scenario.number, what,
             format("%.0f ms", runMs) + format(" for %.0f requests", requests) +
                 format(", %.0f refused and retried", refused),
             format("max((R − 1)/QPS + 0.3 s, 9 × 0.3 s) for R = %.0f: ", needed) +
                 format("%.0f ms", boundMs),
             format("ratio %.3f", ratio),
             format("ratio ≤ %.2f", scenario.target) + ", ≤ 1 in 100 refused", met});
        if (!met && outcome == quenvaro::bench::kAllTargetsMet)
            outcome = quenvaro::bench::kTargetMissed;
    }
    return outcome;
}
