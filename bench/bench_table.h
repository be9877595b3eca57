// The one table that tools/bench.sh prints: every benchmark program writes its rows in this form
// on standard output, and its exit status says whether each target was met.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace quenvaro::bench {

// Exit status of a benchmark program.
enum Outcome { kAllTargetsMet = 0, kTargetMissed = 1, kCouldNotMeasure = 2 };

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

struct Row {
    int number;
    std::string what;
    std::string measured;
    std::string comparedWith;
    std::string figure;
    std::string target;
    bool met;
};

inline void printRow(const Row& row) {
    std::printf("| %d | %s | %s | %s | %s | %s | %s |\n", row.number, row.what.c_str(),
                row.measured.c_str(), row.comparedWith.c_str(), row.figure.c_str(),
                row.target.c_str(), row.met ? "met" : "MISSED");
    std::fflush(stdout);
}

inline void printUnmeasured(int number, const std::string& what, const std::string& why) {
    std::printf("| %d | %s | not measured: %s | | | | MISSED |\n", number, what.c_str(),
                why.c_str());
    std::fflush(stdout);
}

}  // namespace quenvaro::bench
