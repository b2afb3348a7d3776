/*
 * Collects faces and leaves in the frame they are given in and turns them into a level file.
 * AddFaces() appends a run of faces and one leaf that names the run by first index and count, so
 * reordering the faces would break the leaves. Build() writes out vertices, planes and leaves, and
 * lays a tree of axis-aligned splits over two or more leaves. It leaves the builder unchanged, and
 * the y/z exchange happens there alone, so WorldMin() and WorldMax() answer in the unexchanged
 * frame.
 */
#include "tests/support/level_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "core/vec3_math.h"

namespace VantaHollow::Testing {

namespace {

using vh::core::Cross;
using vh::core::Dot;
using vh::core::Sub;

float Axis(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
// Exchanging two axes is a mirror: lengths survive but handedness flips, which is why Build() also
// swaps two corners of each triangle.
Vec3 Swap(Vec3 v) { return {v.x, v.z, v.y}; }

void Grow(Vec3& lo, Vec3& hi, Vec3 p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

// A box that starts with its low corner at +inf and its high corner at -inf takes both from the
// first point grown into it.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Splits leaves at the median of their centres on the widest axis; returns a
// child reference (node index, or ~leaf).
struct TreeWriter {
    const std::vector<BspLeafRecord>& leaves;
    // Split planes go after the face planes already in this list, so the plane indices held by
    // faces stay valid.
    std::vector<BspPlaneRecord>& planes;
    std::vector<BspNodeRecord>& nodes;

    std::int32_t Build(std::vector<std::uint32_t> set) {
        // The complement keeps leaf 0 apart from node 0: leaf 0 is -1 and leaf 3 is -4, while node
        // indices are never negative. The set must not be empty; halving two or more leaves never
        // makes an empty one.
        if (set.size() == 1) return ~static_cast<std::int32_t>(set[0]);
        auto centre = [&](std::uint32_t leaf, int axis) {
            return (Axis(leaves[leaf].boundsMin, axis) + Axis(leaves[leaf].boundsMax, axis)) / 2;
        };
        // lo and hi enclose the leaves' full boxes and become the node's bounds. clo and chi
        // enclose just the centres and choose the axis, so one long leaf does not decide it by its
        // size.
        Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf}, clo = lo, chi = hi;
        for (std::uint32_t leaf : set) {
            Grow(lo, hi, leaves[leaf].boundsMin);
            Grow(lo, hi, leaves[leaf].boundsMax);
            const Vec3 c{centre(leaf, 0), centre(leaf, 1), centre(leaf, 2)};
            Grow(clo, chi, c);
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (Axis(chi, a) - Axis(clo, a) > Axis(chi, axis) - Axis(clo, axis)) axis = a;
        // Stable, so leaves with equal centres keep their order and the same input gives the same
        // tree.
        std::stable_sort(set.begin(), set.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return centre(a, axis) < centre(b, axis); });
        const std::size_t half = set.size() / 2;
        // Centres 1, 3, 8 and 10 split at 5.5. Leaves are shared out by count, not by the plane,
        // so a leaf's box may reach across it.
        const float split = (centre(set[half - 1], axis) + centre(set[half], axis)) / 2;
        BspPlaneRecord plane;
        plane.normal = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
        plane.distance = split;
        planes.push_back(plane);
        const auto index = static_cast<std::int32_t>(nodes.size());
        // The node is added before its children to reserve its index, so a parent comes before its
        // descendants and the root is the first node added.
        nodes.push_back({.plane = static_cast<std::uint32_t>(planes.size() - 1), .boundsMin = lo, .boundsMax = hi});
        const std::int32_t back = Build({set.begin(), set.begin() + static_cast<std::ptrdiff_t>(half)});
        const std::int32_t front = Build({set.begin() + static_cast<std::ptrdiff_t>(half), set.end()});
        // Filled in by index after both calls, because the recursion grows the vector and a
        // reference held across it could dangle. Front is the upper half, as the plane's normal
        // points along the positive axis.
        nodes[static_cast<std::size_t>(index)].front = front;
        nodes[static_cast<std::size_t>(index)].back = back;
        return index;
    }
};

}  // namespace

LevelFace FacingPolygon(std::initializer_list<Vec3> corners, Vec3 outward, std::uint32_t material) {
    std::vector<Vec3> p(corners);
    const Vec3 n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
    // Reversing all but the first corner turns 0, 1, 2, 3 into 0, 3, 2, 1, which flips the
    // winding. The test uses the first three corners, so they must not lie on one line.
    if (Dot(n, outward) < 0) std::reverse(p.begin() + 1, p.end());
    LevelFace face;
    face.material = material;
    // A fan from corner 0, which needs a convex outline: four corners become triangles 0, 1, 2 and
    // 0, 2, 3.
    for (std::size_t k = 1; k + 1 < p.size(); ++k) face.corners.insert(face.corners.end(), {p[0], p[k], p[k + 1]});
    return face;
}

std::uint32_t LevelBuilder::AddFaces(std::vector<LevelFace> group) {
    // firstFace is read before the group is appended, so it is the index its first face will get.
    LevelLeaf leaf{.min = {kInf, kInf, kInf},
                   .max = {-kInf, -kInf, -kInf},
                   .firstFace = static_cast<std::uint32_t>(faces.size()),
                   .faceCount = static_cast<std::uint32_t>(group.size())};
    for (LevelFace& face : group) {
        for (Vec3 c : face.corners) Grow(leaf.min, leaf.max, c);
        faces.push_back(std::move(face));
    }
    leaf.min = {leaf.min.x - leafMargin, leaf.min.y - leafMargin, leaf.min.z - leafMargin};
    leaf.max = {leaf.max.x + leafMargin, leaf.max.y + leafMargin, leaf.max.z + leafMargin};
    leaves.push_back(leaf);
    return static_cast<std::uint32_t>(leaves.size() - 1);
}

// The box is stored as given, without leafMargin.
std::uint32_t LevelBuilder::AddEmptyLeaf(Vec3 min, Vec3 max) {
    leaves.push_back({.min = min, .max = max, .firstFace = static_cast<std::uint32_t>(faces.size())});
    return static_cast<std::uint32_t>(leaves.size() - 1);
}

std::uint32_t LevelBuilder::AddBox(Vec3 lo, Vec3 hi, std::uint32_t material) {
    // Corners 0 to 3 go round the low z side and 4 to 7 repeat them at high z. lo must be below hi
    // on each axis, or the fixed outward directions below would point into the box.
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    return AddFaces({
        FacingPolygon({c[0], c[3], c[7], c[4]}, {-1, 0, 0}, material),
        FacingPolygon({c[1], c[2], c[6], c[5]}, {1, 0, 0}, material),
        FacingPolygon({c[0], c[1], c[5], c[4]}, {0, -1, 0}, material),
        FacingPolygon({c[3], c[2], c[6], c[7]}, {0, 1, 0}, material),
        FacingPolygon({c[0], c[1], c[2], c[3]}, {0, 0, -1}, material),
        FacingPolygon({c[4], c[5], c[6], c[7]}, {0, 0, 1}, material),
    });
}

std::uint32_t LevelBuilder::AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, std::uint32_t material) {
    // Split along the diagonal from a to c. The winding is kept as given, so the caller's corner
    // order decides which way the quad faces.
    return AddFaces({LevelFace{.corners = {a, b, c, a, c, d}, .material = material}});
}

std::uint32_t LevelBuilder::AddTriangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t material) {
    return AddFaces({LevelFace{.corners = {a, b, c}, .material = material}});
}

