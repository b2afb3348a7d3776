// BspScene::Load on a headless device: a complete level (props of both mesh
// versions with textures, collision box and volume, terrain with and without
// heights, a nested level, particle entities) on both up axes, and the
// textures of load, reload and unload all given back.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/profiler.h"
#include "bspscene/bsp_scene.h"
#include "core/log.h"
#include "platform/assets/asset_layer_testing.h"
#include "platform/resource_cache.h"
#include "tests/bspscene/device/scene_folder_fixture.h"
#include "tests/platform/image_fixture.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/level_fixtures.h"
#include "tools/box_mesh_writer.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;
using vh::platform::CachedTextureCount;
using vh::platform::CachedTextureRefCount;

class SceneLoadDeviceTest : public SceneFolderDeviceTest {
protected:
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        fs::create_directories((root_ / relative).parent_path());
        vh::platform::test::WriteBytes((root_ / relative).string(), bytes);
    }
    void Write(const std::string& relative, const std::string& text) {
        Write(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void Png(const std::string& relative) {
        fs::create_directories((root_ / relative).parent_path());
        const auto px = vh::platform::test::MakePixels(4, 4, [](int x, int) {
            return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 60), 90, 30, 255};
        });
        ASSERT_TRUE(vh::platform::test::WritePng((root_ / relative).string(), 4, 4, px));
    }
    void Vhtex(const std::string& relative) {
        Write(relative, vh::platform::test::MakeVhtex(2, 2, std::vector<uint8_t>(16, 128)));
    }

    // The complete level at maps/full.vhbsp, Y-up or its Z-up twin; the
    // META positions follow the exchange.
    fs::path WriteFullLevel(bool zUp) {
        const auto at = [zUp](float x, float y, float z) {
            char text[96];
            std::snprintf(text, sizeof text, "[%g,%g,%g]", x, zUp ? z : y, zUp ? y : z);
            return std::string(text);
        };
        BoxMesh crate;
        Write("maps/props/crate.vhmesh2", crate.Mesh2().Build());
        Write("maps/props/barrel.vhmesh", crate.Mesh1().Build());
        Png("maps/props/crate.png");
        Png("maps/props/barrel.png");
        Png("maps/terrain/grass.png");
        Vhtex("maps/terrain/grass_n.vhtex");
        Write(
            "maps/terrain/hill.vhterrain.json",
            std::string(R"({"format":"VHTERRAIN_META1","chunks":[)") +
                R"({"id":{"x":0,"y":0},"worldSizeMeters":4,"layerAlbedoPaths":["grass.png"],"layerNormalPaths":["grass_n.vhtex"]},)" +
                R"({"id":{"x":1,"y":0},"worldSizeMeters":4,"layerAlbedoPaths":["grass.png"]}]})");
        Write("maps/terrain/hill.vhterrain.vhterrain.heights.json",
              R"({"chunks":[{"id":{"x":0,"y":0},"resolution":3,"samples":[0,0.5,1,0,0.5,1,0,0.5,1]}]})");
        Write("maps/terrain/flat.terrain.json",
              R"({"format":"VHTERRAIN_META1","chunks":[{"collisionEnabled":false,"layerAlbedoPaths":["grass.png"]}]})");

        // The nested hut: a small box level with a textured prop of its own.
        LevelBuilder hut;
        hut.AddBox({0, 0, 0}, {3, 3, 0.5f});
        hut.exchangeYZ = !zUp;  // thinnest along its own vertical axis either way
        Write("maps/sub/hut.vhbsp", hut.Bytes());
        Write("maps/sub/props/crate.vhmesh2", crate.Mesh2().Build());
        Png("maps/sub/props/crate.png");
        MetaBuilder hutMeta;
        hutMeta.Entity(
            R"({"kind":"prop","assetKind":"VHMesh","assetPath":"props/crate.vhmesh2","albedoPath":"props/crate.png"})");
        Write("maps/sub/hut.vhbsp.json", hutMeta.Text());

        MetaBuilder meta;
        meta.PlayerStart({0, 1, 0})
            .Entity(
                R"({"kind":"prop","assetKind":"VHMesh","assetPath":"props/crate.vhmesh2","albedoPath":"props/crate.png","pos":)" +
                at(-5, 0, -5) + "}")
            .Entity(R"({"kind":"prop","assetPath":"props/barrel.vhmesh","albedoPath":"props/barrel.png","pos":)" +
                    at(5, 0, -5) + "}")
            .Entity(R"({"kind":"collision_aabb","halfExtents":[1,1,1],"pos":)" + at(0, 1, 5) + "}")
            .Entity(R"({"kind":"collision_bsp","halfExtents":[1,1,1],"pos":)" + at(-7, 1, 7) + "}")
            .Entity(R"({"kind":"terrain","assetPath":"terrain/hill.vhterrain.json","pos":)" + at(0, -3, 0) + "}")
            .Entity(R"({"kind":"prop","assetPath":"terrain/flat.terrain.json","pos":)" + at(-9, -3, -9) + "}")
            .Entity(R"({"kind":"prefab","assetPath":"sub/hut.vhbsp","pos":)" + at(30, 0, 0) + "}")
            .Entity(R"({"kind":"emitter","assetPath":"fx/smoke.pfx.json","pos":)" + at(1, 1, 1) + "}")
            .Entity(R"({"kind":"fire","assetKind":"PFX"})");
        Write("maps/full.vhbsp.json", meta.Text());
        LevelBuilder room = RoomLevel();
        room.exchangeYZ = zUp;
        Write("maps/full.vhbsp", room.Bytes());
        return root_ / "maps/full.vhbsp";
    }
};

