// The "audio" module on the real audio engine (dummy driver).

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_engine.h"
#include "tests/bindings/jobs/job_binding_fixture.h"

namespace {

using namespace JobBindingTesting;

// Calls the audio functions through the bound host API table and compares their answers with the
// state they leave behind: the registries, the platform's volume levels, the current music and the
// log. The registries are empty when a test starts, so its first sound and its first music both
// get id 0. Sounds and music are counted separately, and a load that fails answers -1 without
// advancing its counter.
TEST_F(JobBindingTest, FirstIdsAreZeroAndPlayAnswersWhetherTheIdIsRegistered) {
    EXPECT_EQ(A("loadSound", {S("click.wav")}).asInt(), 0);
    EXPECT_EQ(A("loadMusic", {S("tune.wav")}).asInt(), 0);
    EXPECT_EQ(A("loadSound", {S("tune.wav")}).asInt(), 1);
    EXPECT_TRUE(A("playSound", {I(0)}).asBool());
    EXPECT_TRUE(A("playSoundEx", {I(1), I(2), I(64), Value::fromFloat(1.5)}).asBool());
    EXPECT_TRUE(A("stopSound", {I(1)}).asBool());
    EXPECT_TRUE(A("unloadSound", {I(0)}).asBool());
    // 0 was a valid id until the line above, so these refusals come from the missing entry and not
    // from the value 0.
    EXPECT_FALSE(A("unloadSound", {I(0)}).asBool());
    EXPECT_FALSE(A("playSound", {I(0)}).asBool());
    EXPECT_FALSE(A("stopSound", {I(0)}).asBool());
    EXPECT_FALSE(A("playSoundEx", {I(0), I(0), I(128), Value::fromFloat(1.0)}).asBool());
    EXPECT_TRUE(A("playSound", {I(1)}).asBool()) << "the other id is untouched";
    EXPECT_TRUE(A("unloadMusic", {I(0)}).asBool());
    EXPECT_FALSE(A("unloadMusic", {I(0)}).asBool());
    EXPECT_FALSE(A("playMusic", {I(0), I(0)}).asBool());
    EXPECT_EQ(A("loadSound", {S("click.wav")}).asInt(), 2) << "ids are never reused";
}

TEST_F(JobBindingTest, VolumePercentagesReachThePlatformScaled) {
    struct Case {
        std::int64_t percent;
        int level;
    };
    // The percentage is limited to 0..100 and scaled to 0..128 with the fraction dropped: 99 x 128
    // / 100 = 126.72 gives 126, and 1 gives 1.28, so 1.
    const std::vector<Case> cases = {{0, 0}, {1, 1}, {50, 64}, {99, 126}, {100, 128}, {250, 128}, {1000, 128}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_TRUE(A("setMusicVolume", {I(c.percent)}).asBool());
        EXPECT_EQ(vh::platform::MusicVolumeLevel(), c.level);
        EXPECT_TRUE(A("setSoundVolume", {I(c.percent)}).asBool());
        EXPECT_EQ(vh::platform::SoundVolumeLevel(), c.level);
    }
    // The last case leaves both levels at 0, and they live in the platform, not in the fixture.
    A("setMusicVolume", {I(75)});
    A("setSoundVolume", {I(100)});
}

TEST_F(JobBindingTest, OneMusicVoice) {
    const std::int64_t a = A("loadMusic", {S("tune.wav")}).asInt();
    ASSERT_TRUE(VantaHollow::Testing::WriteWav("other.wav", 1, 22050, std::vector<int16_t>(4410, 300)));
    const std::int64_t b = A("loadMusic", {S("other.wav")}).asInt();
    // The pointers serve as identity: compared with the current music they tell which track plays,
    // which the boolean answers cannot.
    VYR_Music* trackA = Game::GetAudioRegistries().musicRegistry.at(a);
    VYR_Music* trackB = Game::GetAudioRegistries().musicRegistry.at(b);

    EXPECT_TRUE(A("playMusic", {I(b), I(0)}).asBool());
    EXPECT_EQ(vh::platform::CurrentMusicForTest(), trackB);
    EXPECT_FALSE(A("stopMusic", {I(-1)}).asBool());
    EXPECT_EQ(vh::platform::CurrentMusicForTest(), trackB) << "an unknown id stops nothing";
    EXPECT_TRUE(A("stopMusic", {I(a)}).asBool()) << "any registered id stops the playing track";
    EXPECT_EQ(vh::platform::CurrentMusicForTest(), nullptr);

    // The second argument only decides the looping flag: 5 sets it, and 0 clears it even when the
    // same track is started again while playing.
    EXPECT_TRUE(A("playMusic", {I(a), I(5)}).asBool());
    EXPECT_EQ(vh::platform::CurrentMusicForTest(), trackA);
    EXPECT_TRUE(trackA->looping) << "loop 5 loops endlessly";
    EXPECT_TRUE(A("playMusic", {I(a), I(0)}).asBool());
    EXPECT_FALSE(trackA->looping);
    A("stopMusic", {I(a)});
}

TEST_F(JobBindingTest, PathsThatLoadNothingLogOneLineAndTakeNoId) {
    EXPECT_EQ(A("loadSound", {S("nowhere/missing.wav")}).asInt(), -1);
    // The full line contains this prefix, so two counts of 1 mean one line in all.
    EXPECT_EQ(LogCount("Failed to load sound: "), 1u);
    EXPECT_EQ(LogCount("Failed to load sound: nowhere/missing.wav (resolved to: nowhere/missing.wav)"), 1u);
    EXPECT_EQ(A("loadMusic", {S("nowhere/missing.ogg")}).asInt(), -1);
    EXPECT_EQ(LogCount("Failed to load music: nowhere/missing.ogg (resolved to: nowhere/missing.ogg)"), 1u);
    // This file exists, so the failure comes from its content and not from the path lookup.
    VantaHollow::Testing::WriteFileBytes("broken.wav", "RIFF but not really");
    EXPECT_EQ(A("loadSound", {S("broken.wav")}).asInt(), -1);
    EXPECT_EQ(A("loadSound", {S("click.wav")}).asInt(), 0) << "failures take no id";
    EXPECT_EQ(A("loadMusic", {S("tune.wav")}).asInt(), 0);
}

}  // namespace
