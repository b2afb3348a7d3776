// The video module's state machine on real clips: open, start, the clock and
// its pre-roll, the end of a clip, looping, the settings and the stop.
// Real decoding, the real audio engine on the dummy driver (which plays in
// real time), so the tests assert the order of events, never milliseconds.

#include <cmath>
#include <limits>
#include <regex>

#include "framework2d/tile_map.h"
#include "tests/bindings/video/video_test_fixture.h"

namespace {

using namespace VideoTesting;

// One script call and the answer expected of it.
struct UnregisteredCase {
    std::string_view function;
    Args args;
    Value want;
};

// What every function answers for an id that is not open.
void ExpectUnregistered(VideoBindingTest& t, std::int64_t id) {
    // The answers are neutral rather than errors: no texture, no size, and false for each command.
    // isFinished is true, so a script that waits for the end of a video it no longer has does not
    // wait forever.
    const std::vector<UnregisteredCase> cases = {
        {"play", {I(id), I(128)}, Value::fromBool(false)},
        {"update", {I(id), F(16.0)}, Value::fromBool(false)},
        {"textureId", {I(id)}, I(-1)},
        {"width", {I(id)}, I(0)},
        {"height", {I(id)}, I(0)},
        {"isFinished", {I(id)}, Value::fromBool(true)},
        {"stop", {I(id)}, Value::fromBool(false)},
        {"setPaused", {I(id), I(1)}, Value::fromBool(false)},
        {"setLoop", {I(id), I(1)}, Value::fromBool(false)},
        {"setVolume", {I(id), I(64)}, Value::fromBool(false)},
    };
    for (const UnregisteredCase& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_TRUE(HostApiTesting::sameValue(t.V(c.function, c.args), c.want));
    }
}

TEST_F(VideoBindingTest, OpenNumbersVideosFromOneAndAMissingFileUsesNoId) {
    // Failed opens are placed before and between the good ones: the ids still come out as 1 and 2,
    // so a missing file takes no number.
    EXPECT_EQ(V("open", {S(Clip("missing.mkv"))}).asInt(), -1);
    EXPECT_EQ(V("open", {S(Clip("sound.mkv"))}).asInt(), 1);
    EXPECT_EQ(V("open", {S(Clip("missing.mkv"))}).asInt(), -1);
    EXPECT_EQ(V("open", {S(Clip("silent.mkv"))}).asInt(), 2);
    // 3 is the next number not yet handed out, and 0 lies below the first.
    ExpectUnregistered(*this, 3);
    ExpectUnregistered(*this, 0);
}

TEST_F(VideoBindingTest, WithoutADeviceOpenFails) {
    // Only the renderer's global pointer is cleared; the fixture's own copy restores it below. The
    // id 1 afterwards shows that the failed open used no number.
    Renderer::graphicsDevice = nullptr;
    EXPECT_EQ(V("open", {S(Clip("sound.mkv"))}).asInt(), -1);
    Renderer::graphicsDevice = device;
    EXPECT_EQ(V("open", {S(Clip("sound.mkv"))}).asInt(), 1);
}

TEST_F(VideoBindingTest, WhileTheOpenerRunsNothingIsShownAndTheFirstUpdateAfterItShowsTheFirstFrame) {
    for (const char* clip : {"sound.mkv", "silent.mkv"}) {
        SCOPED_TRACE(clip);
        // While the gate is held the opener cannot finish, so the checks before Release() see the
        // unfinished state without racing the opener's thread.
        AudioEngineGate gate;
        const std::int64_t id = V("open", {S(Clip(clip))}).asInt();
        ASSERT_GE(id, 1);
        EXPECT_EQ(V("textureId", {I(id)}).asInt(), -1);
        EXPECT_EQ(V("width", {I(id)}).asInt(), 0);
        EXPECT_EQ(V("height", {I(id)}).asInt(), 0);
        // This tells a video that is still opening from an id that is not open, which would answer
        // true.
        EXPECT_FALSE(V("isFinished", {I(id)}).asBool());
        // An update while the opener runs waits for nothing and starts nothing.
        EXPECT_TRUE(Update(id, 16.0));
        EXPECT_EQ(V("textureId", {I(id)}).asInt(), -1);
        gate.Release();

        // No update runs in this wait: the opener itself makes the size known, whereas the texture
        // appears only with the next update, as the checks below show.
        ASSERT_TRUE(WaitFor([&] { return V("width", {I(id)}).asInt() != 0; }));
        EXPECT_EQ(V("width", {I(id)}).asInt(), kClipWidth);
        EXPECT_EQ(V("height", {I(id)}).asInt(), kClipHeight);
        EXPECT_EQ(V("textureId", {I(id)}).asInt(), -1);
        EXPECT_TRUE(Update(id, 16.0));
        const std::int64_t texture = V("textureId", {I(id)}).asInt();
        ASSERT_GE(texture, 1);
        {
            // engineMutex guards the texture map. The block ends the lock before the script calls
            // that follow.
            std::lock_guard lock(Renderer::engineMutex);
            ASSERT_EQ(Renderer::textures.count(texture), 1u);
            EXPECT_EQ(Renderer::textures[texture].width, kClipWidth);
            EXPECT_EQ(Renderer::textures[texture].height, kClipHeight);
        }
        EXPECT_TRUE(Near(Shown(id), FrameColour(0))) << Shown(id)[0];
        // Not playing yet: the clock stays and the first frame stays shown.
        EXPECT_TRUE(Update(id, 100.0));
        // A step of 100 ms would be enough to pass the second frame if the clock were running.
        EXPECT_EQ(Record(id).clockMs, 0.0);
        EXPECT_TRUE(Near(Shown(id), FrameColour(0)));
        EXPECT_TRUE(V("stop", {I(id)}).asBool());
    }
}

TEST_F(VideoBindingTest, PlayRightAfterOpenStartsAtTheBeginningWithoutASecondCall) {
    const std::int64_t id = V("open", {S(Clip("silent.mkv"))}).asInt();
    EXPECT_TRUE(V("play", {I(id), I(128)}).asBool());
    // Steps of 0 ms let the module notice that the opener is done without moving the clock, so the
    // start can be checked at exactly 0.
    ASSERT_TRUE(WaitFor([&] {
        Update(id, 0.0);
        return Record(id).started;
    }));
    // The play call came before the start and was not repeated, so the module must have remembered
    // it.
    EXPECT_TRUE(Record(id).playing);
    EXPECT_EQ(Record(id).clockMs, 0.0);
    EXPECT_TRUE(Near(Shown(id), FrameColour(0)));
    // Frames are decoded on another thread; without this wait the update could find an empty queue
    // and leave frame 0 on show.
    ASSERT_TRUE(WaitFor([&] { return Queued(id) >= 1; }));
    EXPECT_TRUE(Update(id, kFrameMs));
    EXPECT_TRUE(Near(Shown(id), FrameColour(1)));
}

TEST_F(VideoBindingTest, AFileThatIsNotAVideoGetsAnIdThenFinishesAtItsFirstUpdate) {
    const std::int64_t id = V("open", {S(Clip("notes.mkv"))}).asInt();
    // Only a missing file makes open answer -1. Unreadable content is found later by the opener
    // and reported through update and isFinished.
    ASSERT_EQ(id, 1);
    EXPECT_TRUE(V("play", {I(id), I(128)}).asBool());  // remembered until the start
    // Update keeps answering true while the opener is still working, hence the wait for the first
    // false.
    ASSERT_TRUE(WaitFor([&] { return !Update(id, 16.0); }));
    EXPECT_TRUE(V("isFinished", {I(id)}).asBool());
    EXPECT_FALSE(V("play", {I(id), I(128)}).asBool());
    EXPECT_FALSE(Update(id, 16.0));
    EXPECT_EQ(V("textureId", {I(id)}).asInt(), -1);
    EXPECT_EQ(V("width", {I(id)}).asInt(), 0);
    // The failed video stays registered until it is stopped, so this first stop answers true and
    // only then does the id count as unknown.
    EXPECT_TRUE(V("stop", {I(id)}).asBool());
    ExpectUnregistered(*this, id);
    // The failed open used its id: the next one is 2.
    EXPECT_EQ(V("open", {S(Clip("silent.mkv"))}).asInt(), 2);
}

TEST_F(VideoBindingTest, WithASoundtrackTheClockWaitsForSevenQueuedFramesThenFollowsTheSound) {
    const std::int64_t id = OpenStarted("sound.mkv");
    ASSERT_NE(Record(id).audio, nullptr);
    EXPECT_TRUE(V("play", {I(id), I(128)}).asBool());
    // Steps of 0 ms never reach the pre-roll's time limit: only the queue can
    // release it.
    const std::string released = "[video] pre-roll released: ";
    // The log is looked at before the clock because the update that releases the pre-roll may
    // already move it. Each update before that must leave both the clock and the sound at 0.
    ASSERT_TRUE(WaitFor([&] {
        EXPECT_TRUE(Update(id, 0.0));
        if (LogCount(released) > 0) return true;
        EXPECT_EQ(Record(id).clockMs, 0.0);
        EXPECT_EQ(VYR_GetVideoAudioPositionMs(Record(id).audio), 0.0);
        return false;
    }));
    std::smatch m;
    const std::string out = log->Out();
    // "eos 0" shows that the release did not come from the end of the clip, and "waited 0ms" that
    // the time limit played no part.
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\[video\] pre-roll released: queued (\d+) eos 0 waited 0ms)")))
        << out;
    // At least 7 rather than exactly 7: the decoder runs on and may have queued more by the time
    // an update looks.
    EXPECT_GE(std::stoi(m[1]), 7);

