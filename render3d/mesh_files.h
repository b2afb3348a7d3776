#pragma once
// Readers of the static mesh formats of level props: the flat VHMESH1
// (".vhmesh") and the chunked VHMESH2 (".vhmesh2", with submesh, level-of-
// detail and cluster index ranges). Both take the whole file as bytes, write
// the reason of a failure (one line each, ended by a line break) to the
// caller's stream, and never log or throw.
//
// ParseMesh1 copies into an owning MeshData. ParseMesh2 returns a view into
// the caller's bytes, which must outlive it; its tables are byte pointers at
// any alignment, read through the copying accessors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

// One vertex as both formats store it (52 bytes, no padding).
struct MeshVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float uv[2] = {0.0f, 0.0f};
    std::uint8_t color[4] = {255, 255, 255, 255};  // R, G, B, A; 255 = 1.0
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float tangent[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // w: handedness
};
static_assert(sizeof(MeshVertex) == 52);

using MeshExtraRecord = std::array<std::uint8_t, 24>;

struct MeshData {
    // The 52-byte header, field by field.
    char magic[8] = {};
    std::uint32_t version = 0;
    std::uint32_t headerFlags = 0;  // bit 0: texture coordinates already in final orientation
    std::uint8_t headerReserved[24] = {};
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t extraRecordCount = 0;

    std::vector<MeshVertex> vertices;  // legacy 24-byte vertices get normal (0, 1, 0), tangent (1, 0, 0, 1)
    std::vector<std::uint32_t> indices;
    std::vector<MeshExtraRecord> extraRecords;  // kept, not interpreted
    bool ok = false;
};

// VHMESH2 chunk ids; the first table entry with an id is the one used.
inline constexpr std::uint32_t kMesh2VertexChunk = 0x10001;   // VERTEX_STREAMS, required
inline constexpr std::uint32_t kMesh2IndexChunk = 0x10002;    // INDEX_STREAMS, required
inline constexpr std::uint32_t kMesh2SubmeshChunk = 0x10003;  // optional
inline constexpr std::uint32_t kMesh2LodChunk = 0x10005;      // optional
inline constexpr std::uint32_t kMesh2ClusterChunk = 0x10006;  // optional

struct Mesh2ChunkEntry {  // 24 bytes
    std::uint32_t id = 0;
    std::uint32_t unused = 0;
    std::uint64_t offset = 0;  // from the start of the file
    std::uint64_t size = 0;    // bytes
};

// The bytes the parser passes on unread belong to the prop loader.
struct Mesh2Submesh {  // 16 bytes
    std::uint8_t passedOnHead[4] = {};
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::uint8_t passedOnTail[4] = {};
};

struct Mesh2LodRange {  // 16 bytes
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::uint8_t passedOn[8] = {};  // the switch distance is the float in the last four
};

inline constexpr std::uint32_t kMesh2NoSubmesh = 0xFFFFFFFFu;

struct Mesh2ClusterRange {  // 40 bytes
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t submeshIndex = kMesh2NoSubmesh;
    std::uint8_t passedOn[28] = {};
};

inline constexpr std::size_t kMesh2ChunkEntrySize = 24;
inline constexpr std::size_t kMesh2SubmeshSize = 16;
inline constexpr std::size_t kMesh2LodRangeSize = 16;
inline constexpr std::size_t kMesh2ClusterRangeSize = 40;

// A view into a VHMESH2 file. Pointers are null and counts 0 for an absent
// chunk; the accessors take an index below the matching count.
struct Mesh2Data {
    // The 52-byte header, field by field.
    char magic[8] = {};
    std::uint32_t version = 0;
    std::uint32_t headerFlags = 0;  // as in MeshData
    std::uint64_t chunkTableOffset = 0;
    std::uint32_t chunkCount = 0;
    std::uint8_t headerReserved[24] = {};

    const std::uint8_t* chunkTable = nullptr;
    std::uint64_t chunkTableCount = 0;
    const std::uint8_t* payload = nullptr;  // everything after the header
    std::uint64_t payloadSize = 0;
    const std::uint8_t* vertices = nullptr;
    std::uint64_t vertexCount = 0;
    const std::uint8_t* indices = nullptr;
    std::uint32_t indexCount = 0;
    const std::uint8_t* submeshes = nullptr;
    std::uint64_t submeshCount = 0;
    const std::uint8_t* lodRanges = nullptr;
    std::uint64_t lodRangeCount = 0;
    const std::uint8_t* clusterRanges = nullptr;
    std::uint64_t clusterRangeCount = 0;
    bool ok = false;

    [[nodiscard]] Mesh2ChunkEntry ChunkAt(std::size_t i) const;
    [[nodiscard]] MeshVertex VertexAt(std::size_t i) const;
    [[nodiscard]] std::uint32_t IndexAt(std::size_t i) const;
    [[nodiscard]] Mesh2Submesh SubmeshAt(std::size_t i) const;
    [[nodiscard]] Mesh2LodRange LodRangeAt(std::size_t i) const;
    [[nodiscard]] Mesh2ClusterRange ClusterRangeAt(std::size_t i) const;
};

[[nodiscard]] MeshData ParseMesh1(std::span<const std::uint8_t> bytes, std::ostream& errors);

// At least 8 bytes and the VHMESH2 magic.
[[nodiscard]] bool IsMesh2Data(std::span<const std::uint8_t> bytes);

[[nodiscard]] Mesh2Data ParseMesh2(std::span<const std::uint8_t> bytes, std::ostream& errors);
