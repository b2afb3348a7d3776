#pragma once
// The application core: the one application state, start-up of the window,
// graphics device and audio, the timed frame loop around five callbacks, the
// report of the first fatal error, and shutdown in a fixed order.
//
// Main thread only. The job worker is the only other engine thread touching
// the state (jobs, and inside job bodies the audio registries); shutdown stops
// and joins it before anything else is torn down.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/frame_pacer.h"
#include "app/job_system.h"
#include "app/settings.h"
#include "app/sound_registry.h"
#include "app/ui_layer.h"

struct VYR_Event;
struct VYR_Window;

namespace Game {

struct AppCallbacks {
    // 1 means success; anything else fails initialisation.
    std::function<int(void** userData, int argc, char** argv)> init;
    // 1 means go on; anything else ends the loop. dt in seconds.
    std::function<int(void* userData, UILayer* layer, float dt)> update;
    std::function<void(void* userData, UILayer* layer)> render;
    // The result is ignored by the loop.
    std::function<bool(void* userData, UILayer* layer, VYR_Event* event)> event;
    std::function<void(void* userData, UILayer* layer)> shutdown;
};

struct AppState {
    bool initialized = false;  // from a successful init to the end of shutdown
    bool running = true;       // the loop goes on while set
    bool fatalRaised = false;
    bool fatalBoxShown = false;
    std::string fatalMessage;  // the first fatal error, as shown
    std::shared_ptr<UILayer> gameLayer;
    AppCallbacks callbacks;
    void* userData = nullptr;
    Settings& settings = GetSettings();
    AudioRegistries& audio = GetAudioRegistries();  // registries and the audio mutex
    float deltaTime = 0.0f;                         // seconds, at most 0.1
    uint32_t lastTickMs = 0;                        // engine ticks at the previous frame
    int32_t framesPerSecond = 0;
    JobSystem jobs;
    // Caps the loop where presenting does not wait for the display; its rate
    // is set at initialisation (the settings' maxFps, else the display's
    // refresh rate).
    FramePacer pacer;
};

// The one application state.
AppState& GetAppState();

// Creates the window, the device and the audio engine, then runs the init
// callback. False on any failure, which releases nothing it created: the
// program exits right after.
bool InitApplication(const char* title, const Settings& settings, int argc, char** argv, const AppCallbacks& callbacks);
// Runs frames until the program ends, then shuts down. True when no fatal
// error was raised.
bool RunApplication();
// One frame; 0 ends the loop. state is the loop's user pointer.
int FrameCallback(void* state);
// Orderly teardown; nothing unless initialised and no longer running.
void ShutdownApplication();
// What ShutdownApplication runs right after the shutdown callback and the
// release of the game layer, holding no lock and before the audio registries
// are emptied: it stops the media that still play on threads and audio streams
// of their own (open videos), so that none outlives the audio engine. Set at
// start-up by whoever owns that media; null runs nothing. Kept across
// application states.
void SetOpenMediaStop(void (*stop)());
// Calls around each frame that a test build of the executable installs to
// inject faults (a throw in update, a quit after some frames); the engine
// itself installs none. Kept across application states.
struct FrameHooks {
    void (*beforeUpdate)() = nullptr;  // inside the update's error handling: may throw
    void (*afterPresent)(VYR_Window* window) = nullptr;
};
void SetFrameHooks(const FrameHooks& hooks);
// Reports the first fatal error (log line and one message box) and stops the
// loop; later calls do nothing.
void FatalError(std::string_view message);
// Replaces the game layer; the previous one is released.
void SetGameLayer(std::shared_ptr<UILayer> layer);
// The platform's music-finished callback: posts "audio.musicFinished".
void OnMusicFinished();

// Fatal messages longer than this are cut to it and get kFatalTruncatedSuffix.
inline constexpr size_t kFatalMessageLimit = 8000;
inline constexpr std::string_view kFatalTruncatedSuffix = "\n\n(truncated; see log for full details)";

// Replaces the application state with a fresh one (tests run several
// applications in one process; a stopped job system never restarts).
void ResetAppStateForTests();

}  // namespace Game
