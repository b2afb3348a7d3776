#include "tools/level_writer.h"

#include "tools/byte_writer.h"

namespace VantaHollow::Testing {

namespace {

void FixedText(ByteWriter& w, const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    w.Text(field);
}

void Vec(ByteWriter& w, Vec3 v) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

std::uint32_t Count(std::optional<std::uint32_t> override, std::size_t real) {
    return override ? *override : static_cast<std::uint32_t>(real);
}

}  // namespace

std::vector<std::uint8_t> Bsp1File::Build() const {
    ByteWriter w;
    FixedText(w, magic, 8);
    w.U32(version);
    w.U32(headerWord);
    w.U32(Count(planeCount, planes.size()));
    w.U32(Count(nodeCount, nodes.size()));
    w.U32(Count(leafCount, leaves.size()));
    w.U32(Count(faceCount, faces.size()));
    w.U32(Count(vertexCount, vertices.size()));
    w.U32(Count(indexCount, indices.size()));
    for (const BspPlaneRecord& p : planes) {
        Vec(w, p.normal);
        w.F32(p.distance);
    }
    for (const BspNodeRecord& n : nodes) {
        w.U32(n.plane);
        w.I32(n.front);
        w.I32(n.back);
        Vec(w, n.boundsMin);
        Vec(w, n.boundsMax);
    }
    for (const BspLeafRecord& l : leaves) {
        Vec(w, l.boundsMin);
        Vec(w, l.boundsMax);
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
        Vec(w, v.position);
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
    FixedText(w, magic, 12);
    w.U32(version);
    w.U32(levelCrc32);
    w.U32(Count(waypointCount, waypoints.size()));
    w.U32(Count(edgeCount, edges.size()));
    w.U32(headerValue1);
    w.U32(headerValue2);
    w.Zeros(16);
    for (Vec3 p : waypoints) Vec(w, p);
    for (const auto& [from, to] : edges) {
        w.U32(from);
        w.U32(to);
    }
    w.Zeros(trailingBytes);
    return w.Take();
}

}  // namespace VantaHollow::Testing
