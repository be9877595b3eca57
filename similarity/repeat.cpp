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

// Calls found(i, character) for each text character of `text`, at UTF-16 position i, as it is
// compared, and skipped(unit) for each other code point, whose first UTF-16 unit is `unit`.
template <typename Found, typename Skipped>
inline void scanCodePoints(QStringView text, Found found, Skipped skipped) {
    const int size = int(text.size());
    const char16_t* const units = text.utf16();
    for (int i = 0; i < size;) {
        uint c = units[i];
        int length = 1;
        // The common ideographs are letters and fold to themselves: no table to ask.
        if (c >= 0x4E00 && c <= 0x9FEF) {
            found(i, c);
        } else {
            const uint unit = c;
            if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
                c = QChar::surrogateToUcs4(char16_t(c), units[i + 1]);
                length = 2;
            }
            if (isLetterOrDigit(c))
                found(i, folded(c));
            else
                skipped(unit);
        }
        i += length;
    }
}

// Writes the text characters of `text` and their UTF-16 starts into arrays of text.size()
// elements and returns how many there are. `lineFirsts`, when given, gets for each line the
// number of text characters before it.
int pickTextCharacters(const QString& text, uint* characters, int* starts,
                       std::vector<int>* lineFirsts) {
    if (lineFirsts) lineFirsts->push_back(0);
    int count = 0;
    scanCodePoints(
        text,
        [&](int i, uint c) {
            characters[count] = c;
            starts[count] = i;
            ++count;
        },
        [&](uint unit) {
            if (unit == '\n' && lineFirsts) lineFirsts->push_back(count);
        });
    return count;
}

// Writes the text characters of `text` into an array of text.size() elements and returns how
// many there are.
int pickTextCharacters(QStringView text, uint* characters) {
    int count = 0;
    scanCodePoints(
        text, [&](int, uint c) { characters[count++] = c; }, [](uint) {});
    return count;
}

// Just after the text character starting at `start`: a lone high surrogate is no letter, so one
// starting with it is a pair.
int endOf(const QString& text, int start) {
    return start + (text.at(start).isHighSurrogate() ? 2 : 1);
}

// The text characters of one side, the way the search reads them, in buffers kept from call to
// call (a vector that shrinks keeps its memory, and what it held is written over).
struct Side {
    void read(const QString& text, std::vector<int>* lineFirsts = nullptr) {
        if (characterBuffer.size() < size_t(text.size())) {
            characterBuffer.resize(text.size());
            startBuffer.resize(text.size());
        }
        characters = characterBuffer.data();
        starts = startBuffer.data();
        size = pickTextCharacters(text, characterBuffer.data(), startBuffer.data(), lineFirsts);
    }
    std::vector<uint> characterBuffer;
    std::vector<int> startBuffer;
    const uint* characters = nullptr;
    const int* starts = nullptr;
    int size = 0;
};

// Text characters [first, end) of one side.
struct Span {
    int first;
    int end;
    bool operator<(const Span& other) const {
        return first != other.first ? first < other.first : end < other.end;
    }
};

