// Meta particle emitters through a counting particle seam, and the skinned
// props' clip clocks.

#include "bspscene/bsp_meta_pfx.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "tests/bspscene/level_test_support.h"

namespace VantaHollow::Testing {
namespace {

// One recorded call into the particle code. Fields that a call does not supply keep their zero
// defaults, so a "load" entry carries only its text.
struct ParticleCall {
    std::string what;  // "load <file>", "burst" or "step"
    Vec3 position{}, direction{}, up{};
    float dt = 0.0f;
    Vec3 gravity{};
};
// Shared by the capture-free functions below, which have no other place to record into. SetUp and
// Steps empty it.
std::vector<ParticleCall> g_particles;

// Replaces the particle code with functions that only record their arguments. An effect loads
// unless its path contains "broken", and no particles are simulated or drawn.
const MetaPfxCalls kCounting{
    .load =
        [](const std::string& path, std::string* error) {
            // Keeps only the file name, so expected calls do not depend on where the working
            // folder is.
            g_particles.push_back({.what = "load " + std::filesystem::path(path).filename().string()});
            PfxEffect effect;
            effect.loaded = path.find("broken") == std::string::npos;
            if (!effect.loaded && error) *error = "JSON parse error: bad";
            return effect;
        },
    .burst =
        [](GraphicsDevice*, const PfxEffect&, const Vec3& p, const Vec3& d, const Vec3& u, PfxSimParams* feedback) {
            // Gravity is read straight through the feedback pointer, here and in step, so the
            // emitter code must pass a record with every call.
            g_particles.push_back(
                {.what = "burst", .position = p, .direction = d, .up = u, .gravity = feedback->gravity});
        },
    .step =
        [](GraphicsDevice*, const PfxEffect&, float dt, const Vec3& p, const Vec3& d, const Vec3& u, PfxInstance&,
           PfxSimParams* feedback) {
            g_particles.push_back(
                {.what = "step", .position = p, .direction = d, .up = u, .dt = dt, .gravity = feedback->gravity});
        },
};

class MetaPfx : public LevelFilesTest {
protected:
    // The base comes first, as the paths below need its root_. metaPath supplies the folder
    // against which "fx/spark.pfx.json" is resolved, which is why the effect files go under
    // maps/fx.
    void SetUp() override {
        LevelFilesTest::SetUp();
        ResetBspTextureLogForTesting();
        g_particles.clear();
        SetMetaPfxCallsForTesting(&kCounting);
        scene_.metaPath = root_ / "maps/level.json";
        Write("maps/fx/spark.pfx.json", "{}");
        Write("maps/fx/broken.pfx.json", "{}");
    }
    // The counting functions are installed outside the fixture object, so they have to be removed
    // or later tests would run with them too.
    void TearDown() override {
        SetMetaPfxCallsForTesting(nullptr);
        ResetBspTextureLogForTesting();
        LevelFilesTest::TearDown();
    }
    // Adds an emitter whose final place is easy to trace. Position (1, 2, 3) plus offset (1, 0, 0)
    // gives (2, 2, 3), and the 0.5 is then added along the up axis: (2, 2.5, 3) with Y up, (2, 2,
    // 3.5) with Z up.
    void Emitter(const char* kind, const char* asset = "fx/spark.pfx.json", float yawDeg = 0.0f) {
        BspMetaEntity e;
        e.kind = kind;
        e.assetKind = "pfx";
        e.assetPath = asset;
        e.pos = {1, 2, 3};
        e.offset = {1, 0, 0};
        e.yOffset = 0.5f;
        e.yawDeg = yawDeg;
        scene_.pfxEntities.push_back(e);
    }
    // Runs one scene step per given time and returns the names of the calls made. The list is
    // emptied at the start but not at the end, so a test can still look up the arguments of those
    // calls in g_particles.
    std::vector<std::string> Steps(std::initializer_list<float> dts) {
        g_particles.clear();
        for (float dt : dts) scene_.StepMetaPfx(device_, dt);
        std::vector<std::string> calls;
        for (const ParticleCall& c : g_particles) calls.push_back(c.what);
        return calls;
    }
    std::string TextureLog() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(root_ / kBspTextureLogFile);
        return std::string(bytes.begin(), bytes.end());
    }