    // From now on the sound is the clock: a 1 ms step after 150 ms of sound
    // lands beyond 150 ms, logged as a jump with the audio engine's figures.
    ASSERT_TRUE(WaitFor([&] { return VYR_GetVideoAudioPositionMs(Record(id).audio) > 150.0; }));
    // The steps so far add up to 0 ms, so a clock beyond 150 ms after a step of 1 ms can only have
    // come from the sound.
    EXPECT_TRUE(Update(id, 1.0));
    EXPECT_GT(Record(id).clockMs, 150.0);
    EXPECT_EQ(LogCount("[video] clock #"), 1u) << log->Out();
    EXPECT_EQ(LogCount("JUMP="), 1u);
    EXPECT_EQ(LogCount("[xaudio] at jump: "), 1u) << log->Out();
    // Further updates must not release the pre-roll, or log it, a second time.
    for (int i = 0; i < 20; ++i) Update(id, 16.0);
    EXPECT_EQ(LogCount(released), 1u);
}

TEST_F(VideoBindingTest, ASoundtrackThatStopsAdvancingHandsTheClockToTheStepsAfter250Ms) {
    const std::int64_t id = OpenStarted("sound.mkv");
    ASSERT_TRUE(V("play", {I(id), I(128)}).asBool());
    ASSERT_TRUE(WaitFor([&] {
        Update(id, 0.0);
        return !Record(id).prerollPending;
    }));
    VYR_VideoAudio* audio = Record(id).audio;
    ASSERT_TRUE(WaitFor([&] { return VYR_GetVideoAudioPositionMs(audio) > 0.0; }));
    // The sound stalls under the module's feet: its position holds from here.
    VYR_PauseVideoAudio(audio);
    // A step of 0 ms brings the clock to the position where the sound stopped, which gives the
    // steps below a known base.
    EXPECT_TRUE(Update(id, 0.0));
    const double held = Record(id).clockMs;
    ASSERT_EQ(held, VYR_GetVideoAudioPositionMs(audio));
    std::vector<double> clocks;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Update(id, 100.0));
        clocks.push_back(Record(id).clockMs);
    }
    // The stall adds up to 100 and then 200 ms, both within the limit, so the clock holds. The
    // third step makes it 300 ms and the clock moves on, but only by that step's own 100 ms; the
    // time spent waiting is not made up.
    const std::vector<double> want = {held, held, held + 100.0, held + 200.0};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(clocks[i], want[i]) << "update " << i;
}

