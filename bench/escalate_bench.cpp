// Rows 29 and 30: escalation by units. Against the in-process stand-in, which rewords sentence
// by sentence and keeps a fifth of them word for word through level 1, the characters that
// level 2 is sent, next to those sentences' characters times its hops; and, by plain timing,
// cutting a result into units, pairing them with their sources and figuring each, next to one
// 重复率 pass over the same texts, alternating the sides in each repetition.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "bench_table.h"
#include "bench_timing.h"
#include "fixture.h"
#include "platform/settings.h"
#include "rewrite/escalate.h"
#include "rewrite/pieces.h"
#include "rewrite/traffic.h"
#include "similarity/repeat.h"
#include "similarity/units.h"

using namespace quenvaro;
using quenvaro::bench::format;
using Clock = std::chrono::steady_clock;

namespace {

using quenvaro::bench::msOf;
using quenvaro::bench::repetitions;

constexpr int kArticleCharacters = 20000;

// Paragraphs of sentences of about thirty characters, every fifth one stubborn through three
// hops; the stubborn sentences in order.
QString article(QStringList& stubborn) {
    static const QStringList sentences = {
        QStringLiteral("在这个快速发展的时代科技改变了我们生活的方方面面第%1句。"),
        QStringLiteral("人们通过手机就能完成购物支付和交流生活变得更加便利了第%1句。"),
        QStringLiteral("教育的意义不仅在于传授知识更在于培养独立思考的能力第%1句。"),
        QStringLiteral("保护环境是每个人的责任应当从节约用水和垃圾分类做起第%1句。"),
        QStringLiteral("【顽3】实验结果进一步验证了模型在不同条件下的稳定性第%1句。"),
    };
    QString text;
    for (int sentence = 0; text.size() < kArticleCharacters; ++sentence) {
        const QString next = sentences[sentence % sentences.size()].arg(sentence);
        if (sentence % sentences.size() == sentences.size() - 1) stubborn << next;
        text += next;
        if (sentence % 12 == 11) text += QLatin1Char('\n');
    }
    return text;
}

struct SilentSink : RunSink {
    void line(const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir data;
    qputenv("QUENVARO_DATA", data.path().toUtf8());
    qputenv("QUENVARO_STORE", "off");
    qputenv("QUENVARO_HISTORY", "off");
    qputenv("QUENVARO_PROTECT", "off");
    qputenv("QUENVARO_FREE_CHARS", "1000000000");
    qputenv("QUENVARO_QPS", "1000000000");
    qputenv("QUENVARO_SETTINGS", "/proc/nonexistent/quenvaro.ini");
    QCoreApplication application(argc, argv);
    standin::Config rewording;
    rewording.rewordSentences = true;
    testing::Service service(rewording);
    bench::Outcome outcome = bench::kAllTargetsMet;

    // Row 29: what level 2 is sent.
    QStringList stubborn;
    const QString original = article(stubborn);
    SilentSink sink;
    Escalation escalation(original, 1, 1.0, sink, translationTraffic());
    const Result<QString> result = runEscalation(escalation);
    if (!result || escalation.unitsSentTo(2) != stubborn.size()) {
        bench::printUnmeasured(29, "characters sent by level 2 of an escalation",
                               "the escalation did not send the stubborn sentences on");
        return bench::kCouldNotMeasure;
    }
    qint64 levelTwoSent = 0;
    for (const standin::SeenRequest& request : testing::translationRequests(service.server)) {
        const QString q = testing::queryField(request, "q");
        bool stubbornOnly = true;
        for (const QString& line : q.split(QLatin1Char('\n')))
            stubbornOnly &= line.startsWith(QStringLiteral("【顽"));
        if (stubbornOnly) levelTwoSent += codePoints(q);
    }
    qint64 unitCharacters = 0;
    for (const QString& sentence : stubborn) unitCharacters += codePoints(sentence);
    const qint64 hops = qint64(levelNumbered(2).chain.size());
    const double sentRatio = double(levelTwoSent) / double(unitCharacters * hops);
    const bool sentMet = sentRatio <= 1.05;
    bench::printRow({29,
                     "escalation of a 20,000-character article, a fifth of its sentences over the "
                     "target after level 1, on to level 2",
                     format("level 2 sent %.0f characters", double(levelTwoSent)) +
                         format(" for %.0f sentences", double(stubborn.size())),
                     format("those sentences' %.0f characters", double(unitCharacters)) +
                         format(" × %.0f hops", double(hops)),
                     format("ratio %.3f", sentRatio), "ratio ≤ 1.05", sentMet});
    if (!sentMet) outcome = bench::kTargetMissed;

    // Row 30: units against one 重复率 pass, on the level-1 result of the same article.
    const QString levelOne = pairUnits(original, *result, 1, kDefaultMatchChars).text();
    std::vector<double> unitsMs, passMs;
    int units = 0;
    for (int repetition = 0; repetition < repetitions(); ++repetition) {
        std::vector<std::function<void()>> sides = {
            [&] {
                unitsMs.push_back(msOf([&] {
                    const TextUnits paired = pairUnits(original, levelOne, 1, kDefaultMatchChars);
                    units = paired.units.size();
                    if (unitSpans(paired).size() != units) std::abort();
                }));
            },
            [&] {
                passMs.push_back(msOf([&] {
                    if (findRepeats(original, levelOne, kDefaultMatchChars).textCharacters == 0)
                        std::abort();
                }));
            },
        };
        if (repetition % 2) std::reverse(sides.begin(), sides.end());
        for (const auto& side : sides) side();
    }
    const double unitsTime = bench::median(unitsMs);
    const double passTime = bench::median(passMs);
    const double timeRatio = unitsTime / passTime;
    const bool timeMet = timeRatio <= 2;
    bench::printRow(
        {30, "cutting a 20,000-character result into units, pairing and figuring each",
         format("%.2f ms", unitsTime) + format(" for %.0f units", double(units)),
         "one 重复率 pass of the result against its original: " + format("%.2f ms", passTime),
         format("ratio %.2f", timeRatio), "ratio ≤ 2", timeMet});
    if (!timeMet) outcome = bench::kTargetMissed;
    return outcome;
}
