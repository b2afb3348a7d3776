#pragma once
// Test tooling: box-shaped prop meshes in either mesh format, with the index
// ranges (submeshes, levels of detail, clusters) and the header's
// orientation bit a prop test needs. The box's 36 indices can be repeated so
// each repetition can serve as one LOD or submesh range.

#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "tools/mesh_writer.h"

namespace VantaHollow::Testing {

struct BoxMesh {
    Vec3 min{-0.5f, -0.5f, -0.5f};
    Vec3 max{0.5f, 0.5f, 0.5f};
    std::uint32_t copies = 1;         // the 36 box indices, this many times over
    bool uvOrientationFixed = false;  // header bit 0
    std::vector<IndexRangeRecord> submeshes;
    std::vector<IndexRangeRecord> lods;
    std::vector<IndexRangeRecord> clusters;

    // 24 vertices, four per face with the face's normal; uv (0,0) (1,0) (1,1)
    // (0,1) around each face.
    [[nodiscard]] std::vector<MeshVertexRecord> Vertices() const;
    [[nodiscard]] std::vector<std::uint32_t> Indices() const;
    // Chunks for the ranges that are not empty.
    [[nodiscard]] Mesh2File Mesh2() const;
    // Ranges are not part of this format and are left out.
    [[nodiscard]] Mesh1File Mesh1() const;
};

// LOD ranges over consecutive copies of the box: range i covers copy i and
// switches at distances[i].
[[nodiscard]] std::vector<IndexRangeRecord> LodPerCopy(const std::vector<float>& distances);

}  // namespace VantaHollow::Testing
