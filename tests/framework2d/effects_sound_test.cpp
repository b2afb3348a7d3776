// Effect sounds through the application's real sound registries (the dummy
// audio driver plays them nowhere), with files generated in a temporary tree.

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app/sound_registry.h"
#include "tests/framework2d/effects_recording.h"
#include "tools/wav_file.h"

namespace {

using namespace EffectsTesting;
namespace fs = std::filesystem;

// Spawns effects whose sounds go through the application's own load and play calls, and checks the
// log of those calls. The fixture makes a temporary folder the current directory, because the
// effects ask for their files by relative paths such as this one. A test decides which sounds
// exist by writing files there before the first spawn, since the outcome of a load is cached. The
// last test uses the base fixture's fake calls instead, to cover spawns made before any sound
// calls are attached.
const std::string kFolder = "assets/audio/tinkrel_revenge/sfx/";

class EffectsSoundTest : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        saved_ = fs::current_path();
        // The seed and the test's name go into the folder name to keep the trees of different
        // tests apart.
        root_ = fs::temp_directory_path() /
                ("vh_effects_sound_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_ / kFolder);
        fs::current_path(root_);
        // The binder's own sound calls, wrapped to log and forward.
        FX::AttachHostApi(api, DrawingGroup(draws), entities);
        // The base SetUp has put fake loggers into the state; attaching again brought the
        // application's calls back, and these are now wrapped.
        FX::State& s = FX::GetState();
        // The capture copies the current function before the assignment replaces it, so the
        // wrapper calls the application's function and not itself.
        s.sound.load = [this, real = s.sound.load](const std::string& path) {
            const std::int64_t id = real(path);
            // Logged after the real call, because the entry ends with the returned id, or -1 for a
            // failed load.
            sounds->calls.push_back("load(" + path + ")=" + N(id));
            return id;
        };
        s.sound.play = [this, real = s.sound.play](std::int64_t id, int loops, int volume, float pitch) {
            sounds->calls.push_back("play(" + Join({N(id), N(loops), N(volume)}) + ")");
            pitches.push_back(pitch);
            real(id, loops, volume, pitch);
        };
    }
    void TearDown() override {
        {
            // The inner block releases the audio lock before the rest of the teardown runs.
            Game::AudioRegistries& audio = Game::GetAudioRegistries();
            std::lock_guard lock(audio.audioMutex);
            Game::UnloadAllAudio(audio);
        }
        // The temporary folder is left before it is deleted, as some systems refuse to remove the
        // current directory.
        fs::current_path(saved_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        EffectsTest::TearDown();
    }

    void WriteSound(const std::string& name) {
        // 220 samples at 22050 per second last about 10 ms.
        ASSERT_TRUE(VantaHollow::Testing::WriteWav(kFolder + name, 1, 22050, std::vector<int16_t>(220, 500)));
    }

private:
    fs::path saved_;
    fs::path root_;
};

TEST_F(EffectsSoundTest, MissingFilesAreLoggedOnceAndEffectsStaySilent) {
    // Each spawn makes an explosion and a ring, so the returned ids are 1, 3 and 5.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FX::Spawn("large_explosion", 0, 0), 1 + 2 * i);
    const std::string log = LogText();
    for (const char* file : {"large_explosion.wav", "screen_shake_impact.wav"}) {
        const std::string line =
            "effects: SFX '" + kFolder + file + "' missing or failed to load; effect will be silent";
        EXPECT_EQ(Count(log, line), 1u) << file << "\n" << log;
        EXPECT_EQ(sounds->CountOf("load(" + kFolder + file + ")=-1"), 1u);
    }
    // An id of -1 must never be handed to play.
    EXPECT_EQ(sounds->CountOf("play("), 0u);
    EXPECT_EQ(S().effects.size(), 6u);
    EXPECT_EQ(S().particles.size(), 3u * 42u);
}

TEST_F(EffectsSoundTest, PresentFilesPlayRoundRobinOverFourIds) {
    WriteSound("bazooka_explosion.wav");
    for (int i = 0; i < 6; ++i) FX::Spawn("medium_explosion", 0, 0);

    std::vector<std::string> loads;
    std::vector<std::string> plays;
    // Loads and plays are separated because their order relative to each other is not what is
    // tested.
    for (const std::string& c : sounds->calls) (c.starts_with("load") ? loads : plays).push_back(c);
    // One file is loaded four times and gives four ids; six spawns must not load it again.
    ASSERT_EQ(loads.size(), 4u);
    std::vector<std::int64_t> ids;
    for (const std::string& c : loads) {
        ASSERT_TRUE(c.starts_with("load(" + kFolder + "bazooka_explosion.wav)=")) << c;
        ids.push_back(std::stoll(c.substr(c.find('=') + 1)));
        EXPECT_GE(ids.back(), 0);
    }
    // Volume trunc(0.88 × 128 + 0.5) = 113, no loops.
    std::vector<std::string> want;
    // The six plays use the ids in the order 0, 1, 2, 3, 0, 1.
    for (int i = 0; i < 6; ++i) want.push_back("play(" + Join({N(ids[i % 4]), "0", "113"}) + ")");
    EXPECT_EQ(plays, want);
    for (float p : pitches) EXPECT_TRUE(p >= 0.94f && p <= 1.06f) << p;
    EXPECT_EQ(LogText().find("missing or failed"), std::string::npos);

    // The pitch is the draw after the particles': 16 × 6 + 6 × 6 + 3 × 8 draws.
    FX::ResetRandomForTesting();
    for (int i = 0; i < 156; ++i) FX::NextRandom();
    // The next draw, from 0 to 1, is scaled to a pitch between 0.94 and 1.06. Only the first pitch
    // is compared, as later spawns start further along the sequence.
    EXPECT_FLOAT_EQ(pitches.front(), FX::NextRandom() * 0.119999945f + 0.94f);
}

}  // namespace

namespace {

using namespace EffectsTesting;

TEST_F(EffectsTest, SoundsBeforeTheBinderHandsInTheCallsAreNotWrittenOff) {
    const FX::SoundFunctions attached = S().sound;
    S().sound = {};
    EXPECT_EQ(FX::Spawn("smoke_puff", 0, 0), 1);
    // Had this spawn cached the sound as missing, the later one would stay silent even with the
    // calls attached.
    EXPECT_TRUE(S().sfxCache.empty());
    EXPECT_EQ(LogText().find("missing or failed"), std::string::npos);
    S().sound = attached;
    present = true;
    FX::Spawn("smoke_puff", 0, 0);
    // The fake loader numbers its sounds from 10, so the four loads give 10 to 13 and the first
    // play uses 10.
    EXPECT_EQ(sounds->CountOf("load("), 4u);
    EXPECT_EQ(sounds->CountOf("play(10,0,64)"), 1u);
}

}  // namespace
