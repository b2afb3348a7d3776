#pragma once
// Test tooling: writers of the level file (VHBSP1, every table) and its
// navigation sidecar (VHBSP_NAV1). As in mesh_writer.h, each record writes a
// small valid file as it stands and its fields are the knobs that break it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/vec3.h"

namespace VantaHollow::Testing {

struct BspPlaneRecord {
    Vec3 normal{0.0f, 1.0f, 0.0f};
    float distance = 0.0f;
};

// Children: a node index when >= 0, else the leaf ~child.
struct BspNodeRecord {
    std::uint32_t plane = 0;
    std::int32_t front = -1;
    std::int32_t back = -2;
    Vec3 boundsMin{};
    Vec3 boundsMax{};
};

struct BspLeafRecord {
    Vec3 boundsMin{};
    Vec3 boundsMax{};
    std::uint32_t firstFace = 0;
    std::uint32_t faceCount = 0;
};

struct BspFaceRecord {
    std::uint32_t material = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t plane = 0;
};

struct BspVertexRecord {
    Vec3 position{};
    float u = 0.0f;
    float v = 0.0f;
    std::array<std::uint8_t, 4> color{255, 255, 255, 255};
};

// The default is a level of two rooms side by side along x, split by one
// plane: each room a leaf with one triangle face.
struct Bsp1File {
    std::string magic = std::string("VHBSP1\0\0", 8);  // written as 8 bytes
    std::uint32_t version = 1;
    std::uint32_t headerWord = 0;
    std::vector<BspPlaneRecord> planes{{{1, 0, 0}, 1.0f}, {{0, 1, 0}, 0.0f}};
    std::vector<BspNodeRecord> nodes{
        {.plane = 0, .front = -2, .back = -1, .boundsMin = {0, 0, 0}, .boundsMax = {2, 1, 1}}};
    std::vector<BspLeafRecord> leaves{{{0, 0, 0}, {1, 1, 1}, 0, 1}, {{1, 0, 0}, {2, 1, 1}, 1, 1}};
    std::vector<BspFaceRecord> faces{{7, 0, 3, 1}, {8, 3, 3, 1}};
    std::vector<BspVertexRecord> vertices{{.position = {0, 0, 0}},         {.position = {1, 0, 0}, .u = 1},
                                          {.position = {0, 0, 1}, .v = 1}, {.position = {1, 0, 0}},
                                          {.position = {2, 0, 0}, .u = 1}, {.position = {2, 0, 1}, .v = 1}};
    std::vector<std::uint32_t> indices{0, 1, 2, 3, 4, 5};
    // Header counts; unset writes the real ones.
    std::optional<std::uint32_t> planeCount, nodeCount, leafCount, faceCount, vertexCount, indexCount;
    std::size_t trailingBytes = 0;

    [[nodiscard]] std::vector<std::uint8_t> Build() const;

    // A file with no planes, nodes, leaves, faces, vertices or indices, for
    // builders that write every table themselves.
    [[nodiscard]] static Bsp1File Empty() {
        Bsp1File f;
        f.planes.clear();
        f.nodes.clear();
        f.leaves.clear();
        f.faces.clear();
        f.vertices.clear();
        f.indices.clear();
        return f;
    }
};

struct NavFile {
    std::string magic = "VHBSP_NAV1";  // written as 12 bytes, zero-padded
    std::uint32_t version = 1;
    std::uint32_t levelCrc32 = 0;
    std::uint32_t headerValue1 = 0;
    std::uint32_t headerValue2 = 0;
    std::vector<Vec3> waypoints{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges{{0, 1}, {1, 2}, {2, 0}};
    std::optional<std::uint32_t> waypointCount, edgeCount;
    std::size_t trailingBytes = 0;

    [[nodiscard]] std::vector<std::uint8_t> Build() const;
};

}  // namespace VantaHollow::Testing
