// The session's debug particle presets through a counting particle seam:
// unknown presets, the built-in bursts while the effect files are missing,
// and the effects loaded once and aimed along the level's up axis.

#include "fps/bsp_fps_debug_pfx.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fps/bsp_fps_session.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/vec3_expect.h"

namespace VantaHollow::Testing {
namespace {

using namespace BrackwenFrameWork;

struct EffectBurst {
    std::string effect;
    Vec3 position, direction, up;
};

// What the presets asked of the particle system.
struct Recorded {
    std::vector<std::string> loads;
    std::vector<EffectBurst> effectBursts;
    std::vector<VYR3D_GpuParticleBurst> gpuBursts;
};
Recorded* g_recorded = nullptr;

PfxEffect CountingLoad(const std::string& path, std::string* error) {
    g_recorded->loads.push_back(path);
    return LoadPfxEffect(path, error);
}
void RecordEffectBurst(GraphicsDevice*, const PfxEffect& effect, const Vec3& position, const Vec3& direction,
                       const Vec3& up, PfxSimParams*) {
    g_recorded->effectBursts.push_back({effect.name, position, direction, up});
}
void RecordGpuBurst(GraphicsDevice*, const VYR3D_GpuParticleBurst* burst) { g_recorded->gpuBursts.push_back(*burst); }

const BspFpsDebugPfxCalls kRecordingCalls{&CountingLoad, &RecordEffectBurst, &RecordGpuBurst};

class DebugPfxPresets : public LevelFilesTest {
protected:
    void SetUp() override {
        LevelFilesTest::SetUp();
        g_recorded = &recorded_;
        SetBspFpsDebugPfxCallsForTesting(&kRecordingCalls);
    }
    void TearDown() override {
        SetBspFpsDebugPfxCallsForTesting(nullptr);
        g_recorded = nullptr;
        session_.Unload(nullptr);
        LevelFilesTest::TearDown();
    }
    // The room in either axis, the player at feet with the camera looking
    // along the level's x axis.
    void LoadRoom(bool zUp, Vec3 feet) {
        LevelBuilder room = RoomLevel();
        room.exchangeYZ = zUp;
        MetaBuilder meta;
        meta.PlayerStart({0, 0, 0});
        Write("maps/room.vhbsp.json", meta.Text());
        std::string error;
        ASSERT_TRUE(session_.Load(nullptr, Write("maps/room.vhbsp", room.Bytes()).string(), &error)) << error;
        ASSERT_EQ(session_.zUp, zUp);
        session_.camera.SetAngles(0.0f, 0.0f);
        ExpectVec3Near(session_.camera.forward, {1, 0, 0}, 1e-5f);
        session_.player.pos = feet;
    }
    std::size_t Count(const std::string& needle) const { return CountOccurrences(LogText(), needle); }

