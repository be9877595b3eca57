// The answer store by plain timing, each side measured in the same run, alternately: the look-up
// of a kept piece against the stand-in's fastest answer for it, and a rerun of an article from
// the store against writing and reading its text once in the same database.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_table.h"
#include "bench_timing.h"
#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/levels.h"
#include "rewrite/reuse.h"
#include "rewrite/translation.h"
#include "store/answers.h"
#include "store/database.h"
#include "store/history.h"
#include "store/ledger.h"

using namespace quenvaro;
using quenvaro::bench::format;
using quenvaro::bench::median;
using Clock = std::chrono::steady_clock;

namespace {

using quenvaro::bench::repetitions;

// A piece of the standard tier's longest request, kept among as many other answers as a few
// weeks of use leave.
constexpr int kPieceCharacters = 1000;
// Added to the store one by one before any timing, each text 200 characters long and starting with
// its own number, so that no two of them share a key.
constexpr int kOtherAnswers = 5000;
// One look-up is too short to time well alone, so a sample times 200 together and divides. The
// translate side takes a tenth of this, 20 requests a run.
constexpr int kLookupsPerSample = 200;
constexpr int kArticleCharacters = 20000;
// Divides kArticleCharacters without a remainder: 20,000 / 40 gives paragraphs of 500 characters.
constexpr int kArticleParagraphs = 40;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Text of exactly the given length, the same for the same seed on each run. The seed is written
// first and the sentences are Chinese, so different seeds give different texts even when their
// sentences repeat.
QString prose(int characters, int seed) {
    static const QStringList sentences = {
        QStringLiteral("在这个快速发展的时代，科技改变了我们生活的方方面面。"),
        QStringLiteral("人们通过手机就能完成购物、支付和交流，生活变得更加便利。"),
        QStringLiteral("教育的意义不仅在于传授知识，更在于培养独立思考的能力。"),
        QStringLiteral("保护环境是每个人的责任，从节约用水和垃圾分类做起。"),
    };
    QString text = QString::number(seed);
    // The seed also picks the first sentence: seed 5 starts with sentences[5 % 4], the second one,
    // and goes round from there. The last sentence overshoots the length and is cut below.
    for (int sentence = seed; text.size() < characters; ++sentence)
        text += sentences[sentence % sentences.size()];
    return text.left(characters);
}

// runLevel needs a sink. This one drops the lines, so no printing enters the measured time.
struct SilentSink : RunSink {
    void line(const QString&) override {}
};

// The baseline's writes and reads, on a connection of its own to the same file.
class OnceInTheDatabase {
  public:
    // Only the connection's name outlives the constructor. Each use fetches a handle by that name
    // and lets it go, because Qt wants no handle left in use when removeDatabase is called.
    explicit OnceInTheDatabase(const QString& file) {
        QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", "baseline");
        database.setDatabaseName(file);
        database.open();
        QSqlQuery(database).exec("CREATE TABLE IF NOT EXISTS baseline (text TEXT)");
    }
    ~OnceInTheDatabase() { QSqlDatabase::removeDatabase("baseline"); }
    // One committed write of the text and one read of it back.
    bool writeAndRead(const QString& text) {
        QSqlDatabase database = QSqlDatabase::database("baseline");
        QSqlQuery insert(database);
        insert.prepare("INSERT INTO baseline (text) VALUES (?)");
        insert.addBindValue(text);
        // No transaction is open, so SQLite commits this insert by itself; that commit is part of
        // the baseline's cost.
        if (!insert.exec()) return false;
        QSqlQuery select(database);
        select.prepare("SELECT text FROM baseline WHERE rowid = ?");
        // The table gains a row each run; asking for the rowid just inserted reads back this run's
        // text.
        select.addBindValue(insert.lastInsertId());
        return select.exec() && select.next() && select.value(0).toString().size() == text.size();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir data;
    // The environment is filled before the first call of settings(), and the data goes to a
    // temporary folder that is removed when main returns.
    qputenv("QUENVARO_DATA", data.path().toUtf8());
    qputenv("QUENVARO_STORE", "on");
    qputenv("QUENVARO_FREE_CHARS", "1000000000");
    qputenv("QUENVARO_QPS", "1000000000");
    qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
    qputenv("QUENVARO_TIER", "premium");
    QCoreApplication application(argc, argv);
    testing::Service service;
    const int runs = repetitions();
    bench::Outcome outcome = bench::kAllTargetsMet;

    // Row 13: the look-up of a kept piece, next to the stand-in's fastest answer.
    const QString piece = prose(kPieceCharacters, 0);
    const QString from = QStringLiteral("zh");
    const QString to = QStringLiteral("en");
    // Starts at 1 because the measured piece has seed 0: none of the fillers can be the piece
    // itself.
    for (int other = 1; other <= kOtherAnswers; ++other)
        keepAnswer(settings().base_url, settings().appid, from, to, prose(200, other), "answer",
                   billedCharacters(prose(200, other)), billedCharacters(QStringLiteral("answer")));
    const Result<QString> first = translate(piece, from, to);
    // The look-ups below need this answer in the store; a look-up that finds nothing ends the
    // bench as not measured.
    if (first) keepTranslated(settings(), from, to, piece, *first);
    if (!first) {
        bench::printUnmeasured(11, "look-up of a kept piece", "the first translation failed");
        return bench::kCouldNotMeasure;
    }
    std::vector<double> lookupUs;
    std::vector<double> answerUs;
    // In microseconds, so 1,000 seconds: the first real answer replaces it.
    double fastestAnswerUs = 1e9;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        for (int lookup = 0; lookup < kLookupsPerSample; ++lookup) {
            if (!reusedAnswer(settings(), from, to, piece)) return bench::kCouldNotMeasure;
        }
        // Milliseconds for the batch to microseconds for one: a batch of 4 ms gives 4 * 1000 / 200
        // = 20 µs.
        lookupUs.push_back(msSince(start) * 1000 / kLookupsPerSample);
        // Requests are timed singly, since the row compares with the fastest one. Taking them in
        // the same run as the look-ups lets a slow spell of the machine fall on both sides.
        for (int request = 0; request < kLookupsPerSample / 10; ++request) {
            start = Clock::now();
            if (!translate(piece, from, to)) return bench::kCouldNotMeasure;
            const double us = msSince(start) * 1000;
            answerUs.push_back(us);
            fastestAnswerUs = std::min(fastestAnswerUs, us);
        }
    }
    flushLedger();
    const double lookup = median(lookupUs);
    // The look-up's median is set against the other side's minimum, the harder comparison: 20 µs
    // against 400 µs gives 0.05 and passes.
    const double lookupRatio = lookup / fastestAnswerUs;
    bench::printRow({13,
                     "look-up of a kept 1,000-character piece (store of 5,000 answers), the whole "
                     "path a kept piece takes",
                     format("%.1f µs", lookup),
                     "the stand-in's fastest answer to the same piece through translate: " +
                         format("%.1f µs", fastestAnswerUs) +
                         format(" (median %.1f µs)", median(answerUs)),
                     format("ratio %.3f", lookupRatio), "ratio ≤ 0.1", lookupRatio <= 0.1});
    // The outcome only ever changes to missed, so a miss here stays even if row 14 meets its
    // target.
    if (lookupRatio > 0.1) outcome = bench::kTargetMissed;

