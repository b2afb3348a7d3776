// The sky dome: its geometry and setters, the texture candidates and the
// per-level settings in a temporary asset tree, where its vertices land, and
// the colour of its top pixel on headless GL against the C++ reference.
#include "leveldraw/bsp_sky_dome.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_scene.h"
#include "leveldraw/bsp_scene_renderer.h"
#include "platform/assets/asset_paths.h"
#include "platform/texture_files.h"
#include "render3d/math3d.h"
#include "tests/render3d/device/device3d_fixture.h"

namespace vh::leveldraw::test {
namespace {

namespace fs = std::filesystem;
// The 3D layer's reference shading and its device fixture.
using namespace vh::render3d;
using namespace vh::render3d::test;

// The colour channels may differ by 1e-6, but alpha must be exactly 1, so a vertex that is even
// slightly transparent fails.
void ExpectColour(const VYR3D_Vertex& v, float r, float g, float b) {
    EXPECT_NEAR(v.r, r, 1e-6f);
    EXPECT_NEAR(v.g, g, 1e-6f);
    EXPECT_NEAR(v.b, b, 1e-6f);
    EXPECT_EQ(v.a, 1.0f);
}

// A new mesh starts dirty; Rebuild fills the vertex, unit position and index lists and clears the
// flag.
TEST(BspSkyDomeMesh, DefaultGeometry) {
    BspSkyDomeMesh mesh;
    EXPECT_TRUE(mesh.dirty);
    mesh.Rebuild();
    EXPECT_FALSE(mesh.dirty);
    // One column and one ring more than the 256 segments and 128 rings. The size is asserted
    // rather than expected because the lines below index into the list.
    ASSERT_EQ(mesh.vertices.size(), 33153u);  // 257 x 129
    ASSERT_EQ(mesh.unitPositions.size(), 33153u);
    // Each cell holds 12 indices: two triangles of three, each stored in both windings.
    ASSERT_EQ(mesh.indices.size(), 393216u);  // 256 x 128 x 12

    ExpectColour(mesh.vertices[0], 0.42f, 0.5f, 0.62f);      // the pole
    ExpectColour(mesh.vertices.back(), 0.12f, 0.18f, 0.3f);  // the rim
    EXPECT_NEAR(mesh.unitPositions[0].y, 1.0f, 1e-6f);
    // The rim lies 135 degrees from the pole; the texture stops at the horizon.
    EXPECT_NEAR(mesh.unitPositions.back().y, std::cos(135.0f * 3.1415927f / 180.0f), 1e-5f);
    EXPECT_EQ(mesh.vertices[0].v, 0.0f);
    EXPECT_EQ(mesh.vertices.back().v, 0.5f);
    // Vertices are stored ring by ring, 257 to a ring, so index 256 is the last one of ring 0.
    EXPECT_EQ(mesh.vertices[256].u, 1.0f);  // the seam repeats the first column
    // First cell, ring 0 / segment 0: both windings of its two triangles.
    const std::vector<uint32_t> firstCell(mesh.indices.begin(), mesh.indices.begin() + 12);
    // Vertices 0 and 1 lie on ring 0, and 257 and 258 sit below them on ring 1. The last six
    // indices repeat the two triangles in reverse order.
    EXPECT_EQ(firstCell, (std::vector<uint32_t>{0, 1, 258, 258, 257, 0, 0, 258, 1, 0, 257, 258}));
    // The last index names the last vertex, 33153 - 1, so the final cell reaches the rim without
    // running past the list.
    EXPECT_EQ(mesh.indices.back(), 33152u);
}

// Each case calls one setter on a freshly rebuilt default mesh and checks all four settings, so a
// setter that disturbs a neighbouring value fails too.
TEST(BspSkyDomeMesh, SettersClampAndMarkOnlyRealChanges) {
    struct Case {
        std::string_view name;
        void (*set)(BspSkyDomeMesh&);
        int32_t segments, rings;
        float phiMaxDeg, vMax;
        bool dirty;
    };
    const Case cases[] = {
        {"4 slices and 1 ring become 8 and 2", [](BspSkyDomeMesh& m) { m.SetResolution(4, 1); }, 8, 2, 135.0f, 0.5f,
         true},
        {"huge counts stop at 2048", [](BspSkyDomeMesh& m) { m.SetResolution(100000, 5000); }, 2048, 2048, 135.0f, 0.5f,
         true},
        {"the same resolution changes nothing", [](BspSkyDomeMesh& m) { m.SetResolution(256, 128); }, 256, 128, 135.0f,
         0.5f, false},
        {"180 degrees become 179", [](BspSkyDomeMesh& m) { m.SetPhiMaxDeg(180.0f); }, 256, 128, 179.0f, 0.5f, true},
        {"10 degrees become 30", [](BspSkyDomeMesh& m) { m.SetPhiMaxDeg(10.0f); }, 256, 128, 30.0f, 0.5f, true},
        {"an angle within 0.0001 changes nothing", [](BspSkyDomeMesh& m) { m.SetPhiMaxDeg(135.00005f); }, 256, 128,
         135.0f, 0.5f, false},
        {"vMax 0 becomes 0.05", [](BspSkyDomeMesh& m) { m.SetVMax(0.0f); }, 256, 128, 135.0f, 0.05f, true},
        {"vMax 3 becomes 1", [](BspSkyDomeMesh& m) { m.SetVMax(3.0f); }, 256, 128, 135.0f, 1.0f, true},
        {"the same vMax changes nothing", [](BspSkyDomeMesh& m) { m.SetVMax(0.5f); }, 256, 128, 135.0f, 0.5f, false},
        {"a NaN angle is not stored", [](BspSkyDomeMesh& m) { m.SetPhiMaxDeg(std::nanf("")); }, 256, 128, 135.0f, 0.5f,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BspSkyDomeMesh mesh;
        // Clears the flag a new mesh starts with; without this the cases that expect no change
        // would find the mesh dirty.
        mesh.Rebuild();
        c.set(mesh);
        EXPECT_EQ(mesh.segments, c.segments);
        EXPECT_EQ(mesh.rings, c.rings);
        // Compared exactly on purpose: 135.00005 must leave 135 in place rather than be stored as
        // a near value, and a stored NaN would equal nothing and fail.
        EXPECT_EQ(mesh.phiMaxDeg, c.phiMaxDeg);
        EXPECT_EQ(mesh.vMax, c.vMax);
        EXPECT_EQ(mesh.dirty, c.dirty);
    }
}

// A headless device over a temporary asset tree:
//   <root>/maps/level.json         the level's meta path (never read here)
//   <root>/maps/sky/...            sky images beside the level
//   <root>/assets/materials/...    the default panorama (when written)
class SkyDomeTest : public Device3DTest {
public:
    // The process id and the test name keep test processes running side by side out of each
    // other's tree, and remove_all clears what an earlier run with the same id may have left.
    void SetUp() override {
        Device3DTest::SetUp();
        root_ = fs::temp_directory_path() / ("vh_sky_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "maps/sky");
        Assets::SetBaseDirectory(root_);
        metaPath_ = root_ / "maps/level.json";
    }
    // The base directory is not held by the fixture, so it has to be cleared here or it would go
    // on naming a tree that is about to be deleted. The files go last, after the device.
    void TearDown() override {
        Assets::ClearBaseDirectory();
        Device3DTest::TearDown();
        fs::remove_all(root_);
    }

    // A 1 x 1 image of one colour (PNG bytes whatever the extension; the
    // decoder goes by content).
    void Image(const std::string& relative, uint8_t red = 255) {
        // SetUp creates only maps/sky, so an image elsewhere, such as the default panorama, needs
        // its folders made first.
        fs::create_directories((root_ / relative).parent_path());
        const uint8_t pixel[4] = {red, 0, 0, 255};
        ASSERT_TRUE(vh::platform::WritePngFile((root_ / relative).string().c_str(), pixel, 1, 1, 4));
    }
    void DefaultPanorama() { Image(kDefaultSkyDomeTexture, 10); }

    // Level({}) yields a meta with an empty sky section, which is not the same as BspSceneMeta{}
    // with no section at all; the tests rely on the difference.
    static BspSceneMeta Level(BspMetaSkydome sky) {
        BspSceneMeta meta;
        meta.skydome = std::move(sky);
        return meta;
    }

    fs::path root_, metaPath_;
};

// No .vhtex file is written, so each such name has to use its fallbacks. The stems b and c also
// have a .bmp, which would be picked if the order were wrong.
TEST_F(SkyDomeTest, TextureCandidatesInOrder) {
    Image("maps/sky/a.png");
    Image("maps/sky/b.jpg");
    Image("maps/sky/b.bmp");
    Image("maps/sky/c.jpeg");
    Image("maps/sky/c.bmp");
    Image("maps/sky/d.bmp");
    struct Case {
        std::string_view name;
        std::string texture;
        bool loads;
        std::string lastTried;  // relative to the root
    };
    const Case cases[] = {
        {"a missing .vhtex falls back to the .png of its stem", "sky/a.vhtex", true, "maps/sky/a.png"},
        {"then the .jpg, with the extension in any case", "sky/b.VHTEX", true, "maps/sky/b.jpg"},
        {"then the .jpeg", "sky/c.vhtex", true, "maps/sky/c.jpeg"},
        {"then the .bmp", "sky/d.vhtex", true, "maps/sky/d.bmp"},
        {"another extension is tried alone", "sky/a.png", true, "maps/sky/a.png"},
        {"nothing found: the last candidate is reported", "sky/none.vhtex", false, "sky/none.bmp"},
        {"a .png has no fallbacks", "sky/d.png", false, "sky/d.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string resolved;
        VYR_Texture* texture = LoadSkyDomeTexture({metaPath_, device}, c.texture, &resolved);
        EXPECT_EQ(texture != nullptr, c.loads);
        // A hit reports the full path below the root, while a miss reports the bare candidate:
        // sky/none.vhtex ends as sky/none.bmp with no root before it.
        const fs::path want = c.loads ? root_ / c.lastTried : fs::path(c.lastTried);
        EXPECT_EQ(fs::path(resolved).lexically_normal(), want.lexically_normal());
        // The loader hands the texture over to its caller, so each case destroys its own.
        if (texture) VYR_DestroyTexture(texture);
    }

    // Without a device the first candidate is resolved and nothing loads.
    const uint64_t loads = SkyDomeTextureLoadCountForTesting();
    std::string resolved;
    // The file sky/a.png exists, so the null result comes from the missing device and not from a
    // failed search.
    EXPECT_EQ(LoadSkyDomeTexture({metaPath_, nullptr}, "sky/a.png", &resolved), nullptr);
    EXPECT_EQ(fs::path(resolved).lexically_normal(), (root_ / "maps/sky/a.png").lexically_normal());
    EXPECT_EQ(SkyDomeTextureLoadCountForTesting(), loads);
}

TEST_F(SkyDomeTest, LevelSettingsPickTheTexture) {
    DefaultPanorama();
    Image("maps/sky/own.png");
    BspMetaSkydome own;
    own.texturePath = "sky/own.png";
    BspMetaSkydome missing;
    missing.texturePath = "sky/missing.png";
    BspMetaSkydome off;
    // The path names an image that does exist, so only the enabled flag can explain a dome without
    // a texture.
    off.enabled = false;
    off.texturePath = "sky/own.png";

    struct Case {
        std::string_view name;
        // Optional, so that a level without any meta can be told apart from a meta without a sky
        // section.
        std::optional<BspSceneMeta> meta;
        bool enabled, textured;
        std::string texturePath;
    };
    const Case cases[] = {
        {"a section without a name loads the default panorama", Level({}), true, true, kDefaultSkyDomeTexture},
        {"the level's own panorama", Level(own), true, true, "sky/own.png"},
        {"a missing panorama falls back to the default one", Level(missing), true, true, kDefaultSkyDomeTexture},
        {"enabled false switches the dome off", Level(off), false, false, ""},
        {"no section switches the dome off", BspSceneMeta{}, false, false, ""},
        {"no meta switches the dome off", std::nullopt, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BspSkyDome dome;
        // Every case starts from a dome that shows a sky already.
        const BspSceneMeta before = Level(own);
        BspSceneRenderer::LoadSkyDome(dome, device, &before, metaPath_);
        ASSERT_NE(dome.texture, nullptr);
        // The second load has to replace or drop what the first one set. With no section, for
        // example, the old texture and its path must both be gone.
        BspSceneRenderer::LoadSkyDome(dome, device, c.meta ? &*c.meta : nullptr, metaPath_);
        EXPECT_EQ(dome.enabled, c.enabled);
        EXPECT_EQ(dome.texture != nullptr, c.textured);
        EXPECT_EQ(dome.texturePath, c.texturePath);
    }
}

// The default panorama is not written here, so both the level's image and the fallback fail to
// load. The dome stays enabled and keeps the level's own path.
TEST_F(SkyDomeTest, WithoutAnyPanoramaTheDomeShowsTheGradient) {
    BspMetaSkydome missing;
    missing.texturePath = "sky/missing.png";
    const BspSceneMeta meta = Level(missing);
    BspSkyDome dome;
    BspSceneRenderer::LoadSkyDome(dome, device, &meta, metaPath_);
    EXPECT_TRUE(dome.enabled);
    EXPECT_EQ(dome.texture, nullptr);
    EXPECT_EQ(dome.texturePath, "sky/missing.png");

    dome.Draw(device, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 10.0f);
    ASSERT_NE(dome.whiteTexture, nullptr);
    const auto draws = Of(Kind::ColourDraw);
    ASSERT_EQ(draws.size(), 1u);
    // With no panorama the draw binds the dome's white texture, and the gradient comes from the
    // vertex colours.
    EXPECT_EQ(draws[0]->texture, dome.whiteTexture);

    dome.Reset();
    EXPECT_EQ(dome.whiteTexture, nullptr);
    EXPECT_FALSE(dome.enabled);
    // Drops the records made so far, so that an empty list shows the second Draw issued nothing.
    records.clear();
    dome.Draw(device, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 10.0f);
    EXPECT_TRUE(records.empty());  // disabled: nothing drawn
}

TEST_F(SkyDomeTest, ReloadingTheSameLevelKeepsTheTextureButAppliesItsResolution) {
    Image("maps/sky/own.png");
    BspMetaSkydome sky;
    sky.texturePath = "sky/own.png";
    BspSkyDome dome;
    BspSceneMeta meta = Level(sky);
    BspSceneRenderer::LoadSkyDome(dome, device, &meta, metaPath_);
    VYR_Texture* first = dome.texture;
    ASSERT_NE(first, nullptr);
    // Clears the dirty flag, so that finding it set at the end proves the second load changed the
    // mesh.
    dome.mesh.Rebuild();

    const uint64_t loads = SkyDomeTextureLoadCountForTesting();
    // The texture path stays the same; only the mesh settings change. Both values lie inside the
    // setters' limits and so arrive unclamped.
    meta.skydome->slices = 32;
    meta.skydome->phiMaxDeg = 90.0f;
    BspSceneRenderer::LoadSkyDome(dome, device, &meta, metaPath_);
    // The counter backs up the pointer check below, since a texture destroyed and loaded again
    // could come back at the same address.
    EXPECT_EQ(SkyDomeTextureLoadCountForTesting(), loads);
    EXPECT_EQ(dome.texture, first);
    EXPECT_EQ(dome.mesh.segments, 32);
    EXPECT_EQ(dome.mesh.rings, 128);  // not given: the default
    EXPECT_EQ(dome.mesh.phiMaxDeg, 90.0f);
    EXPECT_TRUE(dome.mesh.dirty);
}

// Called every frame, the level's own resolution must not rebuild the mesh
// every frame: only a real change does.
TEST_F(SkyDomeTest, TheMeshIsRebuiltOnlyWhenALevelChangesIt) {
    BspMetaSkydome custom;
    custom.slices = 64;
    custom.vMax = 0.8f;
    const BspSceneMeta customLevel = Level(custom);
    const BspSceneMeta defaultLevel = Level({});
    BspSkyDome dome;
    int rebuilds = 0;
    // Dirtiness is counted between the load and the draw because Draw rebuilds a dirty mesh and
    // clears the flag.
    auto frame = [&](const BspSceneMeta& meta) {
        BspSceneRenderer::LoadSkyDome(dome, device, &meta, metaPath_);
        if (dome.mesh.dirty) ++rebuilds;
        dome.Draw(device, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 10.0f);
        EXPECT_FALSE(dome.mesh.dirty);
    };
    dome.mesh.Rebuild();  // the defaults, built once
    frame(customLevel);
    // The same level again must add no rebuild. A load that first went back to the default 256
    // slices and then to 64 would mark the mesh dirty each time.
    frame(customLevel);
    EXPECT_EQ(rebuilds, 1);
    // 64 slices give 65 columns; the ring count is not given, so it keeps the default 128 and its
    // 129 rows.
    EXPECT_EQ(dome.mesh.vertices.size(), 65u * 129u);
    EXPECT_EQ(dome.mesh.vMax, 0.8f);
    // An empty section brings the defaults back, so the 64 slices and the vMax of 0.8 do not carry
    // over from the level before.
    frame(defaultLevel);
    frame(defaultLevel);
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(dome.mesh.vertices.size(), 33153u);
}

TEST_F(SkyDomeTest, PlacementFollowsThePassedAxesOffsetAndRadius) {
    BspSkyDome dome;
    dome.enabled = true;
    dome.centerOffsetUp = 2.0f;
    // The smallest grid the setter allows: three rows of 9 vertices, so the rim starts at index
    // 18.
    dome.mesh.SetResolution(8, 2);
    // Up is z here, not y, so a dome that assumed fixed world axes would land in the wrong place.
    const Vec3 camera{1, 2, 3}, up{0, 0, 1}, x{1, 0, 0}, z{0, 1, 0};

    struct Case {
        std::string_view name;
        float radius, used;
    };
    for (const Case& c : {Case{"a radius below 1 draws at 1", 0.25f, 1.0f}, Case{"a radius of 40", 40.0f, 40.0f}}) {
        SCOPED_TRACE(c.name);
        // Both cases draw the same dome, so the second must not build on the positions the first
        // left in the vertices.
        dome.Draw(device, camera, up, x, z, c.radius);
        const VYR3D_Vertex& pole = dome.mesh.vertices[0];
        EXPECT_NEAR(pole.x, 1.0f, 1e-4f);
        EXPECT_NEAR(pole.y, 2.0f, 1e-4f);
        EXPECT_NEAR(pole.z, 3.0f + 2.0f + c.used, 1e-4f);  // the offset and the pole both go along up
        // The rim's first vertex: sin(135 degrees) along x, cos along up.
        const VYR3D_Vertex& rim = dome.mesh.vertices[2 * 9];
        // With a radius of 40 the rim reaches 40 x 0.7071 = 28.28 along x, to 29.28, and drops as
        // far below the dome's centre at z = 5, to -23.28.
        EXPECT_NEAR(rim.x, 1.0f + c.used * std::sqrt(0.5f), 1e-4f);
        EXPECT_NEAR(rim.z, 5.0f - c.used * std::sqrt(0.5f), 1e-4f);
    }
}

TEST_F(SkyDomeTest, TopPixelMatchesTheGradientThroughTheReferenceShading) {
    ClearTo({0, 0, 0, 1});
    VYR3D_SetWorldMode(device, 0);
    VYR3D_SetDepthTest(device, 0);
    VYR3D_SetFog(device, nullptr);
    VYR3D_SetFogVolumes(device, nullptr, 0);
    // The camera looks straight up at the pole, so z serves as its up vector; y would be parallel
    // to the view. The far plane at 100 leaves the dome's radius of 50 in view.
    const vh::platform::Mat4 viewProj =
        BuildLookAtPerspective({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0471975f, float(kWidth) / kHeight, 0.1f, 100.0f);
    float vp[16];
    std::memcpy(vp, viewProj.m, sizeof vp);
    VYR3D_SetViewProj(device, vp);
    VYR3D_SetCameraPos(device, 0, 0, 0);

    BspSkyDome dome;
    dome.enabled = true;
    dome.Draw(device, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 50.0f);
    ASSERT_EQ(Count(Kind::ColourDraw), 1u);
    EXPECT_EQ(Of(Kind::ColourDraw)[0]->pixelShader, kWorldPS);

    SurfaceInput in{};
    const float top[4] = {0.42f, 0.5f, 0.62f, 1.0f};
    // The reference gets the surface at the pole: the gradient's top colour, a normal along y, a
    // point 50 above the camera and no shadow.
    for (int k = 0; k < 4; ++k) in.base[k] = in.vertexColor[k] = top[k];
    in.normal[1] = 1.0f;
    in.wpos[1] = 50.0f;
    in.shadow = 1.0f;
    // Packed from the device state after the draw, so the reference shades with the settings the
    // dome was drawn under.
    const auto want = ReferenceShade(PackCb0(*State(), true), PackPointLights(*State()), PackSpotLights(*State()), in);
    const auto got = Pixel(kWidth / 2, kHeight / 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], std::lround(want[k] * 255.0f), 2) << "channel " << k;
    // Two black pixels would pass the comparison above; blue above red, as in 0.62 against 0.42,
    // rules that out.
    EXPECT_GT(got[2], got[0]);  // the blue of the sky's top, not black
}

TEST_F(SkyDomeTest, RendererReleaseAndSyncResetTheDomeAndTheSmoothing) {
    DefaultPanorama();
    BspScene scene;
    scene.meta = Level({});
    scene.metaPath = metaPath_;
    BspSceneRenderer renderer;
    // Set by hand so that the sync has something to reset; the release below is given non-default
    // values for the same reason.
    renderer.smoothingValid = true;
    renderer.SyncSkyDome(device, &scene);
    EXPECT_FALSE(renderer.smoothingValid);
    EXPECT_TRUE(renderer.skyDome.enabled);
    EXPECT_NE(renderer.skyDome.texture, nullptr);

    renderer.smoothingValid = true;
    renderer.smoothedHeight = 3.0f;
    renderer.queries.frameCounter = 7;
    EXPECT_EQ(renderer.ReleaseGpuResources(), 0);
    EXPECT_FALSE(renderer.smoothingValid);
    EXPECT_EQ(renderer.smoothedHeight, 0.0f);
    EXPECT_EQ(renderer.queries.frameCounter, 0u);
    EXPECT_FALSE(renderer.skyDome.enabled);
    EXPECT_EQ(renderer.skyDome.texture, nullptr);

    renderer.SyncSkyDome(device, nullptr);  // no scene: no sky
    EXPECT_FALSE(renderer.skyDome.enabled);
}

}  // namespace
}  // namespace vh::leveldraw::test
