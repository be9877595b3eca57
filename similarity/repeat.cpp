#include "similarity/repeat.h"

#include <QChar>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace quenvaro {
namespace {

bool isLetterOrDigit(uint c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return true;
        default:
            return false;
    }
}

// A checker reads "ＡＢＣ" as "abc": full-width forms as ASCII, Latin letters without case.
uint folded(uint c) {
    if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
        (c >= 0xFF41 && c <= 0xFF5A))
        c -= 0xFEE0;
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if (QChar::script(c) == QChar::Script_Latin) return QChar::toLower(c);
    return c;
}

// Rolling hashes of every window of k characters: h = c0·B^(k-1) + … + c(k-1), modulo 2^64.
class WindowHashes {
  public:
    WindowHashes(const QVector<uint>& characters, int k)
        : characters_(characters.constData()), k_(k) {
        for (int i = 1; i < k; ++i) highest_ *= kBase;
        for (int i = 0; i < k && i < characters.size(); ++i) hash_ = hash_ * kBase + characters_[i];
    }
    uint64_t current() const { return hash_; }
    // Moves from the window at `start` to the one at start + 1.
    void advance(int start) {
        hash_ = (hash_ - characters_[start] * highest_) * kBase + characters_[start + k_];
    }

  private:
    static constexpr uint64_t kBase = 0x100000001B3ULL;

    const uint* const characters_;
    const int k_;
    uint64_t highest_ = 1;
    uint64_t hash_ = 0;
};

bool sameWindow(const QVector<uint>& a, int atA, const QVector<uint>& b, int atB, int k) {
    return std::equal(a.constData() + atA, a.constData() + atA + k, b.constData() + atB);
}

// The original's distinct windows by hash: open addressing, one entry for each distinct content
// (two contents with one hash get an entry each), keeping its first position. An entry is
// eight bytes, so that the table of a long original stays in the cache as far as it can.
class WindowTable {
  public:
    explicit WindowTable(int windows) {
        size_t capacity = 16;
        int bits = 4;
        for (; capacity < size_t(windows) * 2; capacity *= 2) ++bits;
        entries_.assign(capacity, Entry{0, -1});
        mask_ = capacity - 1;
        shift_ = 64 - bits;
    }

    // Asks the memory for the hash's slot ahead of its use.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&entries_[slotOf(hash)]); }

    // The first position of the window's content among those added; -1 when there is none.
    int find(uint64_t hash, const QVector<uint>& text, int at, const QVector<uint>& original,
             int k) const {
        const uint32_t tag = tagOf(hash);
        for (size_t slot = slotOf(hash);; slot = (slot + 1) & mask_) {
            const Entry& entry = entries_[slot];
            if (entry.position < 0) return -1;
            if (entry.tag == tag && sameWindow(original, entry.position, text, at, k))
                return entry.position;
        }
    }
    // The first position of the content of the original's window at `at`, adding it when new.
    int add(uint64_t hash, const QVector<uint>& original, int at, int k) {
        const uint32_t tag = tagOf(hash);
        size_t slot = slotOf(hash);
        for (;; slot = (slot + 1) & mask_) {
            const Entry& entry = entries_[slot];
            if (entry.position < 0) break;
            if (entry.tag == tag && sameWindow(original, entry.position, original, at, k))
                return entry.position;
        }
        entries_[slot] = Entry{tag, at};
        return at;
    }

  private:
    struct Entry {
        uint32_t tag;  // the hash's low half, telling most other windows of the slot apart
        int32_t position;
    };
    // The polynomial's low bits depend on the characters' low bits alone: a multiply spreads
    // all of them over the high bits, which pick the slot.
    static uint64_t spread(uint64_t hash) { return hash * 0x9E3779B97F4A7C15ULL; }
    size_t slotOf(uint64_t hash) const { return size_t(spread(hash) >> shift_); }
    static uint32_t tagOf(uint64_t hash) { return uint32_t(hash); }

