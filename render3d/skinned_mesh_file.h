#pragma once
// Reader of the skinned mesh format (".vhskmesh", magic "VHSKM1" and a zero
// byte): vertices with up to four joint influences, triangle indices, J joint
// matrices for each of F baked frames, and an optional clip table. The reader
// validates the whole file and returns a view into the caller's bytes, which
// must outlive it; failures go to the caller's stream, one line each, prefixed
// "VHSKMESH1: ". It never logs or throws.
//
// Index values, joint indices and weights are not checked here: the skinned
// mesh repairs them when it builds its vertices.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>

#include "core/vec3.h"
#include "platform/mat4.h"

struct SkinnedMeshVertex {  // 64 bytes
    float position[3] = {0.0f, 0.0f, 0.0f};
    float uv[2] = {0.0f, 0.0f};
    std::uint8_t color[4] = {255, 255, 255, 255};  // R, G, B, A; 255 = 1.0
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float tangent[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::uint16_t joints[4] = {0, 0, 0, 0};
    std::uint8_t weights[4] = {255, 0, 0, 0};  // should sum to 255
};
static_assert(sizeof(SkinnedMeshVertex) == 64);

struct SkinnedMeshClip {  // 48 bytes
    std::uint8_t unread[32] = {};
    std::uint32_t frameCount = 0;
    std::uint8_t unread2[8] = {};
    std::uint32_t matrixOffset = 0;  // from the start of the file: frameCount x J matrices
};
static_assert(sizeof(SkinnedMeshClip) == 48);

inline constexpr std::size_t kSkinnedMeshHeaderSize = 72;
inline constexpr std::size_t kSkinMatrixSize = 64;

struct SkinnedMeshData {
    // The first 64 header bytes, field by field.
    char magic[7] = {};
    std::uint8_t magicPad = 0;  // the eighth byte, not checked
    std::uint32_t version = 0;
    std::uint32_t unread = 0;
    Vec3 boundsMin{};
    Vec3 boundsMax{};
    std::uint32_t vertexCount = 0;     // V
    std::uint32_t indexCount = 0;      // I
    std::uint32_t jointsPerFrame = 0;  // J
    std::uint32_t frameCount = 0;      // F
    float framesPerSecond = 0.0f;      // 0 or less: 30 when drawing
    float duration = 0.0f;             // seconds; the play time wraps at it

    std::uint32_t declaredClipCount = 0;  // C as read
    std::uint32_t clipTableOffset = 0;    // as read ("reserved3" in the messages)

    const std::uint8_t* vertices = nullptr;
    const std::uint8_t* indices = nullptr;
    const std::uint8_t* skinMatrices = nullptr;  // matrix f x J + j is joint j in frame f
    std::uint32_t clipCount = 0;                 // 0 unless the clip table is present and fits
    const std::uint8_t* clips = nullptr;
    bool ok = false;

    // i below the matching count (vertexCount, indexCount, J x F, clipCount).
    [[nodiscard]] SkinnedMeshVertex VertexAt(std::size_t i) const;
    [[nodiscard]] std::uint32_t IndexAt(std::size_t i) const;
    // Maps a bind-space row vector (x, y, z, 1) to its posed place.
    [[nodiscard]] vh::platform::Mat4 SkinMatrixAt(std::size_t i) const;
    [[nodiscard]] SkinnedMeshClip ClipAt(std::size_t i) const;
};

[[nodiscard]] SkinnedMeshData ParseSkinnedMesh1(std::span<const std::uint8_t> bytes, std::ostream& errors);
