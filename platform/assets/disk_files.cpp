/*
 * Turns content paths into file-system paths, then finds and reads the files behind them.
 * FindOnDisk asks for the exact spelling first and only then walks the path component by
 * component, listing a folder only where a component is missing as spelled. Opening and reading
 * are separate steps, with OpenedFile owning the handle in between. Nothing is cached, so each
 * call sees the disk as it is then.
 */
#include "platform/assets/disk_files.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace Assets {
namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The byte-wise smallest entry of folder whose name matches name ignoring case.
std::optional<std::string> MatchInFolder(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    // The first component of a relative path is looked up with an empty folder, which means the
    // working directory.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> best;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string candidate = it->path().filename().string();
        if (EqualsIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) best = std::move(candidate);
    }
    return best;
}

}  // namespace

fs::path ContentPathToFsPath(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(std::move(text));
}

bool ExistsOnDisk(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

std::optional<fs::path> FindIgnoringCase(const fs::path& path) {
    fs::path current;
    bool matchedAny = false;
    for (const fs::path& part : path) {
        const std::string name = part.string();
        // A trailing "/" yields an empty last component, which has no folder entry to match.
        if (name.empty() || name == "." || name == ".." || part == path.root_name() || part == path.root_directory()) {
            current /= part;
            continue;
        }
        if (ExistsOnDisk(current / part)) {
            current /= part;
            continue;
        }
        const std::optional<std::string> match = MatchInFolder(current, name);
        if (!match) return std::nullopt;
        current /= *match;
        matchedAny = true;
    }
    // Components taken as they are were not looked up, so a path such as ".." gets its only disk
    // check here.
    if (!matchedAny && !ExistsOnDisk(current)) return std::nullopt;
    return current;
}

std::optional<fs::path> FindOnDisk(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    if (ExistsOnDisk(path)) return path;
    return FindIgnoringCase(path);
}

std::optional<OpenedFile> OpenRegularFile(const fs::path& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    struct stat info {};
    // Asking the open handle rather than the path ties type and size to the very file that will be
    // read.
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
    return OpenedFile{.file = std::move(file), .size = static_cast<std::uint64_t>(info.st_size)};
}

bool ReadAt(std::FILE* file, std::uint64_t offset, void* dest, std::uint64_t size) {
    // A larger offset would not survive the cast to the signed off_t.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    if (size == 0) return true;
    return std::fread(dest, 1, size, file) == size;
}

}  // namespace Assets
