// Asset packs: the bytes as an archive file, mounted as the game mounts its
// packs; every directory entry read through the asset layer and extracted to
// the cache; then nothing may exist in the working folder but the archive and
// the extraction folder, and every file must lie inside the latter.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/assets/asset_packs.h"
#include "platform/assets/extraction_cache.h"

namespace {

namespace fs = std::filesystem;

constexpr char kArchive[] = "pack.vhads";

// Everything below the working folder; aborts on anything the pack should
// not have made.
void CheckNothingEscaped(const fs::path& root) {
    const fs::path cache = root / Assets::kExtractionCacheFolder;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        if (p == root / kArchive || p == cache) continue;
        const fs::path rel = p.lexically_relative(cache);
        if (rel.empty() || *rel.begin() == "..") {
            std::fprintf(stderr, "asset_pack: %s lies outside the extraction folder\n", p.c_str());
            std::abort();
        }
        if (it->is_symlink()) {
            std::fprintf(stderr, "asset_pack: %s is a symbolic link\n", p.c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root = [] {
        vh::fuzz::QuietLog();
        const fs::path dir = vh::fuzz::ScratchDir() / "work";
        fs::create_directories(dir);
        if (chdir(dir.c_str()) != 0) std::abort();
        return fs::current_path();
    }();
    vh::fuzz::WriteScratchFile(std::string("work/") + kArchive, data, size);

    std::string error;
    if (Assets::MountAssetPack(kArchive, &error)) {
        std::vector<std::string> paths;
        if (auto archive = AssetArchive::Open(kArchive, nullptr)) {
            for (const AssetArchive::Entry& entry : archive->Entries()) paths.push_back(entry.path);
        }
        for (const std::string& path : paths) {
            (void)Assets::ReadAsset(path, &error);
            (void)Assets::FindAndExtractPackedAsset(path, &error);
        }
    }
    CheckNothingEscaped(root);
    Assets::UnmountAllAssetPacks();
    Assets::RemoveExtractionCache();
    return 0;
}
