// Throughput of asset pack reads beside their baselines: stored entries
// against a plain file read of the same bytes, deflated entries against a
// plain zlib inflate of the same streams. Every pack read reopens the archive,
// seeks, reads, (inflates) and checks the CRC-32, so stored reads should land
// near the file read and deflated reads near zlib's own inflate speed.

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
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
        if (!archive) std::fprintf(stderr, "cannot open the bench pack: %s\n", error.c_str());
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void ReadPackEntries(benchmark::State& state, const char* prefix) {
    Fixture& f = Data();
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

// Baseline for stored entries: open, size and read each loose copy.
void BM_PlainFileRead(benchmark::State& state) {
    Fixture& f = Data();
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i) {
            auto bytes = vh::core::ReadFileBytes(f.dir / ("loose_" + std::to_string(i)));
            if (!bytes) {
                state.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.totalBytes));
}

// Baseline for deflated entries: zlib's one-shot inflate from memory.
void BM_PlainZlibInflate(benchmark::State& state) {
    Fixture& f = Data();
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

// Each pack read and its baseline run one after the other; with
// VH_PACK_BENCH_REVERSED set the pack read goes first, so a script can
// alternate the order from process to process.
const bool kRegistered = [] {
    const bool reversed = std::getenv("VH_PACK_BENCH_REVERSED") != nullptr;
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> pairs[2][2] = {
        {{"BM_PlainFileRead", BM_PlainFileRead}, {"BM_PackStoredEntries", BM_PackStoredEntries}},
        {{"BM_PlainZlibInflate", BM_PlainZlibInflate}, {"BM_PackDeflatedEntries", BM_PackDeflatedEntries}}};
    for (const auto& pair : pairs) {
        for (int i = 0; i < 2; ++i) {
            const auto& [name, function] = pair[reversed ? 1 - i : i];
            benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
