/*
 * Drives the application core through start-up, single frames, fatal errors and shutdown, with a
 * small window and a device where a test calls Init. The fixture resets the process-wide
 * application state, run-only settings, message-box hook and clock around each test, and tests
 * with several start-ups repeat that cycle by hand. Frames are stepped by calling FrameCallback
 * directly, except where RunApplication itself is under test. Results are read from the
 * application state, the captured log, the collected box texts and what the test's callbacks
 * recorded.
 */
#include "app/app_core.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/engine_window.h"
#include "app/run_only_settings.h"
#include "core/notification_hub.h"
#include "platform/audio_engine.h"
#include "platform/input_devices.h"
#include "platform/message_box.h"
#include "platform/timer.h"
#include "platform/upload_queue.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "tests/app/fake_pacer_clock.h"
#include "tests/app/services_test_util.h"

namespace {

using vh::test::LogCapture;

// Texts of the message boxes raised since SetUp, in order. The hook is a plain function without
// user data, so they have to live at namespace scope.
std::vector<std::string> gBoxes;
void CountBox(const char*, const char* text, vh::platform::MessageBoxIcon) { gBoxes.emplace_back(text); }

// Raw value of the fake clock, in the engine timer's counts and not in milliseconds. It matters
// only once a test has installed FakeCounter as the clock source.
int64_t gFakeCounter = 0;
int64_t FakeCounter() { return gFakeCounter; }
// Places the fake clock ms milliseconds after the engine timer's start. Multiplying before
// dividing keeps the fraction of a second: at a frequency of 10,000,000, 1020 ms becomes start +
// 10,200,000, where dividing 1020 by 1000 first would lose the 20 ms.
void SetTicks(int64_t ms) {
    const VYR_Timer& engine = vh::platform::EngineTimer();
    gFakeCounter = engine.start + ms * engine.frequency / 1000;
}

// A small windowed application; every test gets a fresh application state.
class AppCoreTest : public ::testing::Test {
protected:
    // Some tests call this again in mid-test after TearDown. It overwrites the video mode and
    // window size, so a test that wants other values has to set or load them afterwards.
    void SetUp() override {
        Game::ResetAppStateForTests();
        Game::ClearRunOnlySettings();
        gBoxes.clear();
        vh::platform::SetMessageBoxHook(&CountBox);
        settings_.videoMode = 0;
        settings_.windowWidth = 160;
        settings_.windowHeight = 120;
    }
    // Has to cope with every stage a test can stop at: never started, failed half-way, running, or
    // already shut down. It leaves settings_ alone, so a test that loops over start-ups replaces
    // that itself.
    void TearDown() override {
        Game::AppState& state = Game::GetAppState();
        if (state.initialized) {
            state.running = false;
            Game::ShutdownApplication();
        }
        // A failed start-up releases nothing; the test does it.
        Renderer::DestroyGraphicsDevice();
        Window::Destroy();
        VYR_ShutdownAudio();
        // Destroying the window posted a quit that the next test's loop would
        // take; the pointer is only checked for null while a quit is posted.
        if (windowCreated_) VYR_PumpMessages(reinterpret_cast<VYR_Window*>(&gFakeCounter));
        // Cleared so that a second TearDown, after a round that made no window, does not pump for
        // a quit that was never posted.
        windowCreated_ = false;
        vh::platform::SetMessageBoxHook(nullptr);
        // A null source takes FakeCounter out again, so the next test does not start on a clock
        // that stands still.
        vh::platform::SetClockSource({nullptr, 0});
        Game::ClearRunOnlySettings();
        Game::ResetAppStateForTests();
    }

    // Starts the application with the fixture's settings. The window is noted even when start-up
    // fails, because an init callback can fail after the window exists and TearDown must still
    // take the quit that destroying it posts.
    bool Init(const Game::AppCallbacks& callbacks) {
        const bool ok = Game::InitApplication("core test", settings_, 0, nullptr, callbacks);
        windowCreated_ = windowCreated_ || Window::GetWindow() != nullptr;
        return ok;
    }

