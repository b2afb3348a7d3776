// Throughput of asset pack reads beside their baselines: stored entries
// against a plain file read of the same bytes, deflated entries against a
// plain zlib inflate of the same streams. Every pack read reopens the archive,
// seeks, reads, (inflates) and checks the CRC-32, so stored reads should land
// near the file read and deflated reads near zlib's own inflate speed.

#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/file_io.h"
#include "platform/assets/asset_archive.h"
#include "tools/asset_pack_writer.h"

namespace {

namespace fs = std::filesystem;
using VantaHollow::Testing::AssetPackWriter;
using VantaHollow::Testing::Bytes;
using VantaHollow::Testing::PackMethod;

constexpr int kEntries = 64;
constexpr std::size_t kEntrySize = 512 * 1024;

// Game-like data: runs of repeated words with noise, about 3:1 under deflate.
Bytes MakeEntryData(std::mt19937& random) {
    static const char* const kWords[] = {"vertex ", "normal ", "texture ", "0.5 ", "1.0 ", "-0.25 ", "\n"};
    Bytes data;
    data.reserve(kEntrySize);
    while (data.size() < kEntrySize) {
        const char* word = kWords[random() % 7];
        for (const char* p = word; *p && data.size() < kEntrySize; ++p) data.push_back(static_cast<std::uint8_t>(*p));
        if (random() % 4 == 0 && data.size() < kEntrySize) data.push_back(static_cast<std::uint8_t>(random()));
    }
    return data;
}

struct Fixture {
    fs::path dir;
    std::vector<Bytes> data;
    std::vector<Bytes> deflated;
    std::optional<AssetArchive> archive;
    std::uint64_t totalBytes = 0;
    std::string disagreement;  // empty when every side reads every entry alike

    Fixture() {
        dir = fs::temp_directory_path() / ("vh_asset_pack_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::mt19937 random(1234);
        AssetPackWriter writer;
        for (int i = 0; i < kEntries; ++i) {
            data.push_back(MakeEntryData(random));
            deflated.push_back(VantaHollow::Testing::ZlibCompress(data.back()));
            writer.Add("stored/" + std::to_string(i), data.back(), PackMethod::kStored);
            writer.Add("deflated/" + std::to_string(i), data.back(), PackMethod::kZlib);
            VantaHollow::Testing::WriteFileBytes(dir / ("loose_" + std::to_string(i)), data.back());
            totalBytes += data.back().size();
        }
        const fs::path pack = dir / "bench.vhads";
        VantaHollow::Testing::WriteFileBytes(pack, writer.Build());
        std::string error;
        archive = AssetArchive::Open(pack.string(), &error);
        if (!archive) {
            std::fprintf(stderr, "cannot open the bench pack: %s\n", error.c_str());
            return;
        }
        // Every side must hand back the same bytes before any is timed.
        for (int i = 0; i < kEntries && disagreement.empty(); ++i) {
            Bytes inflated(data[i].size());
            uLongf length = static_cast<uLongf>(inflated.size());
            const bool inflatedOk = ::uncompress(inflated.data(), &length, deflated[i].data(),
                                                 static_cast<uLong>(deflated[i].size())) == Z_OK &&
                                    length == inflated.size();
            if (archive->ReadEntry("stored/" + std::to_string(i), nullptr) != data[i] ||
                archive->ReadEntry("deflated/" + std::to_string(i), nullptr) != data[i] ||
                vh::core::ReadFileBytes(dir / ("loose_" + std::to_string(i))) != data[i] || !inflatedOk ||
                inflated != data[i])
                disagreement = "entry " + std::to_string(i) + ": the sides read different bytes";
        }
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// The fixture, or an error on the benchmark when the sides disagree.
Fixture& Data(benchmark::State& state) {
    static Fixture fixture;
    if (!fixture.disagreement.empty()) state.SkipWithError(fixture.disagreement.c_str());
    return fixture;
}

void ReadPackEntries(benchmark::State& state, const char* prefix) {
    Fixture& f = Data(state);
    if (!f.archive) {
        state.SkipWithError("no pack");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i) {
            auto bytes = f.archive->ReadEntry(prefix + std::to_string(i), nullptr);
            if (!bytes) state.SkipWithError("entry read failed");
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.totalBytes));
}

void BM_PackStoredEntries(benchmark::State& state) { ReadPackEntries(state, "stored/"); }
void BM_PackDeflatedEntries(benchmark::State& state) { ReadPackEntries(state, "deflated/"); }

// Loads every byte once, as wide as the processor allows (the pack's CRC-32
// uses the same 512-bit loads), and folds them with XOR, which never waits.
#if defined(__x86_64__)
__attribute__((target("avx512f"))) std::uint64_t WideOnePass(const Bytes& bytes) {
    __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
    const std::size_t whole = bytes.size() / 256 * 256;
    for (std::size_t at = 0; at < whole; at += 256) {
        a = _mm512_xor_si512(a, _mm512_loadu_si512(bytes.data() + at));
        b = _mm512_xor_si512(b, _mm512_loadu_si512(bytes.data() + at + 64));
        c = _mm512_xor_si512(c, _mm512_loadu_si512(bytes.data() + at + 128));
        d = _mm512_xor_si512(d, _mm512_loadu_si512(bytes.data() + at + 192));
    }
    std::uint64_t words[8];
    _mm512_storeu_si512(words, _mm512_xor_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(c, d)));
    return words[0] ^ words[1] ^ words[2] ^ words[3] ^ words[4] ^ words[5] ^ words[6] ^ words[7];
}
#endif

std::uint64_t OnePass(const Bytes& bytes) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx512f");
    if (wide) return WideOnePass(bytes);
#endif
    std::uint64_t folded = 0;
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        folded ^= word;
    }
    return folded;
}

