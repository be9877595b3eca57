// Whole-process measurements of the built program next to a minimal Qt Widgets program that also
// loads libcurl and shows one Chinese line, by plain timing: start-up from spawn to "准备就绪！",
// and peak resident memory after a level-3 run.
// The program runs unmodified; the observer library, preloaded into both programs alike, sees
// the log from outside and drives the run (see observer.cpp).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "bench_table.h"
#include "bench_timing.h"
#include "standin_server.h"

// POSIX leaves the declaration of this variable to the program. It is only read: Environment
// copies it, settings are layered onto the copies, and each child gets its own array through
// posix_spawn, so the bench's own environment stays as it was.
extern char** environ;

namespace {

using quenvaro::bench::repetitions;

using quenvaro::bench::format;
using quenvaro::bench::median;

// Goes into the child's environment before the child exists, so the number must be fixed in
// advance. It lies clear of descriptors 0 to 2, and the observer reports nothing when the number
// is not positive.
constexpr int kObserverFd = 100;
constexpr int kRunTimeoutMs = 30000;

// A level-3 text of the size a user pastes: a few paragraphs.
const char kLevel3Text[] =
    "春天来了，城市的街道两旁开满了鲜花。人们走出家门，享受温暖的阳光。\n"
    "孩子们在公园里奔跑，老人们坐在长椅上聊天，一切都显得那么美好。\n"
    "傍晚时分，夕阳把天空染成了橘红色，远处传来悠扬的歌声。\n"
    "这样平凡而温馨的日子，正是我们每个人心中最珍贵的回忆。";

// The observer stamps its "ready" line from the same clock. CLOCK_MONOTONIC is shared by all
// processes of the machine, so its stamp and the spawn time taken here can be subtracted.
qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct ProcessRun {
    // Stays empty unless a "ready" line arrived, which tells a missing report from a time of zero.
    std::optional<double> readyMs;  // spawn to the observer's "ready"
    double exitMs = 0;              // spawn to the end of the process
    long maxRssKb = 0;              // the kernel's peak resident set of the process
    std::string observerVmHwmKb;    // what the process read just before it quit
    // Empty means the run succeeded; otherwise it holds the first reason found, and later ones do
    // not replace it.
    std::string failure;
};

class Environment {
  public:
    Environment() {
        for (char** entry = environ; *entry; ++entry) entries_.emplace_back(*entry);
    }
    void set(const std::string& name, const std::string& value) {
        // The "=" is part of the comparison, so setting QUENVARO_QPS cannot overwrite a longer
        // name that merely begins with it.
        const std::string prefix = name + "=";
        for (std::string& entry : entries_)
            if (entry.compare(0, prefix.size(), prefix) == 0) {
                entry = prefix + value;
                return;
            }
        entries_.push_back(prefix + value);
    }
    // The pointers lead into entries_ and hold only until the next set() or the end of this
    // object. Call it after the last set(). The closing null marks the end of the array for
    // posix_spawn.
    std::vector<char*> pointers() {
        std::vector<char*> result;
        for (std::string& entry : entries_) result.push_back(entry.data());
        result.push_back(nullptr);
        return result;
    }

