#include "platform/assets/asset_paths.h"

#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/assets/disk_files.h"

namespace fs = std::filesystem;

namespace Assets {
namespace {

// Written by the level scene on the main thread, read by resolutions on any
// thread: a reader copies it under the lock and sees the old or the new value.
std::mutex gBaseMutex;
fs::path gBaseDirectory;

fs::path CurrentBaseDirectory() {
    std::lock_guard lock(gBaseMutex);
    return gBaseDirectory;
}

fs::path AbsoluteNormal(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// A bare ".vhbsp" name, or a bare ".json" name that mentions ".vhbsp": level
// files and their meta sidecars, which also live in "maps" folders.
bool IsBareLevelName(const fs::path& path) {
    if (path.has_parent_path()) return false;
    const std::string extension = path.extension().string();
    if (extension == ".vhbsp") return true;
    return extension == ".json" && path.filename().string().find(".vhbsp") != std::string::npos;
}

std::vector<fs::path> Candidates(const fs::path& path) {
    std::vector<fs::path> candidates;
    if (fs::path base = CurrentBaseDirectory(); !base.empty()) candidates.push_back(base / path);

    const fs::path up = "..";
    const fs::path bin = "bin";
    const fs::path maps = "maps";
    if (IsBareLevelName(path)) {
        const fs::path inStemFolder = path.stem() / path;
        for (const fs::path& tail : {path, inStemFolder}) {
            candidates.push_back(maps / tail);
            candidates.push_back(up / maps / tail);
            candidates.push_back(up / up / maps / tail);
        }
    }
    candidates.push_back(path);
    candidates.push_back(up / path);
    candidates.push_back(up / up / path);
    candidates.push_back(up / up / up / path);
    candidates.push_back(bin / path);
    candidates.push_back(up / bin / path);
    candidates.push_back(up / up / bin / path);
    candidates.push_back(up / up / up / bin / path);
    return candidates;
}

}  // namespace

std::string ResolvePath(std::string_view text) {
    if (text.empty()) return {};
    const fs::path path = ContentPathToFsPath(text);
    // Unnormalised, as the caller wrote it, but with "/" so a loader can open it.
    if (path.is_absolute() && ExistsOnDisk(path)) return path.string();

    const std::vector<fs::path> candidates = Candidates(path);
    // Exact spellings first, so a file named exactly is never displaced by a
    // differently cased one found earlier in the list.
    for (const fs::path& candidate : candidates) {
        if (ExistsOnDisk(candidate)) return AbsoluteNormal(candidate).string();
    }
    for (const fs::path& candidate : candidates) {
        if (std::optional<fs::path> match = FindIgnoringCase(candidate)) return AbsoluteNormal(*match).string();
    }
    return std::string(text);
}

void SetBaseDirectory(const fs::path& folder) {
    fs::path value = folder.empty() ? fs::path() : AbsoluteNormal(ContentPathToFsPath(folder.string()));
    std::lock_guard lock(gBaseMutex);
    gBaseDirectory = std::move(value);
}

void ClearBaseDirectory() {
    std::lock_guard lock(gBaseMutex);
    gBaseDirectory.clear();
}

}  // namespace Assets
