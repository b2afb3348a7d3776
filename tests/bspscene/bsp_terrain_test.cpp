/*
 * Follows terrain from its files to the ground: reading a chunk manifest and the heights sidecar
 * beside it, building a mesh for each chunk, and casting rays against the same surface. Samples
 * are stored row by row and form a grid only if their number is the square of a resolution of at
 * least 2; otherwise the chunk becomes a flat quad. Problems in the sidecar never fail the
 * manifest, they only leave chunks without heights. The ray test takes the built mesh as its
 * reference, so mesh and ray code must place and split cells alike.
 */
#include "bspscene/bsp_terrain.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/bspscene/level_test_support.h"
#include "tests/support/vec3_expect.h"

namespace VantaHollow::Testing {
namespace {

using BspTerrain = LevelFilesTest;

constexpr const char* kManifest = "t/hill.vhterrain.json";
// Only the final ".json" of the manifest name is replaced.
constexpr const char* kHeights = "t/hill.vhterrain.vhterrain.heights.json";

// The argument is pasted between the array brackets as it stands, so it can hold several chunks,
// none, or elements that are no objects.
std::string Manifest(const std::string& chunks) { return R"({"format":"VHTERRAIN_META1","chunks":[)" + chunks + "]}"; }

// A heights document with one chunk at id 0, 0.
std::string Heights(int resolution, const std::string& samples) {
    // The samples are raw text too, which lets a case put a string among the numbers. Nothing here
    // ties their count to the resolution.
    return R"({"chunks":[{"id":{"x":0,"y":0},"resolution":)" + std::to_string(resolution) + R"(,"samples":[)" +
           samples + "]}]}";
}

std::string Samples(std::size_t count, const char* value = "1") {
    std::string text;
    // The comma goes before each value but the first, as JSON allows none at the end.
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::string(value);
    return text;
}

TEST_F(BspTerrain, ManifestEdgeCases) {
    struct Case {
        std::string_view name;
        std::optional<std::string> manifest;  // none: no file
        std::optional<std::string> heights;   // written to kHeights
        float scale = 1.0f;
        std::string error;  // empty: success; else a prefix of the error
        std::function<void(const std::vector<TerrainChunk>&)> check;
        // Stands last and has a default, so only the case that needs another file name gives one.
        std::string path = kManifest;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"the bundle extension in capitals fails before any file is read", std::nullopt, std::nullopt, 1.0f,
         "VHTER terrain bundle requires extraction; expected a .vhterrain.json manifest path", nullptr, "t/hill.VHTER"},
        {"a missing file", std::nullopt, std::nullopt, 1.0f, "could not open terrain manifest", nullptr},
        {"broken JSON", "{\"format\":", std::nullopt, 1.0f, "terrain manifest JSON parse failed: [json.exception",
         nullptr},
        {"a number too large for a double", "{\"format\":1e400}", std::nullopt, 1.0f,
         "terrain manifest JSON parse failed: [json.exception.out_of_range", nullptr},
        {"a root that is no object", "[]", std::nullopt, 1.0f, "terrain manifest root must be an object", nullptr},
        {"another format version", R"({"format":"VHTERRAIN_META2","chunks":[]})", std::nullopt, 1.0f,
         "terrain manifest format mismatch (expected VHTERRAIN_META1)", nullptr},
        {"no format", R"({"chunks":[]})", std::nullopt, 1.0f,
         "terrain manifest format mismatch (expected VHTERRAIN_META1)", nullptr},
        {"chunks that are no array", R"({"format":"VHTERRAIN_META1","chunks":{}})", std::nullopt, 1.0f,
         "terrain manifest missing chunks array", nullptr},
        {"a format that is no string is the reader's type error", R"({"format":1,"chunks":[]})", std::nullopt, 1.0f,
         "[json.exception.type_error", nullptr},
        {"a string size is the reader's type error", Manifest(R"({"worldSizeMeters":"64"})"), std::nullopt, 1.0f,
         "[json.exception.type_error", nullptr},
        {"a number for collisionEnabled is the reader's type error", Manifest(R"({"collisionEnabled":1})"),
         std::nullopt, 1.0f, "[json.exception.type_error", nullptr},
        {"no chunks at all succeeds", Manifest(""), std::nullopt, 1.0f, "",
         [](const auto& chunks) { EXPECT_TRUE(chunks.empty()); }},
        {"defaults, no id, size 0 is 64 wide, elements that are no objects skipped",
         Manifest(R"(1,"x",{"worldSizeMeters":0,"heightScale":-3},{"id":5})"), std::nullopt, 1.0f, "",
         [](const auto& chunks) {
             // The number and the string are dropped, which leaves two chunks. Size 0 and height
             // scale -3 in the first fall back to 64 and 1. The id of the second is a number and
             // not an object, so its cell is 0, 0.
             ASSERT_EQ(chunks.size(), 2u);
             for (const TerrainChunk& c : chunks) {
                 EXPECT_EQ(c.gx, 0);
                 EXPECT_EQ(c.gz, 0);
                 EXPECT_EQ(c.worldSize, 64.0f);
                 EXPECT_EQ(c.heightScale, 1.0f);
                 EXPECT_TRUE(c.collisionEnabled);
                 EXPECT_FALSE(c.hasHeightRange);
                 EXPECT_EQ(c.resolution, 0);
                 EXPECT_TRUE(c.albedoPath.empty() && c.normalPath.empty());
             }
         }},
        {"entity scale 2 doubles size and height factor",
         Manifest(R"({"worldSizeMeters":32,"heightScale":0.5,"collisionEnabled":false})"), std::nullopt, 2.0f, "",
         [](const auto& chunks) {
             ASSERT_EQ(chunks.size(), 1u);
             // 32 * 2 = 64 and 0.5 * 2 = 1: width and height grow together, so the slopes of the
             // terrain stay the same.
             EXPECT_EQ(chunks[0].worldSize, 64.0f);
             EXPECT_EQ(chunks[0].heightScale, 1.0f);
             EXPECT_FALSE(chunks[0].collisionEnabled);
         }},
        {"a scale that is not finite counts as 1", Manifest(R"({"worldSizeMeters":32})"), std::nullopt, nan, "",
         [](const auto& chunks) { EXPECT_EQ(chunks.at(0).worldSize, 32.0f); }},
        {"ids are truncated and saturate to 32 bits",
         Manifest(R"({"id":{"x":2.7,"y":-3.9}},{"id":{"x":1e12,"y":-1e300}})"), std::nullopt, 1.0f, "",
         [](const auto& chunks) {
             ASSERT_EQ(chunks.size(), 2u);
             // Truncation goes towards zero, so -3.9 becomes -3 and not -4. The y of the file's id
             // is the chunk's gz.
             EXPECT_EQ(chunks[0].gx, 2);
             EXPECT_EQ(chunks[0].gz, -3);
             // Converting a double that does not fit into an int32_t is undefined in C++, so such
             // ids have to be clamped before the cast.
             EXPECT_EQ(chunks[1].gx, std::numeric_limits<int32_t>::max());
             EXPECT_EQ(chunks[1].gz, std::numeric_limits<int32_t>::min());
         }},
        {"heights give the range even when the grid is short", Manifest(R"({"heightScale":2},{"id":{"x":1}})"),
         Heights(3, "1,-2,3,0,0,0,0,\"x\""), 1.0f, "",
         [](const auto& chunks) {
             ASSERT_EQ(chunks.size(), 2u);
             const TerrainChunk& c = chunks[0];
             EXPECT_EQ(c.resolution, 3);
             // The string counts as 0 and keeps its place. That makes eight samples where
             // resolution 3 needs nine, and they are stored all the same; the mismatch only
             // matters when the mesh is built.
             EXPECT_EQ(c.heights, (std::vector<float>{1, -2, 3, 0, 0, 0, 0, 0}));
             EXPECT_TRUE(c.hasHeightRange);
             // The range is in scaled heights, -2 * 2 = -4 and 3 * 2 = 6, while the stored samples
             // stay unscaled.
             EXPECT_EQ(c.minHeight, -4.0f);
             EXPECT_EQ(c.maxHeight, 6.0f);
             EXPECT_FALSE(chunks[1].hasHeightRange);  // no entry at 1:0
         }},
        {"an entry without samples leaves the chunk flat", Manifest("{}"), Heights(2, ""), 1.0f, "",
         [](const auto& chunks) {
             // The entry says resolution 2, but without samples not even that is taken over.
             EXPECT_EQ(chunks.at(0).resolution, 0);
             EXPECT_FALSE(chunks.at(0).hasHeightRange);
         }},
        {"a later heights entry with the same id replaces the first", Manifest("{}"),
         R"({"chunks":[{"id":{"x":0,"y":0},"resolution":2,"samples":[1,1,1,1]},)"
         R"({"id":{"x":0,"y":0},"resolution":1,"samples":[7]},{"resolution":9,"samples":[5]},5]})",
         1.0f, "",
         [](const auto& chunks) {
             // The third entry has no id. It must not be filed under 0:0, or its resolution 9
             // would show up here in place of 1.
             EXPECT_EQ(chunks.at(0).resolution, 1);
             EXPECT_EQ(chunks.at(0).maxHeight, 7.0f);
         }},
        {"broken heights JSON gives flat chunks", Manifest("{}"), "{", 1.0f, "",
         [](const auto& chunks) { EXPECT_FALSE(chunks.at(0).hasHeightRange); }},
        {"a string resolution breaks only the heights", Manifest("{}"),
         R"({"chunks":[{"id":{"x":0,"y":0},"resolution":"2","samples":[1,1,1,1]}]})", 1.0f, "",
         [](const auto& chunks) {
             // The type error ends the reading of the heights only. The same kind of error in the
             // manifest itself fails the whole load.
             ASSERT_EQ(chunks.size(), 1u);
             EXPECT_FALSE(chunks[0].hasHeightRange);
         }},
        {"samples beyond the float range leave no height range", Manifest("{}"), Heights(1, "1e300"), 1.0f, "",
         [](const auto& chunks) {
             // 1e300 is a valid double, so the text parses, but it has no finite float value. The
             // resolution is still taken over, so a resolution above 0 does not imply a height
             // range.
             EXPECT_EQ(chunks.at(0).resolution, 1);
             EXPECT_FALSE(chunks.at(0).hasHeightRange);
         }},
        {"the first non-empty layer path, as written when it cannot be found",
         Manifest(R"({"layerAlbedoPaths":[3,"","missing/grass.png","rock.png"],"layerNormalPaths":"n.png"})"),
         std::nullopt, 1.0f, "",
         [](const auto& chunks) {
             // The number and the empty string are passed over. The first name left is final:
             // rock.png is not tried although grass.png cannot be found.
             EXPECT_EQ(chunks.at(0).albedoPath, "missing/grass.png");
             // A plain string where an array is expected counts as no paths at all.
             EXPECT_EQ(chunks.at(0).normalPath, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the manifest and the heights of the case before, since a case without one of them
        // relies on its absence.
        std::filesystem::remove_all(root_ / "t");
        std::filesystem::create_directories(root_ / "t");
        if (c.manifest) Write(c.path, *c.manifest);
        if (c.heights) Write(kHeights, *c.heights);
        // Three old chunks and an old error text show that the loader replaces what it is given:
        // no case expects three chunks back.
        std::vector<TerrainChunk> chunks(3);
        std::string error = "stale";
        const bool ok = LoadTerrainManifest(root_ / c.path, c.scale, chunks, &error);
        EXPECT_EQ(ok, c.error.empty()) << error;
        if (c.error.empty()) {
            // This also holds for the cases with broken heights, so a caller learns nothing about
            // them from the error text.
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error.substr(0, c.error.size()), c.error);
            // On failure the old chunks are gone as well, so a caller cannot go on using them by
            // mistake.
            EXPECT_TRUE(chunks.empty());
        }
        if (c.check) c.check(chunks);
    }
}

TEST_F(BspTerrain, LayerPathsResolveAgainstTheManifestFolder) {
    Write("t/tex/grass.png", "png");
    Write(kManifest, Manifest(R"({"layerAlbedoPaths":["","tex\\grass.png"],"layerNormalPaths":["tex/grass.png"]})"));
    std::vector<TerrainChunk> chunks;
    ASSERT_TRUE(LoadTerrainManifest(root_ / kManifest, 1.0f, chunks));
    // Backslashes in the manifest and separators in the result both end up as forward slashes, so
    // the two spellings give equal strings.
    const std::string expected = (root_ / "t/tex/grass.png").generic_string();
    EXPECT_EQ(chunks.at(0).albedoPath, expected);
    EXPECT_EQ(chunks.at(0).normalPath, expected);
}

TEST_F(BspTerrain, HeightsSidecarCandidatesAndFailures) {
    TerrainHeightsMap map;
    std::string error = "stale";
    // Having no sidecar is a normal state and not a failure: the map is empty and the old error
    // text is cleared.
    EXPECT_TRUE(LoadTerrainHeights(root_ / kManifest, map, &error));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(error, "");

    // The editor's file beside the manifest, used when the first candidate is absent.
    Write("t/__editor/heights.json", R"({"chunks":[{"id":{"x":2,"y":-1},"resolution":1,"samples":[4]}]})");
    ASSERT_TRUE(LoadTerrainHeights(root_ / kManifest, map, &error));
    // Entries are keyed by the id as "x:y" in decimal, with the sign kept.
    ASSERT_EQ(map.count("2:-1"), 1u);
    EXPECT_EQ(map["2:-1"].samples, std::vector<float>{4.0f});

    struct Case {
        std::string_view name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"broken JSON", "[1,", "terrain height sidecar JSON parse failed: [json.exception.parse_error"},
        {"a number too large for a double", "[1e400]",
         "terrain height sidecar JSON parse failed: [json.exception.out_of_range"},
        {"no chunks", R"({"chunk":[]})", "terrain height sidecar missing chunks array"},
        {"a root that is no object", "[]", "terrain height sidecar missing chunks array"},
        {"an id of the wrong kind", R"({"chunks":[{"id":{"x":"2"}}]})", "[json.exception.type_error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(kHeights, c.text);  // the first candidate wins over the editor's file
        EXPECT_FALSE(LoadTerrainHeights(root_ / kManifest, map, &error));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        // In the first round the map still holds the entry loaded above, so this shows that a
        // failed load empties it.
        EXPECT_TRUE(map.empty());
    }
    // A folder with the candidate's name exists but cannot be read as a file. That is an error,
    // unlike a missing candidate, which is skipped.
    std::filesystem::create_directories(root_ / "d.vhterrain.heights.json");
    EXPECT_FALSE(LoadTerrainHeights(root_ / "d.json", map, &error));
    EXPECT_EQ(error, "could not open terrain height sidecar");
}

TEST_F(BspTerrain, ResolutionWhoseSquareWrapsIn32BitsStaysFlat) {
    // 65537^2 = 2^32 + 131073: with a 32-bit square this many samples would pass.
    Write(kManifest, Manifest(R"({"worldSizeMeters":4})"));
    Write(kHeights, Heights(65537, Samples(131073)));
    std::vector<TerrainChunk> chunks;
    ASSERT_TRUE(LoadTerrainManifest(root_ / kManifest, 1.0f, chunks));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].resolution, 65537);
    // Loading accepts the samples and takes their range without comparing their number with the
    // resolution.
    EXPECT_TRUE(chunks[0].hasHeightRange);
    TerrainRenderChunk mesh;
    ASSERT_TRUE(BuildTerrainChunkMesh(chunks[0], false, {}, mesh));
    // Four vertices and six indices are the flat quad. A 32-bit product would be 131073, equal to
    // the number of samples, and the grid would then be built and read far past its heights.
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.indices.size(), 6u);
}

