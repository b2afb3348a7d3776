#pragma once
// Test tooling: writers of the mesh formats the engine reads, VHMESH1 (full or
// legacy vertices), VHMESH2 (any chunk table) and the skinned VHSKM1 (with
// clips). Each file record writes a small valid file as it stands; its fields
// are the knobs that break one thing at a time (a magic, a version, a header
// count that disagrees with the body, a chunk entry pointing elsewhere, bytes
// after the end). Written apart from the engine's readers, so a test that
// reads what these write proves the two agree.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/vec3.h"

namespace VantaHollow::Testing {

// A 52-byte mesh vertex; legacy VHMESH1 files keep only position, uv, colour.
struct MeshVertexRecord {
    Vec3 position{};
    float u = 0.0f;
    float v = 0.0f;
    std::array<std::uint8_t, 4> color{255, 255, 255, 255};
    Vec3 normal{0.0f, 0.0f, 1.0f};
    std::array<float, 4> tangent{1.0f, 0.0f, 0.0f, 1.0f};
};

// Three vertices of a unit right triangle in the z = 0 plane, with distinct
// uvs and colours so a test can tell them apart.
std::vector<MeshVertexRecord> SampleTriangle();

struct Mesh1File {
    std::string magic = std::string("VHMESH1\0", 8);  // written as 8 bytes, cut or zero-padded
    std::uint32_t version = 1;
    std::uint32_t headerFlags = 0;
    std::array<std::uint8_t, 24> headerReserved{};
    bool legacy = false;  // 24-byte vertices
    std::vector<MeshVertexRecord> vertices = SampleTriangle();
    std::vector<std::uint32_t> indices{0, 1, 2};
    std::vector<std::array<std::uint8_t, 24>> extraRecords;
    // Header counts; unset writes the real ones.
    std::optional<std::uint32_t> vertexCount, indexCount, extraRecordCount;
    std::size_t trailingBytes = 0;

    [[nodiscard]] std::vector<std::uint8_t> Build() const;
};

inline constexpr std::uint32_t kMesh2VertexChunkId = 0x10001;
inline constexpr std::uint32_t kMesh2IndexChunkId = 0x10002;
inline constexpr std::uint32_t kMesh2SubmeshChunkId = 0x10003;
inline constexpr std::uint32_t kMesh2LodChunkId = 0x10005;
inline constexpr std::uint32_t kMesh2ClusterChunkId = 0x10006;

struct Mesh2Chunk {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data{};
    // Table entry fields; unset writes where the data really is and its size.
    std::optional<std::uint64_t> offset{}, size{};
};

// One index range as the submesh, lod and cluster chunks hold it; each chunk
// writes the fields its records have.
struct IndexRangeRecord {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t submeshIndex = 0xFFFFFFFFu;  // clusters only
    float switchDistance = 0.0f;               // lods only
    std::uint32_t material = 0;                // submeshes only: their leading word
};

Mesh2Chunk VertexChunk(const std::vector<MeshVertexRecord>& vertices);
Mesh2Chunk IndexChunk(const std::vector<std::uint32_t>& indices);
Mesh2Chunk SubmeshChunk(const std::vector<IndexRangeRecord>& ranges);
Mesh2Chunk LodChunk(const std::vector<IndexRangeRecord>& ranges);
Mesh2Chunk ClusterChunk(const std::vector<IndexRangeRecord>& ranges);
// size bytes of filler under any id.
Mesh2Chunk RawChunk(std::uint32_t id, std::size_t size);

// Laid out as header, chunk table, the chunks' data in table order, trailing
// bytes.
struct Mesh2File {
    std::string magic = std::string("VHMESH2\0", 8);
    std::uint32_t version = 2;
    std::uint32_t headerFlags = 0;
    std::array<std::uint8_t, 24> headerReserved{};
    std::vector<Mesh2Chunk> chunks{VertexChunk(SampleTriangle()), IndexChunk({0, 1, 2})};
    std::optional<std::uint64_t> chunkTableOffset;
    std::optional<std::uint32_t> chunkCount;
    std::size_t trailingBytes = 0;

    [[nodiscard]] std::vector<std::uint8_t> Build() const;
};

// 16 floats, row-major for row vectors.
using Matrix16 = std::array<float, 16>;
inline constexpr Matrix16 kIdentity16{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct SkinnedVertexRecord {
    MeshVertexRecord base{};
    std::array<std::uint16_t, 4> joints{0, 0, 0, 0};
    std::array<std::uint8_t, 4> weights{255, 0, 0, 0};
};

struct SkinnedClipRecord {
    std::uint32_t frameCount = 1;
    std::vector<Matrix16> matrices{};             // empty: frameCount x J identities
    std::optional<std::uint32_t> matrixOffset{};  // unset: where they are written
};

// Laid out as header, vertices, indices, J x F matrices, clip table, each
// clip's matrices, trailing bytes.
struct SkinnedMesh1File {
    std::string magic = std::string("VHSKM1\0", 7);
    std::uint8_t magicPad = 0;  // the unchecked eighth byte
    std::uint32_t version = 1;
    Vec3 boundsMin{-1.0f, -1.0f, -1.0f};
    Vec3 boundsMax{1.0f, 1.0f, 1.0f};
    std::vector<SkinnedVertexRecord> vertices{{SampleTriangle()[0]}, {SampleTriangle()[1]}, {SampleTriangle()[2]}};
    std::vector<std::uint32_t> indices{0, 1, 2};
    std::uint32_t jointsPerFrame = 2;
    std::uint32_t frameCount = 3;
    std::vector<Matrix16> matrices{};  // empty: J x F identities
    float framesPerSecond = 30.0f;
    float duration = 0.1f;
    std::vector<SkinnedClipRecord> clips;
    std::optional<std::uint32_t> vertexCount, indexCount, clipCount, clipTableOffset;
    std::size_t trailingBytes = 0;

    [[nodiscard]] std::vector<std::uint8_t> Build() const;
};

}  // namespace VantaHollow::Testing
