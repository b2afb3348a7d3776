// The 3D layer through its recording seam: setter clamps, the flush rule,
// batching, the shadow pass, constant buffers, diagnostics, index checks,
// the pipeline's failure path and per-device states.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/render3d/device/device3d_fixture.h"

namespace vh::render3d::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Shadows fully on: every condition for casting holds.
void ShadowsOn(GraphicsDevice* d) {
    VYR3D_SetWorldMode(d, 1);
    VYR3D_SetShadowMapEnabled(d, 1);
    VYR3D_SetCastShadows(d, 1);
    VYR3D_SetDepthTest(d, 1);
    VYR3D_SetShadowMapSize(d, 128);
}

// Out-of-range numbers are pulled to the nearest limit, while input with no usable meaning leaves
// the stored value alone. The second half tells those apart from flushing, which is a separate
// matter for each setter.
TEST_F(Device3DTest, SettersClampAndKeepOldValuesOnBadInput) {
    ASSERT_TRUE(VYR3D_IsSupported(device));
    VYR3D_DeviceState* s = State();

    VYR3D_SetDebugVisualizeMode(device, -5);
    EXPECT_EQ(s->debugMode, 0);
    VYR3D_SetDebugVisualizeMode(device, 9);
    EXPECT_EQ(s->debugMode, 2);
    // The edge is held between 128 and 4096, so 50 is raised and 100000 is lowered.
    VYR3D_SetShadowMapSize(device, 50);
    EXPECT_EQ(s->shadowMapSize, 128);
    VYR3D_SetShadowMapSize(device, 100000);
    EXPECT_EQ(s->shadowMapSize, 4096);
    VYR3D_SetShadowParams(device, 5, -1);
    EXPECT_EQ(s->shadowStrength, 1.0f);
    EXPECT_EQ(s->shadowDepthBias, 0.0f);

    // Ambient 3 is stored as 1 and diffuse 3 as 2. The stored diffuse may thus exceed what the
    // shader gets, because the upload applies its own cap.
    VYR3D_SetShadeParams(device, 3, 3);
    EXPECT_EQ(s->shadeAmbient, 1.0f);
    EXPECT_EQ(s->shadeDiffuse, 2.0f);
    Tri t;
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    ASSERT_EQ(Count(Kind::Cb0Upload), 1u);
    // Row 14 of four floats starts at float 56, so this is float 57, the diffuse value.
    EXPECT_EQ(Of(Kind::Cb0Upload)[0]->data[14 * 4 + 1], 1.0f);  // the buffer caps diffuse at 1

    // Inside a pass with a pending batch: a bad camera position neither
    // changes nor flushes; a bad light direction keeps the old one but flushes.
    VYR3D_SetCameraPos(device, 1, 2, 3);
    // The direction is normalised when it is set: (0, -2, 0) has length 2 and is stored as (0, -1,
    // 0).
    VYR3D_SetShadowLightDir(device, 0, -2, 0);
    EXPECT_FLOAT_EQ(s->lightDir[1], -1.0f);
    VYR3D_Begin(device);
    records.clear();
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    // One call has a NaN in x and the other an infinity in y, so the check has to cover more than
    // one component and both kinds of value.
    VYR3D_SetCameraPos(device, kNaN, 0, 0);
    VYR3D_SetCameraPos(device, 0, kInf, 0);
    EXPECT_EQ(Count(Kind::ColourDraw), 0u);
    EXPECT_EQ(s->cameraPos[0], 1.0f);
    EXPECT_EQ(s->cameraPos[2], 3.0f);
    // A zero vector has no direction to normalise. The old one stays, yet the pending triangle is
    // drawn.
    VYR3D_SetShadowLightDir(device, 0, 0, 0);
    EXPECT_EQ(Count(Kind::ColourDraw), 1u);
    // The last flush emptied the batch, so a new triangle is needed for the next setter to have
    // something to flush.
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_SetShadowLightDir(device, kNaN, 1, 0);
    EXPECT_EQ(Count(Kind::ColourDraw), 2u);
    EXPECT_FLOAT_EQ(s->lightDir[0], 0.0f);
    EXPECT_FLOAT_EQ(s->lightDir[1], -1.0f);
    VYR3D_End(device);
}

// One setter in the table. Calling set with false passes the value a new device already holds, and
// with true another value. flushesOnSame says whether the setter draws the pending batch even when
// nothing changes.
struct FlushRow {
    const char* name;
    std::function<void(GraphicsDevice*, bool different)> set;
    bool flushesOnSame;
};

// A pending batch must be drawn with the state it was submitted under, so a setter that changes
// state has to flush first. Some setters compare with the stored value and skip the flush when it
// is equal; others flush on each valid call. The table fixes which setter does which.
TEST_F(Device3DTest, FlushRuleTable) {
    // These are static so that the captureless lambdas below can use them.
    static const VYR3D_PointLight kPoint{0, 1, 0, 5, 1, 1, 1, 1};
    static const VYR3D_SpotLight kSpot{0, 1, 0, 5, 0, -1, 0, 0.5f, 1, 1, 1, 1, 0.8f};
    static const VYR3D_FogDesc kFog{1, 1, 0.5f, 0.5f, 0.5f, 1, 10, 0, 0, 1, 1, 0};
    static const VYR3D_FogVolumeDesc kVolume{0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0};
    static const float kJoint[1][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    static const float kMoved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    auto flag = [](void (*fn)(GraphicsDevice*, int), int stored) {
        // Captured by value, because fn and stored are parameters that are gone by the time the
        // row runs.
        return [fn, stored](GraphicsDevice* d, bool diff) { fn(d, diff ? !stored : stored); };
    };
    // The unchanged value is the identity, and the changed one adds a translation of (1, 2, 3) in
    // elements 12 to 14.
    auto matrix = [](void (*fn)(GraphicsDevice*, const float*)) {
        return [fn](GraphicsDevice* d, bool diff) { fn(d, diff ? kMoved : kIdentity16); };
    };
    // The first eleven rows skip the flush on an equal value, the last ten do not. The value used
    // for "same" has to match the device's initial state, such as 0.55 for ambient or 1024 for the
    // map size. If a default changes, its row must change with it.
    const FlushRow rows[] = {
        {"WorldMode", flag(VYR3D_SetWorldMode, 0), false},
        {"WorldAlphaBlend", flag(VYR3D_SetWorldAlphaBlend, 0), false},
        {"AlphaTest", flag(VYR3D_SetAlphaTest, 0), false},
        {"DepthTest", flag(VYR3D_SetDepthTest, 1), false},
        {"ShadowMapEnabled", flag(VYR3D_SetShadowMapEnabled, 0), false},
        {"CastShadows", flag(VYR3D_SetCastShadows, 1), false},
        {"ShadowOnlyPass", flag(VYR3D_SetShadowOnlyPass, 0), false},
        {"DebugVisualizeMode", [](GraphicsDevice* d, bool diff) { VYR3D_SetDebugVisualizeMode(d, diff ? 1 : 0); },
         false},
        {"ShadeParams", [](GraphicsDevice* d, bool diff) { VYR3D_SetShadeParams(d, diff ? 0.3f : 0.55f, 1.0f); },
         false},
        {"ShadowParams", [](GraphicsDevice* d, bool diff) { VYR3D_SetShadowParams(d, diff ? 0.3f : 0.65f, 0.0025f); },
         false},
        {"ShadowMapSize", [](GraphicsDevice* d, bool diff) { VYR3D_SetShadowMapSize(d, diff ? 512 : 1024); }, false},
        {"CameraPos", [](GraphicsDevice* d, bool diff) { VYR3D_SetCameraPos(d, diff ? 1.0f : 0.0f, 0, 0); }, true},
        {"ShadowLightDir", [](GraphicsDevice* d, bool diff) { VYR3D_SetShadowLightDir(d, diff ? 1.0f : 0.0f, -1, 0); },
         true},
        {"ViewProj", matrix(VYR3D_SetViewProj), true},
        {"ModelMatrix", matrix(VYR3D_SetModelMatrix), true},
        {"ShadowLightViewProj", matrix(VYR3D_SetShadowLightViewProj), true},
        {"PointLights", [](GraphicsDevice* d, bool diff) { VYR3D_SetPointLights(d, &kPoint, diff ? 1 : 0); }, true},
        {"SpotLights", [](GraphicsDevice* d, bool diff) { VYR3D_SetSpotLights(d, &kSpot, diff ? 1 : 0); }, true},
        {"Fog", [](GraphicsDevice* d, bool diff) { VYR3D_SetFog(d, diff ? &kFog : nullptr); }, true},
        {"FogVolumes", [](GraphicsDevice* d, bool diff) { VYR3D_SetFogVolumes(d, &kVolume, diff ? 1 : 0); }, true},
        {"SkinPalette", [](GraphicsDevice* d, bool diff) { VYR3D_SetSkinPalette(d, kJoint, diff ? 1 : 0); }, true},
    };
    Tri t;
    // 21 setters times same or different times inside or outside a pass gives 84 combinations, all
    // run on one device. Each combination therefore has to leave the state as it found it.
    for (const FlushRow& row : rows) {
        for (bool different : {false, true}) {
            for (bool inPass : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + (different ? " different" : " same") +
                             (inPass ? " inside a pass" : " outside"));
                if (inPass) VYR3D_Begin(device);
                VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
                // Outside a pass the triangle has already been drawn by now, and clearing removes
                // its record. Any colour draw seen after this line comes from the setter.
                records.clear();
                row.set(device, different);
                const bool flushed = Count(Kind::ColourDraw) > 0;
                // For example, WorldMode with the same value inside a pass gives false, CameraPos
                // with the same value gives true, and outside a pass both give false.
                EXPECT_EQ(flushed, inPass && (different || row.flushesOnSame));
                // The pass ends before the value is put back, so that restoring it has no batch to
                // flush.
                if (inPass) VYR3D_End(device);
                row.set(device, false);  // back to the stored value
            }
        }
    }
}

// Inside a pass, draws that share texture and state are gathered and drawn as one when the pass
// ends.
TEST_F(Device3DTest, SameTextureDrawsMergeIntoOneRebasedDraw) {
    VYR_Texture* tex = MakeTexture(1, 1, {vh::platform::test::Pack(255, 255, 255, 255)});
    Tri t;
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, tex, t.v, 3, t.i, 3);
    // The second draw brings the same indices 0, 1, 2. Its vertices are appended after the first
    // three, so its indices are shifted by 3 and become 3, 4, 5.
    VYR3D_DrawIndexedTriangles(device, tex, t.v, 3, t.i, 3);
    EXPECT_EQ(Count(Kind::ColourDraw), 0u);  // still pending
    VYR3D_End(device);
    auto draws = Of(Kind::ColourDraw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->vertexCount, 6);
    EXPECT_EQ(draws[0]->indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(draws[0]->pixelShader, kWorldPS);
    EXPECT_EQ(draws[0]->texture, tex);
    // The 2D state has to come back after the last 3D draw, so End flushes first and restores
    // afterwards.
    EXPECT_EQ(records.back().kind, Kind::Restore2D);
    VYR_DestroyTexture(tex);
}

// The two vertex formats cannot share a batch. The NT draw must push out the pending plain
// triangle before drawing itself, or the two would appear in the wrong order.
TEST_F(Device3DTest, PlainThenNTKeepsOrderAndChoosesShaders) {
    Tri t;
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, t.nt, 3, t.i, 3);
    VYR3D_End(device);
    auto draws = Of(Kind::ColourDraw);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->vertexShader, kWorldVS);
    EXPECT_EQ(draws[0]->pixelShader, kWorldNoTexPS);
    EXPECT_EQ(draws[1]->vertexShader, kWorldNTVS);
    EXPECT_EQ(draws[1]->pixelShader, kWorldNoTexNTPS);
    // Outside world mode: no depth, alpha blending, clamp sampling.
    EXPECT_EQ(draws[0]->blend, Blend::Alpha);
    EXPECT_EQ(draws[0]->depth, Depth::Off);
    EXPECT_EQ(draws[0]->raster, Raster::Default);
    EXPECT_EQ(draws[0]->sampler0, State()->samplerClamp);
}

// Each row sets four switches and names the fixed state and the pixel shaders that must follow.
// Plain and NT draws have to agree on everything but the shader.
TEST_F(Device3DTest, FixedFunctionAndPixelShaderChoiceTables) {
    VYR_Texture* tex = MakeTexture(1, 1, {vh::platform::test::Pack(255, 255, 255, 255)});
    struct Case {
        int world, alphaBlend, alphaTest, depthTest;
        Blend blend;
        Depth depth;
        int plainPs, ntPs;
    };
    // Alpha testing takes precedence over alpha blending: with both on, the fourth row is opaque
    // and writes depth. Without world mode, depth stays off even though the depth test is on, as
    // the first and last rows show.
    const Case cases[] = {
        {0, 0, 0, 1, Blend::Alpha, Depth::Off, kWorldPS, kWorldNTPS},
        {1, 0, 0, 1, Blend::Opaque, Depth::TestWrite, kWorldPS, kWorldNTPS},
        {1, 1, 0, 1, Blend::Alpha, Depth::TestNoWrite, kWorldPS, kWorldNTPS},
        {1, 1, 1, 1, Blend::Opaque, Depth::TestWrite, kWorldAlphaTestPS, kWorldAlphaTestNTPS},
        {1, 0, 0, 0, Blend::Opaque, Depth::Off, kWorldPS, kWorldNTPS},
        {0, 0, 1, 1, Blend::Opaque, Depth::Off, kWorldAlphaTestPS, kWorldAlphaTestNTPS},
    };
    Tri t;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.world << c.alphaBlend << c.alphaTest << c.depthTest);
        VYR3D_SetWorldMode(device, c.world);
        VYR3D_SetWorldAlphaBlend(device, c.alphaBlend);
        VYR3D_SetAlphaTest(device, c.alphaTest);
        VYR3D_SetDepthTest(device, c.depthTest);
        // Cleared after the setters, so the records hold just the two draws below. These run
        // outside a pass, so neither waits in a batch. The texture matters too: with a null one,
        // the shaders without texture would be chosen.
        records.clear();
        VYR3D_DrawIndexedTriangles(device, tex, t.v, 3, t.i, 3);
        VYR3D_DrawIndexedTrianglesNT(device, tex, nullptr, t.nt, 3, t.i, 3);
        auto draws = Of(Kind::ColourDraw);
        ASSERT_EQ(draws.size(), 2u);
        for (const Record* r : draws) {
            EXPECT_EQ(r->blend, c.blend);
            EXPECT_EQ(r->depth, c.depth);
            EXPECT_EQ(r->raster, c.world ? Raster::World : Raster::Default);
            EXPECT_EQ(r->sampler0, c.world ? State()->samplerWrap : State()->samplerClamp);
        }
        EXPECT_EQ(draws[0]->pixelShader, c.plainPs);
        EXPECT_EQ(draws[1]->pixelShader, c.ntPs);
    }
    VYR_DestroyTexture(tex);
}

// Follows the shadow map through several passes: who casts into it, when it is cleared and when it
// is made anew. The sections build on each other's state, so their order matters.
TEST_F(Device3DTest, ShadowPassRules) {
    ShadowsOn(device);
    Tri t;

    // Plain draws outside a pass never cast.
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    EXPECT_EQ(Count(Kind::ShadowDraw), 0u);
    EXPECT_EQ(Count(Kind::ColourDraw), 1u);
    EXPECT_TRUE(Of(Kind::ColourDraw)[0]->shadowBound == false);  // no map made yet

    // A shadow-only pass: batched plain geometry reaches only the map, an NT
    // draw still draws colour; the map is cleared once.
    records.clear();
    VYR3D_SetShadowOnlyPass(device, 1);
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, t.nt, 3, t.i, 3);
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, t.nt, 3, t.i, 3);
    VYR3D_End(device);
    // Three draws go to the map in this pass, yet it is cleared once. Clearing per draw would wipe
    // out the casters that came earlier.
    EXPECT_EQ(Count(Kind::ShadowClear), 1u);
    auto shadows = Of(Kind::ShadowDraw);
    // One from the plain batch and one from each of the two NT draws.
    ASSERT_EQ(shadows.size(), 3u);
    EXPECT_EQ(shadows[0]->vertexShader, kShadowVS);
    EXPECT_EQ(shadows[0]->pixelShader, kShadowPS);
    EXPECT_EQ(shadows[0]->raster, Raster::Shadow);
    auto colours = Of(Kind::ColourDraw);
    // Only the NT draws remain here; the plain batch gave no colour draw because the pass is
    // shadow-only.
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0]->vertexShader, kWorldNTVS);
    EXPECT_TRUE(colours[0]->shadowBound);
    // The clear has to precede every caster, so it must be the first record of the pass.
    EXPECT_EQ(records.front().kind, Kind::ShadowClear);
    VYR3D_SetShadowOnlyPass(device, 0);

    // A new pass clears again.
    records.clear();
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_End(device);
    EXPECT_EQ(Count(Kind::ShadowClear), 1u);
    EXPECT_EQ(Count(Kind::ShadowDraw), 1u);
    // With shadow-only off again, the one batch is drawn twice, once into the map and once in
    // colour.
    EXPECT_EQ(Count(Kind::ColourDraw), 1u);

    // Alpha-blended world drawing casts nothing and writes no depth.
    records.clear();
    VYR3D_SetWorldAlphaBlend(device, 1);
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, t.nt, 3, t.i, 3);
    VYR3D_End(device);
    EXPECT_EQ(Count(Kind::ShadowDraw), 0u);
    for (const Record* r : Of(Kind::ColourDraw)) EXPECT_EQ(r->depth, Depth::TestNoWrite);

    // A size change gives a new square map of the new size.
    VYR3D_SetWorldAlphaBlend(device, 0);
    VYR3D_SetShadowMapSize(device, 256);
    // Changing the size from 128 to 256 only discards the old texture. The next draw that casts
    // makes the new one, here an NT draw, which casts even outside a pass.
    EXPECT_EQ(State()->shadowTexture, 0u);
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, t.nt, 3, t.i, 3);
    EXPECT_EQ(State()->shadowTextureEdge, 256);
}

// Begin and End do not nest. Begin starts with an empty batch whatever came before, and End
// restores the 2D state whether or not a pass is open.
TEST_F(Device3DTest, PassBracketDropsAndRestores) {
    Tri t;
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_Begin(device);  // the first pass's batch is dropped, not drawn
    VYR3D_End(device);
    EXPECT_EQ(Count(Kind::ColourDraw), 0u);
    // Two Begins and one End give one restore, so Begin itself does not restore.
    EXPECT_EQ(Count(Kind::Restore2D), 1u);

    records.clear();
    VYR3D_End(device);  // without Begin
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, Kind::Restore2D);
}

// The palette is cut to 128 joints and filled up with identities when it is shorter. The model
// matrix passed to a skinned draw serves that draw and does not stay behind.
TEST_F(Device3DTest, SkinPaletteAndModelMatrix) {
    std::vector<float[16]> joints(200);
    for (int j = 0; j < 200; ++j) {
        // Elements 0, 5, 10 and 15 are the diagonal, so this writes an identity matrix. The x
        // translation then holds the joint's number, which tells the joints apart after the
        // upload.
        for (int k = 0; k < 16; ++k) joints[j][k] = k % 5 == 0 ? 1.0f : 0.0f;
        joints[j][12] = static_cast<float>(j);
    }
    VYR3D_SetSkinPalette(device, joints.data(), 200);
    EXPECT_EQ(State()->skinPalette.size(), 128u);

    VYR3D_VertexSkinnedNT v[3] = {};
    // Gives the corners (0, 0, 0), (1, 0, 0) and (0, 1, 0). The joint indices and weights stay
    // zero, as only the uploads and the chosen shader are checked.
    for (int i = 0; i < 3; ++i) v[i].base = VN(static_cast<float>(i == 1), static_cast<float>(i == 2), 0);
    Tri t;
    const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    VYR3D_SetModelMatrix(device, model);
    VYR3D_DrawSkinnedNT(device, model, nullptr, nullptr, v, 3, t.i, 3);
    auto skins = Of(Kind::SkinUpload);
    ASSERT_EQ(skins.size(), 1u);
    EXPECT_EQ(skins[0]->data[127 * 16 + 12], 127.0f);  // caller's order, the 128th joint kept
    auto draws = Of(Kind::ColourDraw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->vertexShader, kSkinnedNTVS);
    // The model matrix starts at float 16 of the buffer, so its x translation is float 28.
    EXPECT_EQ(Of(Kind::Cb0Upload).back()->data[16 + 12], 5.0f);  // the draw's model
    // After the draw the stored matrix is the identity, not the one set before it. A caller that
    // needs its own matrix for later draws has to set it again.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(State()->modelMatrix[k], kIdentity16[k]);

    records.clear();
    // A count of 0 empties the palette even though the pointer is valid. The upload still has its
    // full 128 entries, so all of them must be identities.
    VYR3D_SetSkinPalette(device, joints.data(), 0);
    VYR3D_DrawSkinnedNT(device, kIdentity16, nullptr, nullptr, v, 3, t.i, 3);
    ASSERT_EQ(Count(Kind::SkinUpload), 1u);
    const auto& palette = Of(Kind::SkinUpload)[0]->data;
    for (int j = 0; j < 128; ++j)
        for (int k = 0; k < 16; ++k) ASSERT_EQ(palette[j * 16 + k], kIdentity16[k]) << j << " " << k;

    VYR3D_DrawSkinnedNT(device, nullptr, nullptr, nullptr, v, 3, t.i, 3);  // no model: nothing
    EXPECT_EQ(Count(Kind::ColourDraw), 1u);
}

// Gives each setter distinct values and checks where they land among the 160 floats, which form 40
// rows of four. The shaders read by position, so a moved row would break them without any compile
// error.
TEST_F(Device3DTest, Cb0FromAKnownState) {
    const float vp[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1};
    VYR3D_SetViewProj(device, vp);
    VYR3D_SetShadowMapEnabled(device, 1);
    VYR3D_SetShadowParams(device, 0.5f, 0.01f);
    VYR3D_SetWorldMode(device, 1);
    // Some inputs are meant to be altered on the way: this direction is normalised, the diffuse
    // value 1.5 is capped at 1, and the fog's axis 7 comes out as 1.
    VYR3D_SetShadowLightDir(device, 0, -3, 0);
    VYR3D_SetShadeParams(device, 0.25f, 1.5f);
    VYR3D_SetDebugVisualizeMode(device, 2);
    VYR3D_SetCameraPos(device, 1, 2, 3);
    const VYR3D_FogDesc fog{1, 4, 0.1f, 0.2f, 0.3f, 5, 50, 0.5f, 1, 9, 2, 7};
    VYR3D_SetFog(device, &fog);
    const VYR3D_FogVolumeDesc vol{1, 2, 3, 4, 5, 6, 0.5f, 1, 2, 0.4f, 0.5f, 0.6f, 1, 2, 0.3f, 4, 5, 0.5f, 0};
    VYR3D_SetFogVolumes(device, &vol, 1);
    Tri t;
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, t.nt, 3, t.i, 3);
    // This NT draw casts, since world mode and the shadow map are on and casting and the depth
    // test are on by default. The shadow pass uploads first, so the colour draw's buffer is the
    // second.
    ASSERT_EQ(Count(Kind::Cb0Upload), 2u);  // the shadow pass's and the colour draw's
    // A copy, because the later clear and draws would invalidate a reference into records.
    const std::vector<float> cb = Of(Kind::Cb0Upload)[1]->data;
    ASSERT_EQ(cb.size(), 160u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(cb[k], vp[k]) << k;  // the caller's order
    const std::vector<float> want12to19 = {
        0.5f,  0.01f, 1,    0,  // shadow params
        0,     -1,    0,    0,  // normalised light direction
        0.25f, 1,     2,    0,  // ambient, diffuse capped, debug view, no normal map
        1,     2,     3,    1,  // camera
        0.1f,  0.2f,  0.3f, 1,  // fog colour
        5,     50,    0.5f, 4,  // start, end, density, mode
        1,     9,     2,    1,  // height start, end, falloff, axis
        1,     0,     0,    0,  // one volume
    };
    // Row 12 starts at float 48, so these eight rows cover floats 48 to 79.
    for (size_t i = 0; i < want12to19.size(); ++i) EXPECT_FLOAT_EQ(cb[48 + i], want12to19[i]) << "float " << 48 + i;
    // The volumes take rows 20 to 39, grouped by property and not by volume: five groups of four
    // rows, with one row per volume in each group. Volume 0 thus uses rows 20, 24, 28, 32 and 36.
    const std::vector<float> volume0 = {1, 2, 3, 1, 4, 5, 6, 0.5f, 0.4f, 0.5f, 0.6f, 1, 1, 2, 0.3f, 2, 4, 5, 0.5f, 0};
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(cb[(20 + r * 4) * 4 + k], volume0[r * 4 + k]) << r << k;
    // Volumes 1..3 hold the filler rows.
    for (int i = 1; i < 4; ++i) {
        // Unused slots are not all zero, so zeroing the buffer would not be enough. As an example,
        // volume 1 in group 2 lies in row 20 + 8 + 1 = 29, at floats 116 to 119, and must hold 0,
        // 0, 0, 1.
        const float filler[5][4] = {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 0}};
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(cb[(20 + r * 4 + i) * 4 + k], filler[r][k]) << i << r << k;
    }

    // Fog off and shadows off give the off rows.
    VYR3D_SetFog(device, nullptr);
    VYR3D_SetShadowMapEnabled(device, 0);
    VYR3D_SetWorldMode(device, 0);
    // Drops the earlier uploads, so that index 0 below is the upload of the plain draw that
    // follows.
    records.clear();
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    const std::vector<float> off = Of(Kind::Cb0Upload)[0]->data;
    // Floats 48 and 50 are the shadow strength and the world mode or shadow switch in row 12; both
    // must be 0 even though the strength was set to 0.5.
    EXPECT_EQ(off[48], 0.0f);
    EXPECT_EQ(off[50], 0.0f);
    const float fogOff[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(off[64 + k], fogOff[k]) << k;
}

// Sets an environment variable for the length of a scope and removes it at the end, without
// bringing back an earlier value. It keeps only the pointer to the name, so the name must outlive
// it; the tests pass string literals.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~EnvVar() { unsetenv(name_); }

private:
    const char* name_;
};

// With the switch at 0 the matrices are uploaded in the other order: the translation in elements
// 12, 13 and 14 is found at 3, 7 and 11. Both the constant buffer and the palette must follow the
// switch, or skinned meshes would disagree with their camera.
TEST_F(Device3DTest, TransposeSwitchUploadsStoredOrderForCb0AndPalette) {
    EnvVar env("VH_TRANSPOSE_CB_MATRICES", "0");
    // The variables are read once and remembered, so the reset must come after setting them and
    // before the first draw.
    ResetDiagnosticsForTest();
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    const float joints[1][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}};
    VYR3D_SetViewProj(device, moved);
    VYR3D_SetSkinPalette(device, joints, 1);
    VYR3D_VertexSkinnedNT v[3] = {};
    Tri t;
    VYR3D_DrawSkinnedNT(device, kIdentity16, nullptr, nullptr, v, 3, t.i, 3);
    const auto& cb = Of(Kind::Cb0Upload).at(0)->data;
    EXPECT_EQ(cb[3], 4.0f);
    EXPECT_EQ(cb[7], 5.0f);
    EXPECT_EQ(cb[11], 6.0f);
    EXPECT_EQ(cb[12], 0.0f);
    const auto& palette = Of(Kind::SkinUpload).at(0)->data;
    EXPECT_EQ(palette[3], 7.0f);
    EXPECT_EQ(palette[12], 0.0f);
    EXPECT_EQ(palette[16 + 3], 0.0f);  // the identity joints are symmetric either way
}

// The log is limited to 256 lines, so a program that draws without end cannot fill it. It also
// reads its variable only once between resets.
TEST_F(Device3DTest, Cb0LogCountsItsLinesAndReadsTheVariableOnce) {
    Tri t;
    {
        EnvVar env("VH_DEBUG_LOG_CB0", "1");
        ResetDiagnosticsForTest();
        // Outside a pass each draw uploads once, so 300 draws make 300 uploads, 44 more than the
        // limit.
        for (int i = 0; i < 300; ++i) VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    }
    EXPECT_EQ(LogCount("VYR3D_uploadCB0: transpose=1 inModelColT=(0.000 0.000 0.000) inModelRowT="), 256u);
    {
        // Read once per process: changing the variable now changes nothing.
        EnvVar env("VH_DEBUG_LOG_CB0", "1");
        VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    }
    EXPECT_EQ(LogCount("VYR3D_uploadCB0:"), 256u);
    {
        EnvVar env("VH_DEBUG_LOG_CB0", "2");
        ResetDiagnosticsForTest();
        for (int i = 0; i < 5; ++i) VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    }
    // The value 2 does not turn the log on: the reset makes the variable be read anew, and still
    // the five draws add no line to the 256 already there.
    EXPECT_EQ(LogCount("VYR3D_uploadCB0:"), 256u);
}

// These two logs have limits of their own, 32 lines for the model matrix and 64 for skinned draws.
// The loops run 40 and 70 times to pass them.
TEST_F(Device3DTest, ModelAndSkinnedDrawLogs) {
    EnvVar a("VH_DEBUG_LOG_MODEL_MATRIX", "1");
    EnvVar b("VH_DEBUG_LOG_SKINNED_DRAW", "1");
    ResetDiagnosticsForTest();
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5f, 2, 3, 1};
    for (int i = 0; i < 40; ++i) VYR3D_SetModelMatrix(device, m);
    EXPECT_EQ(LogCount("VYR3D_SetModelMatrix: T=(1.500 2.000 3.000)"), 32u);
    VYR3D_VertexSkinnedNT v[3] = {};
    Tri t;
    for (int i = 0; i < 70; ++i) VYR3D_DrawSkinnedNT(device, m, nullptr, nullptr, v, 3, t.i, 3);
    // The needle spells out the whole line, so a changed label, order or number format fails here.
    // The translation shows under modelColT, from elements 12 to 14, while modelRowT stays zero.
    EXPECT_EQ(LogCount("VYR3D_drawSkinnedNT: modelColT=(1.500 2.000 3.000) modelRowT=(0.000 0.000 0.000) "
                       "vpColT=(0.000 0.000 0.000) vpRowT=(0.000 0.000 0.000) worldMode=0 depthTest=1 "
                       "worldAlpha=0 alphaTest=0"),
              64u);
}

// Indices are checked per triangle: one bad index costs its own triangle, and the others in the
// same draw survive. The check applies to plain, NT and batched draws alike.
TEST_F(Device3DTest, OutOfRangeIndexLeavesItsTriangleOut) {
    Tri t;
    const uint32_t bad[6] = {0, 1, 2, 0, 1, 3};  // 3 == the vertex count
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, bad, 6);
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, t.nt, 3, bad, 6);
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, bad, 6);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, bad, 5);  // a trailing partial triangle is dropped
    VYR3D_End(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    auto draws = Of(Kind::ColourDraw);
    // One plain draw, one NT draw, one merged batch from the pass and the final good draw.
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0]->indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(draws[1]->indices, (std::vector<uint32_t>{0, 1, 2}));
    // Each of the two batched draws keeps one triangle. The second is shifted by the first draw's
    // 3 vertices, so the dropped triangle leaves no gap in the indices.
    EXPECT_EQ(draws[2]->indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(draws[3]->indices, (std::vector<uint32_t>{0, 1, 2}));
    // The bad triangle is submitted three times, but the message appears once.
    EXPECT_EQ(LogCount("VYR3D: triangle index 3 at or above vertex count 3 left out"), 1u);

    // A draw whose every triangle is bad draws nothing.
    records.clear();
    const uint32_t allBad[3] = {5, 6, 7};
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, allBad, 3);
    EXPECT_EQ(Count(Kind::ColourDraw), 0u);
}

// Runs through null devices, null arrays, and zero or negative counts. Each call must return
// without drawing, and the setters must accept a null array whatever count comes with it.
TEST_F(Device3DTest, NullAndEmptyInputDrawsNothing) {
    Tri t;
    VYR3D_Begin(nullptr);
    VYR3D_End(nullptr);
    VYR3D_DrawIndexedTriangles(nullptr, nullptr, t.v, 3, t.i, 3);
    VYR3D_DrawIndexedTriangles(device, nullptr, nullptr, 3, t.i, 3);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 0, t.i, 3);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, nullptr, 3);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, -1);
    VYR3D_DrawIndexedTrianglesNT(device, nullptr, nullptr, t.nt, -3, t.i, 3);
    VYR3D_SetViewProj(device, nullptr);
    VYR3D_SetPointLights(device, nullptr, 5);
    VYR3D_SetSpotLights(device, nullptr, -1);
    VYR3D_SetFogVolumes(device, nullptr, 2);
    EXPECT_FALSE(VYR3D_IsSupported(nullptr));
    EXPECT_EQ(Count(Kind::ColourDraw), 0u);
}

// One failing shader is enough to make the whole 3D layer unavailable, even for plain draws that
// do not use it. Each entry point then tries again, so drawing resumes as soon as the shader
// compiles.
TEST_F(Device3DTest, PipelineFailureTakesTheFailurePathUntilTheShaderCompiles) {
    // The hook can be set after the device is open because the pipeline is not built until a 3D
    // call needs it.
    SetShaderFailHook([](const char* label) { return std::string(label) == "World NT PS"; });
    Tri t;
    EXPECT_FALSE(VYR3D_IsSupported(device));
    VYR3D_SetWorldMode(device, 1);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_End(device);
    // World mode was requested while the pipeline could not be built, so the request is not
    // stored.
    EXPECT_FALSE(State()->worldMode);
    EXPECT_EQ(Count(Kind::ColourDraw), 0u);
    EXPECT_EQ(Count(Kind::Cb0Upload), 0u);
    EXPECT_EQ(Count(Kind::Restore2D), 1u);  // End still restores 2D
    // IsSupported, SetWorldMode, the draw, Begin, the draw inside: one line each.
    EXPECT_EQ(LogCount("World NT PS compile failed (hr=0x80004005): "), 5u);
    // The same count without the shader's name shows that no other shader reported a failure.
    EXPECT_EQ(LogCount("compile failed"), 5u);

    // No reset is needed: the failure is not remembered, and the next Begin builds the pipeline.
    SetShaderFailHook(nullptr);
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    VYR3D_End(device);
    EXPECT_EQ(Count(Kind::ColourDraw), 1u);
    EXPECT_TRUE(VYR3D_IsSupported(device));
}

// State belongs to a device, is added when that device first uses the 3D layer and goes away with
// it. Neither step may touch the other device's state.
TEST_F(Device3DTest, TwoDevicesHaveIndependentStates) {
    VYR_Window* window2 = VYR_CreateWindow("second", 64, 64);
    ASSERT_NE(window2, nullptr);
    GraphicsDevice* device2 = VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window2), 64, 64, 1);
    ASSERT_NE(device2, nullptr);
    // Besides giving the first device a value to tell it by, this makes sure its state exists
    // before the count is taken. Otherwise the rise by one below could not be put down to the
    // second device.
    VYR3D_SetWorldMode(device, 1);
    const size_t before = DeviceStateCount();
    VYR3D_SetShadeParams(device2, 0.1f, 0.2f);
    Tri t;
    VYR3D_DrawIndexedTriangles(device2, nullptr, t.v, 3, t.i, 3);
    EXPECT_TRUE(GetDeviceState(device)->worldMode);
    EXPECT_FALSE(GetDeviceState(device2)->worldMode);
    // 0.55 is the default ambient, so the 0.1 set on the second device has not leaked into this
    // one.
    EXPECT_EQ(GetDeviceState(device)->shadeAmbient, 0.55f);
    EXPECT_EQ(DeviceStateCount(), before + 1);

    VYR_DestroyGraphicsDevice(device2);
    VYR_DestroyWindow(window2);
    VYR_PumpMessages(window2);
    EXPECT_EQ(DeviceStateCount(), before);
    EXPECT_TRUE(GetDeviceState(device)->worldMode);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    // Both devices report to the same recorder, so the record's device field shows which one drew.
    EXPECT_EQ(Of(Kind::ColourDraw).back()->device, device);
}

}  // namespace
}  // namespace vh::render3d::test