  private:
    std::vector<std::string> entries_;
};

// Starts the binary, collects the observer's lines until the pipe closes, then reaps the process
// and parses what was said. The environment and arguments come by value because the call adds a
// variable to the one and hands out writable pointers into both.
ProcessRun runProcess(const std::string& binary, Environment environment,
                      std::vector<std::string> arguments = {}) {
    ProcessRun run;
    int channel[2];
    // O_CLOEXEC keeps both original ends out of the started program; only the copy made by dup2
    // below, which does not inherit the flag, survives the exec.
    if (pipe2(channel, O_CLOEXEC) != 0) {
        run.failure = "no pipe";
        return run;
    }
    environment.set("QUENVARO_OBSERVER_FD", std::to_string(kObserverFd));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], kObserverFd);
    // The program's own output is discarded so that it cannot mix with the printed table.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> envp = environment.pointers();
    std::string path = binary;
    std::vector<char*> argv{path.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const qint64 spawnedNs = monotonicNs();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);
    // posix_spawn returns the error number itself. Without a child there is nothing to wait for,
    // so only the pipe needs closing.
    if (spawned != 0) {
        ::close(channel[0]);
        run.failure = "could not start " + binary;
        return run;
    }

    std::string said;
    // One deadline covers the whole run, however many lines arrive. The cast comes first because
    // 30000 × 1000000 = 30,000,000,000 does not fit a 32-bit int.
    const qint64 deadlineNs = spawnedNs + qint64(kRunTimeoutMs) * 1000000;
    for (;;) {
        pollfd readable{channel[0], POLLIN, 0};
        // A negative timeout would make poll wait forever, so a deadline already past becomes 0.
        const int waitMs = int(std::max<qint64>(0, (deadlineNs - monotonicNs()) / 1000000));
        if (poll(&readable, 1, waitMs) <= 0) {
            ::kill(pid, SIGKILL);
            run.failure = binary + " did not finish within the time allowed";
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        // Zero is the end of the stream: the last write end has closed, normally because the child
        // ended. This is why the parent closes its own copy right after the spawn; with it open,
        // each run would last until the deadline.
        if (n <= 0) break;
        said.append(buffer, size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    // Also reached after a kill, so no zombie is left. The usage filled in is this child's alone,
    // and on Linux ru_maxrss is in kilobytes.
    wait4(pid, &status, 0, &usage);
    run.exitMs = double(monotonicNs() - spawnedNs) / 1e6;
    run.maxRssKb = usage.ru_maxrss;

    // Each prefix is cut off by its length. A stamp of 5,120,000,000 ns after a spawn at
    // 5,000,000,000 ns gives readyMs = 120.
    for (const QByteArray& line : QByteArray::fromStdString(said).split('\n')) {
        if (line.startsWith("ready "))
            run.readyMs = double(line.mid(6).toLongLong() - spawnedNs) / 1e6;
        else if (line.startsWith("done "))
            run.observerVmHwmKb = line.mid(5).toStdString();
        else if (line.startsWith("failed ") && run.failure.empty())
            run.failure = line.mid(7).toStdString();
    }
    // A process ended by a signal has no exit status, so WIFEXITED is asked first.
    if (run.failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        run.failure = binary + " did not exit with status 0";
    return run;
}

}  // namespace

int main() {
    standin::Server service;
    if (service.start(0) < 0) {
        quenvaro::bench::printUnmeasured(3, "start-up", "the stand-in could not start");
        return quenvaro::bench::kCouldNotMeasure;
    }
    Environment environment;
    environment.set("QT_QPA_PLATFORM", "offscreen");
    environment.set("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
    // Every request is sent: no kept answer, no history, no question about the month's
    // allowance, and nothing written to the user's own database.
    const QTemporaryDir dataFolder;
    // The folder is removed when dataFolder goes out of scope at the end of main, after the last
    // run.
    environment.set("QUENVARO_DATA", dataFolder.path().toStdString());
    environment.set("QUENVARO_STORE", "off");
    environment.set("QUENVARO_HISTORY", "off");
    environment.set("QUENVARO_FREE_CHARS", "1000000000");
    environment.set("QUENVARO_QPS", "1000000000");
    environment.set("QUENVARO_APPID", service.config().appid);
    environment.set("QUENVARO_SECRET", service.config().secret);
    environment.set("QUENVARO_BASE_URL", service.baseUrl() + "/api/trans/vip/translate");
    environment.set("QUENVARO_VERSION_URL", service.baseUrl() + "/quenvaro/version.json");
    environment.set("LD_PRELOAD", QUENVARO_OBSERVER_LIBRARY);
    environment.set("QUENVARO_OBSERVER_TEXT", kLevel3Text);
    // The copies are taken once the shared settings are complete; a variable set on environment
    // after this point would not reach them.
    Environment startup = environment;
    startup.set("QUENVARO_OBSERVER_MODE", "startup");
    Environment level3 = environment;
    level3.set("QUENVARO_OBSERVER_MODE", "level3");

    std::vector<double> baselineMs, smallBaselineMs, runBaselineRss, baselineRss, smallBaselineRss;
    std::vector<double> readyMs, level3Rss, level3Hwm;
    std::string failure;
    const int runs = repetitions();
    // The first round fills the page cache and the font cache; it is not counted.
    for (int round = 0; round <= runs && failure.empty(); ++round) {
        const ProcessRun baseline = runProcess(QUENVARO_LOADED_BASELINE_BINARY, environment,
                                               {QUENVARO_FORM_WIDTH, QUENVARO_FORM_HEIGHT});
        const ProcessRun smallBaseline = runProcess(QUENVARO_LOADED_BASELINE_BINARY, environment);
        // The form at the same size, showing what the program's window shows after the run.
        const ProcessRun runBaseline =
            runProcess(QUENVARO_LOADED_BASELINE_BINARY, environment,
                       {QUENVARO_FORM_WIDTH, QUENVARO_FORM_HEIGHT, "run"});
        // In this mode the observer ends the process at "ready", so readyMs is the figure used,
        // not exitMs.
        const ProcessRun started = runProcess(QUENVARO_BINARY, startup);
        const ProcessRun rewritten = runProcess(QUENVARO_BINARY, level3);
        for (const ProcessRun* run :
             {&baseline, &smallBaseline, &runBaseline, &started, &rewritten})
            if (failure.empty() && !run->failure.empty()) failure = run->failure;
        // A program can exit with status 0 without having reported anything. This check must
        // precede the dereference of readyMs below.
        if (failure.empty() && (!started.readyMs || rewritten.observerVmHwmKb.empty()))
            failure = "the program never reported \"准备就绪！\" or its level-3 run";
        if (round == 0 || !failure.empty()) continue;
        baselineMs.push_back(baseline.exitMs);
        smallBaselineMs.push_back(smallBaseline.exitMs);
        baselineRss.push_back(double(baseline.maxRssKb));
        runBaselineRss.push_back(double(runBaseline.maxRssKb));
        smallBaselineRss.push_back(double(smallBaseline.maxRssKb));
        readyMs.push_back(*started.readyMs);
        level3Rss.push_back(double(rewritten.maxRssKb));
        level3Hwm.push_back(QByteArray::fromStdString(rewritten.observerVmHwmKb).toDouble());
    }
    // A single failed run voids both rows, even if earlier rounds succeeded.
    if (!failure.empty()) {
        quenvaro::bench::printUnmeasured(3, "start-up", failure);
        quenvaro::bench::printUnmeasured(4, "peak RSS after a level-3 run", failure);
        return quenvaro::bench::kCouldNotMeasure;
    }

    const std::string formSize = std::string(QUENVARO_FORM_WIDTH) + "×" + QUENVARO_FORM_HEIGHT;
    const double startupRatio = median(readyMs) / median(baselineMs);
    // Both sides are the kernel's peak for the whole process, and the baseline shows the same
    // texts. The observer's VmHWM is printed but does not enter the ratio. For example, 118 MB
    // against 100 MB gives 1.18 and meets the 1.2 limit.
    const double rssRatio = median(level3Rss) / median(runBaselineRss);
    const quenvaro::bench::Row rows[] = {
        {3, "start-up: spawn to \"准备就绪！\", offscreen, version document \"1.0\"",
         format("%.1f ms", median(readyMs)),
         "Qt program loading libcurl and showing one Chinese line in a " + formSize +
             " window, spawn to exit: " + format("%.1f ms", median(baselineMs)) +
             " (in a window just big enough for the line: " +
             format("%.1f ms", median(smallBaselineMs)) + ")",
         format("ratio %.3f", startupRatio) +
             format(" (%.2f against the small window)", median(readyMs) / median(smallBaselineMs)),
         "≤ 1.2× baseline", startupRatio <= 1.2},
        {4, "peak RSS of the program after a level-3 run",
         format("%.1f MB", median(level3Rss) / 1024) + " (VmHWM before quitting " +
             format("%.1f MB", median(level3Hwm) / 1024) + ")",
         "the same baseline showing the program's form at " + formSize +
             " with the texts of the run: " + format("%.1f MB", median(runBaselineRss) / 1024) +
             " (showing one line: " + format("%.1f MB", median(baselineRss) / 1024) +
             ", in the small window: " + format("%.1f MB", median(smallBaselineRss) / 1024) + ")",
         format("ratio %.3f", rssRatio) +
             format(" (%.2f against the one line)", median(level3Rss) / median(baselineRss)),
         "≤ 1.2× baseline", rssRatio <= 1.2},
    };
    bool allMet = true;
    // Every row is printed even after one has missed its target; the exit code then sums them up.
    for (const quenvaro::bench::Row& row : rows) {
        quenvaro::bench::printRow(row);
        allMet = allMet && row.met;
    }
    return allMet ? quenvaro::bench::kAllTargetsMet : quenvaro::bench::kTargetMissed;
}
