// The level and navigation readers against damaged files, through the
// shared checks of tests/support/hostile_input_checks.h: each valid fixture
// cut at every byte offset, and a fixed-seed stream of random mutations.

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_collision_bvh.h"
#include "bspscene/bsp_level_file.h"
#include "tests/support/hostile_input_checks.h"
#include "tools/level_writer.h"

namespace {

using namespace VantaHollow::Testing;

bool ReadLevel(std::span<const std::uint8_t> bytes) {
    std::ostringstream errors;
    const BspLevelView view = ParseBsp1(bytes, errors);
    if (!view.valid) return false;
    float sum = 0;
    for (std::size_t i = 0; i < view.planeCount; ++i) sum += view.PlaneAt(i).distance;
    for (std::size_t i = 0; i < view.nodeCount; ++i) sum += view.NodeAt(i).boundsMax.z;
    for (std::size_t i = 0; i < view.leafCount; ++i) sum += static_cast<float>(view.LeafAt(i).faceCount);
    for (std::size_t i = 0; i < view.faceCount; ++i) sum += static_cast<float>(view.FaceAt(i).planeIndex);
    for (std::size_t i = 0; i < view.vertexCount; ++i) sum += view.VertexAt(i).color[3];
    for (std::size_t i = 0; i < view.indexCount; ++i) sum += static_cast<float>(view.IndexAt(i));
    // The tree builder trusts the view's counts and reads leaves, faces,
    // indices and vertices through it: it must cope with whatever they say.
    for (std::uint32_t maxLeafSize : {0u, 2u}) {
        BspCollisionBvh bvh;
        (void)BuildBspCollisionBvh(view, bvh, {maxLeafSize, maxLeafSize == 0});
        for (const BspFaceBounds& b : bvh.faceBounds) sum += b.max.x;
        for (const BspBvhNode& n : bvh.nodes) sum += static_cast<float>(n.count);
    }
    gHostileInputSink = sum;
    return true;
}

bool ReadNav(std::span<const std::uint8_t> bytes) {
    std::string error;
    const BspNavSidecar nav = ParseNavSidecar(bytes, &error);
    if (!nav.ok) return false;
    gHostileInputSink = static_cast<float>(nav.waypoints.size() + nav.edges.size());
    return true;
}

std::vector<HostileInputFormat> LevelFormats() {
    Bsp1File bigger;
    for (int i = 0; i < 20; ++i) bigger.leaves.push_back({{float(i), 0, 0}, {float(i) + 1, 1, 1}, 0, 1});
    return {
        {"VHBSP1", {Bsp1File{}.Build(), bigger.Build()}, ReadLevel, {8, 16, 20, 24, 28, 32, 36}},
        {"VHBSP_NAV1", {NavFile{}.Build()}, ReadNav, {12, 20, 24, 52, 84}},
    };
}

TEST(HostileLevelInput, EveryCutOfEveryFixture) { ExpectEveryCutRefused(LevelFormats()); }

TEST(HostileLevelInput, RandomMutationsWithAFixedSeed) { ReadRandomMutations(LevelFormats()); }

}  // namespace
