// Row 28: protection's own work on a 100,000-character chapter (finding and masking its items,
// then the put-back of an answer that kept them all; the hops' checks are not in it) next to
// form-encoding the same text once, which every request of it costs anyway. Plain timing,
// alternating the sides in each repetition so that the machine's load falls on both alike.
#include <QRandomGenerator>
#include <QString>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_table.h"
#include "bench_timing.h"
#include "rewrite/client.h"
#include "rewrite/protect.h"

using namespace quenvaro;

namespace {

using quenvaro::bench::msOf;
using quenvaro::bench::repetitions;

using Clock = std::chrono::steady_clock;

// A thesis chapter: sentences of common Chinese characters with a figure, a citation, a
// method's name or a formula every few dozen characters, and a paragraph now and then.
QString chapter(int characters, quint32 seed) {
    static const QStringList items = {"86372",    "3.42%",    "2019年1月", "[12]",
                                      "[3-5]",    "CNN-LSTM", "ResNet-50", "y=ax+b",
                                      "（MAPE）", "50 ms",    "Adam",      "x^2"};
    QRandomGenerator random(seed);
    QString text;
    text.reserve(characters + 64);
    while (text.size() < characters) {
        const int sentence = 10 + random.bounded(30);
        for (int i = 0; i < sentence; ++i) {
            text += QChar(0x4E00 + random.bounded(3000));
            if (random.bounded(20) == 0) text += items[random.bounded(items.size())];
        }
        text += random.bounded(6) == 0 ? QStringLiteral("。\n") : QStringLiteral("。");
    }
    text.truncate(characters);
    return text;
}

}  // namespace

int main() {
    using bench::format;
    const QString text = chapter(100000, 1);
    const ProtectKinds kinds = parseProtectKinds(defaultProtectList()).kinds;

    std::vector<double> protectMs, encodeMs;
    int items = 0;
    bool exact = true;
    for (int repetition = 0; repetition < repetitions(); ++repetition) {
        std::vector<std::function<void()>> sides = {
            [&] {
                Masking masking;
                double ms =
                    msOf([&] { masking = maskText(text, kinds, PlaceholderForm::Bracket); });
                // What the hops' checks keep of it is theirs, and not timed here.
                const ProtectedText guard(masking.masked, masking.form, 0, 0);
                QString restored;
                QVector<PutBack> putBacks;
                ms += msOf(
                    [&] { restored = guard.restore(masking.masked, masking, text, putBacks); });
                protectMs.push_back(ms);
                items = masking.count();
                exact = exact && restored == text && putBacks.isEmpty();
            },
            [&] {
                encodeMs.push_back(msOf([&] {
                    const QByteArray encoded = formEncode(text.toUtf8());
                    if (encoded.isEmpty()) std::abort();
                }));
            },
        };
        if (repetition % 2) std::reverse(sides.begin(), sides.end());
        for (const auto& side : sides) side();
    }
    if (!exact) {
        bench::printUnmeasured(28, "protection of a 100,000-character chapter",
                               "the restored text was not the original");
        return bench::kCouldNotMeasure;
    }
    const double protect = bench::median(protectMs);
    const double encode = bench::median(encodeMs);
    const double ratio = protect / encode;
    bench::printRow(
        {28, "masking the protected items of a 100,000-character chapter and restoring them",
         format("%.2f ms", protect) + format(" (%.0f items)", double(items)),
         "form-encoding the same text once (UTF-8 and percent-encoding): " +
             format("%.2f ms", encode),
         format("ratio %.2f", ratio), "ratio ≤ 1", ratio <= 1});
    return ratio <= 1 ? bench::kAllTargetsMet : bench::kTargetMissed;
}
