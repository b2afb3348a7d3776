/*
 * Turns an axis-aligned box into vertex and index lists and wraps them as either kind of mesh
 * file. Vertices lays down four corners per face in a fixed face order, and Indices counts on that
 * stride and corner order, so the two must change together. Mesh1 and Mesh2 both draw on this
 * pair, while LodPerCopy computes ranges that line up with the repeated index copies.
 */
#include "tools/box_mesh_writer.h"

namespace VantaHollow::Testing {

std::vector<MeshVertexRecord> BoxMesh::Vertices() const {
    const Vec3 a = min, b = max;
    // Each face: four corners counter-clockwise seen from outside, its normal.
    const struct {
        Vec3 corners[4];
        Vec3 normal;
    } faces[6] = {
        {{{b.x, a.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}}, {1, 0, 0}},
        {{{a.x, a.y, b.z}, {a.x, b.y, b.z}, {a.x, b.y, a.z}, {a.x, a.y, a.z}}, {-1, 0, 0}},
        {{{a.x, b.y, a.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}}, {0, 1, 0}},
        {{{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, a.y, b.z}, {a.x, a.y, b.z}}, {0, -1, 0}},
        {{{a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}}, {0, 0, 1}},
        {{{b.x, a.y, a.z}, {a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}}, {0, 0, -1}},
    };
    static constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    std::vector<MeshVertexRecord> out;
    for (const auto& face : faces)
        for (int k = 0; k < 4; ++k) {
            MeshVertexRecord v;
            v.position = face.corners[k];
            v.u = kU[k];
            v.v = kV[k];
            v.normal = face.normal;
            out.push_back(v);
        }
    return out;
}

std::vector<std::uint32_t> BoxMesh::Indices() const {
    std::vector<std::uint32_t> out;
    // The copies all name the same 24 vertices, so only the index list grows: face 1 gives 4 5 6 4
    // 6 7 in each copy, and zero copies give an empty list.
    for (std::uint32_t copy = 0; copy < copies; ++copy)
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) out.push_back(f * 4 + k);
    return out;
}

Mesh2File BoxMesh::Mesh2() const {
    Mesh2File file;
    file.headerFlags = uvOrientationFixed ? 1u : 0u;
    file.chunks = {VertexChunk(Vertices()), IndexChunk(Indices())};
    if (!submeshes.empty()) file.chunks.push_back(SubmeshChunk(submeshes));
    if (!lods.empty()) file.chunks.push_back(LodChunk(lods));
    if (!clusters.empty()) file.chunks.push_back(ClusterChunk(clusters));
    return file;
}

Mesh1File BoxMesh::Mesh1() const {
    Mesh1File file;
    file.headerFlags = uvOrientationFixed ? 1u : 0u;
    file.vertices = Vertices();
    file.indices = Indices();
    return file;
}

std::vector<IndexRangeRecord> LodPerCopy(const std::vector<float>& distances) {
    std::vector<IndexRangeRecord> out;
    // Six faces of two triangles make 36 indices, so range 2 starts at 72. The box needs at least
    // as many copies as there are distances, or the later ranges run past its indices.
    for (std::size_t i = 0; i < distances.size(); ++i)
        out.push_back(
            {.firstIndex = static_cast<std::uint32_t>(i * 36), .indexCount = 36, .switchDistance = distances[i]});
    return out;
}

}  // namespace VantaHollow::Testing