std::uint32_t LevelBuilder::AddRamp(Vec3 base, float run, float width, float angleDeg, std::uint32_t material) {
    // A run of 4 at 45 degrees rises 4. The angle must stay below 90, where the tangent has no
    // finite value.
    const float rise = run * std::tan(angleDeg * 3.14159265358979f / 180.0f);
    const Vec3 p0 = base, p1{base.x + run, base.y, base.z}, p2{base.x + run, base.y, base.z + width},
               p3{base.x, base.y, base.z + width};
    const Vec3 q1{p1.x, p1.y + rise, p1.z}, q2{p2.x, p2.y + rise, p2.z};
    // (-rise, run, 0) is perpendicular to the slope's direction (run, rise, 0) and points up for a
    // positive run. There are five faces, since the low end has no height.
    return AddFaces({
        FacingPolygon({p0, q1, q2, p3}, {-rise, run, 0}, material),
        FacingPolygon({p1, q1, q2, p2}, {1, 0, 0}, material),
        FacingPolygon({p0, p1, p2, p3}, {0, -1, 0}, material),
        FacingPolygon({p0, p1, q1}, {0, 0, -1}, material),
        FacingPolygon({p3, p2, q2}, {0, 0, 1}, material),
    });
}

// Measured from face corners, so leaf margins and empty leaves do not count. Without any corners
// the result is +inf here and -inf from WorldMax().
Vec3 LevelBuilder::WorldMin() const {
    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (const LevelFace& f : faces)
        for (Vec3 c : f.corners) Grow(lo, hi, c);
    return lo;
}

