#pragma once
// The material sidecar of a prop mesh ("rock.materials.json" beside
// "rock.vhmesh2"): the mesh file, the albedo texture, a colour tint and the
// texture flip, in glTF-style tables or plain file keys. Only read.

#include <array>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

struct MaterialsSidecarInfo {
    std::string meshPath;
    std::string albedoPath;
    std::array<float, 4> baseColorFactor{1.0f, 1.0f, 1.0f, 1.0f};
    bool hasBaseColorFactor = false;
    bool flipV = false;
    bool hasFlipV = false;
};

// Never fails: an unreadable file, invalid JSON or a non-object root gives the
// defaults; wrongly typed values are skipped. Missing albedo and mesh fall
// back to the conventional names beside the sidecar.
[[nodiscard]] MaterialsSidecarInfo ParseMaterialsSidecar(const std::filesystem::path& sidecarPath);

// An albedo that does not exist is replaced by its existing "_src" form
// ("_src", "_src_hq", "_src_mq", "_src_lq"); existing paths come back
// normalised with '/'; otherwise the path as given.
[[nodiscard]] std::string PreferSourceTexture(const std::string& albedoPath);

// Reads a tint array of 3 or 4 numbers (non-numbers count as 1, each clamped
// to 0..1); anything else leaves info untouched.
void ReadBaseColorFactor(const nlohmann::json& value, MaterialsSidecarInfo& info);