    BspScene scene_;
    char deviceStandIn_ = 0;
    // Only needs to be non-null, since a null device stops the step early. The recording functions
    // ignore it, and nothing may read it as a real device.
    GraphicsDevice* device_ = reinterpret_cast<GraphicsDevice*>(&deviceStandIn_);
};

using Calls = std::vector<std::string>;

// The effect is loaded once, on the first step. A burst fires only then, a rate emitter steps
// every time, and plain "pfx" does both; letter case in the kind makes no difference.
TEST_F(MetaPfx, KindsChooseBurstEmissionOrBoth) {
    struct Case {
        const char* kind;
        Calls first, later;
    };
    const Case cases[] = {
        {"pfx_burst", {"load spark.pfx.json", "burst"}, {}},
        {"PFX_RATE", {"load spark.pfx.json", "step"}, {"step", "step"}},
        {"pfx", {"load spark.pfx.json", "burst", "step"}, {"step", "step"}},
        {"Pfx_Burst", {"load spark.pfx.json", "burst"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        scene_.pfxEntities.clear();
        // Dropping the emitter list makes the next step rebuild it from pfxEntities. Otherwise the
        // new emitter would inherit the started state of the previous case.
        scene_.metaPfxEmitters.reset();  // as a new level does
        Emitter(c.kind);
        EXPECT_EQ(Steps({0.016f}), c.first);
        EXPECT_EQ(Steps({0.016f, 0.016f}), c.later);
    }
}

TEST_F(MetaPfx, ZeroTimeStillBurstsButDoesNotEmit) {
    Emitter("pfx");
    // The first step loads and bursts even with zero time. The negative and NaN steps add nothing,
    // neither emission nor a second burst.
    EXPECT_EQ(Steps({0.0f, -1.0f, std::nanf("")}), (Calls{"load spark.pfx.json", "burst"}));
    EXPECT_EQ(Steps({0.05f}), Calls{"step"});
    EXPECT_FLOAT_EQ(g_particles[0].dt, 0.05f);
    EXPECT_EQ(g_particles[0].gravity.y, -9.0f);  // the feedback record starts with gravity (0, -9, 0)
}

// Three emitters run for three frames. The missing file never reaches load, the broken one is
// tried once, and the good one behind them still bursts and steps, so neither failure holds up the
// rest of the list.
TEST_F(MetaPfx, MissingAndBrokenEffectsAreLoggedOnceAndNeverRetried) {
    Emitter("pfx", "fx/nothing_here.pfx.json");
    Emitter("pfx", "fx/broken.pfx.json");
    Emitter("pfx");
    EXPECT_EQ(Steps({0.016f, 0.016f, 0.016f}),
              (Calls{"load broken.pfx.json", "load spark.pfx.json", "burst", "step", "step", "step"}));
    const std::string log = TextureLog();
    EXPECT_EQ(CountOccurrences(log, "[VHBSP] meta pfx missing: raw='fx/nothing_here.pfx.json'"), 1u);
    EXPECT_EQ(
        CountOccurrences(log, "[VHBSP] meta pfx load failed: '" + (root_ / "maps/fx/broken.pfx.json").generic_string() +
                                  "' err='JSON parse error: bad'"),
        1u);
    ASSERT_TRUE(scene_.metaPfxEmitters);
    // Emitters keep the order of pfxEntities, so index 0 is the missing effect, and its empty path
    // records that nothing was found.
    EXPECT_TRUE((*scene_.metaPfxEmitters)[0].resolvedPath.empty());
}

TEST_F(MetaPfx, NoDeviceNoListAndInvisibleEmittersStayReset) {
    Emitter("pfx");
    scene_.StepMetaPfx(nullptr, 0.016f);
    // Without a device the step returns before it even creates the emitter list. With one, the
    // list exists, but an invisible emitter is not loaded or started.
    EXPECT_FALSE(scene_.metaPfxEmitters);
    EXPECT_TRUE(g_particles.empty());

    scene_.pfxEntities[0].visible = false;
    EXPECT_EQ(Steps({0.016f, 0.016f}), Calls{});
    EXPECT_FALSE((*scene_.metaPfxEmitters)[0].started);
    EXPECT_FALSE((*scene_.metaPfxEmitters)[0].loadAttempted);
}

TEST_F(MetaPfx, PositionAndDirectionFollowTheUpAxis) {
    struct Case {
        bool zUp;
        float yawDeg;
        Vec3 position, direction, up;
    };
    const Case cases[] = {
        {false, 0.0f, {2, 2.5f, 3}, {0, 0, 1}, {0, 1, 0}},
        {false, 90.0f, {2, 2.5f, 3}, {1, 0, 0}, {0, 1, 0}},
        {true, 90.0f, {2, 2, 3.5f}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        scene_.pfxEntities.clear();
        scene_.metaPfxEmitters.reset();
        scene_.zUp = c.zUp;
        Emitter("pfx_burst", "fx/spark.pfx.json", c.yawDeg);
        Steps({0.016f});
        // Exactly a load and a burst, which makes index 1 the burst.
        ASSERT_EQ(g_particles.size(), 2u);
        const ParticleCall& burst = g_particles[1];
        for (const auto& [got, want] : {std::pair{burst.position, c.position}, std::pair{burst.direction, c.direction},
                                        std::pair{burst.up, c.up}}) {
            // The directions come from a yaw in degrees, and floating-point trigonometry need not
            // give an exact 0 at 90 degrees.
            EXPECT_NEAR(got.x, want.x, 1e-6f);
            EXPECT_NEAR(got.y, want.y, 1e-6f);
            EXPECT_NEAR(got.z, want.z, 1e-6f);
        }
    }
}

// Records the time steps it receives in a vector owned by the test, which must outlive any call to
// AdvanceTime.
class ClockMesh final : public SkinnedMesh {
public:
    explicit ClockMesh(std::vector<float>* advanced) : advanced_(advanced) {}
    void AdvanceTime(float dt) override { advanced_->push_back(dt); }

private:
    std::vector<float>* advanced_;
};

TEST(SkinnedProps, ClocksAdvanceOnValidStepsAndPropsWithoutAMeshAreSkipped) {
    BspScene scene;
    std::vector<float> advanced;
    scene.skinnedProps.resize(3);
    scene.skinnedProps[0].mesh = std::make_unique<ClockMesh>(&advanced);
    scene.skinnedProps[2].mesh = std::make_unique<ClockMesh>(&advanced);
    // Only 0.25 is a usable step; zero, negative, NaN and infinite times must not reach a clock.
    // Two of the three props have a mesh, so the expected list is 0.25 twice.
    for (float dt : {0.25f, 0.0f, -1.0f, std::nanf(""), INFINITY}) scene.UpdateSkinnedProps(dt);
    EXPECT_EQ(advanced, (std::vector<float>{0.25f, 0.25f}));
}

}  // namespace
}  // namespace VantaHollow::Testing