// Does not check that n * n matches the samples, which the mismatch cases rely on. It sets no
// height range either, so the mesh code has to find the range from the samples.
TerrainChunk GridChunk(int32_t n, std::vector<float> heights, float size = 16.0f, float heightScale = 1.0f) {
    TerrainChunk chunk;
    chunk.worldSize = size;
    chunk.heightScale = heightScale;
    chunk.resolution = n;
    chunk.heights = std::move(heights);
    return chunk;
}

Vec3 Position(const BspWorldVertexNT& v) { return {v.x, v.y, v.z}; }
Vec3 Normal(const BspWorldVertexNT& v) { return {v.nx, v.ny, v.nz}; }

TEST(BspTerrainMesh, TwoByTwoGridOnBothUpAxes) {
    TerrainChunk chunk = GridChunk(2, {0, 1, 2, 3}, 16.0f, 0.5f);
    chunk.gx = 1;
    chunk.gz = -1;
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        TerrainRenderChunk mesh;
        // A leftover pointer that is never followed; the build has to clear it from a reused mesh.
        mesh.albedoTexture = reinterpret_cast<VYR_Texture*>(1);
        ASSERT_TRUE(BuildTerrainChunkMesh(chunk, zUp, {100, 200, 300}, mesh));
        EXPECT_EQ(mesh.albedoTexture, nullptr);
        ASSERT_EQ(mesh.vertices.size(), 4u);
        // Vertices 0 and 1 form row 0, and 2 and 3 form row 1. Both triangles share the diagonal
        // from 0 to 3, and the ray code must cut cells along the same one. The list is the same
        // for both up axes.
        EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 3, 0, 3, 2}));
        // Row 1, column 1: x from 16, second axis from -16, height 3 * 0.5.
        const auto at = [zUp](float x, float r, float h) {
            return zUp ? Vec3{100 + x, 200 + r, 300 + h} : Vec3{100 + x, 200 + h, 300 + r};
        };
        ExpectVec3Near(Position(mesh.vertices[0]), at(16, -16, 0), 1e-5f);
        ExpectVec3Near(Position(mesh.vertices[3]), at(32, 0, 1.5f), 1e-5f);
        // Counted from the chunk's own corner and not from the scene's origin: 16 / 8 = 2,
        // although this vertex lies at x = 132.
        EXPECT_FLOAT_EQ(mesh.vertices[3].u, 2.0f);  // repeats every 8 units
        EXPECT_FLOAT_EQ(mesh.vertices[3].v, 2.0f);
        EXPECT_FLOAT_EQ(mesh.vertices[1].u, 2.0f);
        EXPECT_FLOAT_EQ(mesh.vertices[1].v, 0.0f);
        ExpectVec3Near(mesh.boundsMin, at(16, -16, 0), 1e-5f);
        ExpectVec3Near(mesh.boundsMax, at(32, 0, 1.5f), 1e-5f);
        // The lowest sample is the darkest, the highest the brightest.
        EXPECT_FLOAT_EQ(mesh.vertices[0].g, 0.38f);
        EXPECT_FLOAT_EQ(mesh.vertices[3].g, 0.83f);
        EXPECT_FLOAT_EQ(mesh.vertices[3].a, 0.85f);
        // Heights rise by 0.5 along x and 1 along the second axis over 16:
        // the normal leans against both slopes.
        const float gx = 0.5f * 0.5f / 16.0f, gr = 1.0f * 0.5f / 16.0f;
        // Along x the scaled heights rise by 0.5 over 16, a slope of 0.03125, but the value
        // expected at this corner is half of it, 0.015625. The second axis is halved in the same
        // way, from 0.0625 to 0.03125. The 1 is the upward part before the vector is brought to
        // length 1.
        const float len = std::sqrt(gx * gx + gr * gr + 1.0f);
        ExpectVec3Near(Normal(mesh.vertices[0]),
                       zUp ? Vec3{-gx / len, -gr / len, 1 / len} : Vec3{-gx / len, 1 / len, -gr / len}, 1e-5f);
        EXPECT_EQ(mesh.vertices[0].tx, 1.0f);
        EXPECT_EQ(mesh.vertices[0].tw, 1.0f);
    }
}

