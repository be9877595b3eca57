// In-process benchmarks of the translation path, each next to what it is compared with, in one
// run: the per-hop cost of translate against a bare libcurl loop, a level-3 run against its
// GETs and the painting of its lines, a level-3 run of the longest text the service takes in
// one request against the same requests made by a bare libcurl loop and the painting of its
// texts, level-3 runs at the tiers' request rates against the least time those rates allow, the
// longest time without an event pass during a run of slow answers, and cutting a long text into
// pieces against form-encoding it.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QApplication>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <thread>

#include "app/command.h"
#include "app/names.h"
#include "bench_table.h"
#include "bench_timing.h"
#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/levels.h"
#include "rewrite/pieces.h"
#include "rewrite/translation.h"

using namespace quenvaro;
using quenvaro::bench::median;
using quenvaro::testing::Service;
using Clock = std::chrono::steady_clock;

namespace {

using quenvaro::bench::repetitions;

const QString kHopText = QStringLiteral("今天天气很好，我们一起去公园散步，顺便看看湖边新开的花。");
const QString kLevelText = QStringLiteral(
    "春天来了，城市的街道两旁开满了鲜花。人们走出家门，享受温暖的阳光。\n"
    "孩子们在公园里奔跑，老人们坐在长椅上聊天，一切都显得那么美好。");
constexpr int kDelayMs = 20;
// The longest text the service takes in one request, line feeds counted as it counts them.
constexpr int kLargeTextCharacters = 6000;
// The article of row 8: its characters and paragraphs, and the service's answer time.
constexpr int kArticleCharacters = 20000;
constexpr int kArticleParagraphs = 40;
constexpr int kArticleAnswerMs = 50;
// Row 9: the answer time of a slow service on the standard tier.
constexpr int kSlowAnswerMs = 2000;
// Row 10: the text cut into pieces, and the standard tier's limit it is cut to.
constexpr int kCutCharacters = 100000;
constexpr int kCutLimit = 1000;
// The tiers' rows: the service's answer time and what a new connection costs before it.
constexpr int kTierAnswerMs = 50;
constexpr int kTierConnectMs = 60;
// What the benchmarks run at when pacing is not what they measure.
const QByteArray kUnpacedQps = "1000000000";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const QStringList& proseSentences() {
    static const QStringList sentences = {
        QStringLiteral("在这个快速发展的时代，科技改变了我们生活的方方面面。"),
        QStringLiteral("人们通过手机就能完成购物、支付和交流，生活变得更加便利。"),
        QStringLiteral("然而，信息的爆炸也带来了新的挑战，我们需要学会辨别真假。"),
        QStringLiteral("教育的意义不仅在于传授知识，更在于培养独立思考的能力。"),
        QStringLiteral("保护环境是每个人的责任，从节约用水和垃圾分类做起。"),
        QStringLiteral("传统文化是民族的根，值得我们用心传承和发扬光大。"),
        QStringLiteral("健康的生活方式包括均衡的饮食、充足的睡眠和适量的运动。"),
    };
    return sentences;
}

// Chinese prose of the given length, sentence after sentence, the last one cut short.
QString prose(int characters, int firstSentence = 0) {
    QString text;
    for (int sentence = firstSentence; text.size() < characters; ++sentence)
        text += proseSentences()[sentence % proseSentences().size()];
    return text.left(characters);
}

// Exactly kLargeTextCharacters of Chinese prose, line feeds included, in lines of about four
// sentences, like a pasted article.
QString largeText() {
    QStringList lines;
    int characters = 0;
    for (int line = 0; characters < kLargeTextCharacters; ++line) {
        const QString text = prose(std::min(100, kLargeTextCharacters - characters), line);
        characters += text.size() + 1;
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

// kArticleCharacters of prose in kArticleParagraphs paragraphs of equal length.
QString article() {
    QStringList paragraphs;
    for (int paragraph = 0; paragraph < kArticleParagraphs; ++paragraph)
        paragraphs << prose(kArticleCharacters / kArticleParagraphs, paragraph);
    return paragraphs.join(QLatin1Char('\n'));
}

// kCutCharacters of prose in paragraphs of 40 to 790 characters, one of them 10,000 long, so
// that both the packing of lines and the cutting of a line are timed.
QString textToCut() {
    QStringList paragraphs;
    int characters = 0;
    for (int paragraph = 0; characters < kCutCharacters; ++paragraph) {
        const int length = paragraph == 7 ? 10000 : 40 + paragraph * 150 % 750;
        const QString text = prose(std::min(length, kCutCharacters - characters), paragraph);
        characters += text.size() + 1;
        paragraphs << text;
    }
    return paragraphs.join(QLatin1Char('\n'));
}

struct Sample {
    double ms;
    std::map<std::string, double> counters;
};

struct Measured {
    std::vector<Sample> samples;
    std::vector<std::string> errors;

    std::vector<double> ms() const {
        std::vector<double> values;
        for (const Sample& sample : samples) values.push_back(sample.ms);
        return values;
    }
    std::vector<double> counter(const std::string& name) const {
        std::vector<double> values;
        for (const Sample& sample : samples) values.push_back(sample.counters.at(name));
        return values;
    }
};

// Shows the usual progress on standard error and keeps every repetition for the table.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, Measured> results;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            Measured& measured = results[run.run_name.function_name];
            if (run.error_occurred) {
                measured.errors.push_back(run.error_message);
                continue;
            }
            Sample sample{
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3,
                {}};
            for (const auto& [name, counter] : run.counters) sample.counters[name] = counter.value;
            measured.samples.push_back(std::move(sample));
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Problems that a benchmark found in what it measured, beyond its time.
std::vector<std::string> faults;

// CPU time of the calling thread: what the client itself spends, without the waiting.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

size_t appendTo(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// One translate and one bare GET per iteration, in alternating order, each timed on its own: the
// two sides see the same moment of the machine, which on a shared machine matters more than
// anything they do. The bare side is what translate adds nothing to: the same kind of signed
// GET, built beforehand, through one reused handle of its own, the answer kept but not read.
void hopAgainstBareGet(benchmark::State& state, Service& service) {
    service.configureProgram();
    const Settings& configured = settings();
    std::vector<QByteArray> urls;
    for (int salt = 40000; salt < 40064; ++salt)
        urls.push_back(requestUrl(configured.base_url, configured.appid, configured.appseceret,
                                  kHopText, QStringLiteral("zh"), QStringLiteral("en"), salt));
    CURL* handle = curl_easy_init();
    std::string body;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    auto bareGet = [&](size_t index) {
        body.clear();
        curl_easy_setopt(handle, CURLOPT_URL, urls[index % urls.size()].constData());
        long status = 0;
        return curl_easy_perform(handle) == CURLE_OK &&
               curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
               status == 200;
    };
    auto hop = [] {
        const Result<QString> translated =
            translate(kHopText, QStringLiteral("zh"), QStringLiteral("en"));
        benchmark::DoNotOptimize(translated);
        return bool(translated);
    };
    if (!hop() || !bareGet(0)) state.SkipWithError("a GET failed before timing");  // connects both
    double hopMs = 0, bareMs = 0, hopCpuMs = 0, bareCpuMs = 0;
    size_t iteration = 0;
    for (auto _ : state) {
        bool succeeded = true;
        for (int side = 0; side < 2; ++side) {
            const bool hopSide = (side == 0) == (iteration % 2 == 0);
            const double cpuStart = threadCpuMs();
            const Clock::time_point start = Clock::now();
            succeeded = (hopSide ? hop() : bareGet(iteration)) && succeeded;
            (hopSide ? hopMs : bareMs) += msSince(start);
            (hopSide ? hopCpuMs : bareCpuMs) += threadCpuMs() - cpuStart;
        }
        ++iteration;
        if (!succeeded) {
            state.SkipWithError("a GET failed");
            break;
        }
    }
    curl_easy_cleanup(handle);
    state.counters["translate_us"] = hopMs * 1e3 / double(iteration);
    state.counters["bare_us"] = bareMs * 1e3 / double(iteration);
    state.counters["ratio"] = hopMs / bareMs;
    state.counters["translate_cpu_us"] = hopCpuMs * 1e3 / double(iteration);
    state.counters["bare_cpu_us"] = bareCpuMs * 1e3 / double(iteration);
}

// Empties the log and the output view and lets the event loop finish with them, so layout work
// left over from an earlier run (a long output is laid out in steps, in later passes) is not
// charged to the next one.
void startAfresh() {
    log->clear();
    out->clear();
    QCoreApplication::processEvents();
}

// The nine hops of level 3 without the window: what the network and the stand-in take by
// themselves. Empty on success, else why a hop failed.
QString level3HopsOnly() {
    QString current = kLevelText;
    for (const Hop& hop : advancedLevel().chain) {
        const Result<QString> translated =
            translate(current, QString::fromLatin1(hop.from), QString::fromLatin1(hop.to));
        if (!translated) return translated.error();
        current = *translated;
    }
    return QString();
}

// Each line appended to the log and drawn in the one event pass that follows, the way Qt shows
// a change to a widget: what showing the lines costs, without the program around it.
double paintLinesMs(const QStringList& lines) {
    startAfresh();
    const Clock::time_point start = Clock::now();
    for (const QString& line : lines) {
        log->append(line);
        QCoreApplication::processEvents();
    }
    return msSince(start);
}

// A level-3 run with the window against the same nine GETs without it plus one paint of each
// line the run posts, in alternating order within each repetition. Every run and every set of
// GETs gets a stand-in of its own, so the connections a run opens are its own to count.
void level3AgainstHopsAndPaints(benchmark::State& state) {
    standin::Config slow;
    slow.delayMs = kDelayMs;
    QStringList postedLines;
    {
        Service warmUp(slow);
        startAfresh();
        if (!runLevel(advancedLevel(), kLevelText, windowSink())) {
            state.SkipWithError("the level-3 run failed");
            return;
        }
        postedLines = testing::logLines();
    }
    static int repetition = 0;
    const bool runFirst = repetition++ % 2 == 0;
    double runMs = 0, hopsMs = 0, paintsMs = 0;
    int connections = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            auto service = std::make_unique<Service>(slow);
            if ((side == 0) == runFirst) {
                startAfresh();
                const Clock::time_point start = Clock::now();
                const Result<QString> rewritten =
                    runLevel(advancedLevel(), kLevelText, windowSink());
                runMs = msSince(start);
                connections = service->server.connections();
                if (!rewritten) {
                    state.SkipWithError("the level-3 run failed");
                    return;
                }
            } else {
                const Clock::time_point start = Clock::now();
                const QString failure = level3HopsOnly();
                hopsMs = msSince(start);
                if (!failure.isEmpty()) {
                    state.SkipWithError(qPrintable(failure));
                    return;
                }
                paintsMs = paintLinesMs(postedLines);
            }
        }
        state.SetIterationTime(runMs / 1e3);
    }
    if (connections != 1)
        faults.push_back("a level-3 run opened " + std::to_string(connections) +
                         " connections to the stand-in");
    state.counters["connections"] = connections;
    state.counters["hops_ms"] = hopsMs;
    state.counters["paints_ms"] = paintsMs;
    state.counters["ratio"] = runMs / (hopsMs + paintsMs);
}

// A sink that keeps the lines a run tells, for what the bare side paints.
struct KeptLines : RunSink {
    QStringList lines;
    void line(const QString& text) override { lines << text; }
};

// The longest text the service takes in one request through level 3, clicked like a user does
// (the selection line, the hops' requests, eight hop lines, the completion line, the output view
// set), against the same requests made by a bare libcurl loop through one reused handle and the
// nine texts that the run shows appended to a log view of the window's size and painted, in
// alternating order. The stand-in's tags make the later hops a little longer than the limit, so
// they go in two pieces.
void level3LargeAgainstBareLoop(benchmark::State& state, Service& service, const QString& text) {
    service.configureProgram();
    // One untimed run gives the requests and the nine texts that a run shows.
    KeptLines kept;
    service.server.clear();
    const Result<QString> untimed = runLevel(advancedLevel(), text, kept);
    const std::vector<standin::SeenRequest> requests = testing::translationRequests(service.server);
    if (!untimed) {
        state.SkipWithError("the level-3 run failed");
        return;
    }
    QStringList shown = kept.lines.mid(0, kept.lines.size() - 1);  // the hop lines
    shown << *untimed;                                             // the output view
    const std::string root = service.server.baseUrl();
    CURL* handle = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    std::string answer;
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    int posted = 0;
    for (const standin::SeenRequest& request : requests) posted += request.method == "POST";
    auto bareRequests = [&] {
        bool answered = true;
        for (const standin::SeenRequest& request : requests) {
            answer.clear();
            const std::string url = root + request.target;
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            if (request.method == "POST") {
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                 curl_off_t(request.body.size()));
            } else {
                curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            }
            answered = curl_easy_perform(handle) == CURLE_OK && answered;
        }
        return answered;
    };
    bareRequests();  // connects
    QTextBrowser view;
    view.resize(log->size());
    view.show();
    edit_text->setPlainText(text);
    l3->setChecked(true);
    double runMs = 0, postsMs = 0, paintsMs = 0;
    int iterations = 0;
    for (auto _ : state) {
        double iterationMs = 0;
        for (int side = 0; side < 2; ++side) {
            startAfresh();
            view.clear();
            QCoreApplication::processEvents();
            if ((side == 0) == (iterations % 2 == 0)) {
                const Clock::time_point start = Clock::now();
                buttonClicked();
                iterationMs = msSince(start);
                runMs += iterationMs;
                if (!out->toPlainText().startsWith(QStringLiteral("[zh] "))) {
                    state.SkipWithError("the level-3 run did not complete");
                    break;
                }
            } else {
                const Clock::time_point start = Clock::now();
                const bool answered = bareRequests();
                postsMs += msSince(start);
                const Clock::time_point painting = Clock::now();
                for (const QString& line : shown) {
                    view.append(line);
                    QCoreApplication::processEvents();
                }
                paintsMs += msSince(painting);
                if (!answered) {
                    state.SkipWithError("a bare request failed");
                    break;
                }
            }
        }
        state.SetIterationTime(iterationMs / 1e3);
        ++iterations;
    }
    state.counters["posts_ms"] = postsMs / iterations;
    state.counters["paints_ms"] = paintsMs / iterations;
    state.counters["ratio"] = runMs / (postsMs + paintsMs);
    state.counters["requests"] = double(requests.size());
    state.counters["posted"] = posted;
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    edit_text->clear();
}

// The article through level 3 on the premium tier: the stand-in refuses requests closer than
// 10 ms and texts over 6,000 characters, and answers after kArticleAnswerMs.
void articleAtPremiumTier(benchmark::State& state, const QString& text) {
    standin::Config premium;
    premium.qps = 100;
    premium.maxChars = 6000;
    premium.delayMs = kArticleAnswerMs;
    qputenv("QUENVARO_QPS", "100");
    int refused = 0;
    for (auto _ : state) {
        auto service = std::make_unique<Service>(premium);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        startAfresh();
        const Clock::time_point start = Clock::now();
        const Result<QString> rewritten = runLevel(advancedLevel(), text, windowSink());
        state.SetIterationTime(msSince(start) / 1e3);
        if (!rewritten) {
            state.SkipWithError(qPrintable(testing::logLines().last()));
            break;
        }
        refused += service->server.rateRefusals();
        state.counters["requests"] = double(testing::translationRequests(service->server).size());
    }
    state.counters["refused"] = refused;
    qputenv("QUENVARO_QPS", kUnpacedQps);
}

// The longest time without an event pass during a level-3 run of answers that take
// kSlowAnswerMs at one request a second; beside it, one blocking GET of such an answer, which is
// how long the window stood still for each before.
void frozenTimeOfSlowAnswers(benchmark::State& state) {
    standin::Config slow;
    slow.qps = 1;
    slow.delayMs = kSlowAnswerMs;
    qputenv("QUENVARO_QPS", "1");
    for (auto _ : state) {
        auto service = std::make_unique<Service>(slow);
        std::this_thread::sleep_for(std::chrono::milliseconds(1010));
        startAfresh();
        testing::EventGaps gaps;
        const Clock::time_point start = Clock::now();
        const Result<QString> rewritten = runLevel(advancedLevel(), kLevelText, windowSink());
        state.counters["run_ms"] = msSince(start);
        const double longestMs = double(gaps.longestMs());
        if (!rewritten) {
            state.SkipWithError(qPrintable(rewritten.error()));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1010));
        const std::string url = service->translateUrl().toStdString() + "?q=x";
        CURL* handle = curl_easy_init();
        std::string ignored;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendTo);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &ignored);
        const Clock::time_point blocking = Clock::now();
        curl_easy_perform(handle);
        state.counters["blocking_get_ms"] = msSince(blocking);
        curl_easy_cleanup(handle);
        state.SetIterationTime(longestMs / 1e3);
    }
    qputenv("QUENVARO_QPS", kUnpacedQps);
}