// The non-null handles in a scene's caches and its nested scenes'.
int Handles(const BspScene& scene) {
    int count = 0;
    const auto add = [&count](const auto& cache) {
        for (const auto& entry : cache) count += entry.second != nullptr;
    };
    add(scene.materialAlbedoCache);
    add(scene.materialNormalCache);
    add(scene.propTextureCache);
    add(scene.terrainTextureCache);
    for (const BspLevelInstance& instance : scene.instances)
        if (instance.scene) count += Handles(*instance.scene);
    return count;
}

TEST_F(SceneLoadDeviceTest, CompleteLevelOnBothUpAxes) {
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        const fs::path level = WriteFullLevel(zUp);
        BspScene scene;
        std::string error;
        ASSERT_TRUE(scene.Load(device, level, &error)) << error;
        EXPECT_EQ(scene.zUp, zUp);

        // Props: crate, barrel, the box, the volume and two terrain boxes of
        // the hill; the flat terrain does not collide.
        EXPECT_EQ(scene.propEntityIndex, (std::vector<int32_t>{1, 2, 3, 4, -1, -1}));
        // Built, skipped, groups, meshes, textures, colliders (the volume has
        // none of its own, and the hill collides through its ground, not its
        // boxes).
        EXPECT_EQ(scene.propStats.counters, (std::array<uint32_t, 6>{6, 0, 2, 2, 2, 3}));
        EXPECT_EQ(scene.propDrawGroups.size(), 2u);
        EXPECT_EQ(scene.propColliders.size(), 3u);
        EXPECT_EQ(scene.propColliderIndex[4], -1);
        EXPECT_EQ(scene.propColliderIndex[5], -1);
        ASSERT_EQ(scene.terrainSurfaces.size(), 2u);
        // Under the room's floor, the hill's ground (3 below, rising by 1
        // along x over its 4 units; the box's top was 1.5 below the floor)
        // and the flat chunk beside it (its box's top was 2 below).
        const auto at = [zUp](float x, float y, float z) { return zUp ? Vec3{x, z, y} : Vec3{x, y, z}; };
        const Vec3 down = at(0, -1, 0);
        for (const bool props : {true, false}) {
            const WorldRaycastHit hill = scene.RaycastWorld(at(2, -1, 1), down, 10.0f, props);
            ASSERT_TRUE(hill.hit);
            EXPECT_NEAR(hill.distance, 1.5f, 1e-4f);
            EXPECT_EQ(hill.propIndex, -1);
            const WorldRaycastHit flat = scene.RaycastWorld(at(6, -1, 1), down, 10.0f, props);
            ASSERT_TRUE(flat.hit);
            EXPECT_NEAR(flat.distance, 2.0f, 1e-4f);
        }
        for (const PropDrawGroup& group : scene.propDrawGroups) EXPECT_NE(group.texture, nullptr);

        ASSERT_EQ(scene.terrainChunks.size(), 3u);
        EXPECT_EQ(scene.terrainChunks[0].vertices.size(), 9u);  // the chunk with heights
        EXPECT_EQ(scene.terrainChunks[1].vertices.size(), 4u);
        EXPECT_EQ(scene.terrainChunks[2].vertices.size(), 4u);
        EXPECT_EQ(scene.terrainTextureCache.size(), 2u);
        EXPECT_NE(scene.terrainChunks[0].albedoTexture, nullptr);
        EXPECT_NE(scene.terrainChunks[0].normalTexture, nullptr);
        EXPECT_EQ(scene.terrainChunks[1].albedoTexture, scene.terrainChunks[0].albedoTexture);
        EXPECT_EQ(scene.terrainChunks[1].normalTexture, nullptr);

        EXPECT_EQ(scene.pfxMetaIndices, (std::vector<int32_t>{8, 9}));
        ASSERT_EQ(scene.pfxEntities.size(), 2u);
        EXPECT_EQ(scene.pfxEntities[0].kind, "emitter");
        EXPECT_EQ(scene.pfxEntities[1].kind, "fire");

        ASSERT_EQ(scene.instances.size(), 1u);
        const BspScene& hut = *scene.instances[0].scene;
        EXPECT_EQ(hut.zUp, zUp);
        EXPECT_EQ(hut.propStats.counters[0], 1u);
        EXPECT_EQ(hut.propDrawGroups.size(), 1u);
        scene.Unload(device);
    }
}

