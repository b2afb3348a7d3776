// Fog, fog volumes, the far plane by fog, lights and the shadow light, from
// meta documents made in memory, against a recording 3D call table.
#include "leveldraw/bsp_atmosphere.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "tests/leveldraw/level_device_calls_fake.h"
#include "tests/support/scene_builder.h"

namespace {

using namespace VantaHollow::Testing;
using vh::leveldraw::test::FakeDevice;
using vh::leveldraw::test::RecordingCalls;

// Turns level metadata into fog, light and shadow values and compares them with numbers worked out
// by hand. Fog sections become device descriptors, volumes are ranked and cut to four, and the far
// plane is drawn in to just behind the fog; lights are sorted into point and spot lists, and a
// shadow section is laid over the settings. Tests of what reaches the device create a
// RecordingCalls first, pass FakeDevice() to the code and then read the recorder. Where one
// recorder serves several calls, the test clears the lists it is about to check again.
TEST(Fog, ModesParseExactly) {
    // Matching is case-sensitive, and text that matches no name means distance fog. "None"
    // therefore turns fog on, which the section checks below rely on.
    const std::pair<const char*, FogMode> cases[] = {
        {"none", FogMode::None},
        {"distance", FogMode::Distance},
        {"exp", FogMode::Exp},
        {"exponential", FogMode::Exp},
        {"height", FogMode::Height},
        {"distance_height", FogMode::DistanceHeight},
        {"exp_height", FogMode::ExpHeight},
        {"exponential_height", FogMode::ExpHeight},
        {"None", FogMode::Distance},
        {"EXP", FogMode::Distance},
        {"", FogMode::Distance},
        {"fog", FogMode::Distance},
    };
    for (const auto& [text, mode] : cases) EXPECT_EQ(ParseFogMode(text), mode) << text;

    // A section that sets neither mode nor enabled counts as on; its mere presence asks for fog.
    BspMetaFog fog;
    EXPECT_TRUE(IsFogSectionOn(fog));
    fog.mode = "None";
    EXPECT_TRUE(IsFogSectionOn(fog));
    fog.mode = "none";
    EXPECT_FALSE(IsFogSectionOn(fog));
    // With the mode gone, only the enabled flag can switch the section off.
    fog.mode.reset();
    fog.enabled = false;
    EXPECT_FALSE(IsFogSectionOn(fog));
}

TEST(Fog, SectionsRepairWhatTheirModeNeeds) {
    struct Case {
        const char* name;
        BspMetaFog fog;
        bool applyDefaults;
        int32_t mode;
        float end, density;
    };
    // Exponential fog with density 0 would show nothing, so the density is raised to 0.01 while
    // the given end of 40 stays.
    BspMetaFog exp0;
    exp0.mode = "exponential";
    exp0.density = 0.0f;
    exp0.end = 40.0f;
    // An end that is not beyond the start is moved to just past it: 50 + 0.01 = 50.01.
    BspMetaFog backwards;
    backwards.mode = "distance";
    backwards.start = 50.0f;
    backwards.end = 20.0f;
    // With defaults, the missing end becomes the 500 passed as the far plane and the missing mode
    // becomes distance.
    BspMetaFog noEnd;
    noEnd.start = 5.0f;
    BspMetaFog noMode;
    noMode.end = 30.0f;
    const Case cases[] = {
        {"exponential, density 0", exp0, true, 2, 40.0f, 0.01f},
        {"distance, end before start", backwards, true, 1, 50.01f, 0.0f},
        {"no end, defaults", noEnd, true, 1, 500.0f, 0.0f},
        {"no end, no defaults", noEnd, false, 3, 5.01f, 0.0f},  // the mode stays (height): no end fix
        {"no mode, no defaults", noMode, false, 3, 30.0f, 0.0f},
    };
    for (const Case& c : cases) {
        VYR3D_FogDesc desc{};
        // A mode set beforehand shows what applyDefaults does to a section that names none: true
        // replaces the 3 with 1, false leaves it.
        desc.mode = 3;  // height
        ApplyFogSection(desc, c.fog, 500.0f, c.applyDefaults);
        EXPECT_EQ(desc.mode, c.mode) << c.name;
        // With the mode left at 3 and no end in the section, desc.end has to keep its initial 0
        // even though the start is 5.
        if (c.mode == 3 && !c.fog.end)
            EXPECT_EQ(desc.end, 0.0f) << c.name;
        else
            EXPECT_NEAR(desc.end, c.end, 1e-4f) << c.name;
        EXPECT_NEAR(desc.density, c.density, 1e-6f) << c.name;
    }
}

TEST(Fog, FarPlaneFollowsTheFogAndTheVolumeTheEyeIsIn) {
    BspSceneMeta meta;
    EXPECT_EQ(ClipFarPlaneByFog(meta, {0, 0, 0}, 0.1f, 500.0f), 500.0f);
    meta.fog = BspMetaFog{};
    EXPECT_EQ(ClipFarPlaneByFog(meta, {0, 0, 0}, 0.1f, 500.0f), 500.0f);  // no end: the far plane
    meta.fog->end = 100.0f;
    // The plane lies behind the fog's end by a tenth of that end, but by no less than 10: 100
    // gives 110, 200 gives 220 and 1 gives 11.
    EXPECT_NEAR(ClipFarPlaneByFog(meta, {0, 0, 0}, 0.1f, 500.0f), 110.0f, 1e-3f);
    meta.fog->end = 200.0f;
    EXPECT_NEAR(ClipFarPlaneByFog(meta, {0, 0, 0}, 0.1f, 500.0f), 220.0f, 1e-3f);
    meta.fog->end = 1.0f;
    EXPECT_NEAR(ClipFarPlaneByFog(meta, {0, 0, 0}, 0.1f, 500.0f), 11.0f, 1e-3f);

    // Inside a volume with its own fog: that fog alone, even when the base is off.
    meta.fog->enabled = false;
    BspMetaEntity volume;
    volume.kind = "fog_volume";
    volume.pos = {0, 0, 0};
    volume.halfExtents = Vec3{5, 5, 5};
    // Half extent 5 and feather 10 let the volume's fog fade from full at x = 5 to nothing at x =
    // 15. The eyes below at x = 1, 10 and 20 are thus inside, at half weight (0.5 x 50 + 0.5 x 1 =
    // 25.5) and outside.
    volume.feather = 10.0f;
    volume.fogOverride = BspMetaFog{};
    volume.fogOverride->end = 50.0f;
    meta.entities.push_back(volume);
    EXPECT_NEAR(ClipFarPlaneByFog(meta, {1, 1, 1}, 0.1f, 500.0f), 60.0f, 1e-3f);
    // Halfway through its feather: half its fog, blended with the base (off, end 1).
    EXPECT_NEAR(ClipFarPlaneByFog(meta, {10, 0, 0}, 0.1f, 500.0f), 25.5f + 10.0f, 1e-3f);
    // Beyond the feather: the base alone, which is off.
    EXPECT_EQ(ClipFarPlaneByFog(meta, {20, 0, 0}, 0.1f, 500.0f), 500.0f);
    // A volume without its own fog never clips.
    meta.entities[0].fogOverride.reset();
    // The eye is inside the volume again, but without its own section only the base fog could
    // clip, and that is still off.
    EXPECT_EQ(ClipFarPlaneByFog(meta, {1, 1, 1}, 0.1f, 500.0f), 500.0f);
}

// A two-unit cube of fog. With ownFog it carries an empty section, which counts as enabled
// distance fog; without it the volume depends on the level's base fog.
BspMetaEntity Volume(Vec3 pos, bool ownFog = true) {
    BspMetaEntity e;
    e.kind = "fog_volume";
    e.pos = pos;
    e.halfExtents = Vec3{1, 1, 1};
    if (ownFog) e.fogOverride = BspMetaFog{};
    return e;
}

TEST(Fog, TheFourBestRankedVolumesAreSet) {
    BspSceneMeta meta;
    meta.entities = {
        Volume({0, 0, -30}),  // 0 hit, far
        Volume({5, 0, -10}),  // 1 missed, in front
        Volume({0, 0, 20}),   // 2 behind
        Volume({0, 0, -10}),  // 3 hit, near
        Volume({9, 0, -10}),  // 4 missed farther
        Volume({2, 0, 8}),    // 5 behind, nearer the ray
    };
    // This volume and the next two sit nearer on the view ray than any above and would rank first
    // if they counted. One is invisible, one has no extents and one has its kind in another letter
    // case, so none may appear in the order.
    meta.entities.push_back(Volume({0, 0, -5}));
    meta.entities.back().visible = false;
    meta.entities.push_back(Volume({0, 0, -5}));
    meta.entities.back().halfExtents.reset();
    meta.entities.push_back(Volume({0, 0, -5}));
    meta.entities.back().kind = "Fog_Volume";

    // Volumes the ray hits come first, nearest first, then those it misses in front, then those
    // behind. The direction has length 2, so the ranking must not depend on a unit vector.
    const auto ranked = RankFogVolumes(meta, {0, 0, 0}, {0, 0, -2}, 0.1f, 100.0f);
    std::vector<size_t> order;
    // Each candidate points into meta.entities, so its index is a pointer difference; changing
    // that vector would leave the ranking dangling.
    for (const auto& c : ranked) order.push_back(static_cast<size_t>(c.entity - meta.entities.data()));
    EXPECT_EQ(order, (std::vector<size_t>{3, 0, 1, 4, 5, 2}));

    RecordingCalls calls;
    ApplySceneFog(FakeDevice(), &meta, {0, 0, 0}, {0, 0, -1}, 0.1f, 100.0f, true);
    // Six volumes rank and four are sent, in ranking order: entities 3, 0, 1 and 4. The first is
    // thus at z = -10 and the last at x = 9.
    ASSERT_EQ(calls.volumes.size(), 4u);
    EXPECT_EQ(calls.volumes[0].centerZ, -10.0f);
    EXPECT_EQ(calls.volumes[3].centerX, 9.0f);
    // Follows the last argument of ApplySceneFog, which is true in this call.
    EXPECT_EQ(calls.volumes[0].heightAxisZ, 1);
    EXPECT_EQ(calls.CountOf("fog"), 0u);  // no base fog section

    // Volumes without their own fog follow the base fog; "none" volumes are dropped.
    meta.entities = {Volume({0, 0, -10}, false), Volume({0, 0, -20})};
    meta.entities[1].fogOverride->mode = "none";
    calls.volumes.clear();
    ApplySceneFog(FakeDevice(), &meta, {0, 0, 0}, {0, 0, -1}, 0.1f, 100.0f, false);
    // The first volume has no base fog to follow and the second is "none", so nothing is left to
    // send.
    EXPECT_TRUE(calls.volumes.empty());
    meta.fog = BspMetaFog{};
    meta.fog->mode = "exp";
    meta.fog->color = Vec3{0.2f, 0.3f, 0.4f};
    ApplySceneFog(FakeDevice(), &meta, {0, 0, 0}, {0, 0, -1}, 0.1f, 100.0f, false);
    ASSERT_EQ(calls.volumes.size(), 1u);
    // Mode, repaired density and colour all come from the base section, as this volume has none of
    // its own.
    EXPECT_EQ(calls.volumes[0].mode, 2);
    EXPECT_FLOAT_EQ(calls.volumes[0].density, 0.01f);
    EXPECT_FLOAT_EQ(calls.volumes[0].g, 0.3f);
    EXPECT_EQ(calls.fog.enabled, 1);
    // The section gives no end, so the far plane of 100 stands in.
    EXPECT_EQ(calls.fog.end, 100.0f);
}

TEST(Fog, ALevelsAtmosphereBecomesDeviceState) {
    const BspSceneMeta meta = AtmosphereMeta();
    RecordingCalls calls;
    // Looking along +z from the origin: the plain volume ahead, the one with its own fog behind.
    ApplySceneFog(FakeDevice(), &meta, {0, 1, 0}, {0, 0, 1}, 0.1f, 300.0f, false);
    EXPECT_EQ(calls.fog.enabled, 1);
    EXPECT_EQ(calls.fog.mode, 2);
    EXPECT_FLOAT_EQ(calls.fog.density, 0.01f);
    EXPECT_EQ(calls.fog.end, 80.0f);
    ASSERT_EQ(calls.volumes.size(), 2u);
    EXPECT_EQ(calls.volumes[0].centerZ, 20.0f);
    EXPECT_EQ(calls.volumes[0].mode, 2);  // the base fog's
    EXPECT_EQ(calls.volumes[1].mode, 1);  // its own
    EXPECT_EQ(calls.volumes[1].end, 30.0f);
    EXPECT_EQ(calls.volumes[1].feather, 4.0f);
    // The base fog ends at 80 and the volume's own at 30; the least margin of 10 gives 90 and 40.
    EXPECT_NEAR(ClipFarPlaneByFog(meta, {0, 1, 0}, 0.1f, 300.0f), 90.0f, 1e-3f);
    EXPECT_NEAR(ClipFarPlaneByFog(meta, {0, 1, -20}, 0.1f, 300.0f), 40.0f, 1e-3f);  // inside the volume

    const Game::Settings settings;
    EXPECT_EQ(BuildPointLights(meta).size(), 1u);
    EXPECT_EQ(BuildSpotLights(meta, settings).size(), 1u);
    const ShadowSetup setup = MakeShadowSetup(settings, &meta);
    EXPECT_EQ(setup.mapSize, 2048);
    EXPECT_EQ(setup.orthoHalfSize, 20.0f);
    EXPECT_EQ(setup.distance, 60.0f);
}

TEST(Lights, KindsAndCodesSortLightsIntoTheTwoLists) {
    struct Case {
        const char* kind;
        uint32_t code;
        bool point, spot;
    };
    // A light is a spot if its kind is "spot" in any letter case or its code is 2. It is a point
    // light if its kind is "point" or empty, whatever the code, or if the kind is unknown and the
    // code is 0. So "point" with code 2 lands in both lists, and "sun" with code 0 in neither.
    const Case cases[] = {
        {"Spot", 0, false, true},  {"SPOT", 1, false, true}, {"lamp", 2, false, true}, {"lamp", 0, true, false},
        {"lamp", 1, false, false}, {"sun", 2, false, true},  {"sun", 0, false, false}, {"Directional", 0, false, false},
        {"point", 2, true, true},  {"", 2, true, true},      {"", 0, true, false},
    };
    const Game::Settings settings;
    for (const Case& c : cases) {
        BspSceneMeta meta;
        BspMetaLight light;
        light.kind = c.kind;
        light.type = c.code;
        meta.lights.push_back(light);
        EXPECT_EQ(IsPointLightKind(light), c.point) << c.kind << " " << c.code;
        EXPECT_EQ(BuildPointLights(meta).size(), c.point ? 1u : 0u) << c.kind << " " << c.code;
        EXPECT_EQ(BuildSpotLights(meta, settings).size(), c.spot ? 1u : 0u) << c.kind << " " << c.code;
    }

    // Unusable intensity or range: skipped.
    BspSceneMeta meta;
    // NAN fails every ordered comparison and INFINITY is above zero, so a plain "not positive"
    // test would let both through.
    for (const float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        BspMetaLight l;
        l.intensity = bad;
        meta.lights.push_back(l);
        // Intensity is made valid again so that the range alone has to reject the second light.
        l.intensity = 1;
        l.range = bad;
        meta.lights.push_back(l);
    }
    EXPECT_TRUE(BuildPointLights(meta).empty());
}

TEST(Lights, PointAndSpotValues) {
    BspSceneMeta meta;
    BspMetaLight point;
    point.pos = {1, 2, 3};
    point.range = 0.01f;
    point.intensity = 3;
    // Diffuse and emissive are added per channel and clamped to 0..1: 0.8 + 0.4 = 1.2 gives 1, 0.5
    // - 1 = -0.5 gives 0, and 1.5 + 0 gives 1.
    point.colorDiffuse = {0.8f, 0.5f, 1.5f};
    point.colorEmissive = {0.4f, -1.0f, 0};
    meta.lights.push_back(point);
    const auto points = BuildPointLights(meta);
    ASSERT_EQ(points.size(), 1u);
    // The tiny range of 0.01 is raised to the minimum of 0.05 and the light is kept.
    EXPECT_FLOAT_EQ(points[0].range, 0.05f);
    EXPECT_FLOAT_EQ(points[0].r, 1.0f);
    EXPECT_FLOAT_EQ(points[0].g, 0.0f);
    EXPECT_FLOAT_EQ(points[0].b, 1.0f);
    EXPECT_FLOAT_EQ(points[0].intensity, 3.0f);

    meta.lights.clear();
    BspMetaLight spot;
    spot.kind = "spot";
    spot.yawDeg = 90;
    spot.outerAngleDeg = 120;
    meta.lights.push_back(spot);
    Game::Settings settings;
    auto spots = BuildSpotLights(meta, settings);
    ASSERT_EQ(spots.size(), 1u);
    // Yaw 90 points along +x, and the -1 in y is the drop taken from the settings' default. The
    // vector is not normalised.
    EXPECT_NEAR(spots[0].dirX, 1.0f, 1e-6f);
    EXPECT_NEAR(spots[0].dirY, -1.0f, 1e-6f);
    EXPECT_NEAR(spots[0].dirZ, 0.0f, 1e-6f);
    // The full cone angle is clamped first and halved afterwards: 120 becomes 89, and the cosine
    // is that of 44.5 degrees.
    const float cos89 = std::cos(89.0f * 0.5f * 3.1415927f / 180.0f);
    EXPECT_FLOAT_EQ(spots[0].outerCos, cos89);
    EXPECT_FLOAT_EQ(spots[0].innerCos, cos89);  // 0 gives 120 x 0.75 = 90, clamped to 89

    // Defaults: outer 40, inner 30; a given direction is kept; the settings' up steers the drop.
    meta.lights[0].outerAngleDeg = 0;
    meta.lights[0].hasDir = true;
    meta.lights[0].dir = {0, 0, -3};
    spots = BuildSpotLights(meta, settings);
    EXPECT_FLOAT_EQ(spots[0].outerCos, std::cos(20.0f * 3.1415927f / 180.0f));
    EXPECT_FLOAT_EQ(spots[0].innerCos, std::cos(15.0f * 3.1415927f / 180.0f));
    // A given direction passes through with its length of 3, without normalising or an added drop.
    EXPECT_EQ(spots[0].dirZ, -3.0f);
    meta.lights[0].hasDir = false;
    settings.shadowLightDirUp = 0.0f;
    // An up value of 0 would aim the spot level; the drop is held at -0.1 so that it still points
    // down.
    EXPECT_NEAR(BuildSpotLights(meta, settings)[0].dirY, -0.1f, 1e-6f);
}

TEST(Shadows, SectionOverridesSettingsAndShapesTheLightBox) {
    Game::Settings settings;
    BspSceneMeta meta;
    meta.shadows = BspMetaShadows{};
    meta.shadows->enabled = false;
    meta.shadows->shadeAmbient = 0.3f;

    RecordingCalls calls;
    ShadowSetup setup = MakeShadowSetup(settings, &meta);
    auto result = ApplyShadowSetup(FakeDevice(), settings, setup, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, 1.7f);
    EXPECT_FALSE(result.shadowEnabled);
    EXPECT_FALSE(result.lightMatrixValid);
    // Shading values are sent even with shadows off, because they apply without a shadow map; no
    // map size or light matrix follows.
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"shade", "shadows off"}));
    EXPECT_FLOAT_EQ(calls.shade.first, 0.3f);
    EXPECT_FLOAT_EQ(calls.shade.second, 1.0f);

    // Defaults: direction (-0.25, -1, -0.35) normalised.
    calls.calls.clear();
    // Without metadata the settings alone decide, and their defaults have shadows on.
    setup = MakeShadowSetup(settings, nullptr);
    EXPECT_TRUE(setup.enabled);
    result = ApplyShadowSetup(FakeDevice(), settings, setup, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, 1.7f);
    EXPECT_TRUE(result.shadowEnabled && result.lightMatrixValid);
    // The length is the square root of 0.0625 + 1 + 0.1225 = 1.185, about 1.0886, so y comes to
    // about -0.919.
    const float n = std::sqrt(0.25f * 0.25f + 1.0f + 0.35f * 0.35f);
    EXPECT_NEAR(result.lightDir.x, -0.25f / n, 1e-6f);
    EXPECT_NEAR(result.lightDir.y, -1.0f / n, 1e-6f);
    EXPECT_NEAR(result.lightDir.z, -0.35f / n, 1e-6f);
    EXPECT_NEAR(calls.lightDir[1], -1.0f / n, 1e-6f);
    // The exact sequence is compared, so an added, missing or reordered device call fails here.
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"shade", "shadows on", "map size", "shadow params", "light matrix",
                                                     "light dir"}));

    // The light box: orthoHalfSize 2 becomes 5; distance 200 puts the far plane at 800.
    auto depthOf = [](const std::array<float, 16>& m, Vec3 p) { return p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]; };
    // The point is multiplied as a row vector, with the translation in elements 12 to 14. The
    // projection is orthographic, so there is no divide by w.
    auto xOf = [](const std::array<float, 16>& m, Vec3 p) { return p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]; };
    meta.shadows = BspMetaShadows{};
    meta.shadows->orthoHalfSize = 2.0f;
    meta.shadows->distance = 200.0f;
    meta.shadows->lightDir = Vec3{0, -1, 0};
    setup = MakeShadowSetup(settings, &meta);
    // A direction from the shadow section is marked as being in world space.
    EXPECT_TRUE(setup.lightDirIsWorld);
    result = ApplyShadowSetup(FakeDevice(), settings, setup, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 0.0f);
    // Straight down from 200 above the focus: the far plane lies 800 from the light.
    EXPECT_NEAR(depthOf(result.lightViewProj, {0, 200.0f - 800.0f, 0}), 1.0f, 1e-3f);
    // With a half size of 5, x = 5 lies on the box's edge at 1; an unraised 2 would give 2.5. The
    // absolute value allows the light's x axis to point either way.
    EXPECT_NEAR(std::fabs(xOf(result.lightViewProj, {5, 0, 0})), 1.0f, 1e-4f);
}

}  // namespace
