/*
 * Turns a level path into the file to open by trying candidates in a fixed order and taking the
 * first that exists. ResolveLevelPath leads: for a ".json" path it asks ReadLevelPathFromJson,
 * then tries names derived from the document's own, and at last the path itself and the asset
 * roots. An empty path is the helpers' sign for "not found". RepairPathEscapes stands apart and is
 * not called by the resolvers, so raw script text has to go through it first.
 */
#include "fps/bsp_level_paths.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "bspscene/bsp_asset_paths.h"
#include "platform/assets/asset_paths.h"

namespace BrackwenFrameWork {
namespace {

namespace fs = std::filesystem;

// A file, a folder or a link, even one whose target is gone.
bool NamesExistingEntry(const fs::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string LowerAscii(std::string text) {
    // Changes only A to Z, so the bytes of longer UTF-8 characters pass through untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The candidate itself when it exists, else the asset roots' answer.
fs::path ExistingOrAsset(const fs::path& candidate) {
    if (candidate.empty()) return {};
    if (NamesExistingEntry(candidate)) return candidate;
    return ResolveAssetPathIfExists(candidate);
}

}  // namespace

std::string RepairPathEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Needed where char is signed: a UTF-8 byte above 127 would be negative, pass the byte <
        // 32 test and be turned into a slash.
        const auto byte = static_cast<unsigned char>(ch);
        switch (byte) {
            case '\\':
                out += '/';
                break;
            case '\b':
                out += "/b";
                break;
            // "maps", a tab and "est" become "maps/test".
            case '\t':
                out += "/t";
                break;
            case '\n':
                out += "/n";
                break;
            case '\f':
                out += "/f";
                break;
            case '\r':
                out += "/r";
                break;
            default:
                if (byte < 32)
                    out += '/';
                else
                    out += ch;
                break;
        }
    }
    return out;
}

fs::path ResolveAssetPathIfExists(const fs::path& path) {
    if (path.empty()) return {};
    const std::string resolved = Assets::ResolvePath(path.string());
    if (resolved.empty() || !NamesExistingEntry(resolved)) return {};
    return fs::path(resolved);
}

fs::path ReadLevelPathFromJson(const fs::path& documentPath) {
    const fs::path document = ResolveExistingPath(documentPath);
    if (document.empty()) return {};
    std::ifstream in(document, std::ios::binary);
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {};
    // With exceptions turned off, malformed text yields a discarded value, which the next check
    // turns into an empty path.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return {};
    const auto it = root.find("vhbsp");
    if (it == root.end() || !it->is_string()) return {};
    const std::string& named = it->get_ref<const std::string&>();
    if (named.empty()) return {};

    const fs::path candidate(named);
    if (fs::path found = ExistingOrAsset(candidate); !found.empty()) return found;
    return ResolveExistingPath(document.parent_path() / candidate);
}

fs::path ResolveLevelPath(const fs::path& path) {
    if (path.empty()) return {};
    // std::filesystem's extension: ".json" alone, "." and ".." have none.
    if (LowerAscii(path.filename().extension().string()) == ".json") {
        if (fs::path level = ReadLevelPathFromJson(path); !level.empty()) return level;
        // A META document named after its level: "room.vhbsp.json".
        if (fs::path level = ExistingOrAsset(fs::path(path).replace_extension()); !level.empty()) return level;
        // Builds the sibling name: "maps/room.json" gives "maps/room.vhbsp".
        fs::path beside = path.parent_path() / path.filename().stem();
        beside += ".vhbsp";
        if (fs::path level = ExistingOrAsset(beside); !level.empty()) return level;
    }
    // A ".json" path that led to no level also arrives here, and comes back as the document itself
    // when that exists.
    if (NamesExistingEntry(path)) return path;
    if (fs::path resolved = ResolveAssetPathIfExists(path); !resolved.empty()) return resolved;
    return path;
}

}  // namespace BrackwenFrameWork