    // Handed to InitApplication by Init, so changes made after that call are not what the
    // application was started with.
    Game::Settings settings_;
    bool windowCreated_ = false;
};

// Steps frames without Init, so there is no window and the state holds little more than the update
// callback. The clock reads 1000, 1020, 1020, 4020 and 4036 ms. The 3 s step gives 0.1 s and so 10
// frames per second, and 16 ms gives 62.5, which is cut to 62. The zero step cannot be divided by,
// so the rate of 50 from the frame before has to stand.
TEST_F(AppCoreTest, TimeStepIsClampedAndZeroStepKeepsTheFrameRate) {
    struct Case {
        std::string_view name;
        int64_t stepMs;
        float wantDt;
        int32_t wantFps;
    };
    // Run in order: each frame starts where the previous one ended.
    const Case cases[] = {
        {"a 20 ms frame", 20, 0.02f, 50},
        {"two frames in the same millisecond keep the last rate", 0, 0.0f, 50},
        {"a 3 s stall is clamped to 0.1 s", 3000, 0.1f, 10},
        {"a 16 ms frame", 16, 0.016f, 62},
    };
    std::vector<float> seen;
    Game::AppCallbacks callbacks;
    callbacks.update = [&](void*, Game::UILayer*, float dt) {
        seen.push_back(dt);
        return 1;
    };
    Game::AppState& state = Game::GetAppState();
    state.callbacks = callbacks;
    vh::platform::SetClockSource({&FakeCounter, vh::platform::EngineTimer().frequency});
    int64_t now = 1000;
    SetTicks(now);
    // Taken after the fake clock is installed, so that the first step is 20 ms on that clock and
    // not a difference between two clocks.
    state.lastTickMs = static_cast<uint32_t>(VYR_GetTicks());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now += c.stepMs;
        SetTicks(now);
        // Emptied for each case, so a size of one shows that this frame called update exactly
        // once.
        seen.clear();
        EXPECT_EQ(Game::FrameCallback(&state), 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_FLOAT_EQ(seen[0], c.wantDt);
        EXPECT_FLOAT_EQ(state.deltaTime, c.wantDt);
        EXPECT_EQ(state.framesPerSecond, c.wantFps);
    }
}

// Checks the cap twice: as the interval chosen at start-up, and as a wait that frames really make.
// With maxFps 50 the interval is 1,000,000 / 50 = 20,000 microseconds; without the setting it
// follows from the refresh rate of the display the window is on.
TEST_F(AppCoreTest, TheLoopIsCappedAtMaxFpsElseTheDisplaysRefreshRate) {
    struct Case {
        std::string_view name;
        float maxFps;  // 0: not in the settings
    };
    const Case cases[] = {{"maxFps 50", 50}, {"no setting", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework ran SetUp only once for the whole test, so each case ends the previous
        // application and starts from default settings. The settings are replaced before SetUp,
        // which then writes the small window size into them.
        TearDown();
        settings_ = Game::Settings();
        SetUp();
        if (c.maxFps > 0) settings_.set("maxFps", c.maxFps);
        int rendered = 0;
        Game::AppCallbacks callbacks;
        callbacks.render = [&](void*, Game::UILayer*) { ++rendered; };
        LogCapture log;
        ASSERT_TRUE(Init(callbacks));
        Game::AppState& state = Game::GetAppState();
        const double cap = Game::FrameRateCap(c.maxFps, VYR_GetRefreshRate(Window::GetWindow()));
        EXPECT_EQ(state.pacer.IntervalMicros(), std::llround(1e6 / cap));
        EXPECT_NE(log.Out().find("Frame pacing: at most"), std::string::npos) << log.Out();

        // Frames that take no time on the pacer's clock: the second one waits
        // the whole interval, after it was presented.
        const int64_t interval = state.pacer.IntervalMicros();
        // The new pacer knows no rate and has no schedule, so the rate is set again. Its first
        // frame only starts the schedule and the second waits, which is why two frames leave a
        // single entry in waits.
        state.pacer = vh::test::FakePacerClock::Pacer();
        state.pacer.SetRate(cap);
        vh::test::FakePacerClock::waits.clear();
        EXPECT_EQ(Game::FrameCallback(&state), 1);
        EXPECT_EQ(Game::FrameCallback(&state), 1);
        EXPECT_EQ(rendered, 2);
        EXPECT_EQ(vh::test::FakePacerClock::waits, std::vector<int64_t>{interval});
    }
}

// Runs the same requests with both settings off and then on. With them off, a posted key must
// press nothing and a screenshot request must write no file.
TEST_F(AppCoreTest, KeyPlaybackAndScreenshotRequestsFollowTheSettings) {
    BrackwenFrameWork::NotificationHub& hub = BrackwenFrameWork::NotificationHub::Instance();
    // Pumps straight after posting, so the observers have run by the time this returns and the
    // next line can check their effect.
    const auto post = [&](const char* name, const std::string& payload) {
        hub.Post({name, "test", payload});
        hub.Pump(64);
    };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        TearDown();
        settings_ = Game::Settings();
        SetUp();
        if (on) {
            settings_.set("keyPlayback", true);
            settings_.set("screenshotRequests", true);
        }
        ASSERT_TRUE(Init({}));
        vh::platform::InputSource& keys = vh::platform::CurrentInputSource();
        // The payload is the key code in decimal: 68 is 0x44. In the loop below, \"65x\" and \"
        // 65\" would press 0x41 if the number were parsed loosely.
        post("vh.key.down", "68");
        EXPECT_EQ(keys.IsKeyDown(0x44), on);
        // Only whole key codes from 1 to 255 press anything.
        for (const char* payload : {"0", "256", "65x", " 65", ""}) {
            post("vh.key.down", payload);
            EXPECT_FALSE(keys.IsKeyDown(0x41)) << payload;
        }
        post("vh.key.up", "68");
        EXPECT_FALSE(keys.IsKeyDown(0x44));
        // Pressed again and left down, so that the shutdown below has a held key to let go of.
        post("vh.key.down", "68");

        vh::test::TempDir dir;
        const std::string shot = dir.File("shots/title.png");
        post("vh.screenshot", shot);
        Game::AppState& state = Game::GetAppState();
        // The file is looked for only after a frame has run, since a screenshot needs a rendered
        // picture.
        EXPECT_EQ(Game::FrameCallback(&state), 1);
        EXPECT_EQ(std::filesystem::exists(shot), on);

        // Shutdown lets go of the keys and gives input back.
        state.running = false;
        Game::ShutdownApplication();
        EXPECT_EQ(&vh::platform::CurrentInputSource(), &vh::platform::SystemInputSource());
        EXPECT_FALSE(vh::platform::CurrentInputSource().IsKeyDown(0x44));
    }
}

// Queues a key, a quit and another key. The frame must deliver the first, stop at the quit without
// rendering, and leave the last one in the window's queue.
TEST_F(AppCoreTest, QuitEventEndsTheFrameBeforeLaterEvents) {
    std::vector<int> delivered;
    int renders = 0;
    Game::AppCallbacks callbacks;
    callbacks.event = [&](void*, Game::UILayer*, VYR_Event* e) {
        delivered.push_back(e->key.key);
        return true;
    };
    callbacks.render = [&](void*, Game::UILayer*) { ++renders; };
    ASSERT_TRUE(Init(callbacks));
    VYR_Window* window = Window::GetWindow();
    ASSERT_NE(window, nullptr);
    // Takes the messages that creating the window left behind and then drops their events, so the
    // queue holds only what the test puts in.
    VYR_PumpMessages(window);
    window->events.clear();
    for (int key : {0x41, -1, 0x42}) {
        VYR_Event e{};
        // The -1 in the list stands for the quit event; the other numbers are key codes.
        e.type = key < 0 ? VYR_EVENT_QUIT : VYR_EVENT_KEY_DOWN;
        e.key.key = key;
        window->events.push_back(e);
    }
    Game::AppState& state = Game::GetAppState();
    EXPECT_EQ(Game::FrameCallback(&state), 0);
    EXPECT_EQ(delivered, std::vector<int>{0x41});
    EXPECT_EQ(renders, 0);
    EXPECT_FALSE(state.running);
    ASSERT_EQ(window->events.size(), 1u);
    EXPECT_EQ(window->events.front().key.key, 0x42);
    EXPECT_EQ(Game::FrameCallback(&state), 0);  // a stopped loop runs nothing
    EXPECT_EQ(delivered.size(), 1u);
}

// An update that returns 0 is an ordinary way to end the run: RunApplication still returns true,
// logs the code, shows no message box and has shut the application down by the time it returns.
TEST_F(AppCoreTest, UpdateFailureEndsTheRunWithoutFatalError) {
    Game::AppCallbacks callbacks;
    callbacks.update = [](void*, Game::UILayer*, float) { return 0; };
    ASSERT_TRUE(Init(callbacks));
    LogCapture log;
    EXPECT_TRUE(Game::RunApplication());
    EXPECT_EQ(log.Err(), "[ERROR] Application update callback failed with code 0\n");
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_FALSE(Game::GetAppState().initialized);
}

// Runs one full start-up per failing callback. An exception is fatal and raises one message box,
// while an error code from init is only logged. Either way the application must not go on to
// present a frame.
TEST_F(AppCoreTest, CallbackFailuresAreReportedOnce) {
    struct Case {
        std::string_view name;
        std::string_view where;  // which callback fails
        bool standardException;
        std::string wantError;  // the whole stderr
        bool wantFatal;
    };
    const Case cases[] = {
        {"init throws", "init", true, "[ERROR] FATAL: Unhandled exception in init: boom\n", true},
        {"init throws something else", "init", false, "[ERROR] FATAL: Unhandled unknown exception in init\n", true},
        {"init returns 2", "init-code", true, "[ERROR] Application initialization callback failed with code 2\n",
         false},
        {"update throws", "update", true, "[ERROR] FATAL: Unhandled exception in update: boom\n", true},
        {"render throws", "render", false, "[ERROR] FATAL: Unhandled unknown exception in render\n", true},
        {"event throws", "event", true, "[ERROR] FATAL: Unhandled exception in handleEvents: boom\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Throws only in the callback the case names. The thrown int is not derived from
        // std::exception, so it reaches the handler for unknown exceptions, which has no text to
        // report.
        auto fail = [&](std::string_view where) {
            if (c.where != where) return;
            if (c.standardException) throw std::runtime_error("boom");
            throw 7;
        };
        int presented = 0;
        Game::AppCallbacks callbacks;
        callbacks.init = [&](void**, int, char**) {
            fail("init");
            // \"init-code\" does not equal \"init\", so fail lets it pass and the callback returns
            // 2. The success value is 1.
            return c.where == "init-code" ? 2 : 1;
        };
        callbacks.event = [&](void*, Game::UILayer*, VYR_Event*) {
            fail("event");
            return true;
        };
        callbacks.update = [&](void*, Game::UILayer*, float) {
            fail("update");
            return 1;
        };
        callbacks.render = [&](void*, Game::UILayer*) {
            fail("render");
            ++presented;
        };
        LogCapture log;
        const bool initialised = Init(callbacks);
        Game::AppState& state = Game::GetAppState();
        // Covers both the throwing init and the one that returns 2. In these cases there is no
        // running application to step.
        if (c.where.starts_with("init")) {
            EXPECT_FALSE(initialised);
        } else {
            ASSERT_TRUE(initialised);
            // Gives the event callback something to receive; without an event in the queue the
            // case where it throws would never reach its throw. In the update and render cases the
            // same event passes through unharmed.
            VYR_Event key{};
            key.type = VYR_EVENT_KEY_DOWN;
            Window::GetWindow()->events.push_back(key);
            EXPECT_EQ(Game::FrameCallback(&state), 0);
            // Stays 0 in the render case too, because the throw comes before the increment.
            EXPECT_EQ(presented, 0);
        }
        const std::string err = log.Err();
        // Searched for rather than compared, so other log lines may stand around it. That a fatal
        // error is raised once shows in the number of boxes.
        EXPECT_NE(err.find(c.wantError), std::string::npos) << err;
        EXPECT_EQ(state.fatalRaised, c.wantFatal);
        EXPECT_EQ(gBoxes.size(), c.wantFatal ? 1u : 0u);
        EXPECT_FALSE(state.fatalRaised && state.running);
    }
}

// Needs no start-up. Of 9000 characters the first 8000 are kept and the notice is added after
// them. The log, the message box and the stored message must all carry that same text, and the
// second call must change none of them.
TEST_F(AppCoreTest, LongFatalMessageIsCutAndOnlyTheFirstIsReported) {
    LogCapture log;
    Game::FatalError(std::string(9000, 'a'));
    Game::FatalError("second");
    const std::string want = std::string(8000, 'a') + "\n\n(truncated; see log for full details)";
    EXPECT_EQ(log.Err(), "[ERROR] FATAL: " + want + "\n");
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], want);
    EXPECT_EQ(Game::GetAppState().fatalMessage, want);
    EXPECT_FALSE(Game::GetAppState().running);
}