// Rolling hashes of every window of k characters: h = c0·B^(k-1) + … + c(k-1), modulo 2^64.
class WindowHashes {
  public:
    WindowHashes(const uint* characters, int size, int k) : characters_(characters), k_(k) {
        for (int i = 1; i < k; ++i) highest_ *= kBase;
        for (int i = 0; i < k && i < size; ++i) hash_ = hash_ * kBase + characters_[i];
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

bool sameWindow(const uint* a, const uint* b, int k) { return std::equal(a, a + k, b); }

// Windows by hash, open addressing: an entry is eight bytes, so that the table stays in the
// cache as far as it can.
class WindowTable {
  public:
    struct Entry {
        uint32_t tag;  // the hash's low half, telling most other windows of the slot apart
        int32_t position;
    };

    WindowTable() = default;
    WindowTable(int windows, double load) { reset(windows, load); }
    // Empty, with room for `windows` entries, at most `load` of the slots taken.
    void reset(int windows, double load) {
        size_t capacity = 16;
        int bits = 4;
        for (; double(capacity) * load < double(windows); capacity *= 2) ++bits;
        entries_.assign(capacity, Entry{0, -1});
        mask_ = capacity - 1;
        shift_ = 64 - bits;
    }

    // Asks the memory for the hash's slot ahead of its use.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&entries_[slotOf(hash)]); }

    // The slot to start probing at, then the next one.
    size_t slotOf(uint64_t hash) const { return size_t(spread(hash) >> shift_); }
    size_t next(size_t slot) const { return (slot + 1) & mask_; }
    const Entry& operator[](size_t slot) const { return entries_[slot]; }
    void put(size_t slot, uint64_t hash, int position) {
        entries_[slot] = Entry{tagOf(hash), int32_t(position)};
    }
    static uint32_t tagOf(uint64_t hash) { return uint32_t(hash); }

  private:
    // The polynomial's low bits depend on the characters' low bits alone: a multiply spreads
    // all of them over the high bits, which pick the slot.
    static uint64_t spread(uint64_t hash) { return hash * 0x9E3779B97F4A7C15ULL; }

    std::vector<Entry> entries_;
    size_t mask_ = 0;
    int shift_ = 60;
};

// What both searches find: the stretches of each side that are inside a shared run of at least
// k characters, in any order and overlapping.
struct SharedSpans {
    std::vector<Span> scanned;
    std::vector<Span> indexed;
};

// One bit for each of many hashes, set for the hashes put in: most windows of the scanned side
// are in no table, and this answers for them from the first level of the cache.
class HashFilter {
  public:
    // Empty, for about `hashes` hashes.
    void reset(int hashes) {
        int bits = 6;
        while ((size_t(1) << bits) < size_t(hashes) * kBitsPerHash) ++bits;
        words_.assign(size_t(1) << (bits - 6), 0);
        shift_ = 64 - bits;
    }
    void add(uint64_t hash) {
        const uint64_t bit = bitOf(hash);
        words_[bit >> 6] |= uint64_t(1) << (bit & 63);
    }
    bool mayHold(uint64_t hash) const {
        const uint64_t bit = bitOf(hash);
        return (words_[bit >> 6] >> (bit & 63)) & 1;
    }

  private:
    // One hash in sixteen of those not put in passes.
    static constexpr size_t kBitsPerHash = 16;
    // Another multiplier than the table's, so that the bit does not follow the slot.
    uint64_t bitOf(uint64_t hash) const { return (hash * 0xD6E8FEB86659FD93ULL) >> shift_; }

    std::vector<uint64_t> words_;
    int shift_ = 58;
};

// Everything a search needs of the memory, kept for the next one on the same thread: the window
// searches again after each pause in typing, and fresh pages for long texts cost as much as the
// search itself. Let go of when they hold more than kKeptCharacters of both texts.
struct Scratch {
    Side original;
    Side result;
    std::vector<int> lineFirsts;
    WindowTable table;
    HashFilter filter;
    SharedSpans found;
    size_t keptCharacters() const {
        return original.characterBuffer.capacity() + result.characterBuffer.capacity();
    }
};
constexpr size_t kKeptCharacters = 1300000;

// Slots are asked for this many windows ahead, enough to cover the memory's latency.
constexpr int kPrefetchAhead = 64;

// Every `stride`-th window of the indexed side is put in the table, as a shorter window of
// k − stride + 1 characters: any k consecutive characters hold one of them at one of their
// first `stride` positions. Shorter windows than this would meet too often by chance.
constexpr int kLeastSampledChars = 8;
constexpr int kMostStride = 8;

// Beyond this many steps per character the texts repeat themselves so much that the sampled
// search would grow with the square of their length; the full one then takes over.
constexpr int64_t kStepsPerCharacter = 8;
constexpr int64_t kStepsAlways = 4096;

// The runs of at least k characters that `scanned` shares with `indexed`, found from a table of
// every stride-th short window of `indexed`: each window of `scanned` found in it is extended
// both ways along its diagonal (the offset between the two sides) to the longest run
// of equal characters there, so that a hash collision finds nothing. A run is extended once, not
// again at each of its sampled windows: the last run met on each of 64 diagonals (by their low
// bits) is remembered. False when the texts repeat themselves too much for this to stay linear.
bool sampledSearch(const Side& scanned, const Side& indexed, int k, WindowTable& table,
                   HashFilter& filter, SharedSpans& found) {
    const int stride = std::clamp(k - kLeastSampledChars + 1, 1, kMostStride);
    const int q = k - stride + 1;
    const uint* const t = scanned.characters;
    const uint* const o = indexed.characters;
    const int tSize = scanned.size;
    const int oSize = indexed.size;
    int64_t steps = 0;
    const int64_t budget = kStepsPerCharacter * (int64_t(tSize) + oSize) + kStepsAlways;

    const int samples = (oSize - q) / stride + 1;
    table.reset(samples, 0.5);
    filter.reset(samples);
    {
        WindowHashes hashes(o, oSize, q);
        for (int p = 0;; p += stride) {
            const uint64_t hash = hashes.current();
            size_t slot = table.slotOf(hash);
            for (; table[slot].position >= 0; slot = table.next(slot)) ++steps;
            table.put(slot, hash, p);
            filter.add(hash);
            if (steps > budget) return false;
            if (p + stride + q > oSize) break;
            for (int step = 0; step < stride; ++step) hashes.advance(p + step);
        }
    }

    // The last run met on a diagonal, by the diagonal's low bits.
    struct Met {
        int diagonal = 0;
        int first = 0;
        int end = 0;  // empty: none yet
    };
    constexpr int kDiagonals = 64;
    Met met[kDiagonals];

    const int windows = tSize - q + 1;
    WindowHashes hashes(t, tSize, q);
    for (int j = 0; j < windows; ++j) {
        if (j > 0) hashes.advance(j - 1);
        const uint64_t hash = hashes.current();
        if (!filter.mayHold(hash)) continue;
        const uint32_t tag = WindowTable::tagOf(hash);
        for (size_t slot = table.slotOf(hash); table[slot].position >= 0; slot = table.next(slot)) {
            ++steps;
            if (table[slot].tag != tag) continue;
            const int diagonal = table[slot].position - j;
            Met& last = met[uint(diagonal) % kDiagonals];
            if (last.diagonal == diagonal && last.first <= j && j < last.end) continue;
            int first = j;
            while (first > 0 && first + diagonal > 0 && t[first - 1] == o[first - 1 + diagonal])
                --first;
            int end = j;
            while (end < tSize && end + diagonal < oSize && t[end] == o[end + diagonal]) ++end;
            steps += end - first;
            last = Met{diagonal, first, end};
            if (end - first >= k) {
                found.scanned.push_back(Span{first, end});
                found.indexed.push_back(Span{first + diagonal, end + diagonal});
            }
        }
        if (steps > budget) return false;
    }
    return true;
}

// The original's distinct windows by hash, keeping each content's first position: two contents
// with one hash get an entry each.
int firstOf(WindowTable& table, uint64_t hash, const uint* o, int at, int k) {
    const uint32_t tag = WindowTable::tagOf(hash);
    size_t slot = table.slotOf(hash);
    for (; table[slot].position >= 0; slot = table.next(slot)) {
        const WindowTable::Entry& entry = table[slot];
        if (entry.tag == tag && sameWindow(o + entry.position, o + at, k)) return entry.position;
    }
    table.put(slot, hash, at);
    return at;
}

// Windows that overlap or touch, each k characters from its start, as the stretches they cover.
void coveredSpans(const std::vector<char>& windowFound, int k, std::vector<Span>& spans) {
    for (int start = 0; start < int(windowFound.size()); ++start) {
        if (!windowFound[start]) continue;
        if (!spans.empty() && start <= spans.back().end)
            spans.back().end = start + k;
        else
            spans.push_back(Span{start, start + k});
    }
}

// The search for texts that repeat themselves: a table of every window of the original, each
// window named by the first of the same content, so that a content found in the result marks
// all of its places in the original.
void fullSearch(const Side& result, const Side& original, int k, SharedSpans& found) {
    const uint* const o = original.characters;
    const uint* const r = result.characters;
    const int originalWindows = original.size - k + 1;
    const int resultWindows = result.size - k + 1;
    std::vector<int> firstOfContent(originalWindows);
    WindowTable table(originalWindows, 0.5);
    WindowHashes hashes(o, original.size, k);
    WindowHashes ahead(o, original.size, k);  // kPrefetchAhead windows further on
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
            firstOfContent[p] = firstOf(table, hashes.current(), o, p, k);
    }

    std::vector<char> contentFound(originalWindows, 0);
    std::vector<char> resultFound(resultWindows, 0);
    WindowHashes resultHashes(r, result.size, k);
    WindowHashes resultAhead(r, result.size, k);
    for (int j = 0; j < kPrefetchAhead && j + 1 < resultWindows; ++j) resultAhead.advance(j);
    int matchedAt = -1;  // where in the original the previous result window stands
    for (int j = 0; j < resultWindows; ++j) {
        if (j > 0) resultHashes.advance(j - 1);
        if (j + kPrefetchAhead < resultWindows) {
            if (j > 0) resultAhead.advance(j + kPrefetchAhead - 1);
            table.prefetch(resultAhead.current());
        }
        // The previous window's match, moved on by one, when the next characters agree.
        if (matchedAt >= 0 && matchedAt + 1 < originalWindows && o[matchedAt + k] == r[j - 1 + k]) {
            ++matchedAt;
        } else {
            matchedAt = -1;
            const uint64_t hash = resultHashes.current();
            const uint32_t tag = WindowTable::tagOf(hash);
            for (size_t slot = table.slotOf(hash); table[slot].position >= 0;
                 slot = table.next(slot)) {
                const WindowTable::Entry& entry = table[slot];
                if (entry.tag == tag && sameWindow(o + entry.position, r + j, k)) {
                    matchedAt = entry.position;
                    break;
                }
            }
        }
        if (matchedAt < 0) continue;
        resultFound[j] = 1;
        contentFound[firstOfContent[matchedAt]] = 1;
    }

    std::vector<char> originalFound(originalWindows, 0);
    for (int p = 0; p < originalWindows; ++p) originalFound[p] = contentFound[firstOfContent[p]];
    coveredSpans(resultFound, k, found.scanned);
    coveredSpans(originalFound, k, found.indexed);
}

// The runs both sides share, into scratch.found: `scanned` of the result, `indexed` of the
// original. Both sides hold k characters or more.
void searchShared(const Side& original, const Side& result, int k, Scratch& scratch) {
    SharedSpans& found = scratch.found;
    // The shorter side goes into the table, so that the table stays small.
    const bool resultIndexed = result.size < original.size;
    const bool sampled =
        resultIndexed ? sampledSearch(original, result, k, scratch.table, scratch.filter, found)
                      : sampledSearch(result, original, k, scratch.table, scratch.filter, found);
    if (!sampled) {
        found.scanned.clear();
        found.indexed.clear();
        fullSearch(result, original, k, found);
    } else if (resultIndexed) {
        std::swap(found.scanned, found.indexed);
    }
}

// The spans in order, those that overlap or touch made one.
void merge(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end());
    size_t kept = 0;
    for (const Span& span : spans) {
        if (kept > 0 && span.first <= spans[kept - 1].end)
            spans[kept - 1].end = std::max(spans[kept - 1].end, span.end);
        else
            spans[kept++] = span;
    }
    spans.resize(kept);
}