TEST(BspTerrainMesh, EqualSamplesAreRangeOneAndPointStraightUp) {
    TerrainRenderChunk mesh;
    ASSERT_TRUE(BuildTerrainChunkMesh(GridChunk(3, std::vector<float>(9, 2.0f)), false, {}, mesh));
    ASSERT_EQ(mesh.vertices.size(), 9u);
    // 2 * 2 cells with two triangles of three indices each make 24.
    EXPECT_EQ(mesh.indices.size(), 24u);
    for (const BspWorldVertexNT& v : mesh.vertices) {
        // Highest and lowest are equal here, so their difference of 0 is replaced by 1 as divisor.
        // Each vertex then gets (2 - 2) / 1 = 0, the dark end of the colours.
        EXPECT_FLOAT_EQ(v.r, 0.12f);
        EXPECT_FLOAT_EQ(v.g, 0.38f);
        EXPECT_FLOAT_EQ(v.b, 0.14f);
        EXPECT_FLOAT_EQ(v.a, 0.85f);
        ExpectVec3Near(Normal(v), {0, 1, 0}, 1e-5f);
    }
    EXPECT_FLOAT_EQ(mesh.boundsMin.y, 2.0f);
    EXPECT_FLOAT_EQ(mesh.boundsMax.y, 2.0f);
}