// Looks at the state from inside the shutdown callback, where the worker must already be gone but
// the layer and the device still be usable, and again after shutdown, when all of them must be
// released.
TEST_F(AppCoreTest, ShutdownJoinsTheWorkerFirstAndTearsDownInOrder) {
    struct Seen {
        bool workerStopped = false;
        bool layerAlive = false;
        bool deviceAlive = false;
    } seen;
    // Weak, so the test can see the layer destroyed without keeping it alive.
    std::weak_ptr<Game::UILayer> layerWatch;
    Game::AppCallbacks callbacks;
    callbacks.shutdown = [&](void*, Game::UILayer* layer) {
        Game::AppState& state = Game::GetAppState();
        // stopRequested belongs to the job system's mutex. A worker that is no longer joinable has
        // been joined, not merely told to stop.
        std::lock_guard lock(state.jobs.mutex);
        seen.workerStopped = state.jobs.stopRequested && !state.jobs.worker.joinable();
        seen.layerAlive = layer != nullptr;
        seen.deviceAlive = Renderer::GetGraphicsDevice() != nullptr;
    };
    ASSERT_TRUE(Init(callbacks));
    struct NullLayer : Game::UILayer {
        void init() override {}
        void update(float) override {}
        void render() override {}
        void shutdown() override {}
        void handleEvents(VYR_Event*) override {}
    };
    auto layer = std::make_shared<NullLayer>();
    layerWatch = layer;
    // Moved so that the test keeps no reference of its own; otherwise layerWatch could not expire
    // during shutdown.
    Game::SetGameLayer(std::move(layer));

    // A job waiting for a main-thread upload that no frame will run: shutdown
    // must wake it rather than wait forever on the join.
    Game::AppState& state = Game::GetAppState();
    // -1 means the call never returned, 0 that the upload was refused and 1 that it ran. Shutdown
    // must produce 0.
    std::atomic<int> uploadResult{-1};
    std::atomic<bool> jobWaiting{false};
    Game::SubmitJob(state.jobs, [&](GameInternal::Job&) {
        jobWaiting = true;
        uploadResult = vh::platform::RunOnMainThread([] {}) ? 1 : 0;
    });
    while (!jobWaiting) VYR_Sleep(1);
    // The job sets its flag just before it calls RunOnMainThread, so this gives it time to get
    // from the flag into the wait.
    VYR_Sleep(20);

    LogCapture log;
    state.running = false;
    Game::ShutdownApplication();
    EXPECT_EQ(uploadResult, 0);
    EXPECT_TRUE(seen.workerStopped);
    EXPECT_TRUE(seen.layerAlive);
    EXPECT_TRUE(seen.deviceAlive);
    EXPECT_TRUE(layerWatch.expired());
    EXPECT_EQ(Renderer::GetGraphicsDevice(), nullptr);
    EXPECT_EQ(Window::GetWindow(), nullptr);
    EXPECT_FALSE(state.initialized);
    const std::string out = log.Out();
    const size_t device = out.find("Graphics device destroyed\n");
    const size_t window = out.find("Window destroyed\n");
    ASSERT_NE(device, std::string::npos) << out;
    ASSERT_NE(window, std::string::npos) << out;
    // The device goes before the window it draws to, and the order of the two log lines shows it.
    EXPECT_LT(device, window);
    Game::ShutdownApplication();  // a second call does nothing
}