QVector<Mark> marksOf(const std::vector<Span>& spans, const Side& side, const QString& text) {
    QVector<Mark> marks;
    marks.reserve(int(spans.size()));
    for (const Span& span : spans)
        marks.append(Mark{side.starts[span.first], endOf(text, side.starts[span.end - 1]),
                          span.end - span.first});
    return marks;
}

// Each line's text characters [lineFirsts[i], lineFirsts[i + 1]) against the merged runs.
QVector<ParagraphFigure> paragraphFigures(const std::vector<int>& lineFirsts, int characters,
                                          const std::vector<Span>& runs) {
    QVector<ParagraphFigure> paragraphs(int(lineFirsts.size()));
    size_t run = 0;
    for (int line = 0; line < paragraphs.size(); ++line) {
        const int first = lineFirsts[line];
        const int end = line + 1 < paragraphs.size() ? lineFirsts[line + 1] : characters;
        ParagraphFigure& paragraph = paragraphs[line];
        paragraph.line = line + 1;
        paragraph.textCharacters = end - first;
        for (; run < runs.size() && runs[run].first < end; ++run) {
            paragraph.repeatedCharacters +=
                std::min(runs[run].end, end) - std::max(runs[run].first, first);
            if (runs[run].end > end) break;  // it goes on into the next line
        }
    }
    return paragraphs;
}

