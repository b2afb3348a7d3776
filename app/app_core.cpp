/*
 * Drives the program from start-up to teardown around one lazily built AppState. InitApplication
 * copies in the callbacks and settings, brings up window, device and audio in that order, and sets
 * initialized only at its end. RunApplication then hands FrameCallback to the platform's main
 * loop, where each frame passes through uploads, clock, input, events, update, render and present.
 * The running flag links the parts: a quit event, a failed update or FatalError clears it, and
 * ShutdownApplication refuses to work until it is clear.
 */
#include "app/app_core.h"

#include <algorithm>
#include <exception>

#include "app/engine_window.h"
#include "app/key_playback.h"
#include "app/run_only_settings.h"
#include "app/screenshot_requests.h"
#include "core/notification_hub.h"
#include "platform/image_memory.h"
#include "platform/message_box.h"
#include "platform/upload_queue.h"
#include "platform/vyr_platform.h"

namespace Game {
namespace {

// Built on the first call, so the state exists whichever caller comes first and does not depend on
// the order of static initialisation between source files.
std::unique_ptr<AppState>& StateSlot() {
    static std::unique_ptr<AppState> state = std::make_unique<AppState>();
    return state;
}

// Null until SetGameLayer has run. The pointer carries no ownership: it is valid only while the
// state or someone else holds the layer, so it is fetched anew for each callback.
UILayer* Layer(AppState& state) { return state.gameLayer.get(); }

// Both live outside AppState, which is why ResetAppStateForTests leaves them in place.
void (*openMediaStop)() = nullptr;
FrameHooks frameHooks;

// The script-driven features a run's settings turn on; off for every other run.
void SetScriptedRunFeatures(const Settings& settings) {
    // Both switches are written even when off, so a feature left on by an earlier run in the same
    // process is cleared.
    const bool keys = settings.get("keyPlayback", false);
    const bool screenshots = settings.get("screenshotRequests", false);
    vh::app::SetKeyPlayback(keys);
    vh::app::SetScreenshotRequests(screenshots);
    if (keys) VYR_Log("Key playback on: \"vh.key.down\" and \"vh.key.up\" notifications hold and release keys");
    if (screenshots) VYR_Log("Screenshot requests on: a \"vh.screenshot\" notification writes the next frame");
}

// Time step of one frame: ticks since the previous frame, wrapping at 2^32 like
// the tick count itself, in seconds and at most 0.1.
void AdvanceClock(AppState& state) {
    const auto now = static_cast<uint32_t>(VYR_GetTicks());
    // Unsigned subtraction stays right across the wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, which
    // is 32 ms or 0.032 s, and a rate of 31 after truncation.
    const float step = static_cast<float>(now - state.lastTickMs) / 1000.0f;
    state.lastTickMs = now;
    state.deltaTime = std::min(step, 0.1f);
    // Two frames in one millisecond have no rate; the last one stands.
    if (state.deltaTime > 0.0f) state.framesPerSecond = static_cast<int32_t>(1.0f / state.deltaTime);
}

}  // namespace

// The reference goes stale when ResetAppStateForTests replaces the state, so do not keep it across
// that call.
AppState& GetAppState() { return *StateSlot(); }

void ResetAppStateForTests() {
    // Destroying the old state also joins its job worker, through the JobSystem destructor.
    // Settings and audio registries are only referenced by the state, so their contents carry
    // over.
    StateSlot() = std::make_unique<AppState>();
    vh::app::SetKeyPlayback(false);
    vh::app::SetScreenshotRequests(false);
    // ShutdownApplication leaves this flag set; the next application needs it cleared for its
    // uploads to run.
    vh::platform::SetMainThreadUploadsStopping(false);
}

bool InitApplication(const char* title, const Settings& settings, int argc, char** argv,
                     const AppCallbacks& callbacks) {
    AppState& state = GetAppState();
    state.callbacks = callbacks;
    // Assigns through a reference, so this overwrites the shared object that GetSettings()
    // returns, not a private copy.
    state.settings = settings;
    // A game that ships images larger than the default budget raises it; a
    // value of 0 or below, or a missing key, keeps the default.
    const int budgetMb = settings.get("imageMemoryBudgetMB", 0);
    // Megabytes to bytes: 256 becomes 268435456. Widening before the shift keeps 2048 and above
    // from overflowing an int.
    vh::platform::SetImageMemoryBudget(budgetMb > 0 ? static_cast<uint64_t>(budgetMb) << 20 : 0);

    VYR_Window* window = Window::Create(state.settings.windowWidth, state.settings.windowHeight, title);
    if (state.settings.videoMode != 0) {
        VYR_SetWindowPosition(window, 0, 0);
        // The screen's size holds for this run; the user's file keeps its own.
        state.settings.windowWidth = VYR_GetScreenMetric(0);
        state.settings.windowHeight = VYR_GetScreenMetric(1);
        SetRunOnlySetting(state.settings, "windowWidth", state.settings.windowWidth);
        SetRunOnlySetting(state.settings, "windowHeight", state.settings.windowHeight);
        VYR_SetWindowSize(window, state.settings.windowWidth, state.settings.windowHeight);
    }
    Window::SetFullscreenMode(state.settings.videoMode);
    if (!window) {
        VYR_LogError("Failed to create game window");
        return false;
    }

    GraphicsDevice* device = Renderer::CreateGraphicsDevice(window, true, state.settings);
    if (!device) {
        VYR_LogError("Failed to create graphics device");
        return false;
    }
    VYR_SetBlendMode(device, VYR_BLEND_ALPHA);

    if (!VYR_InitAudio()) {
        VYR_LogError("Failed to initialize audio subsystem");
        return false;
    }
    VYR_SetMusicFinishedCallback(&OnMusicFinished);
    VYR_Log("Audio subsystem initialized");
    // Scales a 0 to 1 setting to the 0 to 128 range and truncates: 0.5 gives 64.
    VYR_SetMusicVolume(static_cast<int>(state.settings.musicVolume * 128.0f));
    VYR_SetSoundVolume(static_cast<int>(state.settings.sfxVolume * 128.0f));
    VYR_SetMasterVolume(static_cast<int>(state.settings.masterVolume * 128.0f));

    if (state.callbacks.init) {
        int result = 0;
        try {
            // The callback gets the address of userData, so the pointer it stores there is what
            // every later callback receives.
            result = state.callbacks.init(&state.userData, argc, argv);
        } catch (const std::exception& e) {
            FatalError(std::string("Unhandled exception in init: ") + e.what());
            return false;
        } catch (...) {
            FatalError("Unhandled unknown exception in init");
            return false;
        }
        if (result != 1) {
            VYR_LogError("Application initialization callback failed with code %d", result);
            return false;
        }
    }

    const float maxFps = state.settings.get("maxFps", 0.0f);
    const int refreshHz = VYR_GetRefreshRate(window);
    const double cap = FrameRateCap(maxFps, refreshHz);
    state.pacer.SetRate(cap);
    // The comparison is exact on purpose: FrameRateCap returns a usable maxFps unchanged, and a
    // float widens to double without loss. With maxFps 0 and a 144 Hz display the cap is 144, so
    // the second text is chosen.
    const char* source = cap == maxFps   ? "maxFps"
                         : refreshHz > 0 ? "the display's refresh rate"
                                         : "no refresh rate known";
    VYR_Log("Frame pacing: at most %g frames per second where presenting does not wait for the display (%s)", cap,
            source);

    SetScriptedRunFeatures(state.settings);

    state.initialized = true;
    // Restarts the clock here so that the time spent loading does not count towards the first
    // frame's step.
    state.lastTickMs = static_cast<uint32_t>(VYR_GetTicks());
    return true;
}

int FrameCallback(void* statePointer) {
    AppState& state = *static_cast<AppState*>(statePointer);
    // Catches a stop raised outside the early returns below, such as a callback that calls
    // FatalError and then returns normally: that frame is completed and the next call ends the
    // loop.
    if (!state.running) return 0;

    // Textures decoded on the job worker wait for the GL thread.
    vh::platform::DrainMainThreadUploads();
    AdvanceClock(state);
    VYR_UpdateInput();
    VYR_UpdateMusic();

    if (state.callbacks.event) {
        VYR_Event event{};
        while (VYR_PollEvent(Window::GetWindow(), &event)) {
            // Quit is handled here and not passed to the callback. Events still queued behind it
            // are dropped, and this frame is neither updated nor drawn.
            if (event.type == VYR_EVENT_QUIT) {
                state.running = false;
                return 0;
            }
            try {
                state.callbacks.event(state.userData, Layer(state), &event);
            } catch (const std::exception& e) {
                FatalError(std::string("Unhandled exception in handleEvents: ") + e.what());
                return 0;
            } catch (...) {
                FatalError("Unhandled unknown exception in handleEvents");
                return 0;
            }
        }
    }

    if (state.callbacks.update) {
        int result = 0;
        try {
            if (frameHooks.beforeUpdate) frameHooks.beforeUpdate();
            result = state.callbacks.update(state.userData, Layer(state), state.deltaTime);
        } catch (const std::exception& e) {
            FatalError(std::string("Unhandled exception in update: ") + e.what());
            return 0;
        } catch (...) {
            FatalError("Unhandled unknown exception in update");
            return 0;
        }
        // Ends the loop without raising a fatal error, so RunApplication still returns true after
        // this.
        if (result != 1) {
            VYR_LogError("Application update callback failed with code %d", result);
            state.running = false;
            return 0;
        }
    }

    Renderer::BeginFrame();
    if (state.callbacks.render) {
        try {
            state.callbacks.render(state.userData, Layer(state));
        } catch (const std::exception& e) {
            FatalError(std::string("Unhandled exception in render: ") + e.what());
            // Returning before Present keeps a partly drawn frame off the screen.
            return 0;
        } catch (...) {
            FatalError("Unhandled unknown exception in render");
            return 0;
        }
    }
    // Has to come before Present, because a back buffer's contents are not guaranteed once it has
    // been presented.
    vh::app::WriteRequestedScreenshots();
    Renderer::Present();
    if (frameHooks.afterPresent) frameHooks.afterPresent(Window::GetWindow());
    // Runs last so that the time taken by the hook counts as part of the frame and shortens the
    // sleep.
    state.pacer.AfterPresent();
    return 1;
}

bool RunApplication() {
    AppState& state = GetAppState();
    VYR_RunMainLoop(Window::GetWindow(), &FrameCallback, &state);
    // The platform loop may end for reasons of its own with running still set, and
    // ShutdownApplication would then return without doing anything.
    state.running = false;
    ShutdownApplication();
    return !state.fatalRaised;
}

void ShutdownApplication() {
    AppState& state = GetAppState();
    // A second call, or one after a failed InitApplication, stops here because initialized is
    // false.
    if (!state.initialized || state.running) return;

    // A job body waiting for its upload must be woken before the join, or the
    // join would wait for a frame that never comes.
    vh::platform::SetMainThreadUploadsStopping(true);
    // From here on SubmitJob returns jobs that are already done with an error, so a wait inside
    // the shutdown callback cannot hang.
    StopJobSystem(state.jobs);

    if (state.callbacks.shutdown) state.callbacks.shutdown(state.userData, Layer(state));
    state.gameLayer.reset();
    vh::app::SetKeyPlayback(false);
    vh::app::SetScreenshotRequests(false);
    // The script's own shutdown may have stopped its media already; what is
    // left is stopped before the audio it plays through goes.
    if (openMediaStop) openMediaStop();

    // Taken only after the media stop, and held to the end of the function while the registries
    // and the audio engine go.
    std::lock_guard lock(state.audio.audioMutex);
    UnloadAllAudio(state.audio);
    // The device was made from the window's handle, so it goes first.
    Renderer::DestroyGraphicsDevice();
    Window::Destroy();
    VYR_ShutdownAudio();
    state.initialized = false;
}

void FatalError(std::string_view message) {
    AppState& state = GetAppState();
    if (state.fatalRaised) return;
    // Set before anything is shown, so a nested call made while the message box is open returns at
    // once and the first message stands.
    state.fatalRaised = true;
    // A message of 8001 characters keeps its first 8000 and gains the suffix; one of exactly 8000
    // is stored whole.
    state.fatalMessage.assign(message.substr(0, kFatalMessageLimit));
    if (message.size() > kFatalMessageLimit) state.fatalMessage += kFatalTruncatedSuffix;
    VYR_LogError("FATAL: %s", state.fatalMessage.c_str());
    state.running = false;
    if (!state.fatalBoxShown) {
        state.fatalBoxShown = true;
        vh::platform::ShowMessageBox("VantaHollow Fatal Error", state.fatalMessage.c_str(),
                                     vh::platform::MessageBoxIcon::Error);
    }
}

void SetOpenMediaStop(void (*stop)()) { openMediaStop = stop; }

void SetFrameHooks(const FrameHooks& hooks) { frameHooks = hooks; }

void SetGameLayer(std::shared_ptr<UILayer> layer) { GetAppState().gameLayer = std::move(layer); }

void OnMusicFinished() { BrackwenFrameWork::NotificationHub::Instance().Post({"audio.musicFinished", "engine", ""}); }

}  // namespace Game
