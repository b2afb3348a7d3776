// "play_sound" volumes against the real sound registries (dummy audio
// driver), seen through the "sound." notifications and a recording hook
// around the session's sound calls.

#include "fps/bsp_fps_sound_triggers.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/sound_registry.h"
#include "tests/fps/trigger_test_support.h"
#include "tools/wav_file.h"

namespace VantaHollow::Testing {
namespace {

using namespace BrackwenFrameWork;

// The hooks below append here in call order. They are captureless, so the log has to live outside
// the fixture; SetUp empties it, and a test may clear it midway to look at later calls alone.
std::vector<std::string> g_calls;

// Tries the lock from a second thread, because calling try_lock on a std::mutex the calling thread
// already owns is undefined behaviour. A lock held by the caller therefore counts as held. The
// join comes before the read of taken, so the two threads do not race on it.
bool AudioMutexHeldElsewhere() {
    bool taken = false;
    std::thread probe([&] {
        std::mutex& m = Game::GetAudioRegistries().audioMutex;
        taken = m.try_lock();
        if (taken) m.unlock();
    });
    probe.join();
    return !taken;
}

// Each hook notes its call and then forwards to the real Game function, so ids, loading and
// playback are those of the real registries and the log adds nothing but a trace.
const BspFpsSoundCalls kRecording{
    .load =
        [](const char* path) {
            const int64_t id = Game::LoadSound(path);
            // A negative id means the load failed; the id itself stays out of the log, so
            // expectations do not depend on how ids are handed out.
            g_calls.push_back(std::string("load ") + path + (id >= 0 ? "" : " failed"));
            return id;
        },
    .play =
        [](int64_t id, int loops, int volume, float pitch) {
            // std::to_string writes a float with six decimals, hence "pitch=4.000000" in the
            // expectations.
            g_calls.push_back("play loops=" + std::to_string(loops) + " volume=" + std::to_string(volume) +
                              " pitch=" + std::to_string(pitch));
            Game::PlaySoundById(id, loops, volume, pitch);
        },
    .stop =
        [](int64_t id) {
            g_calls.push_back("stop");
            Game::StopSoundById(id);
        },
};

void BspFpsSoundTriggersRecordUnload(int64_t id) {
    // The lock state is probed before the unload, while the caller's lock is in place. This hook
    // must not lock audioMutex itself: the calling thread already owns it.
    g_calls.push_back(std::string("unload") + (AudioMutexHeldElsewhere() ? " locked" : " unlocked"));
    Game::UnloadSoundById(id);  // the session holds the mutex
}

class SoundTriggers : public TriggerSessionTest {
protected:
    void SetUp() override {
        TriggerSessionTest::SetUp();
        std::filesystem::create_directories("assets/sfx");
        ASSERT_TRUE(WriteWav("assets/sfx/ding.wav", 1, 22050, std::vector<int16_t>(2205, 500)));
        g_calls.clear();
        SetBspFpsSoundCallsForTesting(&kRecording);
        SetBspFpsSoundUnloaderForTesting(&BspFpsSoundTriggersRecordUnload);
    }
    void TearDown() override {
        TriggerSessionTest::TearDown();  // unloads the session's sounds through the hook
        SetBspFpsSoundCallsForTesting(nullptr);
        SetBspFpsSoundUnloaderForTesting(nullptr);
    }

    // One "play_sound" volume at the origin.
    void UseSound(const std::string& payload, const std::string& extra = "") {
        MetaBuilder meta;
        // Both arguments are pasted into the JSON as they are. The payload sits inside quotes, so
        // it must not contain a bare quote or backslash; extra follows the closing quote and must
        // start with its own comma. The spaces around the asset path are deliberate: asset_
        // expects them trimmed.
        meta.Entity(R"({"kind":"play_sound","triggerName":"s","pos":[0,0,0],"halfExtents":[1,1,1],)"
                    R"("triggerOnExit":false,"soundAsset":" assets/sfx/ding.wav ","triggerPayload":")" +
                    payload + "\"" + extra + "}");
        Use(meta);
    }
    // The "sound." notifications of one pass.
    Seen SoundWalk(Vec3 pos, float dt = 0.016f) {
        Seen sounds;
        // Walk returns what the pass posted. The prefix test drops the volume's ordinary "s.enter"
        // and "trigger.enter" lines, so an entry that plays leaves two lines here.
        for (const std::string& line : Walk(pos, dt))
            if (line.rfind("sound.", 0) == 0) sounds.push_back(line);
        return sounds;
    }
    static constexpr Vec3 kIn{0, 0, 0}, kOut{5, 0, 0};
    const std::string asset_ = "trigger=s;soundAsset=assets/sfx/ding.wav";
};

// Traces one looping volume through its life. loop=yes becomes loops=-1, volume 0.5 becomes 0.5 *
// 128 = 64, and pitch 8 is held to the upper limit of 4.
TEST_F(SoundTriggers, ALoopingSoundPlaysClampedAndStopsOnExit) {
    UseSound("loop=yes;volume=0.5;pitch=8");
    EXPECT_EQ(SoundWalk(kIn), (Seen{"sound.trigger.enter|s|" + asset_,
                                    "sound.play.started|s|" + asset_ + ";loops=-1;volume128=64;pitch=4.000000"}));
    EXPECT_EQ(SoundWalk(kOut), (Seen{"sound.trigger.exit|s|" + asset_,
                                     "sound.play.completed|s|" + asset_ + ";reason=exit;stopped=true"}));
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"load assets/sfx/ding.wav", "play loops=-1 volume=64 pitch=4.000000", "stop"}));
    // The id outlives the exit: stopping a sound does not unload it, which is what makes the reuse
    // below possible.
    EXPECT_GE(session_.triggerStates[0].soundId, 0);
    // The exit stopped the sound although this flag is false, so looping is reason enough to stop.
    EXPECT_FALSE(session_.triggerStates[0].stopOnExit);

    // The second entry reuses the loaded sound; a changed entity count frees
    // it under the audio mutex.
    g_calls.clear();
    SoundWalk(kIn);
    // Growing the entity list makes the count differ from that of the stored states, and the next
    // pass reacts to that. The player has not left the box, so that pass unloads without playing
    // again.
    session_.GetScene().meta->entities.emplace_back();
    SoundWalk(kIn);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"play loops=-1 volume=64 pitch=4.000000", "unload locked"}));
    EXPECT_EQ(session_.triggerStates[0].soundId, -1);
}