// A stretch of the original short enough for smallSearch: its windows fit one table of bytes.
constexpr int kSmallWindows = 128;

// Hashes of every window of k characters that roll with a rotation and two exclusive ors:
// h = g(c0)⋘(k−1) ⊕ … ⊕ g(c(k−1)), so that the step from one window to the next waits on one
// rotation, not on a multiplication. A weaker hash than the polynomial's: fit for the small
// search, which confirms every match and whose table tells its windows apart by 8 bits.
class CyclicHashes {
  public:
    CyclicHashes(const uint* characters, int k) : characters_(characters), k_(k) {
        for (int i = 0; i < k; ++i) hash_ = rotated(hash_, 1) ^ spread(characters_[i]);
    }
    uint64_t current() const { return hash_; }
    // Moves from the window at `start` to the one at start + 1.
    void advance(int start) {
        hash_ = rotated(hash_, 1) ^ rotated(spread(characters_[start]), k_) ^
                spread(characters_[start + k_]);
    }

  private:
    static uint64_t rotated(uint64_t value, int by) { return (value << by) | (value >> (64 - by)); }
    static uint64_t spread(uint c) { return (uint64_t(c) + 1) * 0x9E3779B97F4A7C15ULL; }

    const uint* const characters_;
    const int k_;
    uint64_t hash_ = 0;
};