// The stop hook must run once, at a point where scripts and the layer can no longer open media but
// the audio engine and the device still exist, so that open media can be closed properly.
TEST_F(AppCoreTest, ShutdownStopsOpenMediaAfterTheLayerGoesAndBeforeTheAudio) {
    struct Seen {
        int runs = 0;
        bool scriptShutdownRan = false;
        bool layerReleased = false;
        bool audioMutexFree = false;
        bool audioRunning = false;
        bool deviceAlive = false;
    };
    // Static because the hook is a plain function pointer and its lambda can capture nothing.
    // Statics outlive the test body, so they are reset by hand before use.
    static Seen seen;
    static std::weak_ptr<Game::UILayer> layerWatch;
    seen = {};
    static bool shutdownRan = false;
    shutdownRan = false;
    Game::AppCallbacks callbacks;
    callbacks.shutdown = [](void*, Game::UILayer*) { shutdownRan = true; };
    ASSERT_TRUE(Init(callbacks));
    struct NullLayer : Game::UILayer {
        void init() override {}
        void update(float) override {}
        void render() override {}
        void shutdown() override {}
        void handleEvents(VYR_Event*) override {}
    };
    auto layer = std::make_shared<NullLayer>();
    layerWatch = layer;
    Game::SetGameLayer(std::move(layer));
    Game::SetOpenMediaStop(+[] {
        Game::AppState& state = Game::GetAppState();
        ++seen.runs;
        seen.scriptShutdownRan = shutdownRan;
        seen.layerReleased = layerWatch.expired();
        // Tried rather than locked, so a mutex that is held is recorded as false and not waited
        // for. It is given back at once because shutdown goes on to stop the audio.
        seen.audioMutexFree = state.audio.audioMutex.try_lock();
        if (seen.audioMutexFree) state.audio.audioMutex.unlock();
        seen.audioRunning = vh::platform::AudioEngineRunning();
        seen.deviceAlive = Renderer::GetGraphicsDevice() != nullptr;
    });
    Game::GetAppState().running = false;
    Game::ShutdownApplication();
    // Taken out again so that the hook does not outlive this test.
    Game::SetOpenMediaStop(nullptr);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_TRUE(seen.scriptShutdownRan);
    EXPECT_TRUE(seen.layerReleased);
    EXPECT_TRUE(seen.audioMutexFree);
    EXPECT_TRUE(seen.audioRunning);
    EXPECT_TRUE(seen.deviceAlive);
    Game::ShutdownApplication();  // a second call runs nothing
    EXPECT_EQ(seen.runs, 1);
}