TEST_F(SoundTriggers, VolumeLoopAndPitchOptions) {
    struct Case {
        const char* payload;
        const char* started;  // the options part of "sound.play.started"
    };
    // volume accepts a fraction or a 0 to 128 level: 0.25 gives 32, while 64 stays 64. volume128
    // wins over volume, and loops wins over loop. Results are clamped, so -3 gives 0, 300 gives
    // 128 and pitch 0.1 gives 0.25. An unknown loop word counts as no loop, and a NaN pitch falls
    // back to 1.
    const Case cases[] = {
        {"volume=64", ";loops=0;volume128=64;pitch=1.000000"},
        {"volume=-3", ";loops=0;volume128=0;pitch=1.000000"},
        {"volume128=300", ";loops=0;volume128=128;pitch=1.000000"},
        {"volume=0.5;volume128=10", ";loops=0;volume128=10;pitch=1.000000"},
        {"VOLUME= 0.25 ", ";loops=0;volume128=32;pitch=1.000000"},
        {"loops=2;loop=yes", ";loops=2;volume128=128;pitch=1.000000"},
        {"loop=maybe;pitch=0.1", ";loops=0;volume128=128;pitch=0.250000"},
        {"pitch=nan", ";loops=0;volume128=128;pitch=1.000000"},
        {"loops= 3x;pitch=2.5abc", ";loops=3;volume128=128;pitch=2.500000"},  // the longest valid prefix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        UseSound(c.payload);
        const Seen seen = SoundWalk(kIn);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1], "sound.play.started|s|" + asset_ + c.started);
        SoundWalk(kOut);
    }
}

// The cooldown is set in seconds by a successful play and reduced by the time of each later pass:
// 2.0, then 1.0 after the exit, 0.5 at the refused entry, 0 after the next exit, so the last entry
// plays. A refused entry posts one line and does not restart the wait.
TEST_F(SoundTriggers, TheCooldownRunsDownWithTheStepTime) {
    UseSound("", R"(,"soundCooldownMs":2000)");
    EXPECT_EQ(SoundWalk(kIn).size(), 2u);
    EXPECT_FLOAT_EQ(session_.triggerStates[0].cooldown, 2.0f);
    SoundWalk(kOut, 1.0f);
    EXPECT_EQ(SoundWalk(kIn, 0.5f), Seen{"sound.play.failed|s|trigger=s;reason=cooldown"});
    SoundWalk(kOut, 0.5f);
    EXPECT_EQ(SoundWalk(kIn, 0.25f).size(), 2u);  // 2 s have passed

    // A new document starts without the old wait; otherwise this entry would be refused and the
    // value would not be 1.5.
    UseSound("", R"(,"soundCooldownMs":1500)");
    SoundWalk(kIn);
    EXPECT_FLOAT_EQ(session_.triggerStates[0].cooldown, 1.5f);
}

