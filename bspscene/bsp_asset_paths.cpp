/*
 * Turns asset references into paths by trying candidate locations in a fixed order, so the order
 * of the tests decides which file wins when several exist. ResolveBspAssetPath goes from the
 * reference as written, to the folders around the base document, to the asset roots above it, and
 * last to the fallbacks. Its hits carry the spelling found on disk, while ResolveMaterialReference
 * uses its tests only to choose between names and returns text even when nothing exists.
 * BuildTextureCandidates never touches the disk and leaves the testing to its caller. The
 * functions keep no state between calls.
 */
#include "bspscene/bsp_asset_paths.h"

#include <array>

#include "bspscene/bsp_scene_helpers.h"
#include "core/file_io.h"
#include "platform/assets/asset_paths.h"
#include "platform/assets/disk_files.h"

namespace fs = std::filesystem;

namespace {

// The spelling on disk, which may differ from path in letter case.
std::optional<fs::path> IfExists(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    return Assets::FindOnDisk(path);
}

// The parent folder, or nothing at the top of the path.
std::optional<fs::path> ParentOf(const fs::path& folder) {
    if (!folder.has_parent_path()) return std::nullopt;
    fs::path parent = folder.parent_path();
    // A root folder is its own parent. Without this test the climb in WalkAssetRoots would never
    // end.
    if (parent == folder) return std::nullopt;
    return parent;
}

// Assets::ResolvePath's answer when it names something that exists.
std::optional<fs::path> ResolveThroughAssets(const std::string& name) {
    const std::string resolved = Assets::ResolvePath(name);
    if (resolved.empty()) return std::nullopt;
    return IfExists(Assets::ContentPathToFsPath(resolved));
}

// Walks up from folder looking for the reference's own root ("assets" or
// "vhassets"); there, tries the reference beside that root and under its
// sibling root.
std::optional<fs::path> WalkAssetRoots(const fs::path& folder, const fs::path& reference, const std::string& n) {
    // 9 and 7 are the lengths of "vhassets/" and "assets/", which the substr calls below cut off;
    // a reference that is only the root has nothing to look for. The prefix must be lower case,
    // while the folder names met on the way up match in any case.
    const bool v = n.rfind("vhassets/", 0) == 0 && n.size() > 9;
    const bool a = n.rfind("assets/", 0) == 0 && n.size() > 7;
    if (!v && !a) return std::nullopt;
    fs::path c = folder;
    while (true) {
        const std::string f = ToLowerAscii(c.filename().string());
        const std::optional<fs::path> parent = ParentOf(c);
        if ((v && f == "vhassets") || (a && f == "assets")) {
            // The reference starts with the root's own name, so it is joined to the folder that
            // holds the root. From "/game/assets/maps", "assets/a.png" is tried as
            // "/game/assets/a.png", then as "/game/vhassets/a.png". If both miss, the climb goes
            // on, since another root may lie further up.
            const fs::path p = parent ? *parent : fs::path{};
            if (auto found = IfExists(p / reference)) return found;
            const fs::path sibling = v ? p / "assets" / n.substr(9) : p / "vhassets" / n.substr(7);
            if (auto found = IfExists(sibling)) return found;
        }
        if (!parent) return std::nullopt;
        c = *parent;
    }
}

}  // namespace

bool BspAssetExists(const fs::path& path) { return !path.empty() && Assets::FindOnDisk(path).has_value(); }

