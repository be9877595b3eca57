#pragma once

// What the benchmarks share in timing their rows.

#include <QtGlobal>
#include <chrono>
#include <functional>

namespace quenvaro::bench {

// The repetitions of a row: QUENVARO_BENCH_REPETITIONS when it is set, else 15.
inline int repetitions() {
    const int configured = qEnvironmentVariableIntValue("QUENVARO_BENCH_REPETITIONS");
    return configured > 0 ? configured : 15;
}

// How long the work takes, in milliseconds of the steady clock.
inline double msOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace quenvaro::bench