TEST_F(SoundTriggers, AssetProblemsAreReportedNotRaised) {
    struct Case {
        const char* what;
        std::string entity;
        std::string failed;
    };
    // The object is left open so that each case can append its fields and the closing brace.
    const std::string base = R"({"kind":"play_sound","pos":[0,0,0],"halfExtents":[1,1,1],"triggerName":"s")";
    // The asset may come from the entity field or from a soundAsset key in the payload. In the
    // last case folder and extension match despite capitals and backslashes, so it gets as far as
    // loading; the failure line still shows the path as it was written.
    const Case cases[] = {
        {"no asset", base + "}", "trigger=s;reason=missing_soundAsset"},
        {"another folder", base + R"(,"soundAsset":"sounds/ding.wav"})",
         "trigger=s;soundAsset=sounds/ding.wav;reason=invalid_asset"},
        {"another extension", base + R"(,"triggerPayload":"soundAsset = assets/ding.ogg"})",
         "trigger=s;soundAsset=assets/ding.ogg;reason=invalid_asset"},
        {"a file that is not there", base + R"(,"soundAsset":"Assets\\SFX\\Nope.WAV"})",
         "trigger=s;soundAsset=Assets\\SFX\\Nope.WAV;reason=load_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MetaBuilder meta;
        meta.Entity(c.entity);
        Use(meta);
        // A failure is the sole sound line of the pass: no "sound.trigger.enter" comes before it.
        EXPECT_EQ(SoundWalk(kIn), Seen{"sound.play.failed|s|" + c.failed});
        EXPECT_EQ(session_.triggerStates[0].soundId, -1);
    }
}

// The completed line is posted in both halves; its stopped field tells whether the sound was cut
// off. back() picks it because "sound.trigger.exit" comes first.
TEST_F(SoundTriggers, ANonLoopingSoundStopsOnExitOnlyWhenAsked) {
    UseSound("");
    SoundWalk(kIn);
    EXPECT_EQ(SoundWalk(kOut).back(), "sound.play.completed|s|" + asset_ + ";reason=exit;stopped=false");
    UseSound("StopOnExit= YES");
    SoundWalk(kIn);
    EXPECT_EQ(SoundWalk(kOut).back(), "sound.play.completed|s|" + asset_ + ";reason=exit;stopped=true");
    // Volumes without triggerOnExit still run their sound exit.
    EXPECT_EQ(g_calls.back(), "stop");
}

TEST_F(SoundTriggers, MalformedOptionsRaiseOncePerEntry) {
    struct Case {
        const char* payload;
        const char* error;
        bool range;
    };
    // The texts show which conversion reads which option: stoi for loops and volume128, stod for
    // volume, stof for pitch. So 1e60 is out of range for pitch, as a float ends near 3.4e38,
    // while volume needs 1e999 to overflow a double.
    const Case cases[] = {
        {"loops=abc", "invalid stoi argument", false},        {"loops=99999999999", "stoi argument out of range", true},
        {"volume128=", "invalid stoi argument", false},       {"volume=x1", "invalid stod argument", false},
        {"volume=1e999", "stod argument out of range", true}, {"pitch=fast", "invalid stof argument", false},
        {"pitch=1e60", "stof argument out of range", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        UseSound(c.payload);
        // Runs one pass inside the box and returns the exception text, or "nothing". It does not
        // pump, so whatever was posted before the throw is still queued for the checks that
        // follow.
        const auto raises = [&] {
            session_.player.pos = kIn;
            try {
                session_.RunTriggerVolumes(0.016f);
            } catch (const std::out_of_range& e) {
                EXPECT_TRUE(c.range);
                return std::string(e.what());
            } catch (const std::invalid_argument& e) {
                EXPECT_FALSE(c.range);
                return std::string(e.what());
            }
            return std::string("nothing");
        };
        EXPECT_EQ(raises(), c.error);
        EXPECT_EQ(Pumped().size(), 2u);  // the entry itself was posted
        // The volume was marked as entered before the options were parsed, so staying inside does
        // not parse them again.
        EXPECT_EQ(raises(), "nothing");
        EXPECT_EQ(Pumped(), Seen{});
        // The exit still posts both of its sound lines although nothing was played, and it re-arms
        // the entry for the next call.
        EXPECT_EQ(SoundWalk(kOut).size(), 2u);
        EXPECT_EQ(raises(), c.error);
        Pumped();
    }
}

TEST(SoundTriggerText, PayloadsBoolWordsAndAssetPaths) {
    // Keys are trimmed and lowercased, so A=2 overwrites a=1. A pair splits at its first equals
    // sign, which leaves "a=b" as the value of path. Pieces without an equals sign or without a
    // key are dropped.
    const auto options = ParseKeyValuePayload(" Loop = Yes ;novalue; =x;a=1;A=2;path=a=b;;");
    EXPECT_EQ(options, (std::map<std::string, std::string>{{"loop", "Yes"}, {"a", "2"}, {"path", "a=b"}}));

    for (const char* word : {"1", " TRUE", "yes", "On "}) EXPECT_TRUE(ParseBoolWord(word, false)) << word;
    for (const char* word : {"0", "False", "NO", "off"}) EXPECT_FALSE(ParseBoolWord(word, true)) << word;
    // Words outside the two lists return the fallback, and so does an empty text.
    EXPECT_TRUE(ParseBoolWord("perhaps", true));
    EXPECT_FALSE(ParseBoolWord("", false));

    struct Case {
        const char* path;
        bool ok;
    };
    const Case paths[] = {
        {"Assets\\Sfx\\Ding.WAV", true}, {" assets/a.mp3 ", true},    {"VHADS://pack/a.wav", true},
        {"sounds/a.wav", false},         {"assets/a.ogg", false},     {"", false},
        {"/assets/a.wav", false},        {"assets/a.wav.txt", false},
    };
    for (const Case& c : paths) EXPECT_EQ(IsSoundAssetPath(c.path), c.ok) << c.path;
}

}  // namespace
}  // namespace VantaHollow::Testing
