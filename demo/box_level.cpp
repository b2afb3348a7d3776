/*
 * Turns a list of boxes into level geometry: each box becomes one leaf with six faces, each face
 * two triangles on a plane of its own. Build appends to the file's flat lists and links records by
 * index, so the indices come from the list sizes at the moment of adding. With two or more leaves,
 * BuildTree halves them recursively and puts its split planes behind the face planes in the same
 * list.
 */
#include "demo/box_level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "core/vec3_math.h"

namespace VantaHollow::Demo {

namespace {

using Testing::Bsp1File;
using Testing::BspLeafRecord;
using Testing::BspNodeRecord;
using Testing::BspPlaneRecord;

using vh::core::Cross;
using vh::core::Dot;
using vh::core::Sub;
float Axis(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Splits the leaves at the median of their centres on the widest axis;
// returns a child reference (node index, or ~leaf).
std::int32_t BuildTree(const std::vector<BspLeafRecord>& leaves, std::vector<std::uint32_t> set,
                       std::vector<BspPlaneRecord>& planes, std::vector<BspNodeRecord>& nodes) {
    // The complement keeps leaves apart from nodes, whose indices are never negative: leaf 0 is
    // -1, leaf 3 is -4. The set must not be empty.
    if (set.size() == 1) return ~static_cast<std::int32_t>(set[0]);
    auto centre = [&](std::uint32_t leaf, int axis) {
        return (Axis(leaves[leaf].boundsMin, axis) + Axis(leaves[leaf].boundsMax, axis)) / 2;
    };
    // lo and hi enclose the whole leaves and become the node's bounds; cLo and cHi span only the
    // centres and choose the axis.
    Vec3 lo = leaves[set[0]].boundsMin, hi = leaves[set[0]].boundsMax;
    std::array<float, 3> cLo{}, cHi{};
    cLo.fill(1e30f);
    cHi.fill(-1e30f);
    for (std::uint32_t leaf : set) {
        const Vec3 a = leaves[leaf].boundsMin, b = leaves[leaf].boundsMax;
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
        hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
        for (int axis = 0; axis < 3; ++axis) {
            cLo[axis] = std::min(cLo[axis], centre(leaf, axis));
            cHi[axis] = std::max(cHi[axis], centre(leaf, axis));
        }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (cHi[a] - cLo[a] > cHi[axis] - cLo[axis]) axis = a;
    std::stable_sort(set.begin(), set.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return centre(a, axis) < centre(b, axis); });
    // Sorted centres 1, 4 and 6 give half = 1 and a plane at 2.5, with one leaf behind it and two
    // in front. From two leaves up neither half is empty, so the recursion ends.
    const std::size_t half = set.size() / 2;
    BspPlaneRecord plane;
    plane.normal = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
    plane.distance = (centre(set[half - 1], axis) + centre(set[half], axis)) / 2;
    planes.push_back(plane);
    // The node is added before its children and held by index, because the recursive calls grow
    // nodes and could leave a reference dangling.
    const auto index = static_cast<std::int32_t>(nodes.size());
    nodes.push_back({.plane = static_cast<std::uint32_t>(planes.size() - 1), .boundsMin = lo, .boundsMax = hi});
    const std::int32_t back =
        BuildTree(leaves, {set.begin(), set.begin() + static_cast<std::ptrdiff_t>(half)}, planes, nodes);
    const std::int32_t front =
        BuildTree(leaves, {set.begin() + static_cast<std::ptrdiff_t>(half), set.end()}, planes, nodes);
    nodes[static_cast<std::size_t>(index)].front = front;
    nodes[static_cast<std::size_t>(index)].back = back;
    return index;
}

}  // namespace

void BoxLevel::AddBox(Vec3 min, Vec3 max, std::uint32_t material) { boxes_.push_back({min, max, material}); }

Bsp1File BoxLevel::Build() const {
    Bsp1File file = Bsp1File::Empty();
    // Widens only the leaf bounds, so a box from 0 to 2 gets -0.01 to 2.01; faces and planes keep
    // the exact corners.
    constexpr float kMargin = 0.01f;
    for (const Box& box : boxes_) {
        const Vec3 lo = box.min, hi = box.max;
        const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                           {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        struct Side {
            std::array<int, 4> corners;
            Vec3 outward;
        };
        const Side sides[6] = {{{0, 3, 7, 4}, {-1, 0, 0}}, {{1, 2, 6, 5}, {1, 0, 0}},  {{0, 1, 5, 4}, {0, -1, 0}},
                               {{3, 2, 6, 7}, {0, 1, 0}},  {{0, 1, 2, 3}, {0, 0, -1}}, {{4, 5, 6, 7}, {0, 0, 1}}};
        BspLeafRecord leaf{.boundsMin = {lo.x - kMargin, lo.y - kMargin, lo.z - kMargin},
                           .boundsMax = {hi.x + kMargin, hi.y + kMargin, hi.z + kMargin},
                           .firstFace = static_cast<std::uint32_t>(file.faces.size()),
                           .faceCount = 6};
        for (const Side& side : sides) {
            std::array<Vec3, 4> p{c[side.corners[0]], c[side.corners[1]], c[side.corners[2]], c[side.corners[3]]};
            // The listed corners go round the side, but not always the right way. On the low-x
            // side 0, 3, 7 give a normal along +x against an outward -x, so p[1] and p[3] change
            // places.
            if (Dot(Cross(Sub(p[1], p[0]), Sub(p[2], p[0])), side.outward) < 0) std::reverse(p.begin() + 1, p.end());
            const auto firstIndex = static_cast<std::uint32_t>(file.indices.size());
            for (int k : {0, 1, 2, 0, 2, 3}) {
                // Read before the vertex is added, so it is that vertex's index. No vertex is
                // shared between faces, which lets each face have its own colour.
                file.indices.push_back(static_cast<std::uint32_t>(file.vertices.size()));
                file.vertices.push_back({.position = p[static_cast<std::size_t>(k)]});
            }
            file.planes.push_back({side.outward, Dot(side.outward, p[0])});
            file.faces.push_back({.material = box.material,
                                  .firstIndex = firstIndex,
                                  .indexCount = 6,
                                  .plane = static_cast<std::uint32_t>(file.planes.size() - 1)});
        }
        file.leaves.push_back(leaf);
    }
    if (file.leaves.size() >= 2) {
        std::vector<std::uint32_t> all(file.leaves.size());
        std::iota(all.begin(), all.end(), 0u);
        BuildTree(file.leaves, std::move(all), file.planes, file.nodes);
    }
    return file;
}

}  // namespace VantaHollow::Demo
