// Level files and their navigation sidecars: the level read back in full
// through its accessors and its collision tree built, as loading a level
// does; the tree must hold every level leaf it was given exactly once. The
// same bytes then go through the level loader from a file and a few rays are
// cast into the level, with its tree and without; a hit must lie within the
// ray's reach and name an existing face. A navigation sidecar is queried as
// the script module queries it (fuzz/nav_checks.h).

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bspscene/bsp_collision_bvh.h"
#include "bspscene/bsp_level.h"
#include "bspscene/bsp_level_file.h"
#include "bspscene/bsp_level_raycast.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/nav_checks.h"

namespace {

void LoadAndCast(const std::uint8_t* data, std::size_t size) {
    vh::fuzz::QuietLog();
    BspLevel level;
    std::string error;
    if (!level.LoadFromFile(vh::fuzz::WriteScratchFile("level.vhbsp", data, size), &error)) {
        if (level.view.valid || error.empty()) __builtin_trap();
        return;
    }
    if (!level.view.valid || level.bytes.size() != size) __builtin_trap();
    // The same bound as above: a full scan tests every face's index range.
    if (std::uint64_t{level.view.faceCount} * level.view.indexCount > 4000000) return;
    (void)level.RebuildCollisionBvh({});
    const float rays[][6] = {
        {0, 0, 0, 1, 0, 0}, {0, 10, 0, 0, -1, 0}, {-50, 1, 2, 1, 0.01f, 0.02f}, {3, 3, 3, -0.3f, -0.5f, 0.8f}};
    for (const auto& r : rays) {
        for (const BspCollisionBvh* bvh :
             {static_cast<const BspCollisionBvh*>(&level.bvh), static_cast<const BspCollisionBvh*>(nullptr)}) {
            BspRayHit hit;
            RaycastBspLevelMesh(hit, level.view, bvh, nullptr, nullptr, r[0], r[1], r[2], r[3], r[4], r[5], 1000);
            if (hit.hit && (!(hit.distance > 0 && hit.distance <= 1000) || hit.faceIndex < 0 ||
                            static_cast<std::uint32_t>(hit.faceIndex) >= level.view.faceCount))
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::ostringstream errors;
    if (IsBsp1Data(bytes)) {
        const BspLevelView level = ParseBsp1(bytes, errors);
        if (level.valid) {
            float sum = 0.0f;
            for (std::size_t i = 0; i < level.planeCount; ++i) sum += level.PlaneAt(i).distance;
            for (std::size_t i = 0; i < level.nodeCount; ++i) sum += static_cast<float>(level.NodeAt(i).planeIndex);
            for (std::size_t i = 0; i < level.leafCount; ++i) sum += static_cast<float>(level.LeafAt(i).faceCount);
            for (std::size_t i = 0; i < level.faceCount; ++i) sum += static_cast<float>(level.FaceAt(i).indexCount);
            for (std::size_t i = 0; i < level.vertexCount; ++i) sum += level.VertexAt(i).position.x;
            for (std::size_t i = 0; i < level.indexCount; ++i) sum += static_cast<float>(level.IndexAt(i));
            volatile float sink = sum;
            (void)sink;

            // Bounded so that a level whose faces all claim the whole index
            // range (quadratic, never unsafe) cannot stall the run.
            if (std::uint64_t{level.faceCount} * level.indexCount <= 4000000) {
                for (const bool onlyWithFaces : {true, false}) {
                    BspCollisionBvh bvh;
                    (void)BuildBspCollisionBvh(level, bvh, {.maxLeafSize = 2, .onlyLeavesWithFaces = onlyWithFaces});
                    if (bvh.faceBounds.size() != level.faceCount && !bvh.faceBounds.empty()) __builtin_trap();
                    // The face tree's runs: whole, inside the face table, at
                    // most eight faces, each listed by exactly one tree leaf.
                    std::size_t listed = 0;
                    for (const BspBvhNode& node : bvh.faceNodes) {
                        if (node.left >= 0) continue;
                        if (std::uint64_t{node.first} + node.count > bvh.faceRuns.size()) __builtin_trap();
                        listed += node.count;
                    }
                    if (listed != bvh.faceRuns.size()) __builtin_trap();
                    for (const BspFaceRun& run : bvh.faceRuns) {
                        if (run.count == 0 || run.count > 8 || std::uint64_t{run.first} + run.count > level.faceCount)
                            __builtin_trap();
                    }
                    if (bvh.root >= 0) {
                        std::vector<std::uint8_t> seen(level.leafCount, 0);
                        for (const std::uint32_t leaf : bvh.leafIndices) {
                            if (leaf >= level.leafCount || seen[leaf]++) __builtin_trap();
                        }
                    }
                }
            }
        }
    }
    LoadAndCast(data, size);
    std::string error;
    const BspNavSidecar nav = ParseNavSidecar(bytes, &error);
    if (nav.ok) {
        for (const auto& [from, to] : nav.edges)
            if (from >= nav.waypoints.size() || to >= nav.waypoints.size()) __builtin_trap();
        // The script queries: first to last waypoint, from the origin, with
        // one body standing on the first waypoint when there is one.
        std::vector<DynamicBodySphere> bodies;
        if (!nav.waypoints.empty()) bodies.push_back({{}, nav.waypoints.front(), 0.5f});
        const std::size_t last = nav.waypoints.empty() ? 0 : nav.waypoints.size() - 1;
        vh::fuzz::QueryNavigation(nav, {}, 0, last, 0, 0, 0);
        vh::fuzz::QueryNavigation(nav, bodies, last, 0, 1, 2, 3);
    }
    return 0;
}
