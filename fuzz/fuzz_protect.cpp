// Any text the user can paste, as UTF-16 code units, with the kinds to protect chosen by the
// first byte: the items found lie in order inside the text without overlap; masked in either
// form and restored, the text comes back exactly; an answer that kept every placeholder gives
// back the text; and an answer that mangled them (the rest of the input, as UTF-16) is checked,
// tried again and restored without fault, into a text of the source's lines.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "rewrite/protect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quenvaro;
    using quenvaro::fuzz::require;
    if (size < 3) return 0;
    ProtectKinds kinds;
    kinds.numbers = data[0] & 1;
    kinds.citations = data[0] & 2;
    kinds.formulas = data[0] & 4;
    kinds.latin = data[0] & 8;
    kinds.links = data[0] & 16;
    kinds.titles = data[0] & 32;
    if (data[0] & 64)
        kinds.glossary = QStringList{QStringLiteral("深度学习"), QStringLiteral("深度")};
    const size_t half = 1 + (size - 1) / 2;
    QString text(int((half - 1) / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data + 1, size_t(text.size()) * sizeof(QChar));
    QString mangled(int((size - half) / 2), Qt::Uninitialized);
    std::memcpy(mangled.data(), data + half, size_t(mangled.size()) * sizeof(QChar));

    int end = 0;
    for (const ProtectedItem& item : findProtectedItems(text, kinds)) {
        require(item.start >= end && item.start < item.end && item.end <= text.size(),
                "the items lie in order inside the text without overlap");
        end = item.end;
    }
    for (const PlaceholderForm form : {PlaceholderForm::Bracket, PlaceholderForm::Word}) {
        const Masking masking = maskText(text, kinds, form);
        require(unmask(masking.masked, masking, form) == text, "masked and restored is the text");
        // With no kind on, a run masks nothing and checks nothing.
        if (!kinds.any()) continue;

        ProtectedText kept(masking.masked, form, 0, 0);
        require(kept.checkHop(1, masking.masked, masking.masked).isEmpty(),
                "an answer that kept every placeholder passes");
        QVector<PutBack> putBacks;
        require(kept.restore(masking.masked, masking, text, putBacks) == text && putBacks.isEmpty(),
                "an answer that kept every placeholder gives back the text");

        ProtectedText lost(masking.masked, form, 0, 0);
        const QVector<ProtectedText::Retry> retries = lost.checkHop(1, masking.masked, mangled);
        QStringList answers;
        for (const ProtectedText::Retry& retry : retries) answers << retry.text;
        const QString answer = lost.applyRetries(1, mangled, retries, answers);
        putBacks.clear();
        const QString restored = lost.restore(answer, masking, text, putBacks);
        if (masking.count() > 0)
            require(restored.count(u'\n') == text.count(u'\n'),
                    "the restored text has the source's lines");
    }
    return 0;
}
