#pragma once

#include <cstdio>
#include <cstdlib>

namespace quenvaro::fuzz {

// A broken property is a finding: say which one and stop, so libFuzzer keeps the input.
inline void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

}  // namespace quenvaro::fuzz