Vec3 LevelBuilder::WorldMax() const {
    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (const LevelFace& f : faces)
        for (Vec3 c : f.corners) Grow(lo, hi, c);
    return hi;
}

Bsp1File LevelBuilder::Build() const {
    Bsp1File file = Bsp1File::Empty();
    auto place = [this](Vec3 v) { return exchangeYZ ? Swap(v) : v; };
    for (const LevelFace& face : faces) {
        const auto firstIndex = static_cast<std::uint32_t>(file.indices.size());
        for (std::size_t k = 0; k + 2 < face.corners.size(); k += 3) {
            Vec3 a = place(face.corners[k]), b = place(face.corners[k + 1]), c = place(face.corners[k + 2]);
            if (exchangeYZ) std::swap(b, c);  // a mirror flips the winding; swap it back
            for (Vec3 p : {a, b, c}) {
                // Each corner gets a vertex of its own, so a box yields 36. The index is taken
                // before the vertex is added.
                file.indices.push_back(static_cast<std::uint32_t>(file.vertices.size()));
                file.vertices.push_back({.position = p});
            }
        }
        BspPlaneRecord plane;
        // The plane comes from the first triangle, so a face should be flat. One is pushed even
        // for a face with too few corners, and a zero-area triangle keeps its zero normal instead
        // of dividing by zero.
        if (face.corners.size() >= 3) {
            Vec3 a = place(face.corners[0]), b = place(face.corners[1]), c = place(face.corners[2]);
            if (exchangeYZ) std::swap(b, c);
            Vec3 n = Cross(Sub(b, a), Sub(c, a));
            const float length = std::sqrt(Dot(n, n));
            if (length > 0) n = {n.x / length, n.y / length, n.z / length};
            plane = {n, Dot(n, a)};
        }
        file.planes.push_back(plane);
        file.faces.push_back({.material = face.material,
                              .firstIndex = firstIndex,
                              .indexCount = static_cast<std::uint32_t>(file.indices.size()) - firstIndex,
                              .plane = static_cast<std::uint32_t>(file.planes.size() - 1)});
    }
    for (const LevelLeaf& leaf : leaves) {
        // Exchanging axes changes no sign, so min stays below max.
        Vec3 lo = place(leaf.min), hi = place(leaf.max);
        file.leaves.push_back({lo, hi, leaf.firstFace, leaf.faceCount});
    }
    // A single leaf needs no split and gets no nodes.
    if (file.leaves.size() >= 2) {
        std::vector<std::uint32_t> all(file.leaves.size());
        std::iota(all.begin(), all.end(), 0u);
        TreeWriter{file.leaves, file.planes, file.nodes}.Build(std::move(all));
    }
    return file;
}

}  // namespace VantaHollow::Testing
