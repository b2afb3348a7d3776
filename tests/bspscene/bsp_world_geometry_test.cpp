/*
 * Builds small level images in memory, parses them and checks what the world geometry builders
 * derive from them: buffers, sector ids and light, normals and tangents, the world box, material
 * batches and the collision tree. Most tests take one route: a Bsp1File is edited, ParsedLevel
 * turns it into a view, BuildWorldBuffers fills the vectors, and a later step changes them in
 * place. That order matters, since the light and normal steps work on vertices already written.
 * The collision tree test loads its level from a file instead.
 */
#include "bspscene/bsp_world_geometry.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_level.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/support/level_builder.h"

namespace VantaHollow::Testing {
namespace {

constexpr float kBspWorldGeometryNaN = std::numeric_limits<float>::quiet_NaN();

// A level image and its view, which points into the bytes.
struct ParsedLevel {
    // Must outlive view and stay unresized after the parse, or view would dangle. A copied
    // ParsedLevel would hold a view into the bytes of its source.
    std::vector<uint8_t> bytes;
    BspLevelView view;

    explicit ParsedLevel(const Bsp1File& file) : bytes(file.Build()) {
        std::ostringstream errors;
        view = ParseBsp1(bytes, errors);
        // gtest's fatal assertions cannot be used in a constructor, so a failed parse is reported
        // here with its messages and the test carries on.
        EXPECT_TRUE(view.valid) << errors.str();
    }
};

// Five vertices and three triangle faces: 0-1-2, 2-3-4 and 0-3-4; vertex 2 is
// shared by the first two faces.
Bsp1File ThreeFaces() {
    Bsp1File file;
    file.planes = {{{0, 1, 0}, 0}};
    file.nodes.clear();
    file.leaves = {{{0, 0, 0}, {2, 0, 2}, 0, 3}};
    // Each entry is material, first index, index count and plane. Material 7 appears on both sides
    // of material 2, so batching has to merge faces that are not neighbours.
    file.faces = {{7, 0, 3, 0}, {2, 3, 3, 0}, {7, 6, 3, 0}};
    file.vertices.clear();
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 0, 1}, Vec3{2, 0, 1}, Vec3{2, 0, 2}})
        file.vertices.push_back({.position = p, .u = p.x, .v = p.z, .color = {200, 100, 50, 128}});
    file.indices = {0, 1, 2, 2, 3, 4, 0, 3, 4};
    return file;
}

TEST(BspWorldGeometry, BuffersCopyTheLevelWithColoursInUnitRange) {
    const ParsedLevel level(ThreeFaces());
    std::vector<BspWorldVertex> vertices;
    std::vector<BspWorldVertexNT> verticesNT;
    std::vector<uint32_t> indices;
    BuildWorldBuffers(level.view, vertices, verticesNT, indices);
    ASSERT_EQ(vertices.size(), 5u);
    ASSERT_EQ(verticesNT.size(), 5u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 4, 0, 3, 4}));
    // Vertex 3 is (2, 0, 1) with u = 2; its stored red byte 200 becomes 200 / 255, about 0.784.
    EXPECT_FLOAT_EQ(vertices[3].x, 2.0f);
    EXPECT_FLOAT_EQ(vertices[3].u, 2.0f);
    EXPECT_FLOAT_EQ(vertices[3].r, 200.0f / 255.0f);
    EXPECT_FLOAT_EQ(vertices[3].a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(verticesNT[3].z, 1.0f);
    EXPECT_FLOAT_EQ(verticesNT[3].g, 100.0f / 255.0f);
    // BuildWorldBuffers alone already leaves a usable frame: normal y, tangent x and tw are 1
    // before BuildWorldNormals has run.
    EXPECT_EQ(verticesNT[3].ny, 1.0f);
    EXPECT_EQ(verticesNT[3].tx, 1.0f);
    EXPECT_EQ(verticesNT[3].tw, 1.0f);
}