    // Row 14: a rerun of an article at level 3 from the store, next to its text written and
    // read once in the same database.
    QStringList paragraphs;
    // Seeds 7 to 46 make each paragraph a different text. With the 39 line ends the article is
    // 20,039 characters long.
    for (int paragraph = 0; paragraph < kArticleParagraphs; ++paragraph)
        paragraphs << prose(kArticleCharacters / kArticleParagraphs, paragraph + 7);
    const QString article = paragraphs.join(QLatin1Char('\n'));
    SilentSink sink;
    // Untimed: this run puts the article's answers into the store for the reruns to find.
    if (!runLevel(advancedLevel(), article, sink)) {
        bench::printUnmeasured(12, "rerun of a 20,000-character article", "the first run failed");
        return bench::kCouldNotMeasure;
    }
    // Forgets the first run's requests, so that the count taken after the loop is of the reruns
    // alone.
    service.server.clear();
    OnceInTheDatabase baseline(databasePath());
    std::vector<double> rerunMs;
    std::vector<double> onceMs;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        const Result<QString> rerun = runLevel(advancedLevel(), article, sink);
        // The flush and the history entry are inside the measured time, so the rerun also pays for
        // its own writes.
        flushLedger();
        HistoryEntry entry;
        entry.level = 3;
        entry.original = article;
        entry.result = rerun ? *rerun : QString();
        recordRun(entry);
        rerunMs.push_back(msSince(start));
        if (!rerun) return bench::kCouldNotMeasure;
        start = Clock::now();
        if (!baseline.writeAndRead(article)) return bench::kCouldNotMeasure;
        onceMs.push_back(msSince(start));
    }
    // Summed over all the reruns: a single request sent in any of them misses the target.
    const size_t sent = testing::translationRequests(service.server).size();
    const double rerunRatio = median(rerunMs) / median(onceMs);
    bench::printRow({14,
                     "rerun of a 20,000-character article of 40 paragraphs at level 3 from the "
                     "store (premium tier), its history entry included",
                     format("%.2f ms", median(rerunMs)) + format(", requests sent: %.0f", sent),
                     "its text written (one commit) and read once in the same database: " +
                         format("%.2f ms", median(onceMs)),
                     format("ratio %.2f", rerunRatio), "ratio ≤ 5, nothing sent",
                     rerunRatio <= 5 && sent == 0});
    if (rerunRatio > 5 || sent != 0) outcome = bench::kTargetMissed;
    // Closes the store before main's locals go, the temporary folder that holds its file among
    // them.
    closeDatabase();
    return outcome;
}