    std::vector<Entry> entries_;
    size_t mask_ = 0;
    int shift_ = 60;
};

// Slots are asked for this many windows ahead, enough to cover the memory's latency.
constexpr int kPrefetchAhead = 64;

// Longest stretches of windows, each window k characters from its start: windows that overlap
// or touch make one stretch.
QVector<Mark> stretches(const std::vector<char>& windowFound, int k, const TextCharacters& text) {
    QVector<Mark> marks;
    int first = -1;
    int end = -1;  // one past the last character covered so far
    auto close = [&] {
        if (first < 0) return;
        marks.append(Mark{text.starts[first], text.ends[end - 1], end - first});
    };
    for (int start = 0; start < int(windowFound.size()); ++start) {
        if (!windowFound[start]) continue;
        if (first >= 0 && start <= end) {
            end = start + k;
            continue;
        }
        close();
        first = start;
        end = start + k;
    }
    close();
    return marks;
}

QVector<ParagraphFigure> paragraphFigures(const QString& result, const TextCharacters& text,
                                          const QVector<Mark>& runs) {
    QVector<ParagraphFigure> paragraphs(result.count(QLatin1Char('\n')) + 1);
    for (int line = 0; line < paragraphs.size(); ++line) paragraphs[line].line = line + 1;
    int line = 0;
    int position = 0;
    int run = 0;
    for (int i = 0; i < text.characters.size(); ++i) {
        for (; position < text.starts[i]; ++position)
            if (result[position] == QLatin1Char('\n')) ++line;
        while (run < runs.size() && runs[run].end <= text.starts[i]) ++run;
        ++paragraphs[line].textCharacters;
        if (run < runs.size() && runs[run].start <= text.starts[i])
            ++paragraphs[line].repeatedCharacters;
    }
    return paragraphs;
}

}  // namespace

TextCharacters textCharacters(const QString& text) {
    TextCharacters found;
    const int size = text.size();
    found.characters.resize(size);
    found.starts.resize(size);
    found.ends.resize(size);
    uint* const characters = found.characters.data();
    int* const starts = found.starts.data();
    int* const ends = found.ends.data();
    const ushort* const units = text.utf16();
    int count = 0;
    for (int i = 0; i < size;) {
        uint c = units[i];
        int length = 1;
        // The common ideographs are letters and fold to themselves: no table to ask.
        const bool ideograph = c >= 0x4E00 && c <= 0x9FEF;
        if (!ideograph && QChar::isHighSurrogate(c) && i + 1 < size &&
            QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(ushort(c), units[i + 1]);
            length = 2;
        }
        if (ideograph || isLetterOrDigit(c)) {
            characters[count] = ideograph ? c : folded(c);
            starts[count] = i;
            ends[count] = i + length;
            ++count;
        }
        i += length;
    }
    found.characters.resize(count);
    found.starts.resize(count);
    found.ends.resize(count);
    return found;
}

