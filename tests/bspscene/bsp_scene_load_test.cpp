// BspScene::Load without a device: the level, the entity dispatch, nested
// levels, terrain and what each failure leaves in the logs.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_scene.h"
#include "platform/assets/asset_paths.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// Runs BspScene::Load with a null device on levels built in memory and written under root_. The
// helpers serve both ends: Level writes the input, while TextureLog and EngineLines read the two
// logs in which Load reports what it placed or skipped. The texture log remembers what it has
// reported, so its state is reset before and after a test.
class BspSceneLoad : public LevelFilesTest {
protected:
    void SetUp() override {
        LevelFilesTest::SetUp();
        ResetBspTextureLogForTesting();
    }
    void TearDown() override {
        ResetBspTextureLogForTesting();
        LevelFilesTest::TearDown();
    }

    // A room level at relative (".vhbsp") with its META document beside it.
    fs::path Level(const std::string& relative, const MetaBuilder& meta, LevelBuilder builder = RoomLevel()) {
        // The META document is named after the whole file name, as in a.vhbsp.json. An empty
        // MetaBuilder writes none, which gives a level without META.
        if (!meta.Text().empty()) Write(relative + ".json", meta.Text());
        return Write(relative, builder.Bytes());
    }

    // Splits the log into lines without their ends. Opening the file in binary keeps the \r of
    // \r\n on every platform, and it is then cut off by hand. If no log file exists, the list is
    // empty.
    std::vector<std::string> TextureLog() const {
        std::ifstream in(root_ / kBspTextureLogFile, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // Keeps the engine log lines that begin with prefix, in the order they were written, so other
    // output does not disturb the counts.
    std::vector<std::string> EngineLines(const std::string& prefix) const {
        std::vector<std::string> lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }
};

// A box level of another size, so a nested scene's world box is its own.
LevelBuilder BoxLevel(Vec3 min, Vec3 max) {
    LevelBuilder builder;
    builder.AddBox(min, max);
    return builder;
}

TEST_F(BspSceneLoad, MissingLevelKeepsTheSceneEmpty) {
    BspScene scene;
    std::string error;
    EXPECT_FALSE(scene.Load(nullptr, root_ / "maps/none.vhbsp", &error));
    BspLevel level;
    std::string loaderError;
    // Loads the same path directly with BspLevel to get the text that Load must pass on unchanged,
    // so the wording is not fixed here.
    ASSERT_FALSE(level.LoadFromFile(root_ / "maps/none.vhbsp", &loaderError));
    EXPECT_EQ(error, loaderError);
    EXPECT_FALSE(error.empty());
    // After the failure the scene has the radius of an empty scene, 10, and no valid view.
    EXPECT_EQ(scene.worldRadius, 10.0f);
    EXPECT_FALSE(scene.level.view.valid);
}

TEST_F(BspSceneLoad, LevelWithoutMetaHasNoEntities) {
    BspScene scene;
    // No .json is written beside the level. Load takes that as a level without entities, not as a
    // failure.
    ASSERT_TRUE(scene.Load(nullptr, Write("maps/room.vhbsp", RoomLevel().Bytes())));
    EXPECT_FALSE(scene.meta);
    EXPECT_TRUE(scene.metaEntities.empty() && scene.props.empty() && scene.instances.empty() &&
                scene.pfxEntities.empty() && scene.terrainChunks.empty());
    // The braces give an array of zeros: no prop was counted.
    EXPECT_EQ(scene.propStats.counters, (std::array<uint32_t, 6>{}));
    // The world steps ran.
    EXPECT_EQ(scene.worldVertices.size(), scene.level.view.vertexCount);
    EXPECT_FALSE(scene.worldBatches.empty());
    EXPECT_GE(scene.level.bvh.root, 0);
    EXPECT_NEAR(scene.worldRadius, 10.5f, 0.02f);
    EXPECT_FALSE(scene.zUp);
}

TEST_F(BspSceneLoad, EntityDispatchSortsEntitiesByKind) {
    Write("maps/models/crate.vhmesh", "mesh");
    MetaBuilder meta;
    // PlayerStart is META entity 0, so the five that follow have the indices 1 to 5.
    meta.PlayerStart({1, 0, 1})
        .Entity(R"({"kind":"Collision_AABB","pos":[0,1,0]})")
        .Entity(R"({"kind":"prop","assetPath":"models/crate.vhmesh"})")
        .Entity(R"({"kind":"prop","assetPath":"fx/smoke.PFX.json","pos":[3,0,0]})")
        .Entity(R"({"kind":"prop","assetKind":"VHSKMESH","assetPath":"a"})")
        .Entity(R"({"kind":"prop","assetPath":"unknown.thing"})");
    BspScene scene;
    ASSERT_TRUE(scene.Load(nullptr, Level("maps/a.vhbsp", meta)));
    ASSERT_TRUE(scene.meta && scene.metaPath);
    EXPECT_EQ(*scene.metaPath, root_ / "maps/a.vhbsp.json");
    EXPECT_EQ(scene.metaEntities.size(), 6u);
    // The collision box, the crate and the skinned mesh become props. The skinned one is accepted
    // although no file "a" exists, as this step only sorts entities. Entity 5, whose suffix is
    // unknown, lands in no list.
    EXPECT_EQ(scene.propEntityIndex, (std::vector<int32_t>{1, 2, 4}));
    ASSERT_EQ(scene.props.size(), 3u);
    EXPECT_EQ(scene.props[0].kind, "Collision_AABB");  // the entity keeps its letter case
    // Particle entities are kept apart from props: pfxMetaIndices holds the META index and
    // pfxEntities the entity itself. The suffix was recognised in mixed letter case.
    EXPECT_EQ(scene.pfxMetaIndices, std::vector<int32_t>{3});
    ASSERT_EQ(scene.pfxEntities.size(), 1u);
    EXPECT_EQ(scene.pfxEntities[0].pos.x, 3.0f);
}

TEST_F(BspSceneLoad, PickupWithoutModelTakesTheConventionalOne) {
    // Lies under the level's own folder, where the conventional text
    // "assets/models/rifle/rifle.materials.json" can be resolved. Nothing of the kind is written
    // for the pistol.
    Write("maps/assets/models/rifle/rifle.materials.json", "{}");
    MetaBuilder meta;
    meta.Entity(R"({"kind":"weapon_pickup","assetKind":"Rifle","pos":[0,0,0]})")
        .Entity(R"({"kind":"Weapon_Pickup","assetKind":"Rifle","pos":[5,0,0]})")
        .Entity(R"({"kind":"weapon_pickup","assetPath":"x.vhmesh","pos":[5.005,0,0]})")
        .Entity(R"({"kind":"powerup_pickup","assetKind":"powerup","pos":[9,0,0]})")
        .Entity(R"({"kind":"weapon_pickup","assetKind":"pistol","pos":[7,0,0]})");
    BspScene scene;
    ASSERT_TRUE(scene.Load(nullptr, Level("maps/a.vhbsp", meta)));
    // The first becomes a prop with the text as formed; the second has a
    // modelled pickup beside it; the powerup and the unresolved pistol stay out.
    EXPECT_EQ(scene.propEntityIndex, (std::vector<int32_t>{0, 2}));
    ASSERT_EQ(scene.props.size(), 2u);
    // The asset kind Rifle is put in lower case to form both the folder and the file name.
    EXPECT_EQ(scene.props[0].assetPath, "assets/models/rifle/rifle.materials.json");
    EXPECT_EQ(scene.props[0].assetKind, "vhmesh");
    EXPECT_EQ(scene.metaEntities[0].assetPath, "");  // the META copy is untouched
}

TEST_F(BspSceneLoad, NestedLevelIsPlacedAndLogged) {
    // Sides of 4, 2 and 6 put the centre at x 2 and make the radius 3, half the longest side. The
    // empty MetaBuilder leaves the nested level without entities.
    Level("maps/sub/b.vhbsp", MetaBuilder{}, BoxLevel({0, 0, 0}, {4, 2, 6}));
    MetaBuilder meta;
    meta.Entity(R"({"kind":"prefab","assetPath":"sub/b.vhbsp","pos":[1,2,3],"scale":2,"yawDeg":90})");
    BspScene scene;
    ASSERT_TRUE(scene.Load(nullptr, Level("maps/a.vhbsp", meta)));
    ASSERT_EQ(scene.instances.size(), 1u);
    const BspLevelInstance& instance = scene.instances[0];
    ASSERT_TRUE(instance.scene);
    EXPECT_NEAR(instance.scene->worldCenter.x, 2.0f, 0.02f);
    EXPECT_NEAR(instance.scene->worldRadius, 3.0f, 0.02f);
    // The parent keeps its own radius; the nested box is not added to it.
    EXPECT_NEAR(scene.worldRadius, 10.5f, 0.02f);
    EXPECT_EQ(instance.entity.assetPath, "sub/b.vhbsp");
    // Y up, yaw 90, scale 2: rows 0 and 2 are (0, 0, 2) and (-2, 0, 0).
    EXPECT_NEAR(instance.transform[0], 0.0f, 1e-5f);
    EXPECT_NEAR(instance.transform[2], 2.0f, 1e-5f);
    EXPECT_NEAR(instance.transform[8], -2.0f, 1e-5f);
    // The position sits in the last row of the matrix, from element 12 on, and is neither scaled
    // nor turned, so it equals the entity's pos exactly.
    EXPECT_EQ(instance.transform[12], 1.0f);
    EXPECT_EQ(instance.transform[13], 2.0f);
    EXPECT_EQ(instance.transform[15], 1.0f);

    // One placed instance writes two lines: first the placement with the resolved path, then the
    // centre of the nested level.
    const auto lines = EngineLines("[VHBSP] vhbsp inst:");
    ASSERT_EQ(lines.size(), 2u);
    const std::string resolved = (root_ / "maps/sub/b.vhbsp").string();
    char radius[32], center[64];
    // Radius and centre are formatted from the loaded scene because they are only known to within
    // 0.02, and a fixed text could round differently.
    std::snprintf(radius, sizeof radius, "subR=%.1f", instance.scene->worldRadius);
    std::snprintf(center, sizeof center, "subCenter=(%.1f,%.1f,%.1f)", instance.scene->worldCenter.x,
                  instance.scene->worldCenter.y, instance.scene->worldCenter.z);
    EXPECT_EQ(lines[0], "[VHBSP] vhbsp inst: 'sub/b.vhbsp' -> '" + resolved +
                            "' pos=(1.0,2.0,3.0) scale=2.000 yaw=90.0 " + radius);
    EXPECT_EQ(lines[1], std::string("[VHBSP] vhbsp inst: ") + center);
}

TEST_F(BspSceneLoad, InstanceFailuresAreLoggedAndSkipped) {
    Write("maps/broken.vhbsp", "not a level");
    MetaBuilder meta;
    // The first three entities fail in different ways. The last two leave no line at all: a vhbsp
    // kind without a path, and a crate that names no asset.
    meta.Entity(R"({"kind":"prefab","assetPath":"gone.vhbsp"})")
        .Entity(R"({"kind":"prefab","assetPath":"./../maps/./a.vhbsp"})")  // the level itself, spelt otherwise
        .Entity(R"({"kind":"prefab","assetPath":"broken.vhbsp"})")
        .Entity(R"({"kind":"prefab","assetKind":"vhbsp"})")
        .Entity(R"({"kind":"crate","pos":[1,1,1]})");
    BspScene scene;
    // A bad instance does not fail the parent: Load still returns true and only the instance is
    // left out.
    ASSERT_TRUE(scene.Load(nullptr, Level("maps/a.vhbsp", meta)));
    EXPECT_TRUE(scene.instances.empty());
    std::string brokenError;
    BspLevel probe;
    // Reads the broken file directly to learn the loader's error, which the log line must quote.
    ASSERT_FALSE(probe.LoadFromFile(root_ / "maps/broken.vhbsp", &brokenError));
    // The lines come in entity order. The level recognises itself although the text differs from
    // the path it was loaded by, and the log shows the path as joined, with "./" and "../" still
    // in it.
    const std::vector<std::string> expected = {
        "[VHBSP] vhbsp instance missing: raw='gone.vhbsp'",
        "[VHBSP] vhbsp instance ignored (self-reference): '" + (root_ / "maps/./../maps/./a.vhbsp").string() + "'",
        "[VHBSP] vhbsp instance load failed: '" + (root_ / "maps/broken.vhbsp").string() + "' err='" + brokenError +
            "'",
    };
    EXPECT_EQ(TextureLog(), expected);
    EXPECT_TRUE(EngineLines("[VHBSP] vhbsp inst:").empty());
}

TEST_F(BspSceneLoad, InstanceCycleEndsAndTheBaseDirectoryReturnsToTheParent) {
    // a places b, b places a: each loads once, the way back is refused.
    Write("maps/tex/which.png", "a");
    // The same relative name exists in both folders, so the path it resolves to tells which base
    // directory is in force.
    Write("maps/sub/tex/which.png", "b");
    // b refers back to a, which is still being loaded. If only a level's own path were refused,
    // the two would go on loading each other without end.
    Level("maps/sub/b.vhbsp", MetaBuilder{}.Entity(R"({"kind":"prefab","assetPath":"../a.vhbsp"})"),
          BoxLevel({0, 0, 0}, {2, 2, 2}));
    const fs::path a = Level("maps/a.vhbsp", MetaBuilder{}.Entity(R"({"kind":"prefab","assetPath":"sub/b.vhbsp"})"));
    BspScene scene;
    ASSERT_TRUE(scene.Load(nullptr, a));
    ASSERT_EQ(scene.instances.size(), 1u);
    ASSERT_TRUE(scene.instances[0].scene);
    EXPECT_TRUE(scene.instances[0].scene->instances.empty());
    EXPECT_EQ(TextureLog(), std::vector<std::string>{"[VHBSP] vhbsp instance ignored (self-reference): '" +
                                                     (root_ / "maps/sub/../a.vhbsp").string() + "'"});
    // Two lines belong to one instance, so b was placed once and a was not placed inside it.
    EXPECT_EQ(EngineLines("[VHBSP] vhbsp inst:").size(), 2u);
    // The parent's folder is searched first again, not the nested level's.
    EXPECT_EQ(Assets::ResolvePath("tex/which.png"), (root_ / "maps/tex/which.png").string());

    // A failed nested load puts the parent's folder back too.
    Write("maps/sub/c.vhbsp", "broken");
    BspScene other;
    // The entity has no kind; the .vhbsp suffix alone makes it an instance.
    ASSERT_TRUE(other.Load(nullptr, Level("maps/c.vhbsp", MetaBuilder{}.Entity(R"({"assetPath":"sub/c.vhbsp"})"))));
    EXPECT_TRUE(other.instances.empty());
    EXPECT_EQ(Assets::ResolvePath("tex/which.png"), (root_ / "maps/tex/which.png").string());
}

TEST_F(BspSceneLoad, InvisibleCollidableTerrainOnlyCollides) {
    Write("maps/t/hill.vhterrain.json",
          R"({"format":"VHTERRAIN_META1","chunks":[{"id":{"x":1,"y":0},"worldSizeMeters":0.1,"heightScale":0.2},)"
          R"({"collisionEnabled":false},{"id":{"x":-1,"y":2},"worldSizeMeters":4}]})");
    // Heights are given only for chunk (-1, 2), so the two boxes cover both cases: a height range
    // from samples, and none. The chunk in the middle has its collision off and gives no box.
    Write("maps/t/hill.vhterrain.vhterrain.heights.json",
          R"({"chunks":[{"id":{"x":-1,"y":2},"resolution":2,"samples":[1,3,2,2]}]})");
    MetaBuilder meta;
    // The terrain's origin is pos plus offset, with yOffset added along the up axis: 20 + 1 + 5 =
    // 26 with Y up, 30 + 1 + 5 = 36 with Z up.
    meta.Entity(
        R"({"kind":"terrain","assetPath":"t/hill.vhterrain.json","visible":false,"pos":[10,20,30],"offset":[1,1,1],"yOffset":5})");
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        // Both are cleared between passes: the state, so that the same line can be written again,
        // and the file, so that only the lines of this pass are read.
        ResetBspTextureLogForTesting();
        fs::remove(root_ / kBspTextureLogFile);
        LevelBuilder builder = RoomLevel();
        builder.exchangeYZ = zUp;
        BspScene scene;
        ASSERT_TRUE(scene.Load(nullptr, Level("maps/a.vhbsp", meta, builder)));
        ASSERT_EQ(scene.zUp, zUp);
        // The entity is invisible, so no render chunks and no textures are made, although its
        // collision is.
        EXPECT_TRUE(scene.terrainChunks.empty());
        EXPECT_TRUE(scene.terrainTextureCache.empty());
        // -1 marks a prop with no META entity behind it: these boxes are made during loading. Code
        // that uses this list as an index must check for it.
        EXPECT_EQ(scene.propEntityIndex, (std::vector<int32_t>{-1, -1}));
        ASSERT_EQ(scene.props.size(), 2u);
        EXPECT_EQ(scene.terrainSurfaces.size(), 2u);  // the ground of each box
        EXPECT_EQ(TextureLog(), std::vector<std::string>{"[VHBSP] terrain collision chunks injected: 2"});

        // Origin (11, 26, 31) Y up or (11, 21, 36) Z up. The 0.1 chunk is at
        // least 0.25 half wide; without a height range its height scale of
        // 0.2 gives way to the 0.5 minimum.
        const BspMetaEntity& tiny = scene.props[0];
        EXPECT_EQ(tiny.source, "runtime_terrain");
        EXPECT_EQ(tiny.kind, "collision_aabb");
        // visible is true although the terrain entity is not: the box does not take over that
        // flag.
        EXPECT_TRUE(tiny.visible && tiny.collidable && tiny.collisionUseOverride);
        EXPECT_FALSE(tiny.castShadow);
        ASSERT_TRUE(tiny.collisionHalfExtents);
        const Vec3 h = *tiny.collisionHalfExtents;
        EXPECT_FLOAT_EQ(h.x, 0.25f);
        EXPECT_FLOAT_EQ(zUp ? h.y : h.z, 0.25f);
        EXPECT_FLOAT_EQ(zUp ? h.z : h.y, 0.5f);
        // The position follows a chunk size raised from 0.1 to 0.25. Id x 1 then spans 0.25 to 0.5
        // with its centre at 0.375, and id y 0 spans 0 to 0.25 with its centre at 0.125.
        EXPECT_FLOAT_EQ(tiny.pos.x, 0.375f + 11.0f);  // x from 0.25 to 0.5
        EXPECT_FLOAT_EQ(zUp ? tiny.pos.y : tiny.pos.z, 0.125f + (zUp ? 21.0f : 31.0f));
        // Without samples the box is centred on the origin's own height, so nothing is added to 26
        // or 36.
        EXPECT_FLOAT_EQ(zUp ? tiny.pos.z : tiny.pos.y, zUp ? 36.0f : 26.0f);

        // The chunk with heights 1 to 3: half height 1.5, centred at 2.
        const BspMetaEntity& hilly = scene.props[1];
        const Vec3 hh = *hilly.collisionHalfExtents;
        EXPECT_FLOAT_EQ(hh.x, 2.0f);
        // Half of the range 1 to 3 would be 1. At 1.5 the box reaches from 0.5 to 3.5, half a unit
        // past the lowest and the highest sample.
        EXPECT_FLOAT_EQ(zUp ? hh.z : hh.y, 1.5f);
        // With a size of 4, id x -1 spans -4 to 0 with its centre at -2, and id y 2 spans 8 to 12
        // with its centre at 10 on the other ground axis.
        EXPECT_FLOAT_EQ(hilly.pos.x, -2.0f + 11.0f);
        EXPECT_FLOAT_EQ(zUp ? hilly.pos.z : hilly.pos.y, 2.0f + (zUp ? 36.0f : 26.0f));
        EXPECT_FLOAT_EQ(zUp ? hilly.pos.y : hilly.pos.z, 10.0f + (zUp ? 21.0f : 31.0f));
    }
}

TEST_F(BspSceneLoad, RaysMeetTheTerrainsGroundNotItsBox) {
    ASSERT_TRUE(WriteSlopeTerrain(root_ / "maps/t"));
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        // Coordinates below are written once, with Y up. at exchanges y and z for a Z-up level,
        // and height reads the up component back.
        const auto at = [zUp](float x, float y, float z) { return zUp ? Vec3{x, z, y} : Vec3{x, y, z}; };
        const auto height = [zUp](Vec3 p) { return zUp ? p.z : p.y; };
        MetaBuilder meta;
        // Placed at -8 on both ground axes, the slope covers -8 to 8, and its height is 2 + z / 8:
        // 1 at one edge and 3 at the other.
        meta.Entity(SlopeTerrainEntity("t", at(-8, 0, -8)));
        LevelBuilder floor = FloorLevel();
        floor.exchangeYZ = zUp;
        BspScene scene;
        ASSERT_TRUE(scene.Load(nullptr, Level("maps/a.vhbsp", meta, floor)));
        ASSERT_EQ(scene.zUp, zUp);
        ASSERT_EQ(scene.terrainSurfaces.size(), 1u);
        ASSERT_EQ(scene.props.size(), 1u);  // the chunk's box stays a prop

        for (const bool includeProps : {false, true}) {
            SCOPED_TRACE(includeProps ? "with props" : "without props");
            // Down onto the slope, where the box's top was 3.5 everywhere.
            for (const float z : {0.0f, -4.0f, 6.5f}) {
                // The ground is 2 high at z 0, 1.5 at z -4 and 2.8125 at z 6.5, so the distances
                // from height 10 are 8, 8.5 and 7.1875.
                const WorldRaycastHit hit = scene.RaycastWorld(at(1, 10, z), at(0, -1, 0), 20.0f, includeProps);
                ASSERT_TRUE(hit.hit);
                EXPECT_NEAR(height(hit.point), SlopeTerrainHeight(z), 1e-4f);
                EXPECT_NEAR(hit.distance, 10.0f - SlopeTerrainHeight(z), 1e-4f);
                // A hit on terrain ground names neither a face of the level nor a prop. This also
                // holds with props included, so the chunk's box was passed over.
                EXPECT_EQ(hit.faceIndex, -1);
                EXPECT_EQ(hit.propIndex, -1);
                // Leaning against the rise along z.
                const float len = std::sqrt(1.0f + 1.0f / 64.0f);
                // The normal is (0, 1, -1/8) divided by its length of about 1.0078, which gives
                // about 0.992 up and -0.124 along z.
                EXPECT_NEAR(height(hit.normal), 1.0f / len, 1e-4f);
                EXPECT_NEAR(zUp ? hit.normal.y : hit.normal.z, -0.125f / len, 1e-4f);
            }
            // Level, into the slope at height 1.2, which it reaches at z = -6.4.
            const WorldRaycastHit level = scene.RaycastWorld(at(2, 1.2f, -9), at(0, 0, 1), 20.0f, includeProps);
            ASSERT_TRUE(level.hit);
            // From z -9 to -6.4 is 2.6. A hit on the chunk's box, which begins at z -8, would have
            // given 1.
            EXPECT_NEAR(level.distance, 2.6f, 1e-4f);
            // From under the ground, up: it stops there too.
            const WorldRaycastHit under = scene.RaycastWorld(at(3, 0.5f, 0), at(0, 1, 0), 20.0f, includeProps);
            ASSERT_TRUE(under.hit);
            // The ground is 2 high at z 0, so the ray from 0.5 travels 1.5; the surface stops rays
            // from both sides.
            EXPECT_NEAR(under.distance, 1.5f, 1e-4f);
            // Beside the chunk the floor is met.
            const WorldRaycastHit beside = scene.RaycastWorld(at(9, 10, 0), at(0, -1, 0), 20.0f, includeProps);
            ASSERT_TRUE(beside.hit);
            EXPECT_NEAR(beside.distance, 10.0f, 1e-4f);
            // x 9 lies past the chunk's edge at 8, and a face index of 0 or more shows that the
            // level's own floor was hit.
            EXPECT_GE(beside.faceIndex, 0);
        }
        // The ground surfaces belong to the loaded level, so Unload has to drop them; otherwise
        // rays would still meet terrain that is gone.
        scene.Unload(nullptr);
        EXPECT_TRUE(scene.terrainSurfaces.empty());
    }
    // A terrain that does not collide has no ground.
    MetaBuilder ghost;
    ghost.Entity(R"({"kind":"terrain","assetPath":"t/slope.vhterrain.json","pos":[-8,0,-8],"collidable":false})");
    BspScene scene;
    ASSERT_TRUE(scene.Load(nullptr, Level("maps/b.vhbsp", ghost, FloorLevel())));
    EXPECT_TRUE(scene.terrainSurfaces.empty());
    // Props are included here, yet the ray falls the full 10 to the floor, so there was no box in
    // its way either.
    EXPECT_NEAR(scene.RaycastWorld({0, 10, 0}, {0, -1, 0}, 20.0f, true).distance, 10.0f, 1e-4f);
}