TEST_F(SceneLoadDeviceTest, LoadReloadAndUnloadGiveBackEveryTexture) {
    const fs::path level = WriteFullLevel(false);
    const int cachedBefore = CachedTextureCount();
    const std::string grass = (root_ / "maps/terrain/grass.png").generic_string();
    uint64_t releases = BspSceneTextureReleaseCountForTesting();

    BspScene scene;
    ASSERT_TRUE(scene.Load(device, level));
    const int handles = Handles(scene);
    // Terrain: grass and its normal map; props: crate and barrel; the hut's crate.
    EXPECT_EQ(handles, 5);
    EXPECT_EQ(CachedTextureCount(), cachedBefore + 4);  // four image files; the ".vhtex" is not cached
    EXPECT_EQ(CachedTextureRefCount(grass), 1);         // three chunks, one load
    EXPECT_EQ(CachedTextureRefCount((root_ / "maps/sub/props/crate.png").generic_string()), 1);

    ASSERT_TRUE(scene.Load(device, level));
    EXPECT_EQ(BspSceneTextureReleaseCountForTesting() - releases, static_cast<uint64_t>(handles));
    EXPECT_EQ(Handles(scene), handles);
    EXPECT_EQ(CachedTextureCount(), cachedBefore + 4);
    EXPECT_EQ(CachedTextureRefCount(grass), 1);

    releases = BspSceneTextureReleaseCountForTesting();
    scene.Unload(device);
    EXPECT_EQ(BspSceneTextureReleaseCountForTesting() - releases, static_cast<uint64_t>(handles));
    EXPECT_EQ(CachedTextureCount(), cachedBefore);
    EXPECT_EQ(CachedTextureRefCount(grass), 0);
}

// The load's own profile scopes, as the profiler reports them once a second.
TEST_F(SceneLoadDeviceTest, LoadReportsItsProfileScopes) {
    const fs::path level = WriteFullLevel(false);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    vh::platform::SetLogConsoleStreams(capture, capture);
    // The first texture upload of a run warms the device up (about 100 ms on
    // the software renderer): a first load takes that, the measured one not.
    // Each report covers the records since the one before, so the pauses put
    // the warm-up, the level stage and the rest of the measured load into
    // reports of their own.
    BspScene scene;
    const bool warmedUp = scene.Load(device, level);
    scene.Unload(device);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    ProfileRecord("test.start", 1e9);  // the slowest of its report, so never left out
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    const bool loaded = scene.Load(device, level);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    ProfileRecord("test.end", 0.0);
    vh::platform::SetLogConsoleStreams(nullptr, nullptr);
    scene.Unload(device);
    ASSERT_TRUE(warmedUp && loaded);

    std::rewind(capture);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, capture)) > 0;) text.append(chunk, n);
    std::fclose(capture);
    // The slowest eight scopes of each second are reported: the whole load
    // and its entity stage are always among them.
    for (const char* scope : {"BspScene.Load", "BspScene.Load.BuildMetaEntities"})
        EXPECT_NE(text.find(std::string("[prof] scope=") + scope + " avg="), std::string::npos) << scope;
    std::istringstream lines(text.substr(text.rfind("[prof] scope=test.start")));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[prof]", 0) == 0) std::printf("%s\n", line.c_str());
}

}  // namespace
}  // namespace VantaHollow::Testing