TEST_F(VideoBindingTest, StatisticsAreLoggedEvery120UpdatesAndEvery48Decodes) {
    const std::int64_t id = OpenStarted("silent.mkv");
    // Looping keeps the clip running for the 250 or more updates of 20 ms, at least five seconds,
    // that the wait below needs.
    ASSERT_TRUE(V("setLoop", {I(id), I(1)}).asBool());
    ASSERT_TRUE(V("play", {I(id), I(128)}).asBool());
    int updates = 1;  // the one that started it found nothing to play
    ASSERT_TRUE(WaitFor([&] {
        EXPECT_TRUE(Update(id, 20.0));
        ++updates;
        // The worker thread counts the decodes, so the count is read under the record's mutex,
        // which is taken only after Update has returned.
        std::lock_guard lock(Record(id).mutex);
        return updates >= 250 && Record(id).decodeCount >= 48;
    }));
    const int reached = Record(id).updateCount;
    // The local count began at 1 for the update that started the video. The record does not
    // include that one, only those made in the loop.
    EXPECT_EQ(reached, updates - 1);
    // Integer division gives the number of full windows: 250 updates make two lines, and the third
    // is due at 360.
    EXPECT_EQ(LogCount("[video] update: clock "), static_cast<std::size_t>(reached / 120));
    const std::string out = log->Out();
    EXPECT_TRUE(
        std::regex_search(out, std::regex(R"(\[video\] update: clock \d+ms starved \d+/120 popMax \d+ queue \d\n)")))
        << out;
    // The pump figures are 0.0 because a silent clip has no sound to pass on.
    EXPECT_TRUE(std::regex_search(
        out,
        std::regex(
            R"(\[video\] worker: decode avg \d+\.\dms max \d+\.\dms \| pump total 0\.0ms max 0\.0ms \| queue \d\n)")))
        << out;
}

