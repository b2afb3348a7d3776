// Level files and their navigation sidecars: the level read back in full
// through its accessors and its collision tree built, as loading a level
// does; the tree must hold every level leaf it was given exactly once.

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "render3d/bsp_collision_bvh.h"
#include "render3d/bsp_level_file.h"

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
    std::string error;
    const BspNavSidecar nav = ParseNavSidecar(bytes, &error);
    if (nav.ok) {
        for (const auto& [from, to] : nav.edges)
            if (from >= nav.waypoints.size() || to >= nav.waypoints.size()) __builtin_trap();
    }
    return 0;
}
