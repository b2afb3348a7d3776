#pragma once
// The nested frame loop shared by the blocking script dialogs. A dialog call
// does not return before the user has answered: it pumps the window's
// messages itself, hands every event to the dialog only, updates the script
// UI host, draws the game (the layer's render) beneath the dialog, draws the
// dialog, presents and waits 16 ms, frame after frame. The game's own update
// stands still meanwhile.
//
// A dialog opened from the script's render beneath another dialog nests its
// loop inside the first. Nesting stops at kMaxDialogNesting loops: a dialog
// asked for beyond that answers its fallback at once, without drawing (a
// render that opens a dialog at every frame would otherwise nest without end
// and overflow the stack).
//
// Main thread only.

#include <cstdint>
#include <functional>

#include "platform/vyr_types.h"

struct VYR_Font;
struct VYR_Window;

namespace Game {
class UILayer;
namespace Scripting {
class ScriptUiHost;
}  // namespace Scripting
}  // namespace Game

namespace VYR {
class UIWindow;
}  // namespace VYR

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {

inline constexpr int kMaxDialogNesting = 8;
inline constexpr uint32_t kFrameDelayMs = 16;
inline constexpr float kMaxTimeStep = 0.1f;  // seconds

// The calls through which the loop reaches the platform and the shell. An
// entry left null is the real function (VYR_PumpMessages, VYR_PollEvent,
// VYR_UpdateInput, VYR_GetTicks, VYR_Delay, Renderer::BeginFrame,
// Renderer::Present); tests install scripted ones.
struct DialogLoopCalls {
    bool (*pumpMessages)(VYR_Window* window) = nullptr;
    bool (*pollEvent)(VYR_Window* window, VYR_Event* out) = nullptr;
    void (*updateInput)() = nullptr;
    int64_t (*getTicks)() = nullptr;
    void (*delay)(uint32_t milliseconds) = nullptr;
    void (*beginFrame)() = nullptr;
    void (*present)() = nullptr;
};
// Null restores every real call.
void SetDialogLoopCalls(const DialogLoopCalls* calls);

// The screen the dialogs cover, in pixels: the configured window size when
// windowed (videoMode 0), else the primary screen's; never negative.
int64_t GetScreenWidth();
int64_t GetScreenHeight();

enum class DialogEnd { Answered, Quit, PumpEnded };

// One dialog call from its checks to its clean-up. Ready() is false when the
// dialog cannot run (no host, no game window, no graphics device, or too
// deep a nesting); the call then returns its fallback result. While it is
// ready it counts as one nesting level.
class DialogSession {
public:
    // Loads the host's fonts (unless loadFonts is false), notes the active
    // window and the screen size.
    explicit DialogSession(Game::Scripting::ScriptUiHost* host, bool loadFonts = true);
    // Ends the nesting level.
    ~DialogSession();
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    bool Ready() const { return ready_; }
    VYR_Font* TitleFont() const { return titleFont_; }
    VYR_Font* BodyFont() const { return bodyFont_; }
    float ScreenWidth() const { return screenWidth_; }
    float ScreenHeight() const { return screenHeight_; }

    struct Frame {
        std::function<void(const VYR_Event&)> handleEvent;  // every event but quit
        std::function<void(float dt)> update;
        std::function<void(GraphicsDevice* device)> draw;
    };
    // Runs frames while `done` is false. A quit event or an ended message pump
    // sets `done` and is returned; otherwise Answered.
    DialogEnd Run(Game::UILayer* layer, bool& done, const Frame& frame);

    // Gives the focus back after the dialog, when a window had it before:
    // to that window when it still exists and is shown, else to the topmost
    // shown window of the host, else to none. No window is shown or hidden.
    void RestorePreviousWindow();

private:
    Game::Scripting::ScriptUiHost* host_ = nullptr;
    VYR_Window* window_ = nullptr;
    GraphicsDevice* device_ = nullptr;
    VYR::UIWindow* previousWindow_ = nullptr;
    VYR_Font* titleFont_ = nullptr;
    VYR_Font* bodyFont_ = nullptr;
    float screenWidth_ = 0;
    float screenHeight_ = 0;
    bool ready_ = false;
};

// The nesting levels running now.
int DialogNestingDepth();

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal
