/*
 * Turns a path into a loaded level: it settles which file to read, reads the bytes, parses them
 * into a view, then looks beside the level file for META, navigation and sectors sidecars. The
 * order matters, since the view points into bytes, the sidecar names come from path and the
 * navigation check runs over bytes. Sidecar failures go to the same error string without changing
 * the load's result. The collision tree is not built here by the load but by a separate call once
 * the view is valid.
 */
#include "bspscene/bsp_level.h"

#include <exception>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "bspscene/bsp_asset_paths.h"
#include "core/file_io.h"
#include "core/log.h"
#include "platform/assets/asset_paths.h"
#include "platform/assets/disk_files.h"

namespace {

// Falls back to the spelling given when the lookup finds nothing, so the result can still be
// stored, logged or asked for its parent directory.
std::filesystem::path FoundOr(const std::filesystem::path& path) { return FindContentPath(path).value_or(path); }

// For maps/a.vhbsp and ".json" these are maps/a.vhbsp.json and maps/a.json; the probes try them in
// that order.
struct Candidates {
    std::filesystem::path first;   // the extension appended
    std::filesystem::path second;  // the extension replaced
};

// The first name is built on the string, because replace_extension would drop ".vhbsp" instead of
// keeping it in front of the new extension.
Candidates SidecarCandidates(const std::filesystem::path& level, const char* extension) {
    std::filesystem::path replaced = level;
    replaced.replace_extension(extension);
    return {std::filesystem::path(level.string() + extension), std::move(replaced)};
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

bool ParseSectorsSidecar(BspLevel& level, const std::filesystem::path& candidate, std::string& error) {
    std::optional<BspSectorsFile> file = ReadSectorsSidecar(candidate, error);
    if (!file) return false;
    // The level is changed only from here on, after a successful read, so a failed candidate
    // leaves it as it was.
    level.sectors = std::move(file->sidecar);
    level.sectorsPath = std::move(file->path);
    return true;
}

void BspLevel::Reset() {
    path.clear();
    metaPath.reset();
    navPath.reset();
    sectorsPath.reset();
    bytes.clear();
    // The old view pointed into the bytes just cleared, so it must go with them.
    view = BspLevelView{};
    meta.reset();
    nav.reset();
    sectors.reset();
    bvh.Clear();
}

bool BspLevel::LoadFromFile(const std::filesystem::path& levelPath, std::string* error) {
    // Besides dropping the old level, this empties path, which further down tells whether a JSON
    // document has named a level file.
    Reset();
    if (levelPath.empty()) {
        SetError(error, "VHBSP path is empty");
        return false;
    }
    const std::string resolvedText = Assets::ResolvePath(levelPath.string());
    const std::filesystem::path resolved = resolvedText.empty() ? levelPath : std::filesystem::path(resolvedText);

    // A selected level document names the level file and is its META document.
    bool explicitMeta = false;
    if (resolved.extension() == ".json") {
        try {
            const std::vector<uint8_t> document = ReadFileBytesIfExists(resolved);
            if (!document.empty()) {
                // Exceptions are on and comments are not accepted, so malformed JSON throws into
                // the catch below and the load goes on with the selected file itself.
                const auto root = nlohmann::json::parse(document.begin(), document.end(), nullptr, true, false);
                const auto it = root.is_object() ? root.find("vhbsp") : root.end();
                if (root.is_object() && it != root.end() && it->is_string() &&
                    !it->get_ref<const std::string&>().empty()) {
                    const std::filesystem::path named = Assets::ContentPathToFsPath(it->get_ref<const std::string&>());
                    // The name is tried as written first, and only then relative to the directory
                    // of the document that holds it.
                    std::filesystem::path level = ResolveExistingPath(named);
                    if (level.empty()) level = ResolveExistingPath(FoundOr(resolved).parent_path() / named);
                    if (!level.empty()) {
                        // Set before the META parse: if that parse fails, the named level is still
                        // loaded and explicitMeta stays false, so the usual META probe runs for
                        // it.
                        path = level;
                        if (auto parsed = ParseBspMeta(document)) {
                            meta = std::move(*parsed);
                            metaPath = resolved;
                            explicitMeta = true;
                            VYR_Log("VHBSP_META: loaded explicit sidecar '%s' (from selected JSON)",
                                    resolved.string().c_str());
                        }
                    }
                }
            }
        } catch (const std::exception&) {
            // Not a level document after all: the file itself is read below.
        }
    }
    // Still empty when the selection was not a JSON document, or was one that named no level file
    // that could be found.
    if (path.empty()) path = resolved;

    if (const auto found = FindContentPath(path)) {
        // From here on path has the spelling the lookup found, and the sidecar names are derived
        // from it.
        path = *found;
        if (auto read = vh::core::ReadFileBytes(*found, {.regularFileOnly = true})) bytes = std::move(*read);
    }
    // A file that is missing, unreadable or empty ends here alike, because each leaves bytes
    // empty.
    if (bytes.empty()) {
        SetError(error, "Failed to read VHBSP file: '" + path.string() + "'");
        return false;
    }
    VYR_Log("VHBSP: loaded file '%s' (%u bytes)", path.string().c_str(), static_cast<unsigned>(bytes.size()));
    if (!IsBsp1Data(bytes)) {
        SetError(error, "Not an VHBSP1 file: '" + path.string() + "'");
        bytes.clear();
        return false;
    }
    std::ostringstream messages;
    const BspLevelView parsed = ParseBsp1(bytes, messages);
    if (!parsed.valid) {
        SetError(error, "VHBSP parse failed: " + messages.str());
        // On failure the bytes are dropped and view stays invalid, while path keeps naming the
        // file that was tried.
        bytes.clear();
        return false;
    }
    // The view now holds pointers into bytes, so bytes must not be resized or reassigned while the
    // view is in use.
    view = parsed;
    // The probe starts by resetting meta, so running it here would throw away the document the
    // caller selected.
    if (!explicitMeta) (void)ProbeMetaSidecar(error);
    (void)ProbeNavSidecar(error);
    (void)ProbeSectorsSidecar(error);
    return true;
}

bool BspLevel::RebuildCollisionBvh(BvhBuildParams params) {
    // Cleared before the check, so a call without a valid level does not leave an earlier tree
    // behind.
    bvh.Clear();
    if (!view.valid) return false;
    return BuildBspCollisionBvh(view, bvh, params);
}

std::optional<Vec3> BspLevel::FindPlayerStart() const {
    if (!meta) return std::nullopt;
    // The document's entity order decides: with several entities of type 1, the later ones are
    // ignored.
    for (const BspMetaEntity& entity : meta->entities)
        if (entity.type == 1) return entity.pos;
    return std::nullopt;
}

// The appended name is read as bytes first, and if it has content its parse alone decides the
// result. The replaced name gets its turn only when the appended one is missing or empty.
bool BspLevel::ProbeMetaSidecar(std::string* error) {
    meta.reset();
    metaPath.reset();
    if (path.empty()) return false;
    const Candidates c = SidecarCandidates(path, ".json");
    VYR_Log("VHBSP_META: probing sidecar '%s' then '%s'", c.first.string().c_str(), c.second.string().c_str());

    const std::vector<uint8_t> firstBytes = ReadFileBytesIfExists(c.first);
    VYR_Log("VHBSP_META: probe read bytes=%u", static_cast<unsigned>(firstBytes.size()));
    if (!firstBytes.empty()) {
        std::string parseError;
        if (auto parsed = ParseBspMeta(firstBytes, &parseError)) {
            meta = std::move(*parsed);
            metaPath = FoundOr(c.first);
            VYR_Log("VHBSP_META: loaded '%s' (from bytes)", metaPath->string().c_str());
            return true;
        }
        if (!parseError.empty()) {
            VYR_Log("VHBSP_META: failed to parse '%s' (from bytes): %s", c.first.string().c_str(), parseError.c_str());
            SetError(error, parseError);
        }
        // A broken document stops the probe here, so a.json is not taken in place of a damaged
        // a.vhbsp.json.
        return false;
    }
    std::string readError;
    // Reached only when the first read gave no bytes; the file reader then goes through both
    // names, starting with the appended one again.
    for (const std::filesystem::path& candidate : {c.first, c.second}) {
        if (auto parsed = ReadBspMetaFile(candidate, &readError)) {
            meta = std::move(*parsed);
            metaPath = FoundOr(candidate);
            VYR_Log("VHBSP_META: loaded '%s'", metaPath->string().c_str());
            return true;
        }
    }
    if (!readError.empty()) SetError(error, readError);
    VYR_Log("VHBSP_META: not found / not loaded (%s)", readError.empty() ? "no error" : readError.c_str());
    return false;
}

// The first candidate with any content settles the result: if it is broken or made for another
// level file, the second is not tried.
bool BspLevel::ProbeNavSidecar(std::string* error) {
    nav.reset();
    navPath.reset();
    if (path.empty()) return false;
    const Candidates c = SidecarCandidates(path, ".vhnav");
    VYR_Log("VHBSP_NAV: probing sidecar '%s' then '%s'", c.first.string().c_str(), c.second.string().c_str());
    // Taken over the whole level file, so bytes must be loaded before this probe; one value serves
    // both candidates.
    const uint32_t crc = NavSidecarCrc32(bytes.data(), bytes.size());

    const std::filesystem::path* candidates[2] = {&c.first, &c.second};
    for (int k = 0; k < 2; ++k) {
        const std::vector<uint8_t> sidecar = ReadFileBytesIfExists(*candidates[k]);
        // Missing and empty files look the same here, and both pass on to the next candidate
        // without an error.
        if (sidecar.empty()) continue;
        std::string loadError;
        if (LoadNavSidecar(sidecar, FoundOr(*candidates[k]), crc, &loadError)) return true;
        if (!loadError.empty()) SetError(error, loadError);
        if (!loadError.empty() || k == 1)
            VYR_Log("VHBSP_NAV: failed to parse '%s' (from bytes): %s", candidates[k]->string().c_str(),
                    loadError.empty() ? "(no error)" : loadError.c_str());
        return false;
    }
    VYR_Log("VHBSP_NAV: not found / not loaded (missing)");
    return false;
}

// Parses into a local record and moves it into nav only after both checks pass, so a failure
// leaves nav and navPath as they were.
bool BspLevel::LoadNavSidecar(std::span<const uint8_t> sidecar, const std::filesystem::path& sidecarPath,
                              uint32_t levelCrc32, std::string* error) {
    std::string parseError;
    BspNavSidecar parsed = ParseNavSidecar(sidecar, &parseError);
    if (!parsed.ok) {
        SetError(error, parseError);
        return false;
    }
    // A stored 0 binds to any level; otherwise a stored 5 with a computed 7 is refused, since the
    // waypoints may belong to different geometry.
    if (parsed.levelCrc32 != 0 && parsed.levelCrc32 != levelCrc32) {
        SetError(error, "Nav sidecar CRC mismatch (stale?): expected CRC32=" + std::to_string(parsed.levelCrc32) +
                            ", got " + std::to_string(levelCrc32));
        return false;
    }
    nav = std::move(parsed);
    navPath = sidecarPath;
    VYR_Log("VHBSP_NAV: loaded '%s'", sidecarPath.string().c_str());
    return true;
}

// Tells a missing candidate from a broken one by the error string alone: empty text moves on to
// the second name, any text ends the probe with that failure.
bool BspLevel::ProbeSectorsSidecar(std::string* error) {
    sectors.reset();
    sectorsPath.reset();
    if (path.empty()) return false;
    const Candidates c = SidecarCandidates(path, ".sectors.json");
    VYR_Log("VHBSP_SECTORS: probing sidecar '%s' then '%s'", c.first.string().c_str(), c.second.string().c_str());
    std::string firstError;
    if (ParseSectorsSidecar(*this, c.first, firstError)) return true;
    if (!firstError.empty()) {
        VYR_Log("VHBSP_SECTORS: failed to parse '%s': %s", c.first.string().c_str(), firstError.c_str());
        SetError(error, firstError);
        return false;
    }
    // A fresh string, so that what is reported below belongs to the second candidate.
    std::string secondError;
    if (ParseSectorsSidecar(*this, c.second, secondError)) return true;
    if (secondError.empty()) {
        VYR_Log("VHBSP_SECTORS: not found / not loaded (missing)");
    } else {
        VYR_Log("VHBSP_SECTORS: failed to parse '%s': %s", c.second.string().c_str(), secondError.c_str());
        SetError(error, secondError);
    }
    return false;
}