// How many of the result's characters lie inside a window of k that the original also holds,
// for an original of at most kSmallWindows windows: its windows in a table on the stack, each
// window of the result looked up in it, or found by moving the previous one's match on by one.
// Both sides hold k characters or more.
int smallSearch(const uint* o, int oSize, const uint* r, int rSize, int k) {
    // A window the result shares with the original has each of its k − 1 pairs of neighbours
    // in the original too: a bag of the original's pairs, 256 bits, turns most results away
    // before any table is built. Code points take 21 bits, so a pair is one 64-bit number.
    const auto pairBit = [](uint first, uint second) {
        return uint8_t(((uint64_t(first) << 21 | second) * 0x9E3779B97F4A7C15ULL) >> 56);
    };
    uint64_t pairs[4] = {};
    for (int p = 0; p + 1 < oSize; ++p) {
        const uint8_t bit = pairBit(o[p], o[p + 1]);
        pairs[bit >> 6] |= uint64_t(1) << (bit & 63);
    }
    int pairsInBag = 0;  // consecutive pairs of the result in the bag
    for (int j = 0; j + 1 < rSize && pairsInBag < k - 1; ++j) {
        const uint8_t bit = pairBit(r[j], r[j + 1]);
        pairsInBag = (pairs[bit >> 6] >> (bit & 63)) & 1 ? pairsInBag + 1 : 0;
    }
    if (pairsInBag < k - 1) return 0;

    const auto slotOf = [](uint64_t hash) { return size_t(hash >> 56); };
    const int windows = oSize - k + 1;
    uint64_t hashes[kSmallWindows];
    uint8_t earlier[kSmallWindows];  // the window before it in its slot, plus one; 0: none
    uint8_t latest[256] = {};        // each slot's latest window, plus one
    CyclicHashes originalHashes(o, k);
    for (int p = 0; p < windows; ++p) {
        if (p > 0) originalHashes.advance(p - 1);
        const uint64_t hash = originalHashes.current();
        hashes[p] = hash;
        uint8_t& slot = latest[slotOf(hash)];
        earlier[p] = slot;
        slot = uint8_t(p + 1);
    }
    int repeated = 0;
    int coveredEnd = 0;
    int matchedAt = -1;  // where in the original the previous result window stands
    CyclicHashes resultHashes(r, k);
    for (int j = 0; j + k <= rSize; ++j) {
        if (j > 0) resultHashes.advance(j - 1);
        if (matchedAt >= 0 && matchedAt + k < oSize && o[matchedAt + k] == r[j - 1 + k]) {
            ++matchedAt;
        } else {
            matchedAt = -1;
            const uint64_t hash = resultHashes.current();
            for (int entry = latest[slotOf(hash)]; entry > 0; entry = earlier[entry - 1]) {
                const int p = entry - 1;
                if (hashes[p] == hash && sameWindow(o + p, r + j, k)) {
                    matchedAt = p;
                    break;
                }
            }
        }
        if (matchedAt < 0) continue;
        repeated += j + k - std::max(j, coveredEnd);
        coveredEnd = j + k;
    }
    return repeated;
}

