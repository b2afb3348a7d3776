#pragma once
// The stored records of static props: a loaded prop mesh in the two vertex
// layouts the 3D layer draws, the texture-keyed draw groups the props are
// baked into, the index ranges drawn per prop, and a prop's rest pose.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct VYR_Texture;

// Position, uv, colour (0..1): the layout of VYR3D_DrawIndexedTriangles.
struct PropVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float u = 0.0f, v = 0.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

// Position, normal, tangent (w: handedness), uv, colour: the layout of
// VYR3D_DrawIndexedTrianglesNT.
struct PropVertexNT {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 1.0f, nz = 0.0f;
    float tx = 1.0f, ty = 0.0f, tz = 0.0f, tw = 1.0f;
    float u = 0.0f, v = 0.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

struct PropIndexRange {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

struct PropLodRange {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    float switchDistance = 0.0f;  // the range is used from this distance on
};

struct PropClusterRange {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t submeshIndex = 0xFFFFFFFFu;
};

// One prop mesh file as loaded; all lists empty when it could not be read or
// parsed.
struct PropMesh {
    std::vector<PropVertex> vertices;
    std::vector<PropVertexNT> verticesNT;  // same count as vertices
    std::vector<uint32_t> indices;
    std::vector<PropIndexRange> submeshRanges;  // none with a zero count
    std::vector<PropLodRange> lodRanges;
    std::vector<PropClusterRange> clusterRanges;
    bool flipVByDefault = false;      // v needs flipping unless a sidecar says otherwise
    bool uvOrientationFixed = false;  // never flipped, whatever entity or sidecar ask
};

// The static props that share one texture path, baked into world space.
struct PropDrawGroup {
    VYR_Texture* texture = nullptr;  // null: untextured, or the texture failed to load
    std::vector<PropVertex> vertices;
    std::vector<PropVertexNT> verticesNT;
    std::vector<uint32_t> indices;
};

// One index range of one prop in a draw group.
struct PropDrawItem {
    uint32_t group = 0;
    uint32_t firstIndex = 0;  // into the group's indices
    uint32_t indexCount = 0;
    uint32_t rangeFirst = 0;  // the source range in the mesh, before the LOD clip
    uint32_t rangeCount = 0;  // 0: the whole mesh
    uint32_t baseVertex = 0;  // the prop's first vertex in the group
    uint32_t meshVertexCount = 0;
    uint32_t propIndex = 0;
    int32_t colliderIndex = -1;
    uint8_t enabled = 1;
    std::array<float, 6> bounds{};  // world box of the vertices the indices reach
    std::string meshPath;           // '/'-separated, the key of propMeshCache
    uint8_t uvFlipped = 0;
};

// A prop's pose before movers move it.
struct PropRestPose {
    std::array<float, 3> position{};
    float yaw = 0.0f;  // radians
    float scale = 1.0f;
};