TEST(BspWorldGeometry, SectorLookupAndLight) {
    struct Case {
        std::string label;
        std::vector<BspSectorDef> sectors;
        // A mapping's last three values are the sector id, the first face and the face count.
        std::vector<BspSectorObjectMapping> mappings;
        // One id per face, with -1 for a face that no mapping covers.
        std::vector<int32_t> wantIds;
        std::vector<float> wantFactor;  // per vertex
    };
    const auto sector = [](int32_t id, float light) {
        BspSectorDef def;
        def.id = id;
        def.lightLevel = light;
        return def;
    };
    // As a count after first face 1 it makes the 32-bit sum 1 + 0xFFFFFFFF wrap to 0, so an end
    // computed that way would lose faces 1 and 2.
    const uint32_t kHuge = 0xFFFFFFFFu;
    // Expected factors follow from the faces at each vertex. In the first case face 0 has light
    // 0.25 and face 1 has 0.5, so vertex 2, used by both, gets the smaller 0.25 and not the
    // product 0.125. Face 2 has no sector; its vertices 0, 3 and 4 keep what the other faces gave
    // them.
    const std::vector<Case> cases = {
        {"the darker sector wins at a shared vertex",
         {sector(1, 0.25f), sector(2, 0.5f)},
         {{0, 1, 0, 1}, {1, 2, 1, 1}},
         {1, 2, -1},
         {0.25f, 0.25f, 0.25f, 0.5f, 0.5f}},
        {"light above 1 is clamped", {sector(3, 2.0f)}, {{0, 3, 0, 3}}, {3, 3, 3}, {1, 1, 1, 1, 1}},
        {"non-finite light counts as 1", {sector(4, kBspWorldGeometryNaN)}, {{0, 4, 0, 3}}, {4, 4, 4}, {1, 1, 1, 1, 1}},
        {"sector -1 marks nothing and lights with 1",
         {sector(1, 0.1f)},
         {{0, -1, 0, 3}},
         {-1, -1, -1},
         {1, 1, 1, 1, 1}},
        {"an unknown sector lights with 1", {}, {{0, 9, 0, 3}}, {9, 9, 9}, {1, 1, 1, 1, 1}},
        {"the later mapping wins a face",
         {sector(1, 0.5f), sector(2, 0.5f)},
         {{0, 1, 0, 2}, {0, 2, 1, 1}},
         {1, 2, -1},
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"a later definition of an id replaces it",
         {sector(5, 0.2f), sector(5, 0.6f)},
         {{0, 5, 2, 1}},
         {-1, -1, 5},
         {0.6f, 1, 1, 0.6f, 0.6f}},
        {"counts are clipped to the face table",
         {sector(6, 0.5f)},
         {{0, 6, 1, kHuge}},
         {-1, 6, 6},
         {0.5f, 1, 0.5f, 0.5f, 0.5f}},
        {"mappings beyond the faces and empty ones do nothing",
         {sector(7, 0.5f)},
         {{0, 7, 3, 1}, {0, 7, kHuge, kHuge}, {0, 7, 0, 0}},
         {-1, -1, -1},
         {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        Bsp1File file = ThreeFaces();
        // White at the shared vertex gives it a different base from the rest, so the test sees
        // that light scales the stored colour and does not replace it.
        file.vertices[2].color = {255, 255, 255, 255};
        const ParsedLevel level(file);
        std::optional<BspSectorsSidecar> sidecar = BspSectorsSidecar{c.sectors, c.mappings};
        std::vector<int32_t> ids;
        std::unordered_map<int32_t, BspSectorDef> byId;
        // Has to come before ApplySectorLight, which reads the light levels from the byId map
        // filled here.
        BuildFaceSectorLookup(level.view, sidecar, ids, byId);
        EXPECT_EQ(ids, c.wantIds) << c.label;
        std::vector<BspWorldVertex> vertices;
        std::vector<BspWorldVertexNT> verticesNT;
        std::vector<uint32_t> indices;
        BuildWorldBuffers(level.view, vertices, verticesNT, indices);
        ApplySectorLight(level.view, sidecar, byId, vertices, verticesNT);
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            // With a factor of 0.25 vertex 2 ends at 0.25, while a vertex with red 200 ends at
            // about 0.196.
            const float base = i == 2 ? 1.0f : 200.0f / 255.0f;
            EXPECT_NEAR(vertices[i].r, base * c.wantFactor[i], 1e-6f) << c.label << " vertex " << i;
            // Both vertex formats must get the same light, hence the exact comparison.
            EXPECT_EQ(verticesNT[i].r, vertices[i].r) << c.label;
            EXPECT_EQ(verticesNT[i].b, vertices[i].b) << c.label;
            // Light scales the colour channels only; alpha stays as stored.
            EXPECT_FLOAT_EQ(vertices[i].a, i == 2 ? 1.0f : 128.0f / 255.0f) << c.label;
        }
    }

    // No sidecar: all -1 and the colours as stored.
    const ParsedLevel level(ThreeFaces());
    // Both outputs start with stale content, which the call has to replace even when there is no
    // sidecar to read.
    std::vector<int32_t> ids{5};
    std::unordered_map<int32_t, BspSectorDef> byId{{1, {}}};
    BuildFaceSectorLookup(level.view, std::nullopt, ids, byId);
    EXPECT_EQ(ids, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_TRUE(byId.empty());
}

TEST(BspWorldGeometry, CraftedFaceRangesAreSkipped) {
    Bsp1File file = ThreeFaces();
    // firstIndex + indexCount wraps to 1 in 32 bits.
    file.faces[1] = {2, 0xFFFFFFFEu, 3, 0};
    // ParsedLevel expects a valid view, so the parser lets this face through and each builder has
    // to check the range itself. A check on the wrapped 32-bit sum would accept it and read far
    // past the nine indices.
    const ParsedLevel level(file);
    BspSectorDef dark;
    dark.id = 1;
    dark.lightLevel = 0.0f;
    // Maps only the bad face, with light 0. If its range were used, the vertices it reached would
    // turn black, which the check on red below would catch.
    const std::optional<BspSectorsSidecar> sidecar = BspSectorsSidecar{{dark}, {{0, 1, 1, 1}}};
    std::vector<int32_t> ids;
    std::unordered_map<int32_t, BspSectorDef> byId;
    BuildFaceSectorLookup(level.view, sidecar, ids, byId);
    std::vector<BspWorldVertex> vertices;
    std::vector<BspWorldVertexNT> verticesNT;
    std::vector<uint32_t> indices;
    BuildWorldBuffers(level.view, vertices, verticesNT, indices);
    ApplySectorLight(level.view, sidecar, byId, vertices, verticesNT);
    for (const BspWorldVertex& v : vertices) EXPECT_GT(v.r, 0.0f);
    BuildWorldNormals(level.view, indices, verticesNT);
    const std::vector<BspWorldBatch> batches = BuildWorldBatches(level.view);
    // Material 2 was used by the bad face alone, so it gets no batch at all, not an empty one.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].materialId, 7u);
}

// A unit quad in the plane y = 0 facing +y, with u along x (or mirrored) and v
// along z; vertex 4 is named by no index.
Bsp1File Quad(bool mirrorU, bool sameUv = false) {
    Bsp1File file;
    // The normal has length 2, so an expected ny of 1 shows that plane normals are scaled to unit
    // length.
    file.planes = {{{0, 2, 0}, 0}};
    file.nodes.clear();
    file.leaves = {{{0, 0, 0}, {1, 0, 1}, 0, 1}};
    file.faces = {{0, 0, 6, 0}};
    file.vertices.clear();
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 0, 1}, Vec3{0, 0, 1}, Vec3{5, 5, 5}}) {
        // Equal texture coordinates at all corners leave no direction in which u grows, so no
        // tangent can be solved. Mirroring makes u fall as x rises, which turns the tangent to -x.
        const float u = sameUv ? 0.5f : (mirrorU ? 1.0f - p.x : p.x);
        file.vertices.push_back({.position = p, .u = u, .v = sameUv ? 0.5f : p.z});
    }
    file.indices = {0, 1, 2, 0, 2, 3};
    return file;
}