// The same for longer stretches, by the whole search, with the scratch's table, filter and
// spans.
int largeSearch(const Side& original, const Side& result, int k, Scratch& scratch) {
    SharedSpans& found = scratch.found;
    found.scanned.clear();
    found.indexed.clear();
    searchShared(original, result, k, scratch);
    merge(found.scanned);
    int repeated = 0;
    for (const Span& run : found.scanned) repeated += run.end - run.first;
    return repeated;
}

}  // namespace

RepeatCounts repeatCounts(QStringView original, QStringView result, int matchChars) {
    const int k = std::clamp(matchChars, kMinMatchChars, kMaxMatchChars);
    // A sentence's characters fit the stack; a longer stretch takes the buffers kept for it.
    constexpr int kOnStack = 256;
    const bool onStack = original.size() <= kOnStack && result.size() <= kOnStack;
    uint originalOnStack[kOnStack];
    uint resultOnStack[kOnStack];
    Side from;
    Side to;
    if (onStack) {
        from.characters = originalOnStack;
        from.size = pickTextCharacters(original, originalOnStack);
        to.characters = resultOnStack;
        to.size = pickTextCharacters(result, resultOnStack);
    }
    RepeatCounts counts;
    // The search's buffers are asked for only when the search needs them: a unit seldom does.
    const auto scratch = []() -> Scratch& {
        thread_local Scratch kept;
        return kept;
    };
    if (!onStack) {
        const auto read = [](QStringView text, std::vector<uint>& buffer, Side& side) {
            if (buffer.size() < size_t(text.size())) buffer.resize(size_t(text.size()));
            side.characters = buffer.data();
            side.size = pickTextCharacters(text, buffer.data());
        };
        read(original, scratch().original.characterBuffer, from);
        read(result, scratch().result.characterBuffer, to);
    }
    counts.originalCharacters = from.size;
    counts.textCharacters = to.size;
    if (from.size >= k && to.size >= k) {
        if (from.size - k + 1 <= kSmallWindows)
            counts.repeatedCharacters =
                smallSearch(from.characters, from.size, to.characters, to.size, k);
        else
            counts.repeatedCharacters = largeSearch(from, to, k, scratch());
    }
    if (!onStack && scratch().keptCharacters() > kKeptCharacters) scratch() = Scratch();
    return counts;
}

TextCharacters textCharacters(const QString& text) {
    TextCharacters found;
    found.characters.resize(text.size());
    found.starts.resize(text.size());
    const int count =
        pickTextCharacters(text, found.characters.data(), found.starts.data(), nullptr);
    found.characters.resize(count);
    found.starts.resize(count);
    found.ends.resize(count);
    for (int i = 0; i < count; ++i) found.ends[i] = endOf(text, found.starts[i]);
    return found;
}

RepeatFigures findRepeats(const QString& original, const QString& result, int matchChars) {
    const int k = std::clamp(matchChars, kMinMatchChars, kMaxMatchChars);
    thread_local Scratch scratch;
    Side& from = scratch.original;
    Side& to = scratch.result;
    std::vector<int>& lineFirsts = scratch.lineFirsts;
    SharedSpans& found = scratch.found;
    lineFirsts.clear();
    found.scanned.clear();
    found.indexed.clear();
    from.read(original);
    to.read(result, &lineFirsts);
    RepeatFigures figures;
    figures.matchChars = k;
    figures.textCharacters = to.size;

    if (from.size >= k && to.size >= k) searchShared(from, to, k, scratch);
    std::vector<Span>& runs = found.scanned;
    std::vector<Span>& originalSpans = found.indexed;
    merge(runs);
    merge(originalSpans);
    figures.runs = marksOf(runs, to, result);
    figures.originalMarks = marksOf(originalSpans, from, original);
    for (const Span& run : runs) figures.repeatedCharacters += run.end - run.first;
    figures.paragraphs = paragraphFigures(lineFirsts, to.size, runs);
    if (scratch.keptCharacters() > kKeptCharacters) scratch = Scratch();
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
    return repeatSummary(figures, figures.runs.size());
}

QString repeatSummary(const RepeatFigures& figures, int places) {
    if (figures.textCharacters == 0) return QStringLiteral("重复率：结果中没有文字");
    return QStringLiteral("重复率 %1（连续 %2 字以上与原文相同：%3 处，共 %4 字）")
        .arg(rateText(figures))
        .arg(figures.matchChars)
        .arg(places)
        .arg(figures.repeatedCharacters);
}

}  // namespace quenvaro
