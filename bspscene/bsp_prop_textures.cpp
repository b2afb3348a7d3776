/*
 * Resolves a prop's mesh, sidecar and texture, and works out its tint and uv flip. The mesh comes
 * first, because the sidecar beside a skinned mesh and the conventional texture names are both
 * looked up from the resolved mesh path; without a mesh the rest is skipped. Texture references
 * named by the sidecar or the entity are tried before the conventional names. PropTint and
 * PropUvFlip work from the sidecar data gathered on the way. A process-wide set remembers which
 * skinned paths were already reported as errors.
 */
#include "bspscene/bsp_prop_textures.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "bspscene/bsp_asset_paths.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "core/log.h"
#include "platform/assets/disk_files.h"

namespace fs = std::filesystem;

namespace {

// Built on first use and shared by all scenes, so a path reported for one scene is not reported
// again for the next until the set is cleared.
std::unordered_set<std::string>& MissingSkinnedMeshPaths() {
    static std::unordered_set<std::string> paths;
    return paths;
}

// Position of the extension's dot in the last path element, or npos.
std::size_t ExtensionDot(std::string_view text) {
    const std::size_t sep = text.find_last_of("/\\");
    const std::size_t dot = text.find_last_of('.');
    // A dot before the last separator belongs to a folder: in "a.b/mesh" the dot is at 1 and the
    // separator at 3, so there is no extension. In "dir/.vhmesh" the dot directly follows the
    // separator, and the check below rejects it too.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return std::string_view::npos;
    if (dot == (sep == std::string_view::npos ? 0 : sep + 1)) return std::string_view::npos;  // a hidden name
    return dot;
}

// Only the last extension is replaced: "a/m.vhmesh" with ".materials.json" becomes
// "a/m.materials.json". Text without an extension simply gets the new one appended.
std::string ReplaceExtension(std::string_view text, std::string_view extension) {
    const std::size_t dot = ExtensionDot(text);
    std::string out(dot == std::string_view::npos ? text : text.substr(0, dot));
    out += extension;
    return out;
}

// The dot is kept in the result, so callers compare with ".json" and not "json".
std::string LowerExtension(std::string_view text) {
    const std::size_t dot = ExtensionDot(text);
    return dot == std::string_view::npos ? std::string{} : ToLowerAscii(text.substr(dot));
}

std::string PathText(const fs::path& path) { return NormalizeSlashes(path.generic_string()); }

// The mesh file of M by the root swap and the other format's names.
std::optional<fs::path> ResolveMeshCandidates(const fs::path& base, const std::string& m) {
    const auto resolve = [&](const std::string& reference) -> std::optional<fs::path> {
        // SwapAssetRoot returns an empty string when neither root matches, and that attempt is
        // dropped here.
        if (reference.empty()) return std::nullopt;
        return ResolveBspAssetPath(base, reference, true);
    };
    // The reference as written is tried before its swapped root, and both before another format,
    // so a file that matches exactly wins.
    if (auto found = resolve(m)) return found;
    if (auto found = resolve(SwapAssetRoot(m))) return found;
    const std::string ext = LowerExtension(m);
    if (ext == ".vhmesh" || ext == ".vhmesh2") {
        const std::string other = ReplaceExtension(m, ext == ".vhmesh" ? ".vhmesh2" : ".vhmesh");
        if (auto found = resolve(other)) return found;
        if (auto found = resolve(SwapAssetRoot(other))) return found;
    } else if (ext == ".json") {
        // Reached when the reference is still a sidecar name, as when the sidecar names no mesh.
        // "props/crate.materials.json" gives the stem "props/crate", tried first as .vhmesh2 and
        // then as .vhmesh. Other .json names yield nothing.
        const std::string normalized = NormalizeSlashes(m);
        const std::size_t sep = normalized.find_last_of('/');
        const std::string folder = sep == std::string::npos ? std::string{} : normalized.substr(0, sep + 1);
        const std::string name = sep == std::string::npos ? normalized : normalized.substr(sep + 1);
        static constexpr std::string_view kSuffix = ".materials.json";
        if (EndsWithNoCase(name, kSuffix)) {
            const std::string stem = folder + name.substr(0, name.size() - kSuffix.size());
            if (auto found = resolve(stem + ".vhmesh2")) return found;
            if (auto found = resolve(stem + ".vhmesh")) return found;
        }
    }
    return std::nullopt;
}

bool SidecarGivesAnything(const MaterialsSidecarInfo& info) {
    return !info.meshPath.empty() || !info.albedoPath.empty() || info.hasBaseColorFactor || info.hasFlipV;
}

// The conventional texture names beside a mesh, in the order they are tried.
std::optional<fs::path> FindConventionalTexture(const fs::path& meshPath) {
    // Order is priority: the first file found ends the search. Bare names come before those
    // carrying the mesh's stem, so beside crate.vhmesh an existing albedo.png is chosen over
    // crate_baseColor_0.vhtex.
    static constexpr const char* kPlain[] = {
        "baseColor_0.vhtex",      "albedo_0.vhtex",       "baseColor.vhtex",     "albedo.vhtex",
        "baseColor_0_high.vhtex", "baseColor_0_hq.vhtex", "albedo_0_high.vhtex", "albedo_0_hq.vhtex",
        "baseColor_high.vhtex",   "baseColor_hq.vhtex",   "albedo_high.vhtex",   "albedo_hq.vhtex",
        "baseColor_0.png",        "albedo_0.png",         "baseColor.png",       "albedo.png"};
    static constexpr const char* kStemmed[] = {
        "_baseColor_0.vhtex",      "_albedo_0.vhtex",       "_baseColor.vhtex",     "_albedo.vhtex",
        "_baseColor_0_high.vhtex", "_baseColor_0_hq.vhtex", "_albedo_0_high.vhtex", "_albedo_0_hq.vhtex",
        "_baseColor_0.png",        "_albedo_0.png",         "_baseColor.png",       "_albedo.png",
        "_basecolor.png",          "_basecolor_0.png"};
    const fs::path folder = meshPath.parent_path();
    const std::string stem = meshPath.stem().string();
    for (const char* name : kPlain)
        if (auto found = Assets::FindOnDisk(folder / name)) return found;
    for (const char* suffix : kStemmed)
        if (auto found = Assets::FindOnDisk(folder / (stem + suffix))) return found;
    return std::nullopt;
}

}  // namespace