// Runs the two steps in their required order. The vertices are returned by value, so they outlast
// the local level and its view.
std::vector<BspWorldVertexNT> Normals(const Bsp1File& file) {
    const ParsedLevel level(file);
    std::vector<BspWorldVertex> vertices;
    std::vector<BspWorldVertexNT> verticesNT;
    std::vector<uint32_t> indices;
    BuildWorldBuffers(level.view, vertices, verticesNT, indices);
    BuildWorldNormals(level.view, indices, verticesNT);
    return verticesNT;
}

TEST(BspWorldGeometry, NormalsTangentsAndHandedness) {
    const std::vector<BspWorldVertexNT> plain = Normals(Quad(false));
    const std::vector<BspWorldVertexNT> mirrored = Normals(Quad(true));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(plain[i].ny, 1.0f);
        EXPECT_FLOAT_EQ(plain[i].tx, 1.0f);
        EXPECT_FLOAT_EQ(mirrored[i].tx, -1.0f);
        // Mirroring u flips the tangent but not the normal or the direction of v, so the sign that
        // rebuilds the bitangent has to flip too.
        EXPECT_EQ(plain[i].tw, -mirrored[i].tw) << i;
    }
    EXPECT_EQ(plain[0].tw, -1.0f);  // (n x t) = -z against a +z bitangent

    // The vertex no index names, and corners whose texture coordinates are
    // all the same: normal (0, 1, 0), tangent (0, 0, 1), tw +1.
    const std::vector<BspWorldVertexNT> flat = Normals(Quad(false, true));
    // The fallback tangent is perpendicular to the fallback normal and differs from the x tangent
    // seen after BuildWorldBuffers, so these checks also show that BuildWorldNormals rewrites
    // vertices it has no data for.
    for (const auto* v : {&plain[4], &flat[0], &flat[2]}) {
        EXPECT_EQ(v->ny, 1.0f);
        EXPECT_FLOAT_EQ(v->tx, 0.0f);
        EXPECT_FLOAT_EQ(v->tz, 1.0f);
        EXPECT_EQ(v->tw, 1.0f);
    }

    // A face whose plane is out of range or zero adds no normal.
    Bsp1File badPlane = Quad(false);
    badPlane.faces[0].plane = 3;
    // Index 9 is past the five vertices, so the second triangle must be left out while the first
    // still counts.
    badPlane.indices = {0, 1, 2, 0, 2, 9};
    const std::vector<BspWorldVertexNT> skipped = Normals(badPlane);
    EXPECT_EQ(skipped[1].ny, 1.0f);
    // Vertex 1 gets +x from the first triangle although the plane is bad; the fallback tangent
    // would give tz = 1. Tangents therefore do not depend on the plane.
    EXPECT_FLOAT_EQ(skipped[1].tz, 0.0f);  // tangent from the first triangle only
    Bsp1File zeroPlane = Quad(false);
    zeroPlane.planes[0].normal = {0, 0, 0};
    // A second, usable plane that the face does not name: taking it by mistake would give ny = 0,
    // and dividing the zero normal by its length would give NaN.
    zeroPlane.planes.push_back({{1, 0, 0}, 0});
    EXPECT_EQ(Normals(zeroPlane)[0].ny, 1.0f);
}

