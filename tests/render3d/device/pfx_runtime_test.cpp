// The particle effect runtime on a headless device: the burst requests it
// sends (seen through the recording seam), its texture caches, and its sounds
// heard through the real mixer on a manual audio device.
#include "render3d/pfx_runtime.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/audio_device.h"
#include "platform/texture_files.h"
#include "tests/render3d/device/device3d_fixture.h"
#include "tools/wav_file.h"

namespace vh::render3d::test {
namespace {

namespace fs = std::filesystem;

const Vec3 kOrigin{0, 0, 0};
const Vec3 kForward{0, 0, 1};
const Vec3 kUp{0, 1, 0};

// Each burst request the runtime sends lands in bursts, in the order sent, and its sounds go to a
// manual device that renders only when Audible pulls frames. One PfxInstance carries the
// accumulators, the last position and the loop state from step to step, so a test that wants a
// fresh start must call instance.Reset() and clear bursts itself.
class PfxRuntimeTest : public Device3DTest {
public:
    void SetUp() override {
        Device3DTest::SetUp();
        dir_ = fs::temp_directory_path() /
               ("vh_pfx_runtime_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir_);
        // The recorder holds this fixture's pointer, so TearDown has to take it out again before
        // the fixture is destroyed.
        SetPfxBurstRecorder([this](GraphicsDevice*, const VYR3D_GpuParticleBurst& b) { bursts.push_back(b); });
        // Audio is shut down before the factory is replaced, so that the init below starts afresh
        // and opens the manual device.
        VYR_ShutdownAudio();
        vh::platform::SetAudioDeviceFactory([this](std::string*) -> std::unique_ptr<vh::platform::AudioDevice> {
            auto d = std::make_unique<vh::platform::ManualAudioDevice>();
            // Ownership leaves with the returned unique_ptr. The raw pointer is kept just for
            // pulling samples and must not be used once audio is shut down.
            audio_ = d.get();
            return d;
        });
        ASSERT_TRUE(VYR_InitAudio());
    }
    void TearDown() override {
        SetPfxBurstRecorder(nullptr);
        VYR_ShutdownAudio();
        vh::platform::SetAudioDeviceFactory({});
        Device3DTest::TearDown();
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing out of the
        // teardown.
        fs::remove_all(dir_, ec);
    }

    // Fields not set here keep the PfxEmitter defaults, which some checks rely on, such as the
    // gravity of -9.
    static PfxEmitter Rate(float rate) {
        PfxEmitter e;
        e.spawnMode = "rate";
        e.rate = rate;
        return e;
    }
    static PfxEmitter Burst(int count, float period) {
        PfxEmitter e;
        e.spawnMode = "burst";
        e.burstCount = count;
        e.burstPeriod = period;
        return e;
    }
    static PfxEffect Effect(std::vector<PfxEmitter> emitters) {
        PfxEffect fx;
        fx.emitters = std::move(emitters);
        // The effect is built in memory and not read from a file, so the loaded flag has to be set
        // by hand.
        fx.loaded = true;
        return fx;
    }
    // Comparing the whole list checks the number of requests and the size of each at once: {256,
    // 256} is two calls, not one of 512.
    std::vector<int> Counts() const {
        std::vector<int> out;
        for (const auto& b : bursts) out.push_back(b.count);
        return out;
    }
    void Step(const PfxEffect& fx, float dt, Vec3 pos = kOrigin, PfxSimParams* out = nullptr) {
        StepPfxEmitters(device, fx, dt, pos, kForward, kUp, instance, out);
    }

    std::string File(const std::string& name) const { return (dir_ / name).string(); }
    std::string Png(const std::string& name) {
        const uint8_t px[4] = {255, 255, 255, 255};
        EXPECT_TRUE(vh::platform::WritePngFile(File(name).c_str(), px, 1, 1, 4));
        return File(name);
    }
    std::string Wav(const std::string& name, int frames) {
        // A constant sample of 16384 has no zero crossings, so each frame of the file that is
        // played counts as audible.
        EXPECT_TRUE(VantaHollow::Testing::WriteWav(File(name), 1, 48000, std::vector<int16_t>(frames, 16384)));
        return File(name);
    }
    // Frames of the next `frames` that carry sound.
    int Audible(int frames) {
        // The device delivers interleaved stereo, two floats per frame; the count below looks at
        // the first channel of each frame.
        std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
        audio_->Pull(out.data(), frames);
        int n = 0;
        for (size_t i = 0; i < out.size(); i += 2) n += out[i] != 0.0f ? 1 : 0;
        return n;
    }

    std::vector<VYR3D_GpuParticleBurst> bursts;
    PfxInstance instance;

private:
    fs::path dir_;
    vh::platform::ManualAudioDevice* audio_ = nullptr;
};

TEST_F(PfxRuntimeTest, StepTimesAndEmitterVelocity) {
    PfxEmitter e = Rate(100);
    e.inheritVelocityScale = 1;
    e.gravity = -4;
    e.drag = 0.5f;
    const PfxEffect fx = Effect({e});
    PfxSimParams out;
    Step(fx, 0.1f, kOrigin, &out);
    // 100 per second over 0.1 s makes 10 particles.
    EXPECT_EQ(Counts(), std::vector<int>{10});
    EXPECT_EQ(instance.velocity.x, 0.0f);  // no last position yet
    EXPECT_FLOAT_EQ(out.gravity.y, -4.0f);
    EXPECT_FLOAT_EQ(out.drag, 0.5f);

    bursts.clear();
    // One unit in 0.3 s would be a velocity of about 3.3, but the step is rejected for velocity.
    // The new position is still remembered, which the next step depends on.
    Step(fx, 0.3f, {1, 0, 0});
    EXPECT_EQ(instance.velocity.x, 0.0f);       // too long a step to trust
    ASSERT_EQ(Counts(), std::vector<int>{10});  // emits as if dt were 0.1

    bursts.clear();
    // The velocity is (2 - 1) / 0.2 = 5, measured from the position of the rejected step; from the
    // first position it would be 10. The emission is again that of 0.1 s, so 10 particles and not
    // 20.
    Step(fx, 0.2f, {2, 0, 0});
    EXPECT_FLOAT_EQ(instance.velocity.x, 5.0f);
    ASSERT_EQ(Counts(), std::vector<int>{10});
    // With inheritVelocityScale at 1 the whole emitter velocity reaches the request.
    EXPECT_FLOAT_EQ(bursts[0].baseVelX, 5.0f);
}

TEST_F(PfxRuntimeTest, RatesAndBurstsStayWithinTheirCaps) {
    {
        SCOPED_TRACE("10,000 per second at dt 0.1 sends 256 and drops the rest");
        const PfxEffect fx = Effect({Rate(10000)});
        Step(fx, 0.1f);
        EXPECT_EQ(Counts(), std::vector<int>{256});
        // 1000 particles were due and 256 went out. A remainder below 1 shows that the other 744
        // are dropped, not owed to the next step.
        EXPECT_LT(instance.rateAccumulators[0], 1.0f);
    }
    {
        SCOPED_TRACE("a period of 0.01 s fires 8 bursts and keeps 0.02 s");
        instance.Reset();
        bursts.clear();
        const PfxEffect fx = Effect({Burst(3, 0.01f)});
        Step(fx, 0.1f);
        // Ten periods of 0.01 s fit into the step. Eight fire with 3 particles each, and the two
        // left over stay in the accumulator as 0.02 s.
        EXPECT_EQ(Counts(), std::vector<int>(8, 3));
        EXPECT_NEAR(instance.burstAccumulators[0], 0.02f, 1e-5f);
    }
    {
        SCOPED_TRACE("no period and no rate: only a one-shot burst fires");
        instance.Reset();
        bursts.clear();
        const PfxEffect fx = Effect({Burst(7, 0)});
        for (int i = 0; i < 5; ++i) Step(fx, 0.1f);
        EXPECT_TRUE(bursts.empty());
        PfxSimParams out;
        // The one-shot call takes no instance, so it depends on neither accumulators nor a period.
        SpawnPfxBurst(device, fx, kOrigin, kForward, kUp, &out);
        EXPECT_EQ(Counts(), std::vector<int>{7});
        EXPECT_FLOAT_EQ(out.gravity.y, -9.0f);
    }
    {
        SCOPED_TRACE("a warm-up of 10 s at 1000 per second: 2048 in 8 calls, first step only");
        instance.Reset();
        bursts.clear();
        PfxEmitter e = Rate(1000);
        e.warmupSeconds = 10;
        const PfxEffect fx = Effect({e});
        // With dt at 0 the rate itself adds nothing, so all that is sent comes from the warm-up:
        // 10,000 due, cut to 8 calls of 256.
        Step(fx, 0.0f);
        EXPECT_EQ(Counts(), std::vector<int>(8, 256));
        bursts.clear();
        Step(fx, 0.0f);
        EXPECT_TRUE(bursts.empty());
    }
    {
        SCOPED_TRACE("Rate with a capital R spawns nothing; a disabled emitter neither");
        instance.Reset();
        bursts.clear();
        PfxEmitter capital = Rate(100);
        capital.spawnMode = "Rate";
        PfxEmitter off = Rate(100);
        off.enabled = false;
        const PfxEffect fx = Effect({capital, off});
        Step(fx, 0.1f);
        EXPECT_TRUE(bursts.empty());
    }
    {
        SCOPED_TRACE("maxAlive 5 sends 5 of 20");
        bursts.clear();
        PfxEmitter e = Burst(20, 0);
        e.maxAlive = 5;
        SpawnPfxBurst(device, Effect({e}), kOrigin, kForward, kUp, nullptr);
        EXPECT_EQ(Counts(), std::vector<int>{5});
    }
    {
        SCOPED_TRACE("no device: nothing is sent, the accumulators still advance");
        instance.Reset();
        bursts.clear();
        // 15 per second over 0.1 s is 1.5 particles. The whole one is taken off and 0.5 stays,
        // just as if it had been sent.
        StepPfxEmitters(nullptr, Effect({Rate(15)}), 0.1f, kOrigin, kForward, kUp, instance, nullptr);
        EXPECT_TRUE(bursts.empty());
        EXPECT_NEAR(instance.rateAccumulators[0], 0.5f, 1e-6f);
    }
}

TEST_F(PfxRuntimeTest, RequestFieldsFromTheEmitter) {
    PfxEmitter e = Burst(4, 0);
    e.shapeType = "DISK";
    // The limits are given in reverse on purpose. The request carries their middle, (3 + 1) / 2 =
    // 2, and half their distance, 1, so the order does not matter.
    e.speedMin = 3;
    e.speedMax = 1;
    e.spreadDeg = 90;
    e.blend = "Premultiplied-Alpha";
    e.billboard = "Velocity";
    e.collisionType = "bsp";
    e.subMode = "impact+death";
    e.subBillboard = "VELOCITY";
    e.noiseType = "Curl";
    e.noiseStrength = 2;
    e.size.type = 1;
    e.size.a = 0.5f;
    e.size.b = 2;
    // The up axis is z here, not y, so that gravity taken from a fixed axis would show up in the
    // wrong component.
    SpawnPfxBurst(device, Effect({e}), {1, 2, 3}, kForward, {0, 0, 1}, nullptr);
    ASSERT_EQ(bursts.size(), 1u);
    const VYR3D_GpuParticleBurst& b = bursts[0];
    EXPECT_EQ(b.shape, 3.0f);
    EXPECT_FLOAT_EQ(b.speed, 2.0f);
    EXPECT_FLOAT_EQ(b.speedVariance, 1.0f);
    EXPECT_FLOAT_EQ(b.spread, 1.0f);
    EXPECT_EQ(b.blendMode, 2.0f);
    EXPECT_EQ(b.billboardMode, 0.0f);     // "velocity" is matched exactly for the emitter
    EXPECT_EQ(b.subBillboardMode, 1.0f);  // and in any case for the sub-particles
    EXPECT_EQ(b.collisionMode, 2.0f);
    EXPECT_EQ(b.subMode, 3.0f);
    EXPECT_FLOAT_EQ(b.gravity[2], -9.0f);     // along the caller's up axis
    EXPECT_FLOAT_EQ(b.subGravity[2], -9.0f);  // no sub gravity: the main one
    EXPECT_EQ(b.subNoiseType, 2.0f);          // no sub noise: the main one
    EXPECT_EQ(b.subNoiseStrength, 2.0f);
    EXPECT_EQ(b.sizeCurveType, 1.0f);
    EXPECT_EQ(b.sizeCurve[1], 2.0f);
    EXPECT_EQ(b.texIndex, 0.0f);  // the default texture is not on disk
}

TEST_F(PfxRuntimeTest, TexturesAreCachedByPathInAnyCaseAndFallBackWhenFull) {
    std::vector<std::string> paths;
    // Seven files for six free slots: registered textures get the indices 2 to 7, and 0 and 1
    // serve as fallbacks in the cases below.
    for (int i = 0; i < 7; ++i) paths.push_back(Png("tex" + std::to_string(i) + ".png"));
    EXPECT_EQ(RegisterPfxTexture(device, paths[0]), 2);
    std::string shouted = paths[0];
    // The last eight characters are the file name. Where the file system tells case apart no such
    // file exists, so the index can come from the cache alone. That tex1 then gets 3 shows that no
    // second slot was used.
    shouted.replace(shouted.size() - 8, 8, "TEX0.PNG");
    EXPECT_EQ(RegisterPfxTexture(device, shouted), 2);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(RegisterPfxTexture(device, paths[i]), i + 2);
    EXPECT_EQ(RegisterPfxTexture(device, paths[6]), -1);
    EXPECT_EQ(RegisterPfxTexture(device, ""), -1);
    // Without a device even a path that is already cached is refused.
    EXPECT_EQ(RegisterPfxTexture(nullptr, paths[0]), -1);

    struct Case {
        std::string_view name;
        std::string texture, blend;
        float want;
    };
    // A texture that cannot be had falls back to 1 when the blend is additive or the file name
    // contains spark, ember or fire in any case, and to 0 otherwise. The first case was registered
    // above as index 5.
    const Case cases[] = {
        {"a registered texture", paths[3], "alpha", 5},
        {"seventh texture, alpha", paths[6], "alpha", 0},
        {"seventh texture, additive", paths[6], "Additive", 1},
        {"a missing spark texture", File("Big_Spark.png"), "alpha", 1},
        {"a missing ember texture", File("ember.png"), "alpha", 1},
        {"a missing fire texture", File("campfire.png"), "alpha", 1},
        {"a missing smoke texture", File("smoke.png"), "alpha", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bursts.clear();
        PfxEmitter e = Burst(1, 0);
        e.texture = c.texture;
        e.blend = c.blend;
        SpawnPfxBurst(device, Effect({e}), kOrigin, kForward, kUp, nullptr);
        ASSERT_EQ(bursts.size(), 1u);
        EXPECT_EQ(bursts[0].texIndex, c.want);
        // The emitter names no texture for its sub-particles, so they take the index of the main
        // one.
        EXPECT_EQ(bursts[0].subTexIndex, c.want);
    }
}

TEST_F(PfxRuntimeTest, OnceSoundsReplayAtEachSpawningStepAndLoopsStopOnReset) {
    PfxEffect once = Effect({Rate(10)});
    once.soundPath = Wav("puff.wav", 480);
    once.soundMode = "once";
    Step(once, 0.1f);  // one particle
    // Pulling twice the length of the file shows that it plays once and is followed by silence.
    EXPECT_EQ(Audible(960), 480);
    EXPECT_EQ(Audible(960), 0);
    Step(once, 0.1f);
    EXPECT_EQ(Audible(960), 480);
    Step(once, 0.0f);  // nothing spawned: no sound
    EXPECT_EQ(Audible(960), 0);

    instance.Reset();
    // The effect has no emitters, so the loop starts without a single particle being spawned.
    PfxEffect loop = Effect({});
    loop.soundPath = Wav("hum.wav", 480);
    loop.soundMode = "loop";
    Step(loop, 0.1f);
    EXPECT_TRUE(instance.loopPlaying);
    // 2000 frames are more than four passes of the 480-frame file, so a gap at the seam would
    // lower the count.
    EXPECT_EQ(Audible(2000), 2000);
    // A further step must leave the running loop alone and not cut it.
    Step(loop, 0.1f);
    EXPECT_EQ(Audible(2000), 2000);
    // Reset has to stop the voice as well as clear the flag, or the sound would play on with
    // nothing left to end it.
    instance.Reset();
    EXPECT_FALSE(instance.loopPlaying);
    EXPECT_EQ(Audible(960), 0);

    Step(loop, 0.1f);
    EXPECT_EQ(Audible(960), 960);
    loop.soundMode = "once";  // a non-loop mode stops it
    Step(loop, 0.0f);
    EXPECT_EQ(Audible(960), 0);
}

}  // namespace
}  // namespace vh::render3d::test