std::string SwapAssetRoot(std::string reference) {
    reference = NormalizeSlashes(std::move(reference));
    static constexpr std::string_view kV = "vhassets/", kA = "assets/";
    // The strict comparison requires something after the root, so "assets/" alone gives an empty
    // result. The prefix match is case-sensitive.
    if (reference.size() > kV.size() && reference.compare(0, kV.size(), kV) == 0)
        return "assets/" + reference.substr(kV.size());
    if (reference.size() > kA.size() && reference.compare(0, kA.size(), kA) == 0)
        return "vhassets/" + reference.substr(kA.size());
    return {};
}

// On a missing mesh this returns early with meshFound false, though sidecar may already be filled
// in. A missing texture is no failure: texturePath just stays empty.
PropAssetResolution ResolvePropAssets(const BspScene& scene, uint32_t propIndex, const BspMetaEntity& prop) {
    PropAssetResolution out;
    const fs::path base = scene.metaPath.value_or(fs::path{});
    std::string a = prop.assetPath;

    out.assetIsSidecar = EndsWithNoCase(prop.assetPath, ".materials.json");
    if (out.assetIsSidecar) {
        if (const auto sidecarPath = ResolveBspAssetPath(base, a, true)) {
            out.sidecar = ParseMaterialsSidecar(*sidecarPath);
            // Without a mesh path in the sidecar, a remains the sidecar's own name and
            // ResolveMeshCandidates derives the mesh name from it.
            if (!out.sidecar.meshPath.empty()) a = out.sidecar.meshPath;
        }
    }
    const std::string m = MeshPathFromSourceModel(a).string();
    const std::optional<fs::path> mesh = ResolveMeshCandidates(base, m);
    if (!mesh) {
        BspScene::AppendTextureLog("[VHBSP] prop mesh missing: raw='" + prop.assetPath + "'");
        if (EndsWithNoCase(prop.assetPath, ".vhskmesh")) {
            BspScene::AppendTextureLog("[VHBSP] missing .vhskmesh asset: raw='" + prop.assetPath + "'");
            // insert reports true only for a path not yet in the set, so the error log gets one
            // line per path while the texture log gets one on every call.
            if (MissingSkinnedMeshPaths().insert(prop.assetPath).second) {
                const std::string meta = scene.metaPath ? scene.metaPath->string() : std::string{};
                VYR_LogError("[VHBSP] missing .vhskmesh asset: raw='%s' (meta='%s')", prop.assetPath.c_str(),
                             meta.c_str());
            }
        }
        return out;
    }
    out.meshFound = true;
    out.meshPath = *mesh;
    out.meshText = PathText(*mesh);
    out.skinned = EndsWithNoCase(out.meshText, ".vhskmesh");

    // Other meshes do not look for a sidecar here; they have one only when the asset reference
    // itself names it.
    if (!out.assetIsSidecar && out.skinned) {
        const std::string sidecarText = ReplaceExtension(out.meshText, ".materials.json");
        std::optional<fs::path> sidecarPath = ResolveBspAssetPath(base, sidecarText, true);
        // Second try, for a mesh path that does not resolve against the scene's meta path.
        if (!sidecarPath) sidecarPath = Assets::FindOnDisk(Assets::ContentPathToFsPath(sidecarText));
        if (sidecarPath) {
            MaterialsSidecarInfo info = ParseMaterialsSidecar(*sidecarPath);
            // A sidecar with none of the fields checked is dropped, leaving out.sidecar at its
            // defaults.
            if (SidecarGivesAnything(info)) out.sidecar = std::move(info);
        }
    }

    // Whichever source the asset reference points at goes first: the sidecar's albedo when the
    // asset is a sidecar, otherwise the entity's. The pairs hold pointers into out and prop, so
    // neither string may be replaced before the loop ends.
    const std::pair<const std::string*, const char*> named[2] = {
        out.assetIsSidecar ? std::pair{&out.sidecar.albedoPath, "sidecar"} : std::pair{&prop.albedoPath, "entity"},
        out.assetIsSidecar ? std::pair{&prop.albedoPath, "entity"} : std::pair{&out.sidecar.albedoPath, "sidecar"}};
    for (const auto& [reference, label] : named) {
        // Once one reference resolves the other is ignored. If the first is missing, it is logged
        // and the second still gets its turn.
        if (!out.texturePath.empty() || reference->empty()) continue;
        if (const auto found = BspScene::ResolveTexturePath(scene.metaPath, *reference))
            out.texturePath = PathText(*found);
        else
            BspScene::AppendTextureLog(std::string("[VHBSP] prop texture missing (") + label + "): raw='" + *reference +
                                       "'");
    }
    if (out.texturePath.empty())
        if (const auto found = FindConventionalTexture(out.meshPath)) out.texturePath = PathText(*found);

    BspScene::AppendTextureLog("[VHBSP] prop resolve: ent=" + std::to_string(propIndex) + " asset='" + prop.assetPath +
                               "' mesh='" + out.meshText + "' sidecarAlbedo='" + out.sidecar.albedoPath +
                               "' entityAlbedo='" + prop.albedoPath + "' resolvedTex='" + out.texturePath + "'");
    return out;
}

std::array<float, 4> PropTint(const MaterialsSidecarInfo& sidecar) {
    return sidecar.hasBaseColorFactor ? sidecar.baseColorFactor : std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f};
}

// Later assignments win, so the order of these lines is the rule: a default of true and an entity
// flipV of true still give false when the sidecar sets flipV to false.
bool PropUvFlip(const PropMesh& mesh, const BspMetaEntity& prop, const MaterialsSidecarInfo& sidecar) {
    if (mesh.uvOrientationFixed) return false;
    bool flip = mesh.flipVByDefault;
    if (prop.flipV) flip = true;
    if (sidecar.hasFlipV) flip = sidecar.flipV;
    return flip;
}

void ResetMissingSkinnedMeshPathsForTesting() { MissingSkinnedMeshPaths().clear(); }