TEST(BspWorldGeometry, WorldBoxAndVerticalAxis) {
    struct Case {
        Vec3 size;
        bool zUp;
    };
    for (const Case c : {Case{{100, 100, 5}, true}, Case{{100, 5, 100}, false}, Case{{10, 10, 10}, false},
                         Case{{5, 100, 100}, false}}) {
        LevelBuilder builder;
        // Leaf boxes are part of the world box, so a margin around them would upset the exact
        // figures below.
        builder.leafMargin = 0.0f;
        builder.AddBox({-c.size.x / 2, 0, 0}, {c.size.x / 2, c.size.y, c.size.z});
        const ParsedLevel level(builder.Build());
        std::vector<BspWorldVertex> vertices;
        std::vector<BspWorldVertexNT> verticesNT;
        std::vector<uint32_t> indices;
        BuildWorldBuffers(level.view, vertices, verticesNT, indices);
        const auto box = ComputeWorldBox(level.view, vertices);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->zUp, c.zUp) << c.size.x << " " << c.size.y << " " << c.size.z;
        // The radius is half the longest side, not half the diagonal: 50 for a box of 100 by 100
        // by 5.
        EXPECT_FLOAT_EQ(box->radius, std::max({c.size.x, c.size.y, c.size.z}) / 2);
        EXPECT_FLOAT_EQ(box->center.y, c.size.y / 2);
        EXPECT_FLOAT_EQ(box->min.x, -c.size.x / 2);
    }

    // A leaf box counts too; one vertex alone gives the radius floor 1.
    Bsp1File single = Bsp1File::Empty();
    single.vertices = {{.position = {3, 4, 5}}};
    {
        const ParsedLevel level(single);
        std::vector<BspWorldVertex> vertices;
        std::vector<BspWorldVertexNT> verticesNT;
        std::vector<uint32_t> indices;
        BuildWorldBuffers(level.view, vertices, verticesNT, indices);
        const auto box = ComputeWorldBox(level.view, vertices);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->radius, 1.0f);
        EXPECT_EQ(box->min.x, 3.0f);
        EXPECT_EQ(box->max.z, 5.0f);
        EXPECT_FALSE(box->zUp);
        single.leaves = {{{-10, 3, 4}, {3, 4, 5}, 0, 0}};
        // Only the leaves changed, so the vertices built from the earlier level still fit. The
        // leaf stretches x from -10 to 3, a side of 13 and a radius of 6.5.
        const ParsedLevel withLeaf(single);
        const auto leafBox = ComputeWorldBox(withLeaf.view, vertices);
        ASSERT_TRUE(leafBox);
        EXPECT_EQ(leafBox->min.x, -10.0f);
        EXPECT_FLOAT_EQ(leafBox->radius, 6.5f);
    }
    single.vertices.clear();
    single.leaves.clear();
    const ParsedLevel empty(single);
    // With neither vertices nor leaves there is nothing to enclose, so the result is empty and
    // callers must test it before use.
    EXPECT_FALSE(ComputeWorldBox(empty.view, {}));
    EXPECT_FALSE(ComputeWorldBox(BspLevelView{}, {}));
}