TEST_F(VideoBindingTest, NegativeOrNonFiniteStepsAndPausesMoveNothing) {
    const std::int64_t id = OpenStarted("silent.mkv");
    ASSERT_TRUE(V("play", {I(id), I(128)}).asBool());
    // With the queue full the worker can add nothing, so a changed queue length below could only
    // mean that an update took a frame.
    ASSERT_TRUE(WaitFor([&] { return Queued(id) == Renderer::kMaxQueuedFrames; }));
    ASSERT_TRUE(Update(id, 10.0));
    const double clock = Record(id).clockMs;
    ASSERT_EQ(clock, 10.0);
    const std::size_t queued = Queued(id);

    // A step, or a pause followed by a step, that must leave the clock, the queue and the picture
    // as they were.
    struct Still {
        std::string_view name;
        bool pause;
        double dt;
    };
    const std::vector<Still> cases = {
        {"step of -1 ms", false, -1.0},
        {"NaN step", false, std::numeric_limits<double>::quiet_NaN()},
        {"infinite step", false, std::numeric_limits<double>::infinity()},
        {"paused", true, 100.0},
    };
    // The cases share one video, and the paused one has to come last because nothing resumes it
    // until after the loop.
    for (const Still& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pause) {
            EXPECT_TRUE(V("setPaused", {I(id), I(1)}).asBool());
            // Any value other than 0 means paused, and pausing again does not toggle it back.
            EXPECT_TRUE(V("setPaused", {I(id), I(5)}).asBool());  // unchanged
        }
        EXPECT_TRUE(Update(id, c.dt));
        EXPECT_EQ(Record(id).clockMs, clock);
        EXPECT_EQ(Queued(id), queued);
        EXPECT_TRUE(Near(Shown(id), FrameColour(0)));
    }
    EXPECT_TRUE(V("setPaused", {I(id), I(0)}).asBool());
    EXPECT_TRUE(Update(id, kFrameMs));
    // Playback goes on from 10 ms: neither the rejected steps nor the 100 ms spent paused were
    // added.
    EXPECT_EQ(Record(id).clockMs, clock + kFrameMs);
    EXPECT_TRUE(Near(Shown(id), FrameColour(1)));
}

TEST_F(VideoBindingTest, AClipWithoutSoundRunsOnTheSumOfTheSteps) {
    const std::int64_t id = OpenStarted("silent.mkv");
    EXPECT_EQ(Record(id).audio, nullptr);
    ASSERT_TRUE(V("play", {I(id), I(128)}).asBool());
    // With no soundtrack there is nothing to line up with, so play starts the clock without a
    // pre-roll.
    EXPECT_FALSE(Record(id).prerollPending);
    // The last step below needs frames 1 and 2 to be decoded already; a short queue would leave an
    // earlier frame on show.
    ASSERT_TRUE(WaitFor([&] { return Queued(id) >= 3; }));
    // 30 + 5 + 4 = 39 ms, just short of the second frame.
    for (double dt : {30.0, 5.0, 4.0}) EXPECT_TRUE(Update(id, dt));
    EXPECT_EQ(Record(id).clockMs, 39.0);
    EXPECT_TRUE(Near(Shown(id), FrameColour(0)));
    // Both frames that are due by 81 ms are uploaded; the later one shows.
    EXPECT_TRUE(Update(id, 42.0));
    EXPECT_TRUE(Near(Shown(id), FrameColour(2)));
    EXPECT_EQ(LogCount("[video] pre-roll"), 0u);
}