TEST(BspTerrainMesh, NonFiniteHeightsBuildWithAZeroRange) {
    const float inf = std::numeric_limits<float>::infinity();
    TerrainRenderChunk mesh;
    ASSERT_TRUE(BuildTerrainChunkMesh(GridChunk(2, {0, inf, 0, 0}), true, {0, 0, 5}, mesh));
    // A single infinite sample sets the range of the whole grid to zero. The bounds then lie at
    // the origin's height of 5 instead of reaching to infinity.
    EXPECT_FLOAT_EQ(mesh.boundsMin.z, 5.0f);
    EXPECT_FLOAT_EQ(mesh.boundsMax.z, 5.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[0].g, 0.38f);  // (0 - 0) / 1
}

TEST(BspTerrainMesh, FlatQuadWhenTheGridDoesNotMatch) {
    struct Case {
        std::string_view name;
        TerrainChunk chunk;
    };
    // Comparing the square with the number of samples is not enough. 1 * 1 matches one sample, but
    // a single point spans no cell, and -2 * -2 = 4 matches four samples. Both need the lower
    // limit on the resolution.
    const Case cases[] = {
        {"no heights", GridChunk(0, {})},
        {"resolution 3 with 8 samples", GridChunk(3, std::vector<float>(8, 1.0f))},
        {"resolution 1", GridChunk(1, {4.0f})},
        {"negative resolution", GridChunk(-2, {1, 1, 1, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool zUp : {false, true}) {
            TerrainRenderChunk mesh;
            ASSERT_TRUE(BuildTerrainChunkMesh(c.chunk, zUp, {1, 2, 3}, mesh));
            ASSERT_EQ(mesh.vertices.size(), 4u);
            // The corners run around the quad here, while a grid stores them row by row, so the
            // index list differs from that of a 2 x 2 grid.
            EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
            const Vec3 up = zUp ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; ++k) {
                ExpectVec3Near(Normal(mesh.vertices[k]), up, 1e-5f);
                EXPECT_EQ(mesh.vertices[k].u, uv[k][0]);
                EXPECT_EQ(mesh.vertices[k].v, uv[k][1]);
                EXPECT_FLOAT_EQ(mesh.vertices[k].g, 0.62f);
                EXPECT_FLOAT_EQ(mesh.vertices[k].a, 0.5f);
            }
            ExpectVec3Near(Position(mesh.vertices[2]), zUp ? Vec3{17, 18, 3} : Vec3{17, 2, 19}, 1e-5f);
            // The box reaches 0.5 below and above the quad, so it is not without thickness: with
            // the origin's height at 2 it spans 1.5 to 2.5 when Y is up. A grid of equal heights
            // gets no such margin.
            ExpectVec3Near(mesh.boundsMin, zUp ? Vec3{1, 2, 2.5f} : Vec3{1, 1.5f, 3}, 1e-5f);
            ExpectVec3Near(mesh.boundsMax, zUp ? Vec3{17, 18, 3.5f} : Vec3{17, 2.5f, 19}, 1e-5f);
        }
    }
    // A size below the minimum is drawn 0.25 wide.
    TerrainChunk tiny = GridChunk(0, {}, 0.1f);
    TerrainRenderChunk mesh;
    ASSERT_TRUE(BuildTerrainChunkMesh(tiny, false, {}, mesh));
    EXPECT_FLOAT_EQ(mesh.boundsMax.x, 0.25f);
}

// Every triangle of the drawn mesh, both sides: what the ground's ray must
// agree with.
TerrainRayHit CastOverMesh(const TerrainRenderChunk& mesh, Vec3 o, Vec3 d, float maxDistance) {
    TerrainRayHit best;
    float reach = maxDistance;
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        const Vec3 a = Position(mesh.vertices[mesh.indices[k]]), b = Position(mesh.vertices[mesh.indices[k + 1]]),
                   c = Position(mesh.vertices[mesh.indices[k + 2]]);
        const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        // This is d x e2, and det is its dot product with e1. A det close to zero means that the
        // ray runs parallel to the triangle. Its sign is not looked at, so triangles seen from
        // behind count too.
        const Vec3 p{d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x};
        const double det = double{e1.x} * p.x + double{e1.y} * p.y + double{e1.z} * p.z;
        if (std::fabs(det) < 1e-12) continue;
        const Vec3 s{o.x - a.x, o.y - a.y, o.z - a.z};
        const double u = (double{s.x} * p.x + double{s.y} * p.y + double{s.z} * p.z) / det;
        const Vec3 q{s.y * e1.z - s.z * e1.y, s.z * e1.x - s.x * e1.z, s.x * e1.y - s.y * e1.x};
        const double v = (double{d.x} * q.x + double{d.y} * q.y + double{d.z} * q.z) / det;
        const double t = (double{e2.x} * q.x + double{e2.y} * q.y + double{e2.z} * q.z) / det;
        // u and v are the weights of the corners b and c, and points on an edge are inside. Hits
        // within 1e-4 of the start are ignored, so a ray starting on the surface does not meet it
        // at once.
        if (u < 0 || v < 0 || u + v > 1 || t <= 1e-4 || t > reach) continue;
        // Shrinking the reach to the latest hit leaves only hits at most as far away, so the
        // nearest one remains after the loop.
        reach = static_cast<float>(t);
        best = {true, reach, {}};
    }
    return best;
}