// Cutting the text into pieces of the standard tier's size and joining their answers (the
// pieces themselves), against form-encoding the text once, as building its requests does
// anyway, in alternating order.
void cutAgainstFormEncoding(benchmark::State& state, const QString& text) {
    double cutMs = 0, encodeMs = 0;
    size_t iteration = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool cutSide = (side == 0) == (iteration % 2 == 0);
            const Clock::time_point start = Clock::now();
            if (cutSide) {
                const Pieces pieces = cutIntoPieces(text, kCutLimit);
                const QString joined = joinAnswers(pieces, pieces.texts, QStringLiteral("zh"));
                benchmark::DoNotOptimize(joined);
                cutMs += msSince(start);
            } else {
                const QByteArray encoded = formEncode(text.toUtf8());
                benchmark::DoNotOptimize(encoded);
                encodeMs += msSince(start);
            }
        }
        ++iteration;
    }
    state.counters["cut_us"] = cutMs * 1e3 / double(iteration);
    state.counters["encode_us"] = encodeMs * 1e3 / double(iteration);
    state.counters["ratio"] = cutMs / encodeMs;
    state.counters["pieces"] = double(cutIntoPieces(text, kCutLimit).texts.size());
}

// A level-3 run on a tier's request rate: the stand-in refuses requests closer than 1/qps,
// answers after kTierAnswerMs and holds a new connection for kTierConnectMs, and the client is
// set to the same rate.
void level3AtTier(benchmark::State& state, double qps) {
    standin::Config tier;
    tier.qps = qps;
    tier.delayMs = kTierAnswerMs;
    tier.newConnectionDelayMs = kTierConnectMs;
    qputenv("QUENVARO_QPS", QByteArray::number(qps));
    int refused = 0;
    for (auto _ : state) {
        // A stand-in of its own, so the run's first request opens a new connection; and a pause
        // past the client's last answer, so no wait left over from earlier requests is timed.
        auto service = std::make_unique<Service>(tier);
        std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / qps + 0.01));
        startAfresh();
        const Clock::time_point start = Clock::now();
        const Result<QString> rewritten = runLevel(advancedLevel(), kLevelText, windowSink());
        state.SetIterationTime(msSince(start) / 1e3);
        if (!rewritten) {
            state.SkipWithError(qPrintable(testing::logLines().last()));
            break;
        }
        refused += service->server.rateRefusals();
    }
    state.counters["refused"] = refused;
    // Every benchmark reads the settings afresh when it starts.
    qputenv("QUENVARO_QPS", kUnpacedQps);
}

