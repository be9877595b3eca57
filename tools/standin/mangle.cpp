/*
 * Turns a line into a damaged copy, where the choice depends on nothing but the seed, the target
 * language and the text. mangledLine() hashes the three into one 64-bit number; its remainder by
 * 100 decides whether the line is touched, and its higher bits decide how. The helpers rewrite
 * digits or find the placeholder to damage. No state is kept between calls, so their order does
 * not matter. The work is done on UTF-8 bytes: the ASCII tests match no byte of a multi-byte
 * character, so Chinese text passes through whole.
 */
#include "mangle.h"

#include <cstdint>

namespace standin {
namespace {

uint64_t fnv1a(uint64_t hash, const std::string& bytes) {
    // Taking the bytes as unsigned matters for UTF-8: where char is signed, a byte above 0x7F
    // would be sign-extended and flip the upper bits of the hash as well.
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001B3ULL;
    return hash;
}

uint64_t mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLetter(char c) { return isUpper(c) || (c >= 'a' && c <= 'z'); }

std::string digitsAs(const std::string& line, const char* const forms[10]) {
    std::string out;
    for (char c : line) out += isDigit(c) ? std::string(forms[c - '0']) : std::string(1, c);
    return out;
}

// The first placeholder of either form: its start and length, or length 0.
std::pair<size_t, size_t> firstPlaceholder(const std::string& line) {
    for (size_t at = 0; at < line.size(); ++at) {
        size_t end = at;
        if (line.compare(at, 2, "[#") == 0) {
            end = at + 2;
            while (end < line.size() && isDigit(line[end])) ++end;
            // At least one digit and the closing bracket are required, so [#] and [#1 are passed
            // over. In 见[#12]。 the result is start 3, as 见 takes three bytes, and length 5.
            if (end > at + 2 && end < line.size() && line[end] == ']') return {at, end + 1 - at};
        } else if (line.compare(at, 3, "ZQX") == 0) {
            end = at + 3;
            while (end < line.size() && isDigit(line[end])) ++end;
            if (end > at + 3) return {at, end - at};
        }
    }
    return {0, 0};
}

}  // namespace

std::string mangledLine(const std::string& line, const std::string& to, unsigned seed,
                        int percent) {
    if (percent <= 0 || line.empty()) return line;
    const uint64_t pick = mixed(fnv1a(fnv1a(0xCBF29CE484222325ULL ^ seed, to), line));
    // A line with remainder 37 is changed from 38 percent upwards, and in the same way at each of
    // those settings, so raising percent only adds lines.
    if (int(pick % 100) >= percent) return line;
    static const char* const fullWidth[10] = {"０", "１", "２", "３", "４",
                                              "５", "６", "７", "８", "９"};
    static const char* const chinese[10] = {"〇", "一", "二", "三", "四",
                                            "五", "六", "七", "八", "九"};
    std::string out;
    switch ((pick >> 16) % 9) {
        case 0:
            return digitsAs(line, fullWidth);
        case 1:
            return digitsAs(line, chinese);
        case 2:
            for (char c : line) out += c == '[' ? "【" : c == ']' ? "】" : std::string(1, c);
            return out;
        case 3:
            for (char c : line)
                if (c != '[' && c != ']') out += c;
            return out;
        case 4:
            for (char c : line) out += isUpper(c) ? char(c - 'A' + 'a') : c;
            return out;
        case 5:
            for (size_t at = 0; at < line.size();) {
                size_t end = at;
                while (end < line.size() && isLetter(line[end])) ++end;
                // Zero letters or a single one are copied as they are, and at still moves on,
                // which keeps the loop from standing still. Longer runs are reversed: CNN用ZQX3
                // becomes nnc用xqz3.
                if (end - at < 2) {
                    out += line[at++];
                    continue;
                }
                for (size_t i = end; i > at; --i)
                    out += isUpper(line[i - 1]) ? char(line[i - 1] - 'A' + 'a') : line[i - 1];
                at = end;
            }
            return out;
        default: {
            const auto [start, length] = firstPlaceholder(line);
            if (length == 0) return line;
            const std::string placeholder = line.substr(start, length);
            switch ((pick >> 16) % 9) {
                case 6:
                    return line.substr(0, start) + line.substr(start + length);
                case 7:
                    return line.substr(0, start) + placeholder + placeholder +
                           line.substr(start + length);
                default:
                    // The space goes behind the first byte, which is ASCII in both forms: [#3]
                    // becomes [ #3] and ZQX3 becomes Z QX3.
                    return line.substr(0, start + 1) + " " + line.substr(start + 1);
            }
        }
    }
}

}  // namespace standin