TEST_F(BspSceneLoad, TerrainWithoutADeviceCachesNullTextures) {
    Write("maps/t/grass.png", "png");
    // Both chunks name grass.png and only the first names n.png, which is not written. That makes
    // two different textures.
    Write("maps/t/hill.vhterrain.json",
          R"({"format":"VHTERRAIN_META1","chunks":[{"layerAlbedoPaths":["grass.png"],"layerNormalPaths":["n.png"]},)"
          R"({"id":{"x":1},"layerAlbedoPaths":["grass.png"],"collisionEnabled":false}]})");
    MetaBuilder meta;
    // The suffix makes this a terrain although its kind is prop. collidable false on the entity
    // holds for the first chunk too, which does not switch off its own collision.
    meta.Entity(R"({"kind":"prop","assetPath":"t/hill.vhterrain.json","collidable":false})");
    BspScene scene;
    ASSERT_TRUE(scene.Load(nullptr, Level("maps/a.vhbsp", meta)));
    ASSERT_EQ(scene.terrainChunks.size(), 2u);
    EXPECT_TRUE(scene.props.empty());
    for (const TerrainRenderChunk& chunk : scene.terrainChunks) {
        EXPECT_EQ(chunk.albedoTexture, nullptr);
        EXPECT_EQ(chunk.normalTexture, nullptr);
        // Geometry does not depend on the device: a chunk without height samples still gets its 4
        // vertices.
        EXPECT_EQ(chunk.vertices.size(), 4u);
    }
    const std::string grass = (root_ / "maps/t/grass.png").generic_string();
    // A null texture still takes a cache entry under its path, and the two chunks share the one
    // for grass.png.
    ASSERT_EQ(scene.terrainTextureCache.size(), 2u);
    EXPECT_EQ(scene.terrainTextureCache.count(grass), 1u);
    EXPECT_EQ(scene.terrainTextureCache.count("n.png"), 1u);  // not found: the text as written
    // The line about collision chunks is absent because no box was made.
    EXPECT_EQ(TextureLog(), std::vector<std::string>{"[VHBSP] terrain render chunks built: 2"});
    scene.Unload(nullptr);
    EXPECT_TRUE(scene.terrainTextureCache.empty() && scene.terrainChunks.empty());
}

