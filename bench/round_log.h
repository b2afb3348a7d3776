#pragma once

// Each round's figure of each side, for the summary that ends every
// comparison script (bench/common.sh, bench/summary.py). A program that times
// its sides inside one process appends a line per round and side to the file
// named by VH_BENCH_ROUNDS, and one line per ratio it wants shown; when the
// variable is unset (the program run by hand) nothing is written.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace VantaHollow::Bench {

inline std::FILE* RoundFile() {
    static std::FILE* const file = [] {
        const char* path = std::getenv("VH_BENCH_ROUNDS");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

// One round's figure of one side of a row; the n-th call for a row and side
// is round n. A side with no figure this round passes NaN, so that later
// rounds stay paired with the other side's.
inline void LogRound(std::string_view row, std::string_view side, double value) {
    if (std::FILE* file = RoundFile()) {
        std::fprintf(file, "R\t%.*s\t%.*s\t%.9g\n", static_cast<int>(row.size()), row.data(),
                     static_cast<int>(side.size()), side.data(), std::isfinite(value) ? value : NAN);
        std::fflush(file);
    }
}

// The summary shows numerator / denominator of the row, round by round.
inline void LogRatio(std::string_view row, std::string_view numerator, std::string_view denominator) {
    if (std::FILE* file = RoundFile()) {
        std::fprintf(file, "Q\t%.*s\t%.*s\t%.*s\n", static_cast<int>(row.size()), row.data(),
                     static_cast<int>(numerator.size()), numerator.data(), static_cast<int>(denominator.size()),
                     denominator.data());
        std::fflush(file);
    }
}

}  // namespace VantaHollow::Bench
