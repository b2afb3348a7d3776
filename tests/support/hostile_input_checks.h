#pragma once
// Readers of outside bytes against damaged files: each valid fixture cut at
// every byte offset, and a fixed-seed stream of random mutations. The point is
// what the sanitizer build sees: no read outside the bytes, no crash, no
// runaway allocation. A format's read function reads whatever the reader
// accepts back in full through its accessors, so a view that claims more than
// the file holds is caught too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exact_bytes.h"

namespace VantaHollow::Testing {

// Where a format's read function leaves a sum of what it read, so the reads
// are not optimised away.
inline volatile float gHostileInputSink = 0.0f;

struct HostileInputFormat {
    std::string_view name;
    std::vector<std::vector<std::uint8_t>> fixtures;  // valid files
    std::function<bool(std::span<const std::uint8_t>)> read;
    std::vector<std::size_t> fieldOffsets;  // 32-bit header fields worth aiming at
    // No fixture ends in slack, so a cut loses bytes the file needs; only a
    // format whose shorter form is a file of its own may still read a cut.
    bool cutMayRead = false;
};

inline void ExpectEveryCutRefused(const std::vector<HostileInputFormat>& formats) {
    for (const HostileInputFormat& format : formats) {
        SCOPED_TRACE(format.name);
        for (const std::vector<std::uint8_t>& file : format.fixtures) {
            ASSERT_TRUE(format.read(ExactBytes(file).Span()));
            for (std::size_t cut = 0; cut < file.size(); ++cut) {
                const ExactBytes bytes{std::span<const std::uint8_t>(file).first(cut)};
                const bool accepted = format.read(bytes.Span());
                if (!format.cutMayRead) {
                    EXPECT_FALSE(accepted) << "cut at " << cut;
                }
            }
        }
    }
}

inline void ReadRandomMutations(const std::vector<HostileInputFormat>& formats) {
    constexpr int kRounds = 4000;
    const std::uint32_t interesting[] = {0u,          1u,          2u,          3u,          24u,         52u,
                                         0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x0AAAAAABu, 1000001u};
    for (const HostileInputFormat& format : formats) {
        SCOPED_TRACE(format.name);
        std::mt19937 rng(0x5EED);
        int accepted = 0;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::uint8_t> file = format.fixtures[rng() % format.fixtures.size()];
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 5) {
                    case 0:  // one random byte
                        file[rng() % file.size()] = static_cast<std::uint8_t>(rng());
                        break;
                    case 1:  // one bit
                        file[rng() % file.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                        break;
                    case 2:    // a header count or offset set to a value that tends to break sums
                    case 3: {  // or to the file size, a quarter of it, and near it
                        const std::size_t at = format.fieldOffsets[rng() % format.fieldOffsets.size()];
                        if (at + 4 > file.size()) break;
                        const auto size = static_cast<std::uint32_t>(file.size());
                        const std::uint32_t near[] = {size, size / 4, size - 1, size + 1, size / 52, size / 64};
                        const std::uint32_t v =
                            rng() % 2 ? interesting[rng() % std::size(interesting)] : near[rng() % std::size(near)];
                        for (int b = 0; b < 4; ++b) file[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
                        break;
                    }
                    case 4:  // cut or grow the end
                        if (rng() % 2) {
                            file.resize(rng() % (file.size() + 1));
                            if (file.empty()) file.push_back(0);
                        } else {
                            file.resize(file.size() + rng() % 64, static_cast<std::uint8_t>(rng()));
                        }
                        break;
                }
            }
            if (format.read(ExactBytes(file, rng() % 4).Span())) ++accepted;
        }
        // The figure for the record: how many mutants each reader still took.
        std::cout << format.name << ": " << kRounds << " mutated inputs, " << accepted << " accepted, no crash\n";
    }
}

}  // namespace VantaHollow::Testing