// Full screen replaces the window size in the global settings with the screen's size for the run.
// Saving must write back the 800 by 600 from the file, or one full-screen run would lose the
// user's window size.
TEST_F(AppCoreTest, FullScreenSizeHoldsForTheRunButIsNeverSaved) {
    vh::test::TempDir dir;
    const std::string path = dir.File("game_settings.json");
    vh::test::WriteFile(path, R"({"videoMode": 1, "windowWidth": 800, "windowHeight": 600})");
    // Loaded after SetUp, so the file's video mode 1 replaces the windowed mode the fixture chose.
    ASSERT_TRUE(settings_.load(path.c_str()));
    ASSERT_TRUE(Init({}));
    const Game::Settings& global = Game::GetSettings();
    EXPECT_EQ(global.windowWidth, VYR_GetScreenMetric(0));
    EXPECT_EQ(global.windowHeight, VYR_GetScreenMetric(1));
    ASSERT_TRUE(Game::SaveSettingsWithoutRunOnlyValues(global, path.c_str()));
    const nlohmann::json saved = nlohmann::json::parse(vh::test::ReadFile(path));
    EXPECT_EQ(saved["windowWidth"], 800);
    EXPECT_EQ(saved["windowHeight"], 600);
}

TEST_F(AppCoreTest, MusicFinishedPostsANotification) {
    auto& hub = BrackwenFrameWork::NotificationHub::Instance();
    std::vector<BrackwenFrameWork::Notification> got;
    const int64_t id = hub.AddObserver("audio.musicFinished", [&](const auto& n) { got.push_back(n); });
    // Only posts; the observer is called by the Pump that follows. No application has to be
    // running for this.
    Game::OnMusicFinished();
    hub.Pump(4096);
    // The hub outlives the test and the observer writes to a local vector. It is removed before
    // the ASSERT, which can leave the function early.
    hub.RemoveObserver(id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender, "engine");
    EXPECT_EQ(got[0].payload, "");
}

