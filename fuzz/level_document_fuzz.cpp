// Level documents: a ".json" file naming its level in "vhbsp", as a script or
// the settings hand it to the first-person session. The input is the
// document; a small valid level ("real.vhbsp") lies beside it. The path is
// repaired and resolved as the session does, and whatever it resolves to is
// loaded by the level loader when it is a file of at most 4 MB.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "bspscene/bsp_level.h"
#include "fps/bsp_level_paths.h"
#include "fuzz/fuzz_support.h"
#include "tools/level_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vh::fuzz::QuietLog();
    static const bool levelWritten = [] {
        const auto level = VantaHollow::Testing::Bsp1File{}.Build();
        vh::fuzz::WriteScratchFile("levels/real.vhbsp", level.data(), level.size());
        return true;
    }();
    (void)levelWritten;
    const std::string document = vh::fuzz::WriteScratchFile("levels/doc.json", data, size);
    const std::filesystem::path resolved =
        BrackwenFrameWork::ResolveLevelPath(BrackwenFrameWork::RepairPathEscapes(document));
    if (resolved.empty()) __builtin_trap();  // empty only for an empty path
    (void)BrackwenFrameWork::ReadLevelPathFromJson(document);

    std::error_code ec;
    if (!std::filesystem::is_regular_file(resolved, ec) || std::filesystem::file_size(resolved, ec) > (4u << 20))
        return 0;
    BspLevel level;
    std::string error;
    if (!level.LoadFromFile(resolved, &error) && error.empty()) __builtin_trap();
    return 0;
}