    // Only passed on to the seam.
    GraphicsDevice* device_ = reinterpret_cast<GraphicsDevice*>(&deviceStandIn_);
    BspFpsSession session_;
    Recorded recorded_;

private:
    int deviceStandIn_ = 0;
};

TEST_F(DebugPfxPresets, RefusedWithoutDeviceLevelOrKnownPreset) {
    EXPECT_FALSE(session_.DebugSpawnPfxPreset(device_, 1));  // no level yet
    LoadRoom(false, {0, 0, 0});
    EXPECT_FALSE(session_.DebugSpawnPfxPreset(nullptr, 1));
    for (const int64_t preset : {0, 4, -1}) {
        SCOPED_TRACE(preset);
        EXPECT_FALSE(session_.DebugSpawnPfxPreset(device_, preset));
        EXPECT_EQ(Count("BspFpsSession::DebugSpawnPfxPreset: unknown preset " + std::to_string(preset) + "\n"), 1u);
    }
    EXPECT_TRUE(recorded_.loads.empty());
    EXPECT_TRUE(recorded_.effectBursts.empty());
    EXPECT_TRUE(recorded_.gpuBursts.empty());
    EXPECT_EQ(Count("unknown preset"), 3u);
}

// Without the effect files every request tries the file again, logs the
// failure once and still fires the built-in burst. The built-in bursts are
// laid out along Y in both axes: the dust puff drops 0.9 along Y and the
// sparks tilt along Y, also in a Z-up level.
TEST_F(DebugPfxPresets, MissingEffectsFallBackToBuiltInBursts) {
    const struct {
        int64_t preset;
        const char* file;
        int32_t count;
        Vec3 offsetFromEye;  // with forward (1, 0, 0)
        Vec3 direction;
        float spread, speed, speedVariance, lifetime, lifetimeVariance;
        std::array<float, 4> color;
    } presets[] = {
        {1, "pfx_sparks_burst", 512, {0, 0, 0}, {1, 0.35f, 0}, 0.45f, 12, 6, 0.9f, 0.4f, {1.0f, 0.8f, 0.25f, 1.0f}},
        {2, "pfx_dust_puff", 384, {0, -0.9f, 0}, {0, 1, 0}, 180, 2, 1.5f, 1.25f, 0.5f, {0.55f, 0.5f, 0.45f, 0.8f}},
        {3, "pfx_explosion", 768, {2.25f, 0, 0}, {0, 1, 0}, 180, 6, 4, 1.1f, 0.5f, {1.0f, 0.55f, 0.15f, 1.0f}},
    };
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        const Vec3 feet{1, 2, 3};
        const Vec3 eye = zUp ? Vec3{1, 2, 4.6f} : Vec3{1, 3.6f, 3};
        LoadRoom(zUp, feet);
        for (const auto& p : presets) {
            SCOPED_TRACE(p.file);
            const std::string path = std::string("assets/particles/effects/") + p.file + ".pfx.json";
            const std::string line =
                "[ERROR] BspFpsSession::DebugSpawnPfxPreset: failed to load '" + path + "': Failed to read file: ";
            for (int request = 1; request <= 2; ++request) {
                recorded_ = {};
                const std::size_t before = Count(line);
                EXPECT_TRUE(session_.DebugSpawnPfxPreset(device_, p.preset));
                EXPECT_EQ(Count(line), before + 1);
                EXPECT_EQ(recorded_.loads, (std::vector<std::string>{path}));
                EXPECT_TRUE(recorded_.effectBursts.empty());
                ASSERT_EQ(recorded_.gpuBursts.size(), 1u);
                const VYR3D_GpuParticleBurst& b = recorded_.gpuBursts[0];
                EXPECT_EQ(b.count, p.count);
                ExpectVec3Near({b.posX, b.posY, b.posZ},
                               {eye.x + p.offsetFromEye.x, eye.y + p.offsetFromEye.y, eye.z + p.offsetFromEye.z},
                               1e-5f);
                ExpectVec3Near({b.dirX, b.dirY, b.dirZ}, p.direction, 1e-5f);
                EXPECT_EQ(b.spread, p.spread);
                EXPECT_EQ(b.speed, p.speed);
                EXPECT_EQ(b.speedVariance, p.speedVariance);
                EXPECT_EQ(b.lifetime, p.lifetime);
                EXPECT_EQ(b.lifetimeVariance, p.lifetimeVariance);
                EXPECT_EQ((std::array<float, 4>{b.color0[0], b.color0[1], b.color0[2], b.color0[3]}), p.color);
                // Visible: a size above 0, and fading from opaque to clear.
                EXPECT_GT(b.size - b.sizeVariance, 0.0f);
                EXPECT_EQ(b.alphaCurveType, 1.0f);
                EXPECT_EQ(b.alphaCurve[0], 1.0f);
                EXPECT_EQ(b.alphaCurve[1], 0.0f);
            }
            EXPECT_FALSE(session_.presetEffects[p.preset - 1].has_value());
        }
    }
}

// A loaded effect is read once and kept; its bursts go along the level's up
// vector, with the dust puff still 0.9 below the eye along Y.
TEST_F(DebugPfxPresets, LoadedEffectsAreCachedAndAimedAlongTheUpAxis) {
    for (const char* name : {"pfx_sparks_burst", "pfx_dust_puff", "pfx_explosion"})
        Write(std::string("assets/particles/effects/") + name + ".pfx.json",
              std::string(R"({"name":")") + name + R"(","emitters":[]})");
    LoadRoom(true, {1, 2, 3});
    const Vec3 eye{1, 2, 4.6f}, up{0, 0, 1};
    const struct {
        int64_t preset;
        const char* name;
        Vec3 position, direction;
    } presets[] = {
        {1, "pfx_sparks_burst", eye, {1, 0, 0.35f}},
        {2, "pfx_dust_puff", {1, 1.1f, 4.6f}, up},
        {3, "pfx_explosion", {3.25f, 2, 4.6f}, up},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& p : presets) {
            SCOPED_TRACE(p.name);
            recorded_ = {};
            EXPECT_TRUE(session_.DebugSpawnPfxPreset(device_, p.preset));
            EXPECT_EQ(recorded_.loads.size(), round == 0 ? 1u : 0u);
            EXPECT_TRUE(recorded_.gpuBursts.empty());
            ASSERT_EQ(recorded_.effectBursts.size(), 1u);
            const EffectBurst& b = recorded_.effectBursts[0];
            EXPECT_EQ(b.effect, p.name);
            ExpectVec3Near(b.position, p.position, 1e-5f);
            ExpectVec3Near(b.direction, p.direction, 1e-5f);
            ExpectVec3Near(b.up, up, 1e-5f);
        }
    EXPECT_EQ(Count("failed to load"), 0u);
}

}  // namespace
}  // namespace VantaHollow::Testing