std::optional<fs::path> ResolveBspAssetPath(const fs::path& base, std::string_view reference, bool useFallbacks) {
    if (reference.empty()) return std::nullopt;
    const fs::path p = Assets::ContentPathToFsPath(reference);
    if (p.is_absolute()) {
        if (auto found = IfExists(p)) return found;
    }
    // Tried before any folder of base, so a hit here wins over a file beside the base document.
    if (auto found = IfExists(p)) return found;
    if (!base.empty()) {
        const fs::path d = base.parent_path();
        if (auto found = IfExists(d / p)) return found;
        // Climbs at most two folders: with base "a/b/c/level.meta", "t.png" is tried in "a/b/c",
        // "a/b" and "a".
        if (const auto parent = ParentOf(d)) {
            if (auto found = IfExists(*parent / p)) return found;
            if (const auto grandparent = ParentOf(*parent)) {
                if (auto found = IfExists(*grandparent / p)) return found;
            }
        }
        if (auto found = WalkAssetRoots(d, p, NormalizeSlashes(std::string(reference)))) return found;
    }
    if (!useFallbacks) return std::nullopt;

    const std::string lower = ToLowerAscii(reference);
    if (lower.find("import/") != std::string::npos || lower.find("\\\\import\\\\") != std::string::npos) {
        // Only the file name is kept, as the folders before it belong to the import:
        // "x/import/foo.png" is looked up as "assets/props/foo.png", then
        // "assets/props/textures/foo.png", before the whole reference gets its turn.
        const std::string file = p.filename().string();
        if (!file.empty()) {
            if (auto found = ResolveThroughAssets((fs::path("assets") / "props" / file).generic_string())) return found;
            if (auto found = ResolveThroughAssets((fs::path("assets") / "props" / "textures" / file).generic_string()))
                return found;
        }
    }
    return ResolveThroughAssets(std::string(reference));
}

std::string ResolveMaterialReference(const fs::path& sidecarPath, std::string_view raw) {
    if (raw.empty()) return {};
    if (raw.rfind("vhads://", 0) == 0) return std::string(raw);
    const fs::path r = Assets::ContentPathToFsPath(raw);
    if (r.is_absolute()) return NormalizeSlashes(r.lexically_normal().generic_string());
    const std::string lower = ToLowerAscii(raw);
    for (const std::string_view root : {std::string_view("assets"), std::string_view("vhassets")}) {
        // The separator must follow the root's name, so "assets_old/x.png" still counts as
        // relative to the sidecar. Rooted references are returned without an existence test.
        if (lower.size() > root.size() && lower.compare(0, root.size(), root) == 0 &&
            (lower[root.size()] == '/' || lower[root.size()] == '\\'))
            return NormalizeSlashes(std::string(raw));
    }
    const fs::path g = sidecarPath.parent_path();
    const fs::path c1 = (g / r).lexically_normal();
    if (BspAssetExists(c1)) return NormalizeSlashes(c1.generic_string());
    const fs::path f = r.filename();
    // For sidecar "m/a.mat" and "tex/b.png" the order is "m/tex/b.png", "m/b.png",
    // "m/processed/b.png", and the first of these is also the answer when all miss. A reference
    // ending in a separator has no file name; joining it would test the sidecar's folder itself,
    // which a BspAssetExists test accepts.
    if (!f.empty()) {
        const fs::path beside = (g / f).lexically_normal();
        if (BspAssetExists(beside)) return NormalizeSlashes(beside.generic_string());
        const fs::path processed = (g / "processed" / f).lexically_normal();
        if (BspAssetExists(processed)) return NormalizeSlashes(processed.generic_string());
    }
    return NormalizeSlashes(c1.generic_string());
}

std::string NormalizeSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

fs::path MeshPathFromSourceModel(std::string_view reference) {
    fs::path p{std::string(reference)};
    // Lower case serves the comparison only: "Rock.GLB" becomes "Rock.vhmesh". Any other text
    // after the last dot counts as an extension, so "rock.v2" stays unchanged.
    const std::string ext = ToLowerAscii(p.extension().string());
    if (ext == ".gltf" || ext == ".glb") return p.replace_extension(".vhmesh");
    if (ext.empty()) return p += ".vhmesh";
    return p;
}