TEST(BspTerrainGround, RaysMeetTheDrawnTrianglesOnBothUpAxes) {
    // A bumpy 5 x 5 grid (spacing 2) and a flat chunk.
    std::vector<float> bumps;
    // The rows are the outer loop because the grid is stored row by row: sample i of row j has the
    // index j * 5 + i.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) bumps.push_back(std::sin(1.3f * i) + 0.7f * std::cos(0.9f * j) + 0.1f * i * j);
    TerrainChunk hill = GridChunk(5, bumps, 8.0f, 1.5f);
    hill.gx = -1;
    hill.gz = 2;
    TerrainChunk flat = GridChunk(0, {}, 8.0f);
    flat.gx = -1;
    flat.gz = 2;
    for (const TerrainChunk* chunk : std::vector<const TerrainChunk*>{&hill, &flat}) {
        for (const bool zUp : {false, true}) {
            SCOPED_TRACE(std::string(chunk == &hill ? "hill" : "flat") + (zUp ? ", Z up" : ", Y up"));
            // Y-up components (x, height, second axis) in the scene's frame.
            const auto at = [zUp](float x, float h, float r) { return zUp ? Vec3{x, r, h} : Vec3{x, h, r}; };
            // The chunk covers x -5 to 3 and the second axis 21 to 29.
            const Vec3 origin = at(3, -2, 5);
            TerrainRenderChunk mesh;
            ASSERT_TRUE(BuildTerrainChunkMesh(*chunk, zUp, origin, mesh));
            const TerrainSurface ground = MakeTerrainSurface(*chunk, zUp, origin);
            int hits = 0, rays = 0;
            // Rays from a lattice of points above, below and beside the chunk,
            // straight down, straight up, level and slanted, some along a grid
            // line, some reaching only part of the way.
            for (float x = -7.0f; x <= 5.0f; x += 1.3f)
                for (float r = 19.3f; r <= 31.0f; r += 1.9f)
                    for (const float h : {-6.0f, -0.5f, 5.0f})
                        for (const Vec3 dir : {at(0, -1, 0), at(0, 1, 0), at(1, 0, 0), at(0.6f, -0.64f, -0.48f),
                                               at(-0.36f, 0.48f, 0.8f), at(0.0f, -0.6f, 0.8f)}) {
                            for (const float reach : {3.0f, 40.0f}) {
                                const Vec3 o = at(x, h, r);
                                // The directions have length 1, for example 0.36 + 0.4096 + 0.2304
                                // = 1 for the first slanted one, so the t of the reference can be
                                // compared as a distance.
                                const TerrainRayHit want = CastOverMesh(mesh, o, dir, reach);
                                const TerrainRayHit got = RaycastTerrainSurface(ground, o, dir, reach);
                                ++rays;
                                hits += want.hit;
                                // Stops at the first disagreement, since the checks after it would
                                // compare the distance of a hit with that of a miss.
                                ASSERT_EQ(got.hit, want.hit)
                                    << "ray " << rays << " o " << o.x << "," << o.y << "," << o.z << " d " << dir.x
                                    << "," << dir.y << "," << dir.z << " reach " << reach << " got " << got.distance;
                                if (!got.hit) continue;
                                EXPECT_NEAR(got.distance, want.distance, 1e-4f) << "ray " << rays;
                                // The normal faces up out of the ground.
                                EXPECT_GT(zUp ? got.normal.z : got.normal.y, 0.0f);
                                // The reference returns no normal, so only the length and the
                                // upward side are checked, not the exact direction.
                                EXPECT_NEAR(std::hypot(got.normal.x, got.normal.y, got.normal.z), 1.0f, 1e-5f);
                            }
                        }
            // 10 * 7 points, 3 heights, 6 directions and 2 reaches make 2520 rays, so more than
            // 126 have to hit. Without this, both sides could agree by missing everything.
            EXPECT_GT(hits, rays / 20);  // the lattice does meet the ground often
        }
    }
}

