/*
 * Covers the way from a META entity to a loaded prop mesh. AssetKindOf sorts an entity by its
 * stated kind or its file suffix, AddPropFromMetaEntity appends the accepted ones to scene.props,
 * and LoadPropMesh reads VHMESH and VHMESH2 files into a cache held by the scene. Entities are
 * built in memory, while mesh files are written beneath root_. The loading tests depend on the
 * texture log and on a read counter that outlives a scene, so the log state is reset around a test
 * and the counter is compared by difference.
 */
#include "bspscene/bsp_props.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "tests/bspscene/level_test_support.h"
#include "tools/box_mesh_writer.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// Resets the texture log's state before and after a test, so that lines reported by another test
// do not suppress the ones expected here.
class PropsTest : public LevelFilesTest {
protected:
    void SetUp() override {
        LevelFilesTest::SetUp();
        ResetBspTextureLogForTesting();
    }
    void TearDown() override {
        ResetBspTextureLogForTesting();
        LevelFilesTest::TearDown();
    }
    std::string TextureLog() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(root_ / kBspTextureLogFile);
        return std::string(bytes.begin(), bytes.end());
    }
};

// Sets only the fields that these tests vary; the rest keep BspMetaEntity's defaults.
BspMetaEntity Entity(std::string kind, std::string assetKind, std::string assetPath, Vec3 pos = {}) {
    BspMetaEntity e;
    e.kind = std::move(kind);
    e.assetKind = std::move(assetKind);
    e.assetPath = std::move(assetPath);
    e.pos = pos;
    return e;
}

// A stated kind is returned in lower case even when it is unknown or disagrees with the path:
// VHMESH with a.png gives vhmesh. Without one the suffix decides, in any letter case. A
// .materials.json counts as a mesh, while a plain .json and .vhmesh2 give an empty kind.
TEST(AssetKindOf, ExplicitKindWinsElseTheSuffixDecides) {
    const struct {
        const char* assetKind;
        const char* assetPath;
        const char* want;
    } cases[] = {
        {"VHMESH", "a.png", "vhmesh"},
        {"Whatever", "x.vhmesh", "whatever"},
        {"", "Props/Crate.VHMESH", "vhmesh"},
        {"", "crate.vhmesh2", ""},
        {"", "x.materials.json", "vhmesh"},
        {"", "x.json", ""},
        {"", "fire.pfx.json", "pfx"},
        {"", "hill.vhter", "terrain"},
        {"", "hill.Terrain.json", "terrain"},
        {"", "hill.vhterrain.json", "terrain"},
        {"", "sub.VHBSP", "vhbsp"},
        {"", "guy.vhskmesh", "vhskmesh"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssetKindOf(Entity("", c.assetKind, c.assetPath)), c.want) << c.assetKind << " " << c.assetPath;
}

TEST_F(PropsTest, MetaEntitiesBecomePropsByTheRules) {
    // Only medkit and rifle get a conventional sidecar, which makes the shield row below the case
    // of a pickup with no model to fall back on.
    Write("assets/models/medkit/medkit.materials.json", "{}");
    Write("assets/models/rifle/rifle.materials.json", "{}");
    BspScene scene;
    scene.metaPath = root_ / "maps/level.json";
    BspMetaEntity invisibleBsp = Entity("collision_bsp", "", "");
    // Being invisible does not keep a collision entity from becoming a prop.
    invisibleBsp.visible = false;
    // The entity kind Terrain outranks the mesh asset kind, so this entity is not added as a prop.
    BspMetaEntity terrainMesh = Entity("Terrain", "vhmesh", "hill.vhmesh");
    const struct {
        BspMetaEntity entity;
        bool prop;
        const char* assetPath;  // after the rules
        const char* assetKind;
    } cases[] = {
        {Entity("static", "VHMESH", "a.png"), true, "a.png", "VHMESH"},
        {Entity("static", "", "Props/Crate.VHMESH"), true, "Props/Crate.VHMESH", ""},
        {Entity("static", "", "crate.vhmesh2"), false, "crate.vhmesh2", ""},
        {Entity("static", "", "x.materials.json"), true, "x.materials.json", ""},
        {Entity("static", "", "fx.pfx.json"), false, "fx.pfx.json", ""},
        {Entity("static", "", "hill.vhter"), false, "hill.vhter", ""},
        {terrainMesh, false, "hill.vhmesh", "vhmesh"},
        {Entity("static", "", "sub.vhbsp"), false, "sub.vhbsp", ""},
        {Entity("static", "", "guy.vhskmesh"), true, "guy.vhskmesh", ""},
        {Entity("COLLISION_AABB", "", ""), true, "", ""},
        {invisibleBsp, true, "", ""},
        // Two rifles at one place, one with a model: the other keeps its empty path.
        {Entity("weapon_pickup", "rifle", "", {5, 0, 0}), false, "", "rifle"},
        {Entity("weapon_pickup", "", "guns/rifle.vhmesh", {5.005f, 0, 0}), true, "guns/rifle.vhmesh", ""},
        // 0.011 away is not a neighbour.
        {Entity("weapon_pickup", "Rifle", "", {5.016f, 0, 0}), true, "assets/models/rifle/rifle.materials.json",
         "vhmesh"},
        {Entity("powerup_pickup", "powerup", "", {9, 0, 0}), false, "", "powerup"},
        {Entity("powerup_pickup", "medkit", "", {20, 0, 0}), true, "assets/models/medkit/medkit.materials.json",
         "vhmesh"},
        {Entity("powerup_pickup", "shield", "", {30, 0, 0}), false, "", "shield"},  // no sidecar on disk
    };
    // The whole list is filled before the first entity is tried because the neighbour check looks
    // at later entities too: entity 11 is refused on account of entity 12.
    for (const auto& c : cases) scene.metaEntities.push_back(c.entity);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::size_t before = scene.props.size();
        EXPECT_EQ(scene.AddPropFromMetaEntity(i), cases[i].prop) << "entity " << i;
        ASSERT_EQ(scene.props.size(), before + (cases[i].prop ? 1 : 0));
        // propEntityIndex runs parallel to props: entry i names the META entity that prop i came
        // from, so the two must grow together.
        ASSERT_EQ(scene.propEntityIndex.size(), scene.props.size());
        // A refused row adds nothing, so there is no new last prop to compare; its assetPath and
        // assetKind columns are not read.
        if (!cases[i].prop) continue;
        EXPECT_EQ(scene.propEntityIndex.back(), static_cast<int32_t>(i));
        EXPECT_EQ(scene.props.back().assetPath, cases[i].assetPath) << "entity " << i;
        EXPECT_EQ(scene.props.back().assetKind, cases[i].assetKind) << "entity " << i;
    }
    // The META entities themselves are untouched.
    EXPECT_TRUE(scene.metaEntities[15].assetPath.empty());
    // An index one past the end is refused rather than read.
    EXPECT_FALSE(scene.AddPropFromMetaEntity(scene.metaEntities.size()));

    EXPECT_FALSE(HasNearbyAssetEntity({}, 0, {}, "weapon_pickup", 1.0f));
    // Entity 12 lies 0.005 from (5, 0, 0), within the radius of 0.01, and has an asset path, so it
    // counts.
    EXPECT_TRUE(HasNearbyAssetEntity(scene.metaEntities, 11, {5, 0, 0}, "weapon_pickup", 0.01f));
    // Entity 12 does not count itself. Entity 11 is 0.005 away but has no path, and entity 13 is
    // 0.011 away, so no neighbour is left.
    EXPECT_FALSE(HasNearbyAssetEntity(scene.metaEntities, 12, {5.005f, 0, 0}, "weapon_pickup", 0.01f));
}

