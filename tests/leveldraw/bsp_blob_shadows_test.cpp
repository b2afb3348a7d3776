// Blob shadow discs and the pass over the player and props, with the ground
// given by fixed ray hits.
#include "leveldraw/bsp_blob_shadows.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "core/vec3_math.h"
#include "leveldraw/bsp_culling.h"
#include "tests/leveldraw/level_device_calls_fake.h"
#include "tests/support/scene_builder.h"

namespace {

using namespace VantaHollow::Testing;
using vh::leveldraw::test::FakeDevice;
using vh::leveldraw::test::RecordingCalls;

using vh::core::Dot;
using vh::core::Sub;

Vec3 Pos(const VYR3D_Vertex& v) { return {v.x, v.y, v.z}; }

// Rays hit a surface at a fixed point and normal; the calls are counted.
struct FixedGround {
    WorldRaycastHit hit{true, 1.5f, {1, 0, 2}, {0, 1, 0}, 0, -1};
    std::vector<std::pair<Vec3, float>> rays;  // origin, reach
    BlobShadowRay Ray() {
        return [this](Vec3 origin, Vec3 dir, float reach, bool includeProps) {
            EXPECT_FALSE(includeProps);
            EXPECT_EQ(dir.y, -1.0f);
            rays.push_back({origin, reach});
            return hit;
        };
    }
};

TEST(BlobShadows, ADiscIsAFanLiftedOffTheSurface) {
    RecordingCalls calls;
    DrawBlobShadowDisc(FakeDevice(), {1, 0, 2}, {0, 3, 0}, 0.5f, 0.4f, 0.02f);
    ASSERT_EQ(calls.draws.size(), 1u);
    const auto& d = calls.draws[0];
    ASSERT_EQ(d.vertices.size(), 17u);
    ASSERT_EQ(d.indices.size(), 48u);
    EXPECT_FLOAT_EQ(d.vertices[0].y, 0.02f);
    EXPECT_FLOAT_EQ(d.vertices[0].a, 0.4f);
    EXPECT_FLOAT_EQ(d.vertices[0].u, 0.5f);
    for (int i = 1; i < 17; ++i) {
        const Vec3 r = Sub(Pos(d.vertices[i]), Pos(d.vertices[0]));
        EXPECT_NEAR(std::sqrt(Dot(r, r)), 0.5f, 1e-5f);
        EXPECT_NEAR(r.y, 0.0f, 1e-6f);  // in the surface's plane
        EXPECT_EQ(d.vertices[i].a, 0.0f);
        EXPECT_EQ(d.vertices[i].r, 0.0f);
    }
    EXPECT_EQ((std::vector<uint32_t>(d.indices.begin(), d.indices.begin() + 6)),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ((std::vector<uint32_t>(d.indices.end() - 3, d.indices.end())), (std::vector<uint32_t>{0, 16, 1}));

    // On a wall facing x, the first tangent comes from (0, 0, 1): the first
    // rim vertex lies along +y ((0, 0, 1) x (1, 0, 0) = (0, 1, 0)).
    calls.draws.clear();
    DrawBlobShadowDisc(FakeDevice(), {0, 0, 0}, {1, 0, 0}, 1.0f, 1.0f, 0.0f);
    ASSERT_EQ(calls.draws.size(), 1u);
    EXPECT_NEAR(calls.draws[0].vertices[1].y, 1.0f, 1e-6f);
    EXPECT_NEAR(calls.draws[0].vertices[1].x, 0.0f, 1e-6f);

    // Nothing for a null device, no radius or no opacity.
    calls.draws.clear();
    DrawBlobShadowDisc(nullptr, {0, 0, 0}, {0, 1, 0}, 1, 1, 0);
    DrawBlobShadowDisc(FakeDevice(), {0, 0, 0}, {0, 1, 0}, 0, 1, 0);
    DrawBlobShadowDisc(FakeDevice(), {0, 0, 0}, {0, 1, 0}, 1, 0, 0);
    DrawBlobShadowDisc(FakeDevice(), {0, 0, 0}, {0, 1, 0}, NAN, 1, 0);
    EXPECT_TRUE(calls.draws.empty());
}

TEST(BlobShadows, CastersFindTheGroundBelowThem) {
    RecordingCalls calls;
    FixedGround ground;
    const Vec3 up{0, 1, 0};
    BlobShadowCaster caster{{1, 1, 2}, 0.85f, 0.55f, 2.0f, 30.0f};
    ProjectBlobShadow(FakeDevice(), nullptr, caster, up, 0.02f, ground.Ray());
    ASSERT_EQ(ground.rays.size(), 1u);
    EXPECT_EQ(ground.rays[0].first.y, 3.0f);
    EXPECT_EQ(ground.rays[0].second, 32.0f);
    ASSERT_EQ(calls.draws.size(), 1u);
    EXPECT_FLOAT_EQ(calls.draws[0].vertices[0].y, 0.02f);

    // No hit: nothing. A hit without a normal uses up.
    ground.hit.hit = false;
    ProjectBlobShadow(FakeDevice(), nullptr, caster, up, 0.02f, ground.Ray());
    EXPECT_EQ(calls.draws.size(), 1u);
    ground.hit.hit = true;
    ground.hit.normal = {0, 0, 0};
    ProjectBlobShadow(FakeDevice(), nullptr, caster, up, 0.02f, ground.Ray());
    ASSERT_EQ(calls.draws.size(), 2u);
    EXPECT_FLOAT_EQ(calls.draws[1].vertices[0].y, 0.02f);

    // No opacity or no radius: no ray at all.
    ground.rays.clear();
    for (auto [radius, opacity] : {std::pair{0.0f, 0.5f}, std::pair{0.5f, 0.0f}}) {
        caster.radius = radius;
        caster.opacity = opacity;
        ProjectBlobShadow(FakeDevice(), nullptr, caster, up, 0.02f, ground.Ray());
    }
    EXPECT_TRUE(ground.rays.empty());

    // The scene's own raycast is the default (the empty scene never hits).
    BspScene scene;
    caster = {{0, 1, 0}, 1, 1};
    ProjectBlobShadow(FakeDevice(), &scene, caster, up, 0.02f);
    EXPECT_EQ(calls.draws.size(), 2u);
}

TEST(BlobShadows, ThePassCoversThePlayerAndPropsWithAssetsInView) {
    Game::Settings settings;
    BspScene scene;
    const uint32_t b = AddPropBatch(scene, nullptr);
    AddBoxProp(scene, b, {0, 0, 0}, {1, 1, 1});                   // 0: in view
    AddBoxProp(scene, b, {50, 0, 0}, {51, 1, 1});                 // 1: out of view
    AddBoxProp(scene, b, {50, 0, 0}, {51, 1, 1}, "prop", false);  // 2: out of view, no bounds entry
    AddBoxProp(scene, b, {0, 0, 0}, {1, 1, 1});                   // 3: no asset path
    scene.props[3].assetPath.clear();
    scene.props[0].scale = 0.1f;
    scene.props[0].offset = {0, 0, 1};
    scene.props[0].yOffset = 2.0f;

    FrustumPlanes planes;
    planes.planes[0] = {-1, 0, 0, 10};  // x <= 10
    BlobShadowPassParams params;
    params.casters.push_back(PlayerBlobShadowCaster({3, 0, 3}, settings));
    params.cullProps = true;
    params.planes = &planes;

    RecordingCalls calls;
    FixedGround ground;
    DrawBlobShadows(FakeDevice(), scene, params, settings, ground.Ray());
    ASSERT_EQ(ground.rays.size(), 3u);  // the player, prop 0, prop 2
    EXPECT_EQ(ground.rays[0].first.x, 3.0f);
    EXPECT_EQ(ground.rays[1].first.z, 1.5f);        // position + offset
    EXPECT_FLOAT_EQ(ground.rays[1].first.y, 4.0f);  // + yOffset, + the ray's start height
    EXPECT_EQ(ground.rays[2].first.x, 50.5f);
    EXPECT_EQ(calls.calls.front(), "blend on");
    EXPECT_EQ(calls.calls.back(), "blend off");
    ASSERT_EQ(calls.draws.size(), 3u);
    const auto& player = calls.draws[0].vertices;
    EXPECT_FLOAT_EQ(player[0].a, 0.55f);
    const auto& prop = calls.draws[1].vertices;
    EXPECT_FLOAT_EQ(prop[0].a, 0.45f);
    const Vec3 rim = Sub(Pos(prop[1]), Pos(prop[0]));
    EXPECT_NEAR(std::sqrt(Dot(rim, rim)), 0.15f, 1e-5f);  // max(0.15, 0.8 x 0.1)

    // Without prop culling the prop out of view gets its disc too; without prop discs only the player.
    ground.rays.clear();
    params.cullProps = false;
    DrawBlobShadows(FakeDevice(), scene, params, settings, ground.Ray());
    EXPECT_EQ(ground.rays.size(), 4u);
    ground.rays.clear();
    params.propBlobShadows = false;
    DrawBlobShadows(FakeDevice(), scene, params, settings, ground.Ray());
    EXPECT_EQ(ground.rays.size(), 1u);

    // A Z-up level casts along -z.
    scene.zUp = true;
    params.casters.clear();
    params.propBlobShadows = true;
    ground.rays.clear();
    DrawBlobShadows(FakeDevice(), scene, params, settings, [&](Vec3 origin, Vec3 dir, float reach, bool) {
        EXPECT_EQ(dir.z, -1.0f);
        ground.rays.push_back({origin, reach});
        return WorldRaycastHit{};
    });
    EXPECT_EQ(ground.rays.size(), 3u);
}

}  // namespace