TEST(BspTerrainGround, HeightsNotFiniteLeaveTheirCellsOpen) {
    const float inf = std::numeric_limits<float>::infinity();
    // Column 0 of row 0 is infinite: the two cells beside it stay open.
    const TerrainSurface ground = MakeTerrainSurface(GridChunk(3, {inf, 0, 0, 0, 0, 0, 0, 0, 0}, 4.0f), false, {});
    // The samples are 2 apart, so this ray goes down into the first cell, which has the infinite
    // corner.
    EXPECT_FALSE(RaycastTerrainSurface(ground, {0.5f, 5, 0.5f}, {0, -1, 0}, 10).hit);
    // The last cell has four finite corners, so one bad sample does not disable the rest of the
    // grid. The fall from 5 to 0 gives the distance.
    const TerrainRayHit hit = RaycastTerrainSurface(ground, {3.5f, 5, 3.5f}, {0, -1, 0}, 10);
    ASSERT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    // The number of samples matches the resolution, so this stays a grid with nothing to hit and
    // does not turn into the flat quad.
    const TerrainSurface none = MakeTerrainSurface(GridChunk(2, {inf, inf, inf, inf}, 4.0f), false, {});
    EXPECT_FALSE(RaycastTerrainSurface(none, {1, 5, 1}, {0, -1, 0}, 10).hit);
    // Rays that are not finite meet nothing.
    EXPECT_FALSE(RaycastTerrainSurface(ground, {std::nanf(""), 5, 3.5f}, {0, -1, 0}, 10).hit);
}

}  // namespace
}  // namespace VantaHollow::Testing