// Baseline for stored entries: open, size and read each loose copy; with
// onePass, then load every byte of it once and do nothing else with it,
// which is what any check made after the read costs at least.
void ReadLooseEntries(benchmark::State& state, bool onePass) {
    Fixture& f = Data(state);
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i) {
            auto bytes = vh::core::ReadFileBytes(f.dir / ("loose_" + std::to_string(i)));
            if (!bytes) {
                state.SkipWithError("read failed");
                return;
            }
            if (onePass) benchmark::DoNotOptimize(OnePass(*bytes));
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.totalBytes));
}

void BM_PlainFileRead(benchmark::State& state) { ReadLooseEntries(state, false); }
void BM_PlainFileReadThenOnePass(benchmark::State& state) { ReadLooseEntries(state, true); }

// Baseline for deflated entries: zlib's one-shot inflate from memory.
void BM_PlainZlibInflate(benchmark::State& state) {
    Fixture& f = Data(state);
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i) {
            Bytes out(f.data[i].size());
            uLongf outLength = static_cast<uLongf>(out.size());
            if (::uncompress(out.data(), &outLength, f.deflated[i].data(), static_cast<uLong>(f.deflated[i].size())) !=
                Z_OK)
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.totalBytes));
}

// Each pack read and its baselines run one after the other; with
// VH_PACK_BENCH_REVERSED set the pack read goes first, so a script can
// alternate the order from process to process.
const bool kRegistered = [] {
    const bool reversed = std::getenv("VH_PACK_BENCH_REVERSED") != nullptr;
    using Function = void (*)(benchmark::State&);
    using Group = std::vector<std::pair<const char*, Function>>;
    const Group groups[] = {
        {{"BM_PlainFileRead", BM_PlainFileRead},
         {"BM_PlainFileReadThenOnePass", BM_PlainFileReadThenOnePass},
         {"BM_PackStoredEntries", BM_PackStoredEntries}},
        {{"BM_PlainZlibInflate", BM_PlainZlibInflate}, {"BM_PackDeflatedEntries", BM_PackDeflatedEntries}}};
    for (const Group& group : groups) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            const auto& [name, function] = group[reversed ? group.size() - 1 - i : i];
            benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
