/*
 * Runs a modal dialog's own frame loop and counts how many such loops are nested. A DialogSession
 * checks at construction whether a dialog can run and takes a nesting level; Run then drives
 * frames through the function table gCalls until the caller's done flag is set,
 * RestorePreviousWindow hands the focus back, and the destructor gives the level up. The table,
 * the depth and the logged flag are plain process-wide variables without locking.
 */
#include "scriptui/dialog_loop.h"

#include <algorithm>
#include <vector>

#include "app/engine_window.h"
#include "app/settings.h"
#include "app/ui_layer.h"
#include "platform/vyr_platform.h"
#include "scriptui/script_ui_host.h"
#include "ui/platform_calls.h"
#include "ui/window.h"

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {
namespace {

DialogLoopCalls RealCalls() {
    return {
        .pumpMessages = &VYR_PumpMessages,
        .pollEvent = &VYR_PollEvent,
        .updateInput = &VYR_UpdateInput,
        .getTicks = &VYR_GetTicks,
        .delay = &VYR_Delay,
        .beginFrame = &Renderer::BeginFrame,
        .present = &Renderer::Present,
    };
}

DialogLoopCalls gCalls = RealCalls();
int gDepth = 0;
bool gNestingLogged = false;

int64_t NonNegative(int64_t value) { return value < 0 ? 0 : value; }

}  // namespace

void SetDialogLoopCalls(const DialogLoopCalls* calls) {
    const DialogLoopCalls real = RealCalls();
    // Starting from the full real table means that a partly filled one leaves no null entry for
    // Run to call through, and nothing from an earlier call lingers.
    gCalls = real;
    if (!calls) return;
    if (calls->pumpMessages) gCalls.pumpMessages = calls->pumpMessages;
    if (calls->pollEvent) gCalls.pollEvent = calls->pollEvent;
    if (calls->updateInput) gCalls.updateInput = calls->updateInput;
    if (calls->getTicks) gCalls.getTicks = calls->getTicks;
    if (calls->delay) gCalls.delay = calls->delay;
    if (calls->beginFrame) gCalls.beginFrame = calls->beginFrame;
    if (calls->present) gCalls.present = calls->present;
}

int64_t GetScreenWidth() {
    const Game::Settings& settings = Game::GetSettings();
    return NonNegative(settings.videoMode != 0 ? VYR_GetScreenMetric(0) : settings.windowWidth);
}

int64_t GetScreenHeight() {
    const Game::Settings& settings = Game::GetSettings();
    return NonNegative(settings.videoMode != 0 ? VYR_GetScreenMetric(1) : settings.windowHeight);
}

int DialogNestingDepth() { return gDepth; }

DialogSession::DialogSession(Game::Scripting::ScriptUiHost* host, bool loadFonts) : host_(host) {
    if (!host) return;
    window_ = Window::GetWindow();
    device_ = Renderer::GetGraphicsDevice();
    // Returning before the depth is raised leaves ready_ false, so the destructor does not lower a
    // level this session never took.
    if (!window_ || !device_) return;
    if (gDepth >= kMaxDialogNesting) {
        // Reported once per process, since a render that keeps asking for dialogs would otherwise
        // log at every frame.
        if (!gNestingLogged) {
            gNestingLogged = true;
            VYR_LogError("Script UI: more than %d dialogs open inside one another; the next ones answer at once",
                         kMaxDialogNesting);
        }
        return;
    }
    ready_ = true;
    ++gDepth;
    host->ensureDefaultFonts();
    if (loadFonts) {
        titleFont_ = host->getBoldFont();
        bodyFont_ = host->getDefaultFont();
    }
    // Read before the caller builds its dialog, so a window the dialog activates is not mistaken
    // for the one to return to.
    previousWindow_ = VYR::UIWindow::GetActiveWindow();
    screenWidth_ = static_cast<float>(GetScreenWidth());
    screenHeight_ = static_cast<float>(GetScreenHeight());
}

DialogSession::~DialogSession() {
    if (ready_) --gDepth;
}

DialogEnd DialogSession::Run(Game::UILayer* layer, bool& done, const Frame& frame) {
    if (!ready_) {
        done = true;
        return DialogEnd::PumpEnded;
    }
    const auto& ui = vh::ui::Platform();
    int64_t lastTicks = gCalls.getTicks();
    DialogEnd end = DialogEnd::Answered;
    // The flag is tested only between frames: an event that sets it still gets its frame updated,
    // drawn and presented before the loop ends.
    while (!done) {
        if (!gCalls.pumpMessages(window_)) {
            done = true;
            return DialogEnd::PumpEnded;
        }
        gCalls.updateInput();
        VYR_Event event{};
        while (gCalls.pollEvent(window_, &event)) {
            if (event.type == VYR_EVENT_QUIT) {
                // Consumed here: the application keeps running afterwards.
                done = true;
                end = DialogEnd::Quit;
                // Leaves only the event loop. Later events stay unpolled, and end becomes Quit
                // even if an earlier event of this frame already gave an answer.
                break;
            }
            if (frame.handleEvent) frame.handleEvent(event);
        }

        const int64_t now = gCalls.getTicks();
        gCalls.beginFrame();
        ui.setClipRect(device_, nullptr);
        // On the low 32 bits, so a tick count that wraps there still gives
        // the true short step.
        const uint32_t elapsedMs = static_cast<uint32_t>(now) - static_cast<uint32_t>(lastTicks);
        // Caps a long stall: 16 ms gives 0.016, but 2500 ms gives 0.1 instead of 2.5. A nested
        // dialog run from the render below counts as such a stall in the next frame.
        const float dt = std::min(kMaxTimeStep, static_cast<float>(elapsedMs) / 1000.0f);
        host_->update(dt);
        if (layer)
            layer->render();
        else
            host_->render(device_);
        ui.setClipRect(device_, nullptr);
        if (frame.update) frame.update(dt);
        if (frame.draw) frame.draw(device_);
        gCalls.present();
        gCalls.delay(kFrameDelayMs);
        // Takes the time read before drawing, so drawing and the delay count towards the next
        // step.
        lastTicks = now;
    }
    return end;
}

void DialogSession::RestorePreviousWindow() {
    if (!previousWindow_) return;
    // The game may have hidden the window meanwhile (or before the dialog,
    // leaving it active): showing it again would open a screen the game closed.
    VYR::UIWindow* next = nullptr;
    // IsLive must come first: the window may have been destroyed during the dialog, and IsVisible
    // would then read through a dangling pointer.
    if (VYR::UIWindow::IsLive(previousWindow_) && previousWindow_->IsVisible()) {
        next = previousWindow_;
    } else {
        const std::vector<VYR::UIWindow*>& windows = host_->windows();
        // Searched from the back, as the last entry counts as topmost: with A and B shown and C
        // hidden, in that order, B is taken.
        const auto shown = std::find_if(windows.rbegin(), windows.rend(), [](const VYR::UIWindow* w) {
            return VYR::UIWindow::IsLive(w) && w->IsVisible();
        });
        if (shown != windows.rend()) next = *shown;
    }
    if (next)
        VYR::UIWindow::SetActiveWindow(next);
    else
        VYR::UIWindow::ClearActiveWindow();
}

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal
