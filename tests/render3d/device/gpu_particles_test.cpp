// The GPU particles on headless GL: the ring of slots, the compute step
// against its C++ twin, and the pixels of the three blend passes.
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "render3d/math3d.h"
#include "tests/render3d/device/device3d_fixture.h"

namespace vh::render3d::test {
namespace {

class GpuParticlesTest : public Device3DTest {
public:
    void SetUp() override {
        Device3DTest::SetUp();
        SetParticleUploadRecorder([this](const ParticleUpload& u) { uploads.push_back(u); });
    }
    void TearDown() override {
        SetParticleUploadRecorder(nullptr);
        SetParticleRunsOverride({});
        Device3DTest::TearDown();
    }

    // A still particle in front of an identity camera, covering clip space
    // -size..size around (x, y).
    static VYR3D_GpuParticleBurst Still(float x, float y, float size, VYR_Color c, float blend = 0) {
        VYR3D_GpuParticleBurst b{};
        b.count = 1;
        b.posX = x;
        b.posY = y;
        b.posZ = 0.5f;
        b.lifetime = 10;
        b.size = size;
        b.color0[0] = c.r;
        b.color0[1] = c.g;
        b.color0[2] = c.b;
        b.color0[3] = c.a;
        b.blendMode = blend;
        return b;
    }

    void Draw(float dt = 0.0f) {
        VYR3D_GpuParticlesUpdateAndDraw(device, nullptr, nullptr, dt, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0);
    }

    std::vector<ParticleUpload> uploads;
};

TEST_F(GpuParticlesTest, RingWrapsAndAdvancesByTheCountModuloItsSize) {
    VYR3D_GpuParticleBurst b = Still(0, 0, 1, {1, 1, 1, 1});
    b.count = 65530;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    ASSERT_EQ(State()->ringHead, 65530);
    uploads.clear();
    b.count = 10;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].firstSlot, 65530);
    EXPECT_EQ(uploads[0].count, 6);
    EXPECT_EQ(uploads[1].firstSlot, 0);
    EXPECT_EQ(uploads[1].count, 4);
    EXPECT_EQ(State()->ringHead, 4);

    VYR3D_GpuParticlesReset(device);
    uploads.clear();
    b.count = 70000;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].firstSlot, 0);
    EXPECT_EQ(uploads[0].count, 65536);
    EXPECT_EQ(State()->ringHead, 4464);

    // A count near the int limit neither overflows nor writes more than the ring.
    uploads.clear();
    b.count = 2147483647;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].count + uploads[1].count, 65536);
    EXPECT_EQ(State()->ringHead, static_cast<int>((4464 + 2147483647LL) % 65536));

    uploads.clear();
    b.count = 0;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    VYR3D_GpuParticlesSpawnBurst(device, nullptr);
    EXPECT_TRUE(uploads.empty());
}

TEST_F(GpuParticlesTest, ResetThenTheSameBurstsGiveIdenticalBytesInBothBuffers) {
    VYR3D_GpuParticleBurst a = Still(0, 0, 1, {1, 0, 0, 1});
    a.count = 5;
    a.spread = 0.5f;
    a.speedVariance = 2;
    VYR3D_GpuParticleBurst s = a;
    s.count = 3;
    s.shape = 1;
    s.radius = 2;
    auto run = [&] {
        VYR3D_GpuParticlesSpawnBurst(device, &a);
        VYR3D_GpuParticlesSpawnBurst(device, &s);
        return ReadParticleBuffer(device, 0, 0, 8);
    };
    const std::vector<float> first = run();
    EXPECT_EQ(ReadParticleBuffer(device, 1, 0, 8), first);
    uint32_t rng = kParticleSeed;
    std::vector<float> want = BuildParticleRecords(a, 5, rng);
    const std::vector<float> more = BuildParticleRecords(s, 3, rng);
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(std::memcmp(first.data(), want.data(), want.size() * 4), 0);

    VYR3D_GpuParticlesReset(device);
    EXPECT_EQ(ReadParticleBuffer(device, 0, 0, 1), std::vector<float>(kParticleFloats, 0.0f));
    EXPECT_EQ(run(), first);
}

// Records that exercise each branch of the step, run through one dispatch.
TEST_F(GpuParticlesTest, OneDispatchMatchesTheCppStep) {
    auto live = [] {
        ParticleRecord p{};
        p[1] = 5;
        p[3] = 1;
        p[4] = 1;
        p[5] = -2;
        p[6] = 0.5f;
        p[7] = 2;
        p[8] = p[9] = 1;
        p[13] = 0.3f;  // rotation speed
        return p;
    };
    struct Case {
        std::string_view name;
        ParticleRecord p;
    };
    std::vector<Case> cases;
    cases.push_back({"global gravity", live()});
    {
        ParticleRecord p = live();
        p[44] = 1, p[45] = 2, p[46] = -1, p[47] = 0.7f;
        cases.push_back({"own gravity and drag", p});
    }
    {
        ParticleRecord p = live();
        p[48] = 0, p[49] = 2, p[51] = 1;
        cases.push_back({"noise of zero strength is off", p});
    }
    for (float type : {1.0f, 2.0f}) {
        ParticleRecord p = live();
        p[48] = 3, p[49] = 0.8f, p[50] = 1.2f, p[51] = type;
        cases.push_back({type == 1 ? "simplex noise" : "curl noise", p});
    }
    {
        ParticleRecord p = live();
        p[1] = 0.05f;
        p[56] = 1, p[57] = 0, p[58] = 0.5f, p[59] = 0.25f;
        cases.push_back({"ground bounce and friction", p});
    }
    {
        ParticleRecord p = live();
        p[1] = 0.05f;
        p[56] = 1, p[60] = 1;
        cases.push_back({"kill on collision", p});
    }
    for (float once : {1.0f, 0.0f}) {
        ParticleRecord p = live();
        p[3] = 0.05f;
        p[64] = 1, p[65] = once, p[66] = 1;  // already done once
        p[67] = 0.6f, p[68] = 2, p[69] = 0.5f, p[70] = 3, p[71] = 0.5f;
        p[72] = 4, p[73] = 1, p[74] = 1, p[77] = -1, p[79] = 0.2f, p[80] = 1, p[81] = 1, p[83] = 2;
        cases.push_back({once ? "sub-emitter on death, once and done: dies" : "sub-emitter on death, not once", p});
    }
    {
        ParticleRecord p = live();
        p[1] = 0.05f;
        p[56] = 1, p[64] = 2, p[67] = 0.4f, p[70] = 2, p[72] = 3;
        cases.push_back({"sub-emitter on impact", p});
    }
    {
        ParticleRecord p = live();
        p[3] = 0;
        cases.push_back({"dead stays dead", p});
    }

    std::vector<float> input;
    for (const Case& c : cases) input.insert(input.end(), c.p.begin(), c.p.end());
    VYR3D_GpuParticlesReset(device);
    for (float dt : {0.1f, 0.0f}) {
        SCOPED_TRACE(dt);
        WriteParticleBuffer(device, State()->pingPong, 0, input);
        const int destination = 1 - State()->pingPong;
        VYR3D_GpuParticlesUpdateAndDraw(device, nullptr, nullptr, dt, 1, 0, 0, 0, 1, 0, 0, -9, 0, 0);
        EXPECT_EQ(State()->pingPong, destination);
        const std::vector<float> got = ReadParticleBuffer(device, destination, 0, static_cast<int>(cases.size()));
        ASSERT_EQ(got.size(), input.size());
        const float gravity[3] = {0, -9, 0};
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            const ParticleRecord want = ReferenceParticleStep(cases[i].p, dt, gravity);
            for (int k = 0; k < kParticleFloats; ++k)
                EXPECT_NEAR(got[i * kParticleFloats + k], want[k], 1e-4f * (1.0f + std::fabs(want[k])))
                    << "float " << k;
            if (dt == 0.0f && cases[i].p[1] > 1) {
                for (int k = 0; k < kParticleFloats; ++k) EXPECT_EQ(got[i * kParticleFloats + k], cases[i].p[k]);
            }
        }
    }
}

TEST_F(GpuParticlesTest, PassesDrawTheSoftDotTheirBlendAndFog) {
    const auto dot = BuildSoftDot();
    const float centreAlpha = dot[(31 * 64 + 32) * 4 + 3] / 255.0f;
    VYR3D_SetDepthTest(device, 0);
    {
        SCOPED_TRACE("alpha particle: the soft dot's centre over black");
        ClearTo({0, 0, 0, 1});
        const VYR3D_GpuParticleBurst b = Still(0, 0, 0.5f, {1, 0.5f, 0.25f, 1});
        VYR3D_GpuParticlesSpawnBurst(device, &b);
        Draw();
        const auto px = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_NEAR(px[0], 255 * centreAlpha, 2);
        EXPECT_NEAR(px[1], 127.5 * centreAlpha, 2);
        EXPECT_NEAR(px[2], 63.75 * centreAlpha, 2);
        ExpectNear(Pixel(2, 2), {0, 0, 0, 255});
        // The dot's rim is transparent.
        EXPECT_LE(Pixel(kWidth / 2 - 31, kHeight / 2 - 23)[0], 3);
    }
    {
        SCOPED_TRACE("additive particle: added once, not blended");
        VYR3D_GpuParticlesReset(device);
        ClearTo({0.25f, 0.25f, 0.25f, 1});
        const VYR3D_GpuParticleBurst b = Still(0, 0, 0.5f, {1, 0, 0, 0.5f}, 1);
        VYR3D_GpuParticlesSpawnBurst(device, &b);
        Draw();
        const auto px = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_NEAR(px[0], 64 + 127.5 * centreAlpha, 2);
        EXPECT_NEAR(px[1], 64, 1);
    }
    {
        SCOPED_TRACE("premultiplied particle: blended once");
        VYR3D_GpuParticlesReset(device);
        ClearTo({0.25f, 0.25f, 0.25f, 1});
        const VYR3D_GpuParticleBurst b = Still(0, 0, 0.5f, {1, 0, 0, 0.5f}, 2);
        VYR3D_GpuParticlesSpawnBurst(device, &b);
        Draw();
        const float a = 0.5f * centreAlpha;
        const auto px = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_NEAR(px[0], 255 * (a + 0.25f * (1 - a)), 2);
        EXPECT_NEAR(px[1], 255 * 0.25f * (1 - a), 2);
    }
    {
        SCOPED_TRACE("fog, and debug view 1 turning it off");
        VYR3D_GpuParticlesReset(device);
        VYR3D_FogDesc fog{};
        fog.enabled = 1;
        fog.mode = 1;
        fog.b = 1;
        fog.start = 0;
        fog.end = 0.01f;
        VYR3D_SetFog(device, &fog);
        VYR3D_SetCameraPos(device, 0, 0, -5);
        const VYR3D_GpuParticleBurst b = Still(0, 0, 0.5f, {1, 0, 0, 1});
        VYR3D_GpuParticlesSpawnBurst(device, &b);
        ClearTo({0, 0, 0, 1});
        Draw();
        auto px = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_LE(px[0], 2);
        EXPECT_NEAR(px[2], 255 * centreAlpha, 2);
        VYR3D_SetDebugVisualizeMode(device, 1);
        ClearTo({0, 0, 0, 1});
        Draw();
        px = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_NEAR(px[0], 255 * centreAlpha, 2);
        EXPECT_LE(px[2], 2);
    }
}

TEST_F(GpuParticlesTest, DeadParticlesDrawNothing) {
    VYR3D_SetDepthTest(device, 0);
    ClearTo({0, 0, 0, 1});
    VYR3D_GpuParticleBurst b = Still(0, 0, 0.5f, {1, 1, 1, 1});
    b.lifetime = 0;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    b.lifetime = 10;
    b.count = 1;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    VYR3D_GpuParticlesReset(device);  // kills the live one too
    Draw(0.016f);
    ExpectNear(Pixel(kWidth / 2, kHeight / 2), {0, 0, 0, 255});
}

// The step and the three passes cost the whole ring's work even when it is
// empty: they stop once every particle has certainly died and come back
// with the next burst.
TEST_F(GpuParticlesTest, StepAndDrawStopWhenAllHaveDiedAndABurstRestartsThem) {
    VYR3D_SetDepthTest(device, 0);
    // Runs one frame; whether the step ran, and whether the dot was drawn.
    const auto frame = [this](float dt) {
        ClearTo({0, 0, 0, 1});
        const int64_t calls = State()->drawCalls;
        const int32_t pingPong = State()->pingPong;
        Draw(dt);
        const bool stepped = State()->pingPong != pingPong;
        // One pass: the other two blend modes have no particle to draw.
        EXPECT_EQ(State()->drawCalls - calls, stepped ? 1 : 0);
        return std::pair{stepped, Pixel(kWidth / 2, kHeight / 2)[0] > 16};
    };
    using Ran = std::pair<bool, bool>;
    VYR3D_GpuParticleBurst b = Still(0, 0, 0.5f, {1, 1, 1, 1});
    b.lifetime = 0.08f;
    b.lifetimeVariance = 0.02f;  // 0.06 to 0.1
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    EXPECT_EQ(frame(0.0f), (Ran{true, true}));
    EXPECT_EQ(frame(0.05f), (Ran{true, true}));
    EXPECT_EQ(frame(0.06f), (Ran{true, false}));
    EXPECT_EQ(frame(0.05f), (Ran{false, false}));
    EXPECT_EQ(frame(0.05f), (Ran{false, false}));

    VYR3D_GpuParticlesSpawnBurst(device, &b);
    EXPECT_EQ(frame(0.0f), (Ran{true, true}));
    VYR3D_GpuParticlesReset(device);
    EXPECT_EQ(frame(0.0f), (Ran{false, false}));

    // A sub-emission that may repeat re-arms a particle on every death.
    b.subMode = 1;
    b.subLife = 0.05f;
    b.subSizeScale = b.subAlphaScale = 1;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame(0.06f), (Ran{true, true})) << i;
    // Once only: one more life, then gone.
    VYR3D_GpuParticlesReset(device);
    b.subOnce = 1;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    EXPECT_EQ(frame(0.06f), (Ran{true, true}));
    EXPECT_EQ(frame(0.06f), (Ran{true, true}));  // its second life
    EXPECT_EQ(frame(0.06f), (Ran{true, false}));
    EXPECT_EQ(frame(0.06f), (Ran{false, false}));
}

// The step leaves a record that is dead when it starts untouched, its draw
// record too: so the step in which a particle dies must leave it dead in
// both buffers, and a spawn or a reset must not leave a slot the former
// occupant's draw record. The slots are stepped and drawn every frame, as if
// the bookkeeping of live slots did not know they had died, and a particle
// in a corner keeps the step and the draws running.
TEST_F(GpuParticlesTest, ADeadRecordStaysDeadInBothBuffersAndDrawsNothing) {
    SetParticleRunsOverride({{0, 4}});
    VYR3D_SetDepthTest(device, 0);
    const auto drawn = [this](float dt) {
        ClearTo({0, 0, 0, 1});
        Draw(dt);
        return Pixel(kWidth / 2, kHeight / 2)[0] > 16;
    };
    const auto bothBuffersAgree = [this] {
        return ReadParticleBuffer(device, 0, 0, 1) == ReadParticleBuffer(device, 1, 0, 1);
    };
    const auto keepRunning = [this] {
        VYR3D_GpuParticleBurst corner = Still(-0.9f, -0.9f, 0.05f, {1, 1, 1, 1});
        corner.lifetime = 1e6f;
        State()->ringHead = 3;
        VYR3D_GpuParticlesSpawnBurst(device, &corner);
        State()->ringHead = 0;
    };
    VYR3D_GpuParticlesReset(device);
    keepRunning();
    VYR3D_GpuParticleBurst b = Still(0, 0, 0.5f, {1, 1, 1, 1});
    b.lifetime = 0.05f;
    b.subMode = 1;
    b.subOnce = 1;
    b.subLife = 0.05f;
    b.subSizeScale = b.subAlphaScale = 1;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    EXPECT_TRUE(drawn(0.03f));
    EXPECT_TRUE(drawn(0.03f));  // re-armed by its one sub-emission
    EXPECT_TRUE(drawn(0.03f));
    EXPECT_FALSE(drawn(0.03f));  // gone for good
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(drawn(0.03f)) << i;
        EXPECT_TRUE(bothBuffersAgree()) << i;
    }

    // Killed on the ground: dead at once, in both buffers.
    VYR3D_GpuParticleBurst ground = Still(0, 0, 0.5f, {1, 1, 1, 1});
    ground.collisionMode = 1;
    ground.groundHeight = 1;
    ground.killOnCollision = 1;
    State()->ringHead = 0;
    VYR3D_GpuParticlesSpawnBurst(device, &ground);
    EXPECT_FALSE(drawn(0.01f));
    EXPECT_FALSE(drawn(0.01f));
    EXPECT_TRUE(bothBuffersAgree());

    // Written over by a particle born dead, and cleared by a reset.
    State()->ringHead = 0;
    b = Still(0, 0, 0.5f, {1, 1, 1, 1});
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    EXPECT_TRUE(drawn(0.0f));
    State()->ringHead = 0;
    b.lifetime = 0;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    EXPECT_FALSE(drawn(0.0f));
    b.lifetime = 10;
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    EXPECT_TRUE(drawn(0.0f));
    VYR3D_GpuParticlesReset(device);
    keepRunning();
    EXPECT_FALSE(drawn(0.0f));
}

