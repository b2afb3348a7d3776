/*
 * Lets a test run a fill as a plain function call. Payload appends header words and pixels in the
 * order its chained calls are made, RunFill passes the bytes to the fill with a fresh Job on the
 * calling thread, and Outcome keeps what the job held afterwards for the test to compare.
 */
#pragma once
// Payload building and outcome reading for the fill tests.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/job_system.h"
#include "bindings/pixel_fills.h"

namespace FillTesting {

using FillBody = void (*)(std::string, GameInternal::Job&);

// Little-endian RGBA word: R in the lowest byte, as a pixel lies in memory.
constexpr std::uint32_t Rgba(int r, int g, int b, int a = 255) {
    // Each channel is widened before its shift, since 255 << 24 does not fit a signed int. Opaque
    // red becomes 0xFF0000FF.
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}
inline constexpr std::uint32_t kBlack = Rgba(0, 0, 0);
inline constexpr std::uint32_t kWhite = Rgba(255, 255, 255);
inline constexpr std::uint32_t kRed = Rgba(255, 0, 0);

struct Payload {
    std::string bytes;
    Payload& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Payload& I32(std::int32_t v) { return U32(std::uint32_t(v)); }
    Payload& Pixels(std::size_t count, std::uint32_t colour) {
        for (std::size_t i = 0; i < count; ++i) U32(colour);
        return *this;
    }
    Payload& Block(const std::string& block) {
        bytes += block;
        return *this;
    }
};

struct Outcome {
    bool ok = false;
    std::int64_t result = 0;
    std::string error;
    std::int64_t progress = 0;
    std::string blob;
    bool hasRect = false;
    std::array<std::int32_t, 4> rect{};

    std::uint32_t At(std::uint32_t width, std::uint32_t x, std::uint32_t y) const {
        std::uint32_t v;
        // Unchecked: compare the blob's size with the expected one before calling this.
        std::memcpy(&v, blob.data() + (std::size_t(y) * width + x) * 4, 4);
        return v;
    }
    std::size_t Count(std::uint32_t colour) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 4 <= blob.size(); i += 4) n += std::memcmp(blob.data() + i, &colour, 4) == 0;
        return n;
    }
};

inline Outcome RunFill(FillBody fill, const std::string& payload) {
    GameInternal::Job job;
    fill(payload, job);
    // Filled by position, so the order must match the members of Outcome.
    return {job.ok, job.result, job.error, job.progress, job.blob, job.hasRect, job.rect};
}

}  // namespace FillTesting