TEST_F(VideoBindingTest, ANonLoopingClipFinishesAtItsEndAndStaysFinished) {
    for (const char* clip : {"silent.mkv", "sound.mkv"}) {
        SCOPED_TRACE(clip);
        const std::int64_t id = OpenStarted(clip);
        ASSERT_TRUE(V("play", {I(id), I(128)}).asBool());
        int updates = 0;
        // Update's answer is the end signal: it turns false with the step that finishes the clip.
        ASSERT_TRUE(WaitFor([&] {
            ++updates;
            return !Update(id, 20.0);
        }));
        // More than one update shows that the clip really played instead of failing at its first
        // step, as an unreadable file does.
        EXPECT_GT(updates, 1);
        EXPECT_TRUE(Near(Shown(id), FrameColour(kClipFrames - 1)));
        EXPECT_TRUE(V("isFinished", {I(id)}).asBool());
        EXPECT_FALSE(Update(id, 20.0));
        // Play does not rewind a finished clip; it is refused like one that could not be opened.
        EXPECT_FALSE(V("play", {I(id), I(128)}).asBool());
        // A finished video keeps its texture until the stop.
        EXPECT_GE(V("textureId", {I(id)}).asInt(), 1);
        EXPECT_TRUE(V("stop", {I(id)}).asBool());
    }
}

TEST_F(VideoBindingTest, ALoopingClipRestartsItsClockAndShowsItsFirstFrameAgain) {
    const std::int64_t id = OpenStarted("silent.mkv");
    ASSERT_TRUE(V("setLoop", {I(id), I(1)}).asBool());
    ASSERT_TRUE(V("play", {I(id), I(128)}).asBool());
    // Runs to the end: the update that finds it restarts the clock at 0.
    double before = 0.0;
    // The clock is noted before each update, so a restart is recognised by its falling from a
    // positive value to 0. Requiring a positive value keeps the clock's initial 0 from counting.
    ASSERT_TRUE(WaitFor([&] {
        before = Record(id).clockMs;
        EXPECT_TRUE(Update(id, 20.0));
        return Record(id).clockMs == 0.0 && before > 0.0;
    }));
    // That update's clock had reached the last frame.
    EXPECT_GE(before + 20.0, (kClipFrames - 1) * kFrameMs);
    // The restarting update still shows the last frame; the first frame comes with a later update,
    // once the worker has queued it.
    EXPECT_TRUE(Near(Shown(id), FrameColour(kClipFrames - 1)));
    ASSERT_TRUE(WaitFor([&] { return Queued(id) >= 1; }));
    // Frame 0 is due at 0 ms, so a step of 0 is enough to show it.
    EXPECT_TRUE(Update(id, 0.0));
    EXPECT_TRUE(Near(Shown(id), FrameColour(0)));
    EXPECT_FALSE(V("isFinished", {I(id)}).asBool());
    // And goes on playing from there.
    ASSERT_TRUE(WaitFor([&] { return Queued(id) >= 1; }));
    EXPECT_TRUE(Update(id, kFrameMs));
    EXPECT_TRUE(Near(Shown(id), FrameColour(1)));
}