TEST_F(GpuParticlesTest, TexturesTakeSlotsTwoToSeven) {
    std::vector<VYR_Texture*> textures;
    for (int i = 0; i < 7; ++i) textures.push_back(MakeTexture(1, 1, {vh::platform::test::Pack(i, 0, 0, 255)}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(VYR3D_GpuParticlesRegisterTexture(device, textures[i]), i + 2);
    EXPECT_EQ(VYR3D_GpuParticlesRegisterTexture(device, textures[3]), 5);
    EXPECT_EQ(VYR3D_GpuParticlesRegisterTexture(device, textures[6]), -1);
    EXPECT_EQ(VYR3D_GpuParticlesRegisterTexture(device, nullptr), -1);
    EXPECT_EQ(VYR3D_GpuParticlesRegisterTexture(nullptr, textures[0]), -1);
    for (VYR_Texture* t : textures) VYR_DestroyTexture(t);
}

TEST_F(GpuParticlesTest, ACompileFailureLogsOnceAndLeavesTheDeviceWithoutParticles) {
    SetShaderFailHook([](const char* label) { return std::string_view(label) == "GpuParticles PS(add)"; });
    VYR3D_GpuParticleBurst b = Still(0, 0, 1, {1, 1, 1, 1});
    VYR3D_GpuParticlesSpawnBurst(device, &b);
    VYR3D_GpuParticlesReset(device);
    Draw();
    EXPECT_EQ(LogCount("GpuParticles PS(add) compile failed: "), 1u);
    EXPECT_TRUE(uploads.empty());
    EXPECT_FALSE(State()->particlesReady);
}

// Leaving certainly dead slots out of the step and draws: the same frames run
// once over every slot the bursts wrote and their neighbours, and once over
// the live slots only, must give the same pixels and the same records in both
// buffers. The first runs the whole step, the second only the parts of it
// (noise, velocity-aligned billboards, the ground) the live particles take.
class ParticleDeadSlotsTest : public Device3DTest {
public:
    void TearDown() override {
        SetParticleRunsOverride({});
        SetParticleEveryCorner(false);
        Device3DTest::TearDown();
    }

    static VYR3D_GpuParticleBurst Moving(int count, float life, float blend) {
        VYR3D_GpuParticleBurst b{};
        b.count = count;
        b.posX = -0.3f + 0.3f * blend;
        b.posZ = 0.5f;
        b.dirY = 1;
        b.spread = 1;
        b.speed = 0.6f;
        b.speedVariance = 0.3f;
        b.lifetime = life;
        b.lifetimeVariance = life * 0.3f;
        b.size = 0.12f;
        b.sizeCurveType = 1;
        b.sizeCurve[0] = 1;
        b.sizeCurve[1] = 0.5f;
        b.color0[0] = 1;
        b.color0[1] = 0.5f;
        b.color0[2] = 0.25f * blend;
        b.color0[3] = 0.8f;
        b.blendMode = blend;
        return b;
    }

    struct Frame {
        std::vector<uint8_t> pixels;
        std::vector<float> records[2];  // both buffers: the ring's end, then its start
        int32_t pingPong;
    };

    // A long-lived burst across the ring's end, then shorter ones that it
    // outlives (one with a once-only sub-emission, one of another blend
    // mode), stepped until all are gone; they draw with textures of four
    // slots (registered: green, blue), one taken on the sub-emission.
    // everySlot: step and draw every slot around the ring's end, the dead
    // and the never written as well.
    std::vector<Frame> Run(bool everySlot, int green, int blue) {
        if (everySlot) SetParticleRunsOverride({{0, 64}, {kParticleCount - 64, 64}});
        VYR3D_GpuParticlesReset(device);
        VYR3D_SetDepthTest(device, 0);
        State()->ringHead = kParticleCount - 6;
        std::vector<Frame> frames;
        for (int f = 0; f < 13; ++f) {
            if (f == 0) {
                VYR3D_GpuParticleBurst a = Moving(10, 0.8f, 0);
                a.texIndex = static_cast<float>(green);
                a.collisionMode = 1;
                a.groundHeight = -0.05f;
                a.bounce = 0.5f;
                VYR3D_GpuParticlesSpawnBurst(device, &a);
            }
            if (f == 1) {
                VYR3D_GpuParticleBurst b = Moving(6, 0.12f, 1);
                b.subMode = 1;
                b.subOnce = 1;
                b.subLife = 0.25f;
                b.subSizeScale = b.subAlphaScale = 1;
                b.subSpeed = 0.2f;
                b.subTexIndex = static_cast<float>(blue);
                // Parts of the step they take only once re-armed.
                b.subBillboardMode = 1;
                b.subNoiseType = 2;
                b.subNoiseStrength = 3;
                b.subNoiseFrequency = 2;
                VYR3D_GpuParticlesSpawnBurst(device, &b);
            }
            if (f == 2) {
                VYR3D_GpuParticleBurst c = Moving(4, 0.06f, 2);
                c.texIndex = 1;
                VYR3D_GpuParticlesSpawnBurst(device, &c);
            }
            ClearTo({0, 0, 0, 1});
            VYR3D_GpuParticlesUpdateAndDraw(device, nullptr, nullptr, 0.1f, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0);
            Frame out;
            out.pixels = device->ReadPixels(0, 0, kWidth, kHeight);
            for (int buffer = 0; buffer < 2; ++buffer) {
                out.records[buffer] = ReadParticleBuffer(device, buffer, kParticleCount - 8, 8);
                const std::vector<float> start = ReadParticleBuffer(device, buffer, 0, 24);
                out.records[buffer].insert(out.records[buffer].end(), start.begin(), start.end());
            }
            out.pingPong = State()->pingPong;
            frames.push_back(std::move(out));
        }
        return frames;
    }
};

TEST_F(ParticleDeadSlotsTest, LiveSlotsOnlyGiveEverySlotsPixelsAndRecords) {
    VYR_Texture* green = MakeTexture(2, 2, std::vector<uint32_t>(4, vh::platform::test::Pack(0, 255, 0, 255)));
    VYR_Texture* blue = MakeTexture(2, 2, std::vector<uint32_t>(4, vh::platform::test::Pack(0, 0, 255, 200)));
    const int greenSlot = VYR3D_GpuParticlesRegisterTexture(device, green);
    const int blueSlot = VYR3D_GpuParticlesRegisterTexture(device, blue);
    ASSERT_GE(greenSlot, 2);
    ASSERT_GE(blueSlot, 2);
    // The reference steps and draws with all three passes, the pixel programs
    // that choose among all eight textures, and six vertices per quad.
    SetParticleEveryCorner(true);
    const std::vector<Frame> whole = Run(true, greenSlot, blueSlot);
    SetParticleRunsOverride({});
    SetParticleEveryCorner(false);
    const std::vector<Frame> live = Run(false, greenSlot, blueSlot);
    ASSERT_EQ(whole.size(), live.size());
    int lit = 0;
    for (size_t f = 0; f < whole.size(); ++f) {
        SCOPED_TRACE(f);
        for (size_t i = 0; i < whole[f].pixels.size(); i += 4)
            lit += (whole[f].pixels[i] | whole[f].pixels[i + 1] | whole[f].pixels[i + 2]) > 0 ? 1 : 0;
        EXPECT_TRUE(live[f].pixels == whole[f].pixels);
        EXPECT_EQ(live[f].pingPong, whole[f].pingPong);
        for (int buffer = 0; buffer < 2; ++buffer) {
            ASSERT_EQ(live[f].records[buffer].size(), whole[f].records[buffer].size());
            EXPECT_TRUE(live[f].records[buffer] == whole[f].records[buffer]) << "buffer " << buffer;
        }
    }
    EXPECT_GT(lit, 0);
    VYR_DestroyTexture(green);
    VYR_DestroyTexture(blue);
    // All died within the frames: the last ones stepped nothing.
    EXPECT_EQ(whole.back().pingPong, whole[whole.size() - 2].pingPong);
    EXPECT_FALSE(State()->particleSpans.AnyLive());
}

// The step writes each particle's draw record (curves, gradient, rotation,
// billboard axes, fog) once, and the vertex program only places the corners;
// the pixel programs leave out the fog when it is off and the pass test.
// The reference draw evaluates everything at every corner from the ring's
// records and chooses among all eight textures with fog at every pixel: the
// same frames drawn both ways must give the same bytes.
class ParticleDrawRecordsTest : public Device3DTest {
public:
    void TearDown() override {
        SetParticleReferenceDraw(false);
        Device3DTest::TearDown();
    }

    static VYR3D_GpuParticleBurst Spinning(int count, float blend, float texIndex) {
        VYR3D_GpuParticleBurst b{};
        b.count = count;
        b.posY = 0.5f;
        b.dirY = 1;
        b.spread = 1;
        b.shape = 1;
        b.radius = 0.8f;
        b.speed = 0.8f;
        b.speedVariance = 0.5f;
        b.lifetime = 0.5f;
        b.lifetimeVariance = 0.2f;
        b.size = 0.18f;
        b.sizeVariance = 0.08f;
        b.rotation = 30;
        b.rotationVariance = 180;
        b.rotationSpeed = 90;
        b.rotationSpeedVariance = 200;
        b.blendMode = blend;
        b.texIndex = texIndex;
        b.gravity[1] = -2;
        return b;
    }

    static void Colour(float* c, float r, float g, float b, float a) {
        c[0] = r;
        c[1] = g;
        c[2] = b;
        c[3] = a;
    }

    // Bursts of every curve type, one to four gradient keys, both billboard
    // modes, the three blend modes, four texture slots and a sub-emission
    // that changes slot, blend mode and billboard; drawn through a
    // perspective camera while the fog runs through its modes (and off, and
    // turned off by the debug view). oneSlot: only the first burst, whose
    // particles all draw with one texture, so no pixel chooses.
    std::vector<std::vector<uint8_t>> Frames(bool reference, int green, int blue, bool oneSlot) {
        SetParticleReferenceDraw(reference);
        VYR3D_GpuParticlesReset(device);
        VYR3D_SetDepthTest(device, 1);
        const auto vp = BuildLookAtPerspective({0.3f, 1.2f, 3.5f}, {0, 0.5f, 0}, {0, 1, 0}, 1.0f,
                                               static_cast<float>(kWidth) / kHeight, 0.1f, 50.0f);
        VYR3D_SetViewProj(device, &vp.m[0][0]);
        VYR3D_SetCameraPos(device, 0.3f, 1.2f, 3.5f);

        VYR3D_GpuParticleBurst a = Spinning(40, 0, static_cast<float>(green));
        a.sizeCurveType = 2;  // Bezier
        a.sizeCurve[0] = 0.2f;
        a.sizeCurve[1] = 1.5f;
        a.sizeCurve[2] = 0.7f;
        a.sizeCurve[3] = 0.1f;
        a.alphaCurveType = 1;
        a.alphaCurve[0] = 1;
        a.alphaCurve[1] = 0.2f;
        Colour(a.color0, 1, 0.2f, 0.1f, 1);
        Colour(a.color1, 0.2f, 1, 0.3f, 0.8f);
        Colour(a.color2, 0.1f, 0.3f, 1, 0.6f);
        Colour(a.color3, 1, 1, 0.2f, 0.3f);
        a.gradientT1 = 0.3f;
        a.gradientT2 = 0.7f;

        VYR3D_GpuParticleBurst v = Spinning(30, 1, 0);
        v.billboardMode = 1;
        v.sizeCurveType = 1;
        v.sizeCurve[0] = 1;
        v.sizeCurve[1] = 2;
        Colour(v.color0, 0.9f, 0.6f, 0.1f, 1);
        Colour(v.color1, 0.2f, 0.2f, 0.9f, 0.7f);
        Colour(v.color3, 0.1f, 0.9f, 0.2f, 0.4f);
        v.gradientT1 = 0.5f;  // three keys

        VYR3D_GpuParticleBurst p = Spinning(30, 2, 1);
        p.alphaCurveType = 2;
        p.alphaCurve[0] = 0.3f;
        p.alphaCurve[1] = 1.6f;
        p.alphaCurve[2] = -0.4f;
        p.alphaCurve[3] = 0.9f;
        Colour(p.color0, 0.4f, 0.9f, 0.9f, 0.9f);
        Colour(p.color3, 0.9f, 0.1f, 0.5f, 0.5f);
        p.subMode = 1;
        p.subLife = 0.4f;
        p.subSizeScale = 1.5f;
        p.subAlphaScale = 0.8f;
        p.subSpeed = 1;
        p.subTexIndex = static_cast<float>(blue);
        p.subBlendMode = 0;
        p.subBillboardMode = 1;

        // Drawn by none: no size, no alpha.
        VYR3D_GpuParticleBurst none = Spinning(5, 0, 0);
        none.size = 0;
        none.sizeVariance = 0;
        VYR3D_GpuParticleBurst clear = Spinning(5, 1, 0);
        Colour(clear.color0, 1, 1, 1, 0);

        std::vector<std::vector<uint8_t>> frames;
        for (int f = 0; f < 12; ++f) {
            if (f % 4 == 0 && oneSlot) VYR3D_GpuParticlesSpawnBurst(device, &a);
            if (f % 4 == 0 && !oneSlot)
                for (const VYR3D_GpuParticleBurst* b : {&a, &v, &p, &none, &clear})
                    VYR3D_GpuParticlesSpawnBurst(device, b);
            VYR3D_FogDesc fog{};
            fog.enabled = f % 6 != 0;
            fog.mode = f % 6;
            fog.r = 0.3f;
            fog.g = 0.4f;
            fog.b = 0.5f;
            fog.start = 2;
            fog.end = 5;
            fog.density = 0.4f;
            fog.heightStart = 1.2f;
            fog.heightEnd = -0.2f;
            fog.heightFalloff = 1.5f;
            fog.heightAxisZ = f == 9;
            VYR3D_SetFog(device, &fog);
            VYR3D_SetDebugVisualizeMode(device, f == 10 ? 1 : 0);
            ClearTo({0.05f, 0.05f, 0.1f, 1});
            VYR3D_GpuParticlesUpdateAndDraw(device, nullptr, nullptr, 0.07f, 0.99f, 0, -0.1f, 0.05f, 0.95f, 0.3f, 0, -1,
                                            0, 0);
            frames.push_back(device->ReadPixels(0, 0, kWidth, kHeight));
        }
        VYR3D_SetDebugVisualizeMode(device, 0);
        return frames;
    }
};

TEST_F(ParticleDrawRecordsTest, DrawRecordsGiveTheReferenceDrawsPixels) {
    VYR_Texture* green =
        MakeTexture(2, 2,
                    {vh::platform::test::Pack(0, 255, 0, 255), vh::platform::test::Pack(0, 128, 0, 200),
                     vh::platform::test::Pack(40, 255, 40, 100), vh::platform::test::Pack(0, 60, 0, 255)});
    VYR_Texture* blue = MakeTexture(2, 2, std::vector<uint32_t>(4, vh::platform::test::Pack(30, 60, 255, 180)));
    const int greenSlot = VYR3D_GpuParticlesRegisterTexture(device, green);
    const int blueSlot = VYR3D_GpuParticlesRegisterTexture(device, blue);
    ASSERT_GE(greenSlot, 2);
    ASSERT_GE(blueSlot, 2);
    for (const bool oneSlot : {false, true}) {
        SCOPED_TRACE(oneSlot ? "one texture slot" : "four texture slots");
        const auto reference = Frames(true, greenSlot, blueSlot, oneSlot);
        const auto records = Frames(false, greenSlot, blueSlot, oneSlot);
        ASSERT_EQ(reference.size(), records.size());
        for (size_t f = 0; f < reference.size(); ++f) {
            int lit = 0, differ = 0;
            for (size_t i = 0; i < reference[f].size(); i += 4) {
                lit += reference[f][i] != reference[f][0] || reference[f][i + 1] != reference[f][1] ||
                       reference[f][i + 2] != reference[f][2];
                differ += std::memcmp(&reference[f][i], &records[f][i], 4) != 0;
            }
            EXPECT_GT(lit, 100) << "frame " << f;
            EXPECT_EQ(differ, 0) << "frame " << f;
        }
    }
    VYR_DestroyTexture(green);
    VYR_DestroyTexture(blue);
}

}  // namespace
}  // namespace vh::render3d::test