// Rows with a benchmark left out by --benchmark_filter are not printed.
bench::Outcome report(const std::map<std::string, Measured>& results, bool filtered) {
    using bench::format;
    using bench::Row;
    bench::Outcome outcome = bench::kAllTargetsMet;
    auto usable = [&](int number, const char* what, std::initializer_list<const char*> names) {
        const bool someLeftOut = std::any_of(
            names.begin(), names.end(), [&](const char* name) { return results.count(name) == 0; });
        if (filtered && someLeftOut) return false;
        for (const char* name : names) {
            const auto found = results.find(name);
            if (found == results.end() || found->second.samples.empty() ||
                !found->second.errors.empty()) {
                const std::string why = found == results.end() || found->second.errors.empty()
                                            ? std::string("no result from ") + name
                                            : found->second.errors.front();
                bench::printUnmeasured(number, what, why);
                outcome = bench::kCouldNotMeasure;
                return false;
            }
        }
        return true;
    };
    auto record = [&](const Row& row) {
        bench::printRow(row);
        if (!row.met && outcome == bench::kAllTargetsMet) outcome = bench::kTargetMissed;
    };

    const char* hopWhat = "per-hop cost of translate, stand-in answering at once";
    if (usable(1, hopWhat, {"hop_against_bare_get"})) {
        const Measured& pairs = results.at("hop_against_bare_get");
        const double hopUs = median(pairs.counter("translate_us"));
        const double bareUs = median(pairs.counter("bare_us"));
        const double ratio = median(pairs.counter("ratio"));
        record({1, hopWhat,
                format("%.1f µs", hopUs) +
                    format(" (client CPU %.1f µs)", median(pairs.counter("translate_cpu_us"))),
                "bare libcurl loop, same GETs, one handle: " + format("%.1f µs", bareUs) +
                    format(" (client CPU %.1f µs)", median(pairs.counter("bare_cpu_us"))),
                format("ratio %.3f", ratio), "ratio ≤ 1.2", ratio <= 1.2});
    }

    const char* level3What = "level-3 run, stand-in delaying every answer by 20 ms";
    if (usable(2, level3What, {"level3_against_hops_and_paints"})) {
        const Measured& run = results.at("level3_against_hops_and_paints");
        const double ratio = median(run.counter("ratio"));
        std::string connections;
        for (double count : run.counter("connections"))
            connections += (connections.empty() ? "" : ",") + format("%.0f", count);
        record({2, level3What,
                format("%.1f ms", median(run.ms())) + ", connections per run: " + connections,
                "the same 9 GETs without the window: " +
                    format("%.1f ms", median(run.counter("hops_ms"))) +
                    ", plus one paint of each of the 9 lines the run posts: " +
                    format("%.1f ms", median(run.counter("paints_ms"))),
                format("ratio %.3f", ratio), "ratio ≤ 1.05, 1 connection",
                ratio <= 1.05 && faults.empty()});
    }

    const char* largeWhat =
        "6,000 characters (line feeds counted) through level 3 on the premium tier, answered at "
        "once";
    if (usable(5, largeWhat, {"level3_6000_characters"})) {
        const Measured& run = results.at("level3_6000_characters");
        const double ratio = median(run.counter("ratio"));
        const double requests = median(run.counter("requests"));
        const double posted = median(run.counter("posted"));
        record({5, largeWhat,
                format("%.1f ms", median(run.ms())) + format(" for %.0f requests", requests) +
                    format(" (%.0f POST", posted) + format(", %.0f GET)", requests - posted),
                "the same requests by a bare libcurl loop: " +
                    format("%.1f ms", median(run.counter("posts_ms"))) +
                    ", plus the 9 texts the run shows appended to a log view of the window's "
                    "size and painted: " +
                    format("%.1f ms", median(run.counter("paints_ms"))),
                format("ratio %.3f", ratio), "ratio ≤ 1.1", ratio <= 1.1});
    }

    struct Tier {
        int number;
        const char* what;
        const char* benchmark;
        double qps;
        double targetRatio;
        const char* target;
    };
    const Tier tiers[] = {
        {6,
         "level 3 on the standard tier: stand-in refusing faster than 1 a second, answering after "
         "50 ms, first connection 60 ms",
         "level3_standard_tier", 1, 1.05, "ratio ≤ 1.05, ≤ 1 in 100 refused"},
        {7, "level 3 on the advanced tier: the same at 10 a second", "level3_advanced_tier", 10,
         1.15, "ratio ≤ 1.15, ≤ 1 in 100 refused"},
    };
    for (const Tier& tier : tiers) {
        if (!usable(tier.number, tier.what, {tier.benchmark})) continue;
        const Measured& run = results.at(tier.benchmark);
        const double gapMs = 1000 / tier.qps;
        // The least a client can take: the first request arrives once its connection is made,
        // the others 1/QPS apart, and none before the answer to the hop before it.
        const double boundMs =
            kTierConnectMs + 8 * std::max<double>(gapMs, kTierAnswerMs) + kTierAnswerMs;
        const double ratio = median(run.ms()) / boundMs;
        const std::vector<double> refusedPerRun = run.counter("refused");
        const double refused = std::accumulate(refusedPerRun.begin(), refusedPerRun.end(), 0.0);
        record({tier.number, tier.what,
                format("%.1f ms", median(run.ms())) +
                    format(", requests refused with 54003 and retried: %.0f", refused) +
                    format(" of %.0f", 9.0 * double(refusedPerRun.size())),
                "the least any client could take: " + format("%.0f ms", double(kTierConnectMs)) +
                    " + 8 × max(" + format("%.0f ms", gapMs) + ", " +
                    format("%.0f ms", double(kTierAnswerMs)) + ") + " +
                    format("%.0f ms", double(kTierAnswerMs)) + " = " + format("%.0f ms", boundMs),
                format("ratio %.3f", ratio), tier.target,
                ratio <= tier.targetRatio && refused <= 9.0 * double(refusedPerRun.size()) / 100});
    }
    const char* articleWhat =
        "a 20,000-character article of 40 paragraphs through level 3 on the premium tier: "
        "stand-in refusing faster than 100 a second or over 6,000 characters, answering after "
        "50 ms";
    if (usable(8, articleWhat, {"article_premium_tier"})) {
        const Measured& run = results.at("article_premium_tier");
        const double requests = median(run.counter("requests"));
        const double runMs = median(run.ms());
        const double gapMs = 10;
        // The least any client could take: the requests 1/QPS apart, and the nine hops of a
        // piece one after another.
        const double boundMs =
            std::max((requests - 1) * gapMs + kArticleAnswerMs, 9.0 * kArticleAnswerMs);
        const std::vector<double> refusedPerRun = run.counter("refused");
        const double refused = std::accumulate(refusedPerRun.begin(), refusedPerRun.end(), 0.0);
        const double ratio = runMs / boundMs;
        const double allowed = requests * double(refusedPerRun.size()) / 100;
        record({8, articleWhat,
                format("%.1f ms", runMs) + format(" for %.0f requests", requests) +
                    format(", refused and retried: %.0f", refused) +
                    format(" in %.0f runs", double(refusedPerRun.size())),
                "the least any client could take, max((R − 1)/QPS + answer, 9 × answer): " +
                    format("max(%.0f", requests - 1) +
                    " × 10 ms + 50 ms, 9 × 50 ms) = " + format("%.0f ms", boundMs),
                format("ratio %.3f", ratio), "ratio ≤ 1.15, ≤ 1 in 100 refused",
                ratio <= 1.15 && refused <= allowed});
    }

    const char* frozenWhat =
        "longest time without an event pass, level-3 run of 2 s answers at 1 request a second";
    if (usable(9, frozenWhat, {"frozen_time_slow_answers"})) {
        const Measured& run = results.at("frozen_time_slow_answers");
        const double longestMs = median(run.ms());
        double worstMs = 0;
        for (double ms : run.ms()) worstMs = std::max(worstMs, ms);
        record({9, frozenWhat,
                format("%.1f ms", longestMs) + format(" (worst run %.1f ms)", worstMs) +
                    format(" in a run of %.0f ms", median(run.counter("run_ms"))),
                "before: 3.5 s measured at 1.5 s answers and QPS 0.5; one blocking GET of such "
                "an answer, as each request was made before: " +
                    format("%.0f ms", median(run.counter("blocking_get_ms"))),
                format("%.1f ms", longestMs), "≤ 50 ms", worstMs <= 50});
    }

    const char* cutWhat =
        "cutting a 100,000-character text into pieces of 1,000 and joining their answers";
    if (usable(10, cutWhat, {"cut_100000_characters"})) {
        const Measured& run = results.at("cut_100000_characters");
        const double ratio = median(run.counter("ratio"));
        record({10, cutWhat,
                format("%.0f µs", median(run.counter("cut_us"))) +
                    format(" for %.0f pieces", median(run.counter("pieces"))),
                "form-encoding the same text once (UTF-8 and percent-encoding): " +
                    format("%.0f µs", median(run.counter("encode_us"))),
                format("ratio %.3f", ratio), "ratio ≤ 1.0", ratio <= 1.0});
    }

    for (const std::string& fault : faults) std::fprintf(stderr, "%s\n", fault.c_str());
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    // The client paces requests to the account's rate, one a second unless told otherwise.
    qputenv("QUENVARO_QPS", kUnpacedQps);
    qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
    // Every request is sent: no kept answer, no history, no question about the month's
    // allowance, and nothing written to the user's own database.
    const QTemporaryDir dataFolder;
    qputenv("QUENVARO_DATA", dataFolder.path().toUtf8());
    qputenv("QUENVARO_STORE", "off");
    qputenv("QUENVARO_HISTORY", "off");
    qputenv("QUENVARO_FREE_CHARS", "1000000000");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The premium tier takes 6,000 characters a request, the size that rows 5 and 8 are about;
    // each row that measures pacing sets its own rate.
    qputenv("QUENVARO_TIER", "premium");
    QApplication application(argc, argv);
    testing::Window window;
    Service service;
    const QString text = largeText();
    const QString articleText = article();
    const QString longText = textToCut();

    const int runs = repetitions();
    benchmark::RegisterBenchmark("hop_against_bare_get", hopAgainstBareGet, std::ref(service))
        ->Repetitions(runs)
        ->Iterations(500)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("level3_against_hops_and_paints", level3AgainstHopsAndPaints)
        ->Repetitions(runs)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("level3_6000_characters", level3LargeAgainstBareLoop,
                                 std::ref(service), text)
        ->Repetitions(runs)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    // A standard-tier run takes about 8.5 s, so it is repeated a third as often.
    benchmark::RegisterBenchmark("level3_standard_tier", level3AtTier, 1.0)
        ->Repetitions(std::max(3, runs / 3))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("level3_advanced_tier", level3AtTier, 10.0)
        ->Repetitions(runs)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("article_premium_tier", articleAtPremiumTier, articleText)
        ->Repetitions(runs)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    // A run of slow answers takes about 30 s, so it is repeated a fifth as often.
    benchmark::RegisterBenchmark("frozen_time_slow_answers", frozenTimeOfSlowAnswers)
        ->Repetitions(std::max(3, runs / 5))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("cut_100000_characters", cutAgainstFormEncoding, longText)
        ->Repetitions(runs)
        ->Iterations(20)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();

    // Repetitions of the compared benchmarks alternate, so a slow spell of the machine does
    // not fall on one side only.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    const bool filtered = std::any_of(arguments.begin(), arguments.end(), [](char* argument) {
        return QByteArray(argument).startsWith("--benchmark_filter");
    });
    benchmark::Initialize(&count, arguments.data());
    CollectingReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return report(reporter.results, filtered);
}
