/*
 * Serialises level and navigation records into byte images, each in one forward pass: magic,
 * header and counts, then the tables in the order of their counts, then trailing zeros. Records
 * are written as they stand, with no check that their references or counts agree.
 */
#include "tools/level_writer.h"

#include "tools/byte_writer.h"

namespace VantaHollow::Testing {

std::vector<std::uint8_t> Bsp1File::Build() const {
    ByteWriter w;
    w.FixedText(magic, 8);
    w.U32(version);
    w.U32(headerWord);
    // An override changes the header alone: with planeCount set to 5, the loop below still writes
    // the two default planes.
    w.U32(CountOr(planeCount, planes.size()));
    w.U32(CountOr(nodeCount, nodes.size()));
    w.U32(CountOr(leafCount, leaves.size()));
    w.U32(CountOr(faceCount, faces.size()));
    w.U32(CountOr(vertexCount, vertices.size()));
    w.U32(CountOr(indexCount, indices.size()));
    for (const BspPlaneRecord& p : planes) {
        w.Vec(p.normal);
        w.F32(p.distance);
    }
    for (const BspNodeRecord& n : nodes) {
        w.U32(n.plane);
        // Leaf children go out in their complemented form: the default front of -2 is leaf 1 and
        // back of -1 is leaf 0.
        w.I32(n.front);
        w.I32(n.back);
        w.Vec(n.boundsMin);
        w.Vec(n.boundsMax);
    }
    for (const BspLeafRecord& l : leaves) {
        w.Vec(l.boundsMin);
        w.Vec(l.boundsMax);
        w.U32(l.firstFace);
        w.U32(l.faceCount);
    }
    for (const BspFaceRecord& f : faces) {
        w.U32(f.material);
        w.U32(f.firstIndex);
        w.U32(f.indexCount);
        w.U32(f.plane);
    }
    for (const BspVertexRecord& v : vertices) {
        w.Vec(v.position);
        w.F32(v.u);
        w.F32(v.v);
        for (std::uint8_t c : v.color) w.U8(c);
    }
    for (std::uint32_t i : indices) w.U32(i);
    w.Zeros(trailingBytes);
    return w.Take();
}

std::vector<std::uint8_t> NavFile::Build() const {
    ByteWriter w;
    w.FixedText(magic, 12);
    w.U32(version);
    w.U32(levelCrc32);
    w.U32(CountOr(waypointCount, waypoints.size()));
    w.U32(CountOr(edgeCount, edges.size()));
    w.U32(headerValue1);
    w.U32(headerValue2);
    // These bytes bring the header to 52, where the waypoints start.
    w.Zeros(16);
    for (Vec3 p : waypoints) w.Vec(p);
    for (const auto& [from, to] : edges) {
        w.U32(from);
        w.U32(to);
    }
    w.Zeros(trailingBytes);
    return w.Take();
}

}  // namespace VantaHollow::Testing