TEST(BspWorldGeometry, BatchesInAscendingMaterialOrder) {
    const ParsedLevel level(ThreeFaces());
    const std::vector<BspWorldBatch> batches = BuildWorldBatches(level.view);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].materialId, 2u);
    // Material 2 comes first although its face is second in the table. Within material 7 the
    // indices keep face order, face 0 before face 2.
    EXPECT_EQ(batches[0].indices, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(batches[1].materialId, 7u);
    EXPECT_EQ(batches[1].indices, (std::vector<uint32_t>{0, 1, 2, 0, 3, 4}));
    EXPECT_TRUE(BuildWorldBatches(BspLevelView{}).empty());
}

// Brings in the file helpers of LevelFilesTest, needed because BspLevel loads from a path.
class BspWorldCollisionTreeTest : public LevelFilesTest {};

TEST_F(BspWorldCollisionTreeTest, LeavesWithFacesOnly) {
    LevelBuilder builder;
    for (int i = 0; i < 10; ++i) builder.AddBox({i * 2.0f, 0, 0}, {i * 2.0f + 1, 1, 1});
    builder.AddEmptyLeaf({50, 0, 0}, {51, 1, 1});
    const auto bytes = builder.Bytes();
    BspLevel level;
    ASSERT_TRUE(level.LoadFromFile(Write("tree.vhbsp", bytes)));
    ASSERT_TRUE(BuildWorldCollisionTree(level));
    EXPECT_EQ(level.bvh.root, 0);
    // Eleven leaves were added, but the one without faces must not enter the tree.
    EXPECT_EQ(level.bvh.leafIndices.size(), 10u);
    EXPECT_GT(level.bvh.nodes.size(), 1u);  // more than 8 leaves split the root
    BspLevel none;
    // A level that was never loaded has nothing to build from, and the call reports that by
    // returning false.
    EXPECT_FALSE(BuildWorldCollisionTree(none));
}

}  // namespace
}  // namespace VantaHollow::Testing
