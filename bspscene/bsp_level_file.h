#pragma once
// Readers of the level file (".vhbsp", magic "VHBSP1": split planes, BSP
// nodes, leaves, faces, vertices, triangle indices) and of its navigation
// sidecar (".vhnav", magic "VHBSP_NAV1": waypoints and edges, bound to one
// level file by its CRC-32).
//
// ParseBsp1 returns a view into the caller's bytes, which must outlive it;
// its tables are byte pointers at any alignment, read through the copying
// accessors. It checks only that every table lies inside the bytes: plane
// indices, child references, face ranges and vertex indices are checked by
// their users. ParseNavSidecar copies into an owning record. Neither logs or
// throws.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/file_records.h"
#include "core/vec3.h"

struct BspPlane {  // 16 bytes; p is in front when normal . p - distance >= 0
    Vec3 normal{};
    float distance = 0.0f;
};

// A child >= 0 is a node index; a negative child is the leaf ~child.
struct BspNode {  // 36 bytes
    std::uint32_t planeIndex = 0;
    std::int32_t front = 0;
    std::int32_t back = 0;
    Vec3 boundsMin{};
    Vec3 boundsMax{};
};

struct BspLeaf {  // 32 bytes
    Vec3 boundsMin{};
    Vec3 boundsMax{};
    std::uint32_t firstFace = 0;
    std::uint32_t faceCount = 0;
};

struct BspFace {  // 16 bytes; indexCount indices from firstIndex, three per triangle
    std::uint32_t materialIndex = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t planeIndex = 0;  // the face's normal is this plane's
};

struct BspVertex {  // 24 bytes
    Vec3 position{};
    float u = 0.0f;
    float v = 0.0f;
    std::uint8_t color[4] = {255, 255, 255, 255};  // R, G, B, A; 255 = 1.0
};

inline constexpr std::size_t kBspHeaderSize = 40;

struct BspLevelView {
    char magic[8] = {};  // "VHBSP1" and the two unchecked bytes after it
    std::uint32_t version = 0;
    std::uint32_t headerWord = 0;  // kept, not interpreted
    std::uint32_t planeCount = 0;
    std::uint32_t nodeCount = 0;
    std::uint32_t leafCount = 0;
    std::uint32_t faceCount = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    // Each null when its count is 0.
    const std::uint8_t* planes = nullptr;
    const std::uint8_t* nodes = nullptr;
    const std::uint8_t* leaves = nullptr;
    const std::uint8_t* faces = nullptr;
    const std::uint8_t* vertices = nullptr;
    const std::uint8_t* indices = nullptr;
    bool valid = false;

    // i below the matching count. Inline: the per-frame tree walk and face
    // gathering read a record per node, leaf and face.
    [[nodiscard]] BspPlane PlaneAt(std::size_t i) const { return Load<BspPlane>(planes, i); }
    [[nodiscard]] BspNode NodeAt(std::size_t i) const { return Load<BspNode>(nodes, i); }
    [[nodiscard]] BspLeaf LeafAt(std::size_t i) const { return Load<BspLeaf>(leaves, i); }
    [[nodiscard]] BspFace FaceAt(std::size_t i) const { return Load<BspFace>(faces, i); }
    [[nodiscard]] BspVertex VertexAt(std::size_t i) const { return Load<BspVertex>(vertices, i); }
    [[nodiscard]] std::uint32_t IndexAt(std::size_t i) const { return vh::core::LoadU32(indices + 4 * i); }

private:
    template <typename T>
    [[nodiscard]] static T Load(const std::uint8_t* table, std::size_t i) {
        return vh::core::LoadRecord<T>(table, i);
    }
};

inline constexpr std::uint32_t kNavMaxWaypoints = 1000000;
inline constexpr std::uint32_t kNavMaxEdges = 4000000;

struct BspNavSidecar {
    std::string magic;               // "VHBSP_NAV1"
    std::uint32_t levelCrc32 = 0;    // CRC-32 of the level file it was made for; 0: any level
    std::uint32_t headerValue1 = 0;  // the header words at 28 and 32, kept as read
    std::uint32_t headerValue2 = 0;
    std::vector<Vec3> waypoints;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // from, to; both below waypoints.size()
    bool ok = false;
};

// At least 40 bytes beginning with "VHBSP1"; the version is not looked at.
[[nodiscard]] bool IsBsp1Data(std::span<const std::uint8_t> bytes);

[[nodiscard]] BspLevelView ParseBsp1(std::span<const std::uint8_t> bytes, std::ostream& errors);

// Clears *error (when given) first; on failure sets it and returns ok false.
[[nodiscard]] BspNavSidecar ParseNavSidecar(std::span<const std::uint8_t> bytes, std::string* error);

// The standard CRC-32 (zlib's); the level scene compares it with levelCrc32
// over the whole level file. A null pointer counts as no bytes.
[[nodiscard]] std::uint32_t NavSidecarCrc32(const std::uint8_t* bytes, std::size_t length);
