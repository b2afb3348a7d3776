#pragma once
// The level's META document: a JSON file beside the level (or the selected
// level document itself) with what the binary level does not carry: render
// settings, lights, materials, movement controllers and placed entities.
//
// Most values are read leniently (a missing key or a value of another kind
// keeps the field's default); the "strict" numbers of lights, materials and
// entities fail the whole document when they hold a string, array, object or
// null. A failed parse returns nothing, so a caller's document is only ever
// replaced by a complete one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/vec3.h"

// Every field is optional: the section holds only what the document gives;
// defaults for absent values belong to the scene and the renderer.
struct BspMetaShadows {
    std::optional<bool> enabled;
    std::optional<int32_t> mapSize;
    std::optional<float> strength;
    std::optional<float> depthBias;
    std::optional<float> shadeAmbient;
    std::optional<float> shadeDiffuse;
    std::optional<Vec3> lightDir;
    std::optional<float> orthoHalfSize;
    std::optional<float> distance;
    std::optional<float> focusAhead;
    std::optional<float> centerOffsetRight;
    std::optional<float> centerOffsetUp;
};

// The level fog, and an entity's fog zone override.
struct BspMetaFog {
    std::optional<bool> enabled;
    std::optional<std::string> mode;
    std::optional<Vec3> color;
    std::optional<float> start;
    std::optional<float> end;
    std::optional<float> density;
    std::optional<float> heightStart;
    std::optional<float> heightEnd;
    std::optional<float> heightFalloff;
    std::optional<float> inscatter;
};

struct BspMetaSkydome {
    std::optional<bool> enabled;
    std::optional<std::string> texturePath;
    std::optional<int32_t> slices;
    std::optional<int32_t> rings;
    std::optional<float> phiMaxDeg;
    std::optional<float> vMax;
    std::optional<float> centerOffsetUp;
};

struct BspMetaLight {
    std::string source;
    uint32_t type = 0;
    std::string kind;
    Vec3 pos{};
    float yawDeg = 0.0f;
    Vec3 dir{0.0f, -1.0f, 0.0f};
    bool hasDir = false;  // "dir" (or "direction") gave a value
    Vec3 colorDiffuse{1.0f, 1.0f, 1.0f};
    Vec3 colorEmissive{};
    float intensity = 1.0f;
    float range = 6.0f;
    float innerAngleDeg = 0.0f;
    float outerAngleDeg = 0.0f;
};

struct BspMetaMaterial {
    uint32_t id = 0;
    std::string name;
    std::string albedoPath;
    std::string normalPath;
    std::string metaPath;
    Vec3 colorDiffuse{1.0f, 1.0f, 1.0f};
    Vec3 colorEmissive{};
    float roughness = 1.0f;
    float metallic = 0.0f;
    float emissiveIntensity = 1.0f;
    float opacity = 1.0f;
};

struct BspMetaMovementController {
    int32_t id = 1;
    std::string name;
    std::string mode = "lerp";
    Vec3 startPos{};
    Vec3 endPos{};
    Vec3 startRot{};
    Vec3 endRot{};
    float startScale = 1.0f;
    float endScale = 1.0f;
    Vec3 controlA{};
    Vec3 controlB{};
    float durationSeconds = 1.0f;
    float speed = 1.0f;
    bool loop = true;
};

struct BspMetaEntity {
    std::string source;
    uint32_t type = 0;  // 1: the player start
    std::string kind;
    std::string assetKind;
    Vec3 pos{};
    uint32_t paramA = 0;
    std::string assetPath;
    std::string albedoPath;
    bool visible = true;
    bool flipV = false;
    bool collidable = true;
    std::optional<Vec3> collisionHalfExtents;
    bool collisionUseOverride = false;
    bool castShadow = true;
    float scale = 1.0f;
    float yOffset = 0.0f;  // added on the level's vertical axis
    Vec3 offset{};
    float yawDeg = 0.0f;
    int32_t doorTag = 0;
    int32_t requiredKeyTag = 0;
    int32_t keyTag = 0;
    int32_t movementControllerId = -1;
    std::vector<int32_t> movementControllerIds;  // ascending, no duplicates, none negative
    std::string triggerName;
    std::string triggerSender;
    std::string triggerPayload;
    std::string beforeTrigger;
    std::string afterTrigger;
    std::string soundAsset;
    int32_t soundCooldownMs = 0;
    bool triggerOnce = false;
    bool triggerOnExit = true;
    std::optional<Vec3> halfExtents;
    std::optional<float> feather;
    std::optional<BspMetaFog> fogOverride;
};

struct BspSceneMeta {
    std::string format;  // kept as written; nothing compares it
    std::vector<BspMetaLight> lights;
    std::vector<BspMetaMaterial> materials;
    std::vector<BspMetaEntity> entities;
    std::vector<BspMetaMovementController> movementControllers;
    std::optional<BspMetaShadows> shadows;
    std::optional<BspMetaSkydome> skydome;
    std::optional<BspMetaFog> fog;
};

// Clears *error first; on failure returns nothing and sets *error.
[[nodiscard]] std::optional<BspSceneMeta> ParseBspMeta(std::span<const uint8_t> bytes, std::string* error = nullptr);

// ReadFileWithStatus, then ParseBspMeta. A file that cannot be opened gives
// the error "Missing".
[[nodiscard]] std::optional<BspSceneMeta> ReadBspMetaFile(const std::filesystem::path& path,
                                                          std::string* error = nullptr);

// Whole-file read with a reason: 0 read (an empty file gives no bytes), 1 the
// file cannot be opened (detail "Missing"), 2 its size cannot be taken or the
// read fails. Clears bytes and *detail first. The path is looked up as level
// content is ("\" separates folders; the exact spelling, then one
// case-insensitive match).
[[nodiscard]] int ReadFileWithStatus(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                                     std::string* detail = nullptr);