// Resources tied to the device can only be released while it exists, so the release function must
// still get the same device from GetGraphicsDevice, and must run once.
TEST_F(AppCoreTest, DeviceTeardownRunsTheReleaseFunctionWhileTheDeviceLives) {
    ASSERT_TRUE(Init({}));
    GraphicsDevice* device = Renderer::GetGraphicsDevice();
    ASSERT_NE(device, nullptr);
    static GraphicsDevice* seen = nullptr;
    static int runs = 0;
    seen = nullptr;
    runs = 0;
    Renderer::SetDeviceResourceRelease(+[] {
        seen = Renderer::GetGraphicsDevice();
        ++runs;
    });
    LogCapture log;
    Renderer::DestroyGraphicsDevice();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, device);
    EXPECT_EQ(Renderer::GetGraphicsDevice(), nullptr);
    EXPECT_NE(log.Out().find("Graphics device destroyed\n"), std::string::npos);

    LogCapture silent;
    // With no device left, destroying and presenting must do nothing: no second release and not a
    // word in the log.
    Renderer::DestroyGraphicsDevice();
    Renderer::Present();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(silent.Out() + silent.Err(), "");
    Renderer::SetDeviceResourceRelease(nullptr);
}

}  // namespace

namespace {

// The main thread waiting on a job runs the upload the job waits for.
TEST_F(AppCoreTest, WaitingOnAJobRunsItsUpload) {
    // The worker blocks until the main thread runs its upload, while the main thread blocks on the
    // job. No frame runs here, so unless WaitForJob ran uploads itself, the two would wait for
    // each other forever.
    ASSERT_TRUE(Init({}));
    Game::AppState& state = Game::GetAppState();
    std::atomic<bool> uploaded{false};
    const uint64_t id = Game::SubmitJob(state.jobs, [&](GameInternal::Job& job) {
        const bool ran = vh::platform::RunOnMainThread([&] { uploaded = vh::platform::OnGlThread(); });
        // Locked only after the upload, so the worker does not hold the job's mutex while it
        // depends on the main thread.
        std::lock_guard lock(job.mutex);
        job.ok = ran;
    });
    auto job = Game::FindJob(state.jobs, id);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(Game::WaitForJob(*job));
    EXPECT_TRUE(uploaded);
}

}  // namespace
