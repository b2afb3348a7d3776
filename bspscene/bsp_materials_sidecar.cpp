/*
 * Turns a prop's JSON sidecar into one mesh path, one albedo path, a tint and a flip flag.
 * ParseMaterialsSidecar first collects the image and texture tables, because materials refer to
 * them by index, then walks the materials until one yields an albedo. File references found in the
 * document are resolved against the sidecar's own path, and the chosen albedo may then be swapped
 * for a variant that exists on disk. What is still empty at the end is filled from file names
 * beside the sidecar, the albedo first and then the mesh.
 */
#include "bspscene/bsp_materials_sidecar.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "bspscene/bsp_asset_paths.h"
#include "bspscene/bsp_scene_helpers.h"
#include "platform/assets/disk_files.h"

namespace fs = std::filesystem;
using JsonValue = nlohmann::json;

namespace {

// The spelling on disk, which may differ from path in letter case.
std::optional<fs::path> Found(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    return Assets::FindOnDisk(path);
}

std::string Normalised(const fs::path& path) { return NormalizeSlashes(path.lexically_normal().generic_string()); }

// An unsigned integer as written in the document: no sign, fraction or exponent.
std::optional<uint64_t> UnsignedAt(const JsonValue& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<uint64_t>();
}

std::optional<std::string> StringAt(const JsonValue& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Lookups keyed by the "index" value written in each entry, not by its position in the array. When
// an index is repeated, the later entry that supplies a value replaces the earlier one.
struct Tables {
    std::unordered_map<uint64_t, std::string> imageFile;
    std::unordered_map<uint64_t, std::string> textureFile;
    std::unordered_map<uint64_t, uint64_t> textureImage;

    std::string Image(uint64_t index) const {
        const auto it = imageFile.find(index);
        return it == imageFile.end() ? std::string{} : it->second;
    }
    // The texture's own file, else the image it refers to.
    std::string Texture(uint64_t index) const {
        if (const auto it = textureFile.find(index); it != textureFile.end()) return it->second;
        // If texture 2 has no file of its own but refers to image 5, the result is the file of
        // image 5, or empty when that image had no usable file.
        if (const auto it = textureImage.find(index); it != textureImage.end()) return Image(it->second);
        return {};
    }
};

Tables ReadTables(const JsonValue& root, const fs::path& sidecarPath) {
    Tables tables;
    if (const auto images = root.find("images"); images != root.end() && images->is_array()) {
        for (const JsonValue& image : *images) {
            if (!image.is_object()) continue;
            const auto file = StringAt(image, "file");
            const auto index = UnsignedAt(image, "index");
            // Unlike plain glTF, an entry without an explicit index is dropped instead of being
            // numbered by its position.
            if (!file || !index) continue;
            std::string resolved = ResolveMaterialReference(sidecarPath, *file);
            if (!resolved.empty()) tables.imageFile[*index] = std::move(resolved);
        }
    }
    if (const auto textures = root.find("textures"); textures != root.end() && textures->is_array()) {
        for (const JsonValue& texture : *textures) {
            if (!texture.is_object()) continue;
            const auto index = UnsignedAt(texture, "index");
            if (!index) continue;
            if (const auto file = StringAt(texture, "file")) {
                std::string resolved = ResolveMaterialReference(sidecarPath, *file);
                if (!resolved.empty()) tables.textureFile[*index] = std::move(resolved);
            }
            // The first key holding an unsigned integer wins; one with a wrong type is passed
            // over. The link is stored even when the texture has its own file, since Texture()
            // looks at the file first.
            for (const char* key : {"sourceImageIndex", "imageIndex", "source"}) {
                if (const auto image = UnsignedAt(texture, key)) {
                    tables.textureImage[*index] = *image;
                    break;
                }
            }
        }
    }
    return tables;
}

// The albedo one material names, in the order of its sources; empty if none.
std::string MaterialAlbedo(const JsonValue& material, const Tables& tables, const fs::path& sidecarPath) {
    std::string albedo;
    if (const auto file = StringAt(material, "baseColorFile")) albedo = ResolveMaterialReference(sidecarPath, *file);
    // Each further source is tried only while the result is empty, so a reference that is present
    // but leads nowhere, such as an index missing from the tables, does not block the ones after
    // it.
    if (albedo.empty())
        if (const auto index = UnsignedAt(material, "baseColorImageIndex")) albedo = tables.Image(*index);
    if (albedo.empty())
        if (const auto index = UnsignedAt(material, "baseColorTextureIndex")) albedo = tables.Texture(*index);
    if (albedo.empty()) {
        const auto pbr = material.find("pbrMetallicRoughness");
        if (pbr != material.end() && pbr->is_object()) {
            const auto tex = pbr->find("baseColorTexture");
            if (tex != pbr->end() && tex->is_object())
                if (const auto index = UnsignedAt(*tex, "index")) albedo = tables.Texture(*index);
        }
    }
    if (albedo.empty())
        if (const auto file = StringAt(material, "albedoPath")) albedo = ResolveMaterialReference(sidecarPath, *file);
    return albedo;
}

// The fixed names come before those built from base, so in a folder shared by several props
// "baseColor.png" is taken ahead of "rock_albedo.png". With no match albedoPath is left as it was.
void FindConventionalAlbedo(MaterialsSidecarInfo& info, const fs::path& folder, const std::string& base) {
    std::vector<std::string> names{"baseColor_0.png", "albedo_0.png", "baseColor.png", "albedo.png"};
    if (!base.empty())
        for (const char* suffix : {"_baseColor.png", "_albedo.png", "_basecolor.png", "_albedo_0.png"})
            names.push_back(base + suffix);
    for (const std::string& name : names) {
        if (const auto found = Found(folder / name)) {
            info.albedoPath = Normalised(*found);
            return;
        }
    }
}

constexpr std::string_view kSidecarSuffix = ".materials.json";

}  // namespace

void ReadBaseColorFactor(const JsonValue& value, MaterialsSidecarInfo& info) {
    // Indexing a const JSON array does not check bounds, so this test and the size test for the
    // fourth component are what keep the reads inside the array.
    if (!value.is_array() || value.size() < 3) return;
    const auto component = [&value](std::size_t i) {
        const JsonValue& element = value[i];
        const float f = element.is_number() ? element.get<float>() : 1.0f;
        // NaN is neither above 1 nor below 0; it is kept out of the tint.
        if (!(f >= 0.0f)) return 0.0f;
        return std::min(f, 1.0f);
    };
    // [2, "x", -0.5] gives 1, 1, 0 and an alpha of 1: the first is clamped down, the string counts
    // as 1, the negative becomes 0 and the missing fourth is opaque.
    info.baseColorFactor = {component(0), component(1), component(2), value.size() >= 4 ? component(3) : 1.0f};
    info.hasBaseColorFactor = true;
}

std::string PreferSourceTexture(const std::string& albedoPath) {
    if (albedoPath.empty()) return albedoPath;
    const fs::path p = Assets::ContentPathToFsPath(albedoPath);
    if (const auto found = Found(p)) return Normalised(*found);
    const std::string s = p.stem().string();
    const std::string e = p.extension().string();
    // A stem that already contains "_src" gets no further suffix, so "rock_src.png" never leads to
    // a search for "rock_src_src.png".
    if (s.empty() || e.empty() || (s.size() >= 4 && s.find("_src") != std::string::npos)) return albedoPath;
    const fs::path d = p.parent_path();
    for (const char* variant : {"_src", "_src_hq", "_src_mq", "_src_lq"}) {
        if (const auto found = Found(d / (s + variant + e))) return Normalised(*found);
    }
    return albedoPath;
}

MaterialsSidecarInfo ParseMaterialsSidecar(const fs::path& sidecarPath) {
    MaterialsSidecarInfo info;
    std::ifstream in(sidecarPath, std::ios::binary);
    if (!in) return info;
    // Exceptions are switched off in this call, so malformed or empty text comes back as a
    // discarded value, tested next.
    const JsonValue root =
        JsonValue::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return info;

    if (const auto mesh = StringAt(root, "vhmesh")) info.meshPath = ResolveMaterialReference(sidecarPath, *mesh);

    // At document level a flip key that is not a boolean is skipped and the next spelling is
    // tried.
    std::optional<bool> documentFlip;
    for (const char* key : {"flipV", "uvFlipV", "flipY"}) {
        const auto it = root.find(key);
        if (it != root.end() && it->is_boolean()) {
            documentFlip = it->get<bool>();
            break;
        }
    }

    const Tables tables = ReadTables(root, sidecarPath);
    // The flips are OR-ed over the materials visited, and the loop stops at the first one with an
    // albedo, so later materials have no say. Presence is tracked apart so that a written false
    // still counts.
    bool materialsFlip = false;
    bool materialsFlipPresent = false;
    if (const auto materials = root.find("materials"); materials != root.end() && materials->is_array()) {
        for (const JsonValue& material : *materials) {
            if (!material.is_object()) continue;
            for (const char* key : {"flipV", "uvFlipV", "flipY"}) {
                const auto it = material.find(key);
                if (it == material.end()) continue;
                if (it->is_boolean()) {
                    materialsFlip = materialsFlip || it->get<bool>();
                    materialsFlipPresent = true;
                }
                // Within a material the first spelling present ends the search even if it is not a
                // boolean: "flipV": 1 beside "flipY": true gives nothing here.
                break;
            }
            const std::string albedo = MaterialAlbedo(material, tables, sidecarPath);
            // A material without an albedo contributes its flip but not its tint; the tint is
            // taken from the material that supplied the texture.
            if (albedo.empty()) continue;
            info.albedoPath = PreferSourceTexture(albedo);
            // The nested factor is read only when the direct key is absent, so a malformed direct
            // value still hides it.
            if (const auto factor = material.find("baseColorFactor"); factor != material.end()) {
                ReadBaseColorFactor(*factor, info);
            } else if (const auto pbr = material.find("pbrMetallicRoughness");
                       pbr != material.end() && pbr->is_object()) {
                if (const auto nested = pbr->find("baseColorFactor"); nested != pbr->end())
                    ReadBaseColorFactor(*nested, info);
            }
            break;
        }
    }
    // Any boolean from the visited materials overrides the document's flag, even when it is false
    // and the document says true.
    if (materialsFlipPresent) {
        info.flipV = materialsFlip;
        info.hasFlipV = true;
    } else if (documentFlip) {
        info.flipV = *documentFlip;
        info.hasFlipV = true;
    }

    const fs::path folder = sidecarPath.parent_path();
    const std::string fileName = sidecarPath.filename().string();
    const bool namedAsSidecar = EndsWithNoCase(fileName, kSidecarSuffix);
    // "rock.materials.json" gives "rock"; stem() alone would leave "rock.materials".
    const std::string sidecarBase =
        namedAsSidecar ? fileName.substr(0, fileName.size() - kSidecarSuffix.size()) : sidecarPath.stem().string();
    if (info.albedoPath.empty()) {
        const std::string base =
            info.meshPath.empty() ? sidecarBase : Assets::ContentPathToFsPath(info.meshPath).stem().string();
        FindConventionalAlbedo(info, folder, base);
    }
    if (info.meshPath.empty() && namedAsSidecar) {
        const fs::path v2 = folder / (sidecarBase + ".vhmesh2");
        const fs::path v1 = folder / (sidecarBase + ".vhmesh");
        // The older format is chosen only when it exists and the newer does not. With neither on
        // disk the ".vhmesh2" path is still returned, so a filled meshPath does not prove that the
        // file exists.
        info.meshPath = NormalizeSlashes((!BspAssetExists(v2) && BspAssetExists(v1) ? v1 : v2).generic_string());
    }
    return info;
}
