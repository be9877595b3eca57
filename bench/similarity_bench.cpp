// Rows 11 and 12: the 重复率 of a long result against its original, next to form-encoding the
// same text once (which every request of it costs anyway), and ten times the text against the
// same original, which shows whether the cost grows with the lengths alone. Plain timing,
// alternating the sides in each repetition so that the machine's load falls on both alike.
#include <QRandomGenerator>
#include <QString>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_table.h"
#include "bench_timing.h"
#include "platform/settings.h"
#include "rewrite/client.h"
#include "similarity/repeat.h"

using namespace quenvaro;

namespace {

using quenvaro::bench::msOf;
using quenvaro::bench::repetitions;

using Clock = std::chrono::steady_clock;

// Sentences of common Chinese characters with their punctuation and a paragraph now and then.
QString article(int characters, quint32 seed) {
    QRandomGenerator random(seed);
    QString text;
    text.reserve(characters);
    while (text.size() < characters) {
        const int sentence = 8 + random.bounded(30);
        for (int i = 0; i < sentence && text.size() < characters; ++i)
            text += QChar(0x4E00 + random.bounded(3000));
        text += random.bounded(8) == 0 ? QStringLiteral("。\n") : QStringLiteral("，");
    }
    text.truncate(characters);
    return text;
}

// What a chain of translations leaves: most of it reworded, a few long runs kept.
QString reworded(const QString& original, quint32 seed) {
    QRandomGenerator random(seed);
    QString result = original;
    for (int i = 0; i < result.size(); ++i)
        if (result[i].unicode() >= 0x4E00 && random.bounded(100) < 12)
            result[i] = QChar(0x4E00 + random.bounded(3000));
    return result;
}

}  // namespace

int main() {
    using bench::format;
    const QString original = article(100000, 1);
    const QString result = reworded(original, 2);
    const QString longOriginal = article(1000000, 3);
    QString longResult;
    for (quint32 part = 0; part < 10; ++part) longResult += reworded(original, 10 + part);
    const int k = kDefaultMatchChars;

    std::vector<double> pairMs, encodeMs, longResultMs, longOriginalMs;
    int runs = 0;
    double covered = 0;
    for (int repetition = 0; repetition < repetitions(); ++repetition) {
        std::vector<std::function<void()>> sides = {
            [&] {
                pairMs.push_back(msOf([&] {
                    const RepeatFigures figures = findRepeats(original, result, k);
                    runs = figures.runs.size();
                    covered = double(figures.repeatedCharacters) / figures.textCharacters;
                }));
            },
            [&] {
                encodeMs.push_back(msOf([&] {
                    const QByteArray encoded = formEncode(result.toUtf8());
                    if (encoded.isEmpty()) std::abort();
                }));
            },
            [&] {
                longResultMs.push_back(
                    msOf([&] { (void)findRepeats(original, longResult, k).runs.size(); }));
            },
            [&] {
                longOriginalMs.push_back(
                    msOf([&] { (void)findRepeats(longOriginal, result, k).runs.size(); }));
            },
        };
        if (repetition % 2) std::reverse(sides.begin(), sides.end());
        for (const auto& side : sides) side();
    }

    const double pair = bench::median(pairMs);
    const double encode = bench::median(encodeMs);
    const double ratio = pair / encode;
    bench::printRow(
        {11, "重复率 of a 100,000-character result against its 100,000-character original",
         format("%.2f ms", pair) + format(" (%.0f runs, ", double(runs)) +
             format("%.1f %% repeated)", covered * 100),
         "form-encoding the result once (UTF-8 and percent-encoding): " + format("%.2f ms", encode),
         format("ratio %.2f", ratio), "ratio ≤ 3", ratio <= 3});
    const double longer = std::max(bench::median(longResultMs), bench::median(longOriginalMs));
    const double growth = longer / pair;
    bench::printRow({12, "重复率 of 1,000,000 characters against 100,000, either way round",
                     format("result 1,000,000: %.2f ms", bench::median(longResultMs)) +
                         format("; original 1,000,000: %.2f ms", bench::median(longOriginalMs)),
                     "100,000 against 100,000 (row 11): " + format("%.2f ms", pair),
                     format("ratio %.2f", growth), "ratio ≤ 11 (linear)", growth <= 11});
    return ratio <= 3 && growth <= 11 ? bench::kAllTargetsMet : bench::kTargetMissed;
}
