#pragma once
// Test tooling of the prop and world-raycast tests: a scene with a level of
// the test level builder loaded and its world geometry built, as the scene
// load leaves it, without running the load's entity dispatch.

#include <filesystem>

#include <gtest/gtest.h>

#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_world_geometry.h"
#include "core/file_io.h"
#include "tests/support/level_builder.h"

namespace VantaHollow::Testing {

// Writes the level to path and loads it into scene with its world box and
// collision tree; meta becomes an empty document beside it.
inline void LoadSceneLevel(BspScene& scene, const std::filesystem::path& path, const LevelBuilder& builder) {
    std::filesystem::create_directories(path.parent_path());
    const std::vector<std::uint8_t> bytes = builder.Bytes();
    ASSERT_TRUE(vh::core::WriteFileAtomic(path, bytes));
    ASSERT_TRUE(scene.level.LoadFromFile(path));
    BuildWorldBuffers(scene.level.view, scene.worldVertices, scene.worldVerticesNT, scene.worldIndices);
    scene.ComputeWorldBounds();
    BuildWorldCollisionTree(scene.level);
    if (!scene.meta) scene.meta.emplace();
    if (!scene.metaPath) scene.metaPath = std::filesystem::path(path).replace_extension(".json");
}

}  // namespace VantaHollow::Testing