// Gives the mesh loading tests a suite name of their own with the same set-up.
class PropMeshTest : public PropsTest {};

TEST_F(PropMeshTest, Mesh2RangesWithoutZeroCountsAndTheOrientationBit) {
    BoxMesh box;
    // Three copies bring the 36 box indices to 108 over the same 24 vertices, so ranges starting
    // at 36 and 72 lie inside the index list.
    box.copies = 3;
    box.submeshes = {{.firstIndex = 0, .indexCount = 36}, {.firstIndex = 36, .indexCount = 0}};
    // The middle level has no indices and must be dropped, which moves the third one, starting at
    // 72 with a distance of 40, to position 1.
    box.lods = {{.firstIndex = 0, .indexCount = 36, .switchDistance = 0},
                {.firstIndex = 36, .indexCount = 0, .switchDistance = 10},
                {.firstIndex = 72, .indexCount = 36, .switchDistance = 40}};
    // Here the empty range comes first, so the cluster that survives, starting at 36, is found at
    // position 0.
    box.clusters = {{.firstIndex = 0, .indexCount = 0}, {.firstIndex = 36, .indexCount = 36, .submeshIndex = 0}};
    box.uvOrientationFixed = true;
    Write("props/box.VHMESH2", box.Mesh2().Build());

    BspScene scene;
    // The path is given with a backslash although the file was written with '/'. The cache key
    // checked at the end shows which spelling is kept.
    const PropMesh& mesh = scene.LoadPropMesh(root_ / "props\\box.VHMESH2");
    ASSERT_EQ(mesh.vertices.size(), 24u);
    ASSERT_EQ(mesh.verticesNT.size(), 24u);
    EXPECT_EQ(mesh.indices.size(), 108u);
    ASSERT_EQ(mesh.submeshRanges.size(), 1u);
    ASSERT_EQ(mesh.lodRanges.size(), 2u);
    EXPECT_EQ(mesh.lodRanges[1].firstIndex, 72u);
    EXPECT_EQ(mesh.lodRanges[1].switchDistance, 40.0f);
    ASSERT_EQ(mesh.clusterRanges.size(), 1u);
    EXPECT_EQ(mesh.clusterRanges[0].firstIndex, 36u);
    EXPECT_TRUE(mesh.uvOrientationFixed);
    EXPECT_FALSE(mesh.flipVByDefault);
    // Both layouts come from the same file vertex; colour bytes become 0..1.
    EXPECT_EQ(mesh.verticesNT[0].nx, 1.0f);
    EXPECT_EQ(mesh.vertices[5].x, mesh.verticesNT[5].x);
    EXPECT_EQ(mesh.vertices[0].a, 1.0f);
    // The key has '/' separators.
    ASSERT_EQ(scene.propMeshCache.size(), 1u);
    EXPECT_EQ(scene.propMeshCache.begin()->first, (root_ / "props/box.VHMESH2").string());
}