namespace {

// Text before the last separator, trailing separators dropped; empty when
// there is none.
std::string_view FolderPart(std::string_view path) {
    const std::size_t at = path.find_last_of("/\\");
    if (at == std::string_view::npos) return {};
    std::string_view folder = path.substr(0, at);
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
    return folder;
}

std::string JoinText(std::string_view folder, std::string_view name) {
    // Without this a bare name would gain a leading "/" and turn into a rooted path.
    if (folder.empty()) return std::string(name);
    std::string joined(folder);
    joined += '/';
    joined += name;
    return joined;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> BuildTextureCandidates(std::string_view raw) {
    std::vector<std::string> out;
    if (raw.empty()) return out;
    const auto add = [&out](std::string candidate) {
        // Slashes are unified before the comparison, so spellings that differ only in separators
        // count as one. The first occurrence keeps its place, which preserves the order of
        // preference.
        candidate = NormalizeSlashes(std::move(candidate));
        if (candidate.empty()) return;
        for (const std::string& existing : out)
            if (existing == candidate) return;
        out.push_back(std::move(candidate));
    };

    const std::string_view d = FolderPart(raw);
    const std::size_t sep = raw.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? raw : raw.substr(sep + 1);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot starts a hidden name, not an extension.
    const bool hasExt = dot != std::string_view::npos && dot > 0;
    const std::string_view s = hasExt ? name.substr(0, dot) : name;
    const std::string_view e = hasExt ? name.substr(dot) : std::string_view{};
    // The lowered copies are for matching suffixes only; candidates are cut from s and e, so they
    // keep the author's letter case.
    const std::string lowS = ToLowerAscii(s);
    const std::string lowE = ToLowerAscii(e);

    // The reference's own extension comes first, so each source image name is tried before its
    // ".vhtex" counterpart.
    std::vector<std::string> x{std::string(e)};
    if (lowE == ".png" || lowE == ".jpg" || lowE == ".jpeg" || lowE == ".tga" || lowE == ".bmp") x.push_back(".vhtex");

    add(std::string(raw));
    for (const std::string_view q : {"_low", "_med", "_high", "_ultra", "_lq", "_mq", "_hq"}) {
        if (!EndsWith(lowS, q)) continue;
        // A name that is nothing but the suffix, such as "_low.png", would leave an empty stem.
        // "t/wall_low.png" adds "t/wall.png" and "t/wall.vhtex".
        if (s.size() > q.size()) {
            const std::string_view bare = s.substr(0, s.size() - q.size());
            for (const std::string& ext : x) add(JoinText(d, std::string(bare) + ext));
        }
        break;
    }
    if (!EndsWith(lowS, "_src"))
        for (const std::string& ext : x) add(JoinText(d, std::string(s) + "_src" + ext));
    if (lowE != ".vhtex")
        for (const std::string& ext : x)
            if (ext != e) add(JoinText(d, std::string(s) + ext));
    // The map kind becomes the file name and the stem replaces the last folder:
    // "tex/maps/wall_albedo.png" adds "tex/wall/albedo.png".
    const std::string_view g = FolderPart(d);
    for (const std::string_view kind : {"_albedo", "_normal", "_emissive", "_pbr", "_specular"}) {
        if (!EndsWith(lowS, kind) || s.size() <= kind.size()) continue;
        std::string_view b = s.substr(0, s.size() - kind.size());
        while (!b.empty() && (b.back() == '_' || b.back() == '-')) b.remove_suffix(1);
        if (b.empty()) continue;
        add(JoinText(JoinText(g, b), std::string(kind.substr(1)) + std::string(e)));
    }
    return out;
}

std::optional<fs::path> FindContentPath(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    return Assets::FindOnDisk(Assets::ContentPathToFsPath(path.string()));
}

fs::path ResolveExistingPath(const fs::path& path) {
    if (path.empty()) return {};
    if (auto found = FindContentPath(path)) return *found;
    const std::string resolved = Assets::ResolvePath(path.string());
    if (!resolved.empty())
        if (auto found = FindContentPath(resolved)) return *found;
    return {};
}

std::vector<uint8_t> ReadFileBytesIfExists(const fs::path& path) {
    const auto found = FindContentPath(path);
    if (!found) return {};
    // The lookup can also find a folder, hence the restriction to regular files.
    auto bytes = vh::core::ReadFileBytes(*found, {.regularFileOnly = true});
    return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}