TEST_F(VideoBindingTest, VolumesAreHeldToTheRange) {
    const std::int64_t id = OpenStarted("sound.mkv");
    struct Case {
        std::string_view name;
        std::string_view function;
        std::int64_t volume;
        int32_t want;
    };
    // The range is 0 to 128. Each case expects a value different from the one the previous case
    // left, so a call that was ignored would be noticed: play must raise 77 back to 128.
    const std::vector<Case> cases = {
        {"above the range", "setVolume", 500, 128},
        {"below the range", "setVolume", -3, 0},
        {"inside the range", "setVolume", 77, 77},
        {"play above the range", "play", 500, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(V(c.function, {I(id), I(c.volume)}).asBool());
        EXPECT_EQ(Record(id).volume, c.want);
    }
}

TEST_F(VideoBindingTest, StopReleasesEverythingOnceAndTheIdAnswersAsUnregistered) {
    const std::int64_t id = OpenStarted("sound.mkv");
    ASSERT_TRUE(V("play", {I(id), I(128)}).asBool());
    // Lets the video run for up to 160 ms of steps, so that the stop meets one in use rather than
    // one just opened.
    for (int i = 0; i < 10; ++i) Update(id, 16.0);
    const std::int64_t texture = V("textureId", {I(id)}).asInt();
    ASSERT_GE(texture, 1);
    // The script drew into the video's texture: the stop hands drawing back to
    // the back buffer rather than leave it on a freed texture.
    ASSERT_TRUE(Call(api, "renderer", "setRenderTarget", {I(texture)}).asBool());

    EXPECT_TRUE(V("stop", {I(id)}).asBool());
    // The first stop removed the record, so a repeated stop finds nothing to release and answers
    // false.
    EXPECT_FALSE(V("stop", {I(id)}).asBool());
    ExpectUnregistered(*this, id);
    EXPECT_EQ(Renderer::FindVideo(id), nullptr);
    EXPECT_EQ(Renderer::currentRenderTarget, nullptr);
    // Guards the texture map; taken last, since no script call follows that would have to run
    // under it.
    std::lock_guard lock(Renderer::engineMutex);
    EXPECT_EQ(Renderer::textures.count(texture), 0u);
}

TEST_F(VideoBindingTest, AStopWhileTheOpenerRunsWaitsForItAndReleasesEverything) {
    std::size_t texturesBefore = 0;
    {
        // The number of textures before the open, compared at the end to show that a video stopped
        // this early leaves none behind.
        std::lock_guard lock(Renderer::engineMutex);
        texturesBefore = Renderer::textures.size();
    }
    std::atomic<bool> releasing{false};
    auto gate = std::make_unique<AudioEngineGate>();
    const std::int64_t id = V("open", {S(Clip("sound.mkv"))}).asInt();
    ASSERT_GE(id, 1);
    // Another thread has to open the gate, because stop blocks this one until the opener is done.
    // The flag is set before the release, so a stop that did wait must find it true.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        releasing = true;
        gate->Release();
    });
    // These are EXPECT checks because an ASSERT that failed here would return before the join, and
    // destroying a thread that is still joinable ends the process.
    EXPECT_TRUE(V("stop", {I(id)}).asBool());
    EXPECT_TRUE(releasing.load());
    releaser.join();
    ExpectUnregistered(*this, id);
    std::lock_guard lock(Renderer::engineMutex);
    EXPECT_EQ(Renderer::textures.size(), texturesBefore);
}

TEST_F(VideoBindingTest, AMapBorrowingTheVideosTextureAsItsTilesetLetsItGoAtTheStop) {
    const std::int64_t id = OpenStarted("silent.mkv");
    const std::int64_t texture = V("textureId", {I(id)}).asInt();
    ASSERT_GE(texture, 1);
    const std::int64_t map = Call(api, "renderer", "createTileMap", {I(2), I(2), I(8), I(8), I(texture)}).asInt();
    // Map ids may be 0, unlike texture and video ids, which are 1 or more here.
    ASSERT_GE(map, 0);
    ASSERT_TRUE(Call(api, "renderer", "bakeTileMap", {I(map)}).asBool());

    EXPECT_TRUE(V("stop", {I(id)}).asBool());
    {
        std::lock_guard lock(Renderer::engineMutex);
        ASSERT_EQ(Renderer::tileMaps.count(map), 1u);
        // The map itself outlives the video; only its pointer to the borrowed texture is cleared.
        EXPECT_EQ(Renderer::tileMaps[map]->tileset, nullptr);
    }
    // Baking and drawing again must not reach the freed texture.
    EXPECT_TRUE(Call(api, "renderer", "bakeTileMap", {I(map)}).asBool());
    // Both ways of drawing are tried, from the baked image and tile by tile, and both must still
    // answer true without a tileset.
    EXPECT_TRUE(Call(api, "renderer", "drawTileMapBaked", {I(map)}).asBool());
    EXPECT_TRUE(Call(api, "renderer", "drawTileMap", {I(map), I(0), I(0), I(0), I(0)}).asBool());
    EXPECT_TRUE(Call(api, "renderer", "destroyTileMap", {I(map)}).asBool());
}

}  // namespace