// The suffix says VHMESH2 but the bytes are VHMESH. The loader still accepts the file, and the log
// stays empty, so one reader's refusal is not reported when the other succeeds.
TEST_F(PropMeshTest, Mesh1InsideAMesh2NameAndColours) {
    Mesh1File file;
    file.vertices = SampleTriangle();  // colours (255,0,0,255), (0,255,0,255), (0,0,255,128)
    Write("props/tri.vhmesh2", file.Build());
    BspScene scene;
    const PropMesh& mesh = scene.LoadPropMesh(root_ / "props/tri.vhmesh2");
    ASSERT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(mesh.lodRanges.empty() && mesh.submeshRanges.empty());
    EXPECT_TRUE(mesh.flipVByDefault);
    // Byte 128 becomes 128 / 255, about 0.502, while 255 becomes exactly 1, as the green of vertex
    // 1 shows.
    EXPECT_FLOAT_EQ(mesh.vertices[2].a, 128.0f / 255.0f);
    EXPECT_EQ(mesh.verticesNT[1].g, 1.0f);
    EXPECT_EQ(TextureLog(), "");
}

TEST_F(PropMeshTest, FailuresAreLoggedOnceAndCachedEmpty) {
    Write("props/junk.vhmesh2", "VHMESH2\0 but nothing else of a mesh");
    Write("props/junk.vhmesh", "plain junk, long enough to be read as a header and fail it somewhere else too");
    BspScene scene;
    // Taken as a baseline, because earlier tests in the same process may already have raised the
    // counter.
    const uint64_t reads = PropMeshReadCountForTesting();
    const std::string junk2 = (root_ / "props/junk.vhmesh2").string();
    const PropMesh& first = scene.LoadPropMesh(junk2);
    EXPECT_TRUE(first.vertices.empty() && first.indices.empty());
    const PropMesh& second = scene.LoadPropMesh(junk2);
    // The same address shows that the failed mesh stays in the cache as an empty entry, so a
    // broken file is not read again on the next use.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(PropMeshReadCountForTesting() - reads, 1u);

    const std::string log = TextureLog();
    const std::string prefix = "[VHBSP] prop mesh parse failed: '" + junk2 + "' err='";
    // rfind with position 0 matches only at the start, so the parse failure must be the first
    // thing in the log.
    ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
    // Both readers' texts, joined.
    EXPECT_NE(log.find(" | vhmesh2='"), std::string::npos) << log;

    // A ".vhmesh" is not tried as VHMESH2: one reader's text only.
    scene.LoadPropMesh(root_ / "props/junk.vhmesh");
    // Searching from log.size() looks only at text appended after the snapshot and leaves out the
    // joined error that junk.vhmesh2 already wrote.
    EXPECT_EQ(TextureLog().find(" | vhmesh2='", log.size()), std::string::npos);

    // A missing file: the read line, cached too.
    const std::string missing = (root_ / "props/none.vhmesh").string();
    EXPECT_TRUE(scene.LoadPropMesh(missing).indices.empty());
    scene.LoadPropMesh(missing);
    EXPECT_EQ(CountOccurrences(TextureLog(), "[VHBSP] prop mesh read failed: '" + missing + "'"), 1u);
    // Three paths make three reads: junk.vhmesh2, junk.vhmesh and none.vhmesh. The attempt on the
    // absent file counts, the repeated calls do not.
    EXPECT_EQ(PropMeshReadCountForTesting() - reads, 3u);
    EXPECT_EQ(scene.propMeshCache.size(), 3u);
}

}  // namespace
}  // namespace VantaHollow::Testing