RepeatFigures findRepeats(const QString& original, const QString& result, int matchChars) {
    const int k = std::clamp(matchChars, kMinMatchChars, kMaxMatchChars);
    const TextCharacters from = textCharacters(original);
    const TextCharacters to = textCharacters(result);
    const QVector<uint>& o = from.characters;
    const QVector<uint>& r = to.characters;
    RepeatFigures figures;
    figures.matchChars = k;
    figures.textCharacters = r.size();

    if (o.size() >= k && r.size() >= k) {
        const int originalWindows = o.size() - k + 1;
        const int resultWindows = r.size() - k + 1;
        // Each window of the original named by the first window of the same content, so that
        // a content found in the result marks all of its places in the original.
        std::vector<int> firstOfContent(originalWindows);
        WindowTable table(originalWindows);
        WindowHashes hashes(o, k);
        WindowHashes ahead(o, k);  // kPrefetchAhead windows further on
        for (int p = 0; p < kPrefetchAhead && p + 1 < originalWindows; ++p) ahead.advance(p);
        for (int p = 0; p < originalWindows; ++p) {
            if (p > 0) hashes.advance(p - 1);
            if (p + kPrefetchAhead < originalWindows) {
                if (p > 0) ahead.advance(p + kPrefetchAhead - 1);
                table.prefetch(ahead.current());
            }
            // A window whose predecessor repeats an earlier one, and whose new character is the
            // one after that earlier window, repeats that window's successor: no lookup.
            const int earlier = p > 0 ? firstOfContent[p - 1] : -1;
            if (earlier >= 0 && earlier + 1 < p && o[earlier + k] == o[p - 1 + k])
                firstOfContent[p] = firstOfContent[earlier + 1];
            else
                firstOfContent[p] = table.add(hashes.current(), o, p, k);
        }

        std::vector<char> contentFound(originalWindows, 0);
        std::vector<char> resultFound(resultWindows, 0);
        WindowHashes resultHashes(r, k);
        WindowHashes resultAhead(r, k);
        for (int j = 0; j < kPrefetchAhead && j + 1 < resultWindows; ++j) resultAhead.advance(j);
        int matchedAt = -1;  // where in the original the previous result window stands
        for (int j = 0; j < resultWindows; ++j) {
            if (j > 0) resultHashes.advance(j - 1);
            if (j + kPrefetchAhead < resultWindows) {
                if (j > 0) resultAhead.advance(j + kPrefetchAhead - 1);
                table.prefetch(resultAhead.current());
            }
            // The previous window's match, moved on by one, when the next characters agree.
            if (matchedAt >= 0 && matchedAt + 1 < originalWindows &&
                o[matchedAt + k] == r[j - 1 + k])
                ++matchedAt;
            else
                matchedAt = table.find(resultHashes.current(), r, j, o, k);
            if (matchedAt < 0) continue;
            resultFound[j] = 1;
            contentFound[firstOfContent[matchedAt]] = 1;
        }

        std::vector<char> originalFound(originalWindows, 0);
        for (int p = 0; p < originalWindows; ++p)
            originalFound[p] = contentFound[firstOfContent[p]];
        figures.runs = stretches(resultFound, k, to);
        figures.originalMarks = stretches(originalFound, k, from);
        for (const Mark& run : figures.runs) figures.repeatedCharacters += run.characters;
    }
    figures.paragraphs = paragraphFigures(result, to, figures.runs);
    return figures;
}

int rateTenths(int repeatedCharacters, int textCharacters) {
    if (textCharacters <= 0) return -1;
    const qint64 total = textCharacters;
    int tenths = int((qint64(repeatedCharacters) * 2000 + total) / (2 * total));
    // 99.97 % is not all of it, and 0.03 % is not nothing.
    if (repeatedCharacters > 0 && tenths == 0) tenths = 1;
    if (repeatedCharacters < textCharacters && tenths == 1000) tenths = 999;
    return tenths;
}

std::optional<double> ratePercent(const RepeatFigures& figures) {
    const int tenths = rateTenths(figures.repeatedCharacters, figures.textCharacters);
    if (tenths < 0) return std::nullopt;
    return tenths / 10.0;
}

QString rateText(int repeatedCharacters, int textCharacters) {
    const int tenths = rateTenths(repeatedCharacters, textCharacters);
    if (tenths < 0) return QStringLiteral("—");
    return QStringLiteral("%1.%2%").arg(tenths / 10).arg(tenths % 10);
}

QString repeatSummary(const RepeatFigures& figures) {
    if (figures.textCharacters == 0) return QStringLiteral("重复率：结果中没有文字");
    return QStringLiteral("重复率 %1（连续 %2 字以上与原文相同：%3 处，共 %4 字）")
        .arg(rateText(figures))
        .arg(figures.matchChars)
        .arg(figures.runs.size())
        .arg(figures.repeatedCharacters);
}

}  // namespace quenvaro