TEST_F(BspSceneLoad, BrokenTerrainSkipsOnlyThatEntity) {
    // worldSizeMeters is a string where a number is expected: the text is valid JSON, but reading
    // the field throws, and the exception must not end the Load.
    Write("maps/t/typed.vhterrain.json", R"({"format":"VHTERRAIN_META1","chunks":[{"worldSizeMeters":"64"}]})");
    Write("maps/t/good.terrain.json", R"({"format":"VHTERRAIN_META1","chunks":[{}]})");
    MetaBuilder meta;
    meta.Entity(R"({"kind":"terrain","assetPath":"t/typed.vhterrain.json"})")
        .Entity(R"({"kind":"terrain","assetPath":"t/none.vhterrain.json"})")
        .Entity(R"({"kind":"terrain"})")
        .Entity(R"({"kind":"prop","assetPath":"t/good.terrain.json"})")
        .Entity(R"({"kind":"collision_aabb"})");
    BspScene scene;
    ASSERT_TRUE(scene.Load(nullptr, Level("maps/a.vhbsp", meta)));
    EXPECT_EQ(scene.terrainChunks.size(), 1u);
    // Props follow entity order: the box of the good terrain, which has no entity index, comes
    // before the collision_aabb at index 4.
    EXPECT_EQ(scene.propEntityIndex, (std::vector<int32_t>{-1, 4}));
    const std::vector<std::string> log = TextureLog();
    // The two failures come first, in entity order, and the totals follow at the end. The terrain
    // entity without a path adds no line. ASSERT guards the indexing below.
    ASSERT_EQ(log.size(), 4u);
    const std::string failed =
        "[VHBSP] terrain manifest load failed: '" + (root_ / "maps/t/typed.vhterrain.json").string() + "' err='";
    // Only the start is compared, up to the quoted error. The rest is the JSON library's own
    // message, of which just the error type is checked.
    EXPECT_EQ(log[0].substr(0, failed.size()), failed);
    EXPECT_NE(log[0].find("[json.exception.type_error"), std::string::npos) << log[0];
    EXPECT_EQ(log[1], "[VHBSP] terrain entity missing manifest: raw='t/none.vhterrain.json'");
    EXPECT_EQ(log[2], "[VHBSP] terrain collision chunks injected: 1");
    EXPECT_EQ(log[3], "[VHBSP] terrain render chunks built: 1");
}

TEST_F(BspSceneLoad, ReloadStartsFromAnEmptyScene) {
    Level("maps/sub/b.vhbsp", MetaBuilder{}, BoxLevel({0, 0, 0}, {2, 2, 2}));
    const fs::path a = Level(
        "maps/a.vhbsp", MetaBuilder{}.Entity(R"({"assetPath":"sub/b.vhbsp"})").Entity(R"({"kind":"collision_aabb"})"));
    BspScene scene;
    ASSERT_TRUE(scene.Load(nullptr, a));
    // Loads again without an Unload in between. Counts as after a single Load show that the old
    // content is cleared first and not appended to.
    ASSERT_TRUE(scene.Load(nullptr, a));
    EXPECT_EQ(scene.instances.size(), 1u);
    EXPECT_EQ(scene.props.size(), 1u);
    EXPECT_EQ(scene.metaEntities.size(), 2u);
}

}  // namespace
}  // namespace VantaHollow::Testing
