#pragma once
// A recording stand-in for the platform calls of the UI toolkit, installed
// through vh::ui::SetPlatformCalls for the lifetime of one FakePlatform.
//
// It records fills, outlines, lines, texts (pen and colour), texture draws and
// every clip change in one ordered history, and answers with fixed metrics:
// every byte of text is 8 pixels wide; "Ay" is 16 high, "M" 12, any other
// non-empty text 16 (all adjustable), the empty text 0. It also hands out
// fake fonts and textures of a given size, fails font and texture loads of
// missing files, reports fixed screen metrics, and drives the engine clock
// (VYR_GetTicks) through vh::platform::SetClockSource. It keeps a clipboard of
// its own that can be told to fail, and installs an input source whose held
// keys the test sets (vh::platform::SetInputSource).
//
// For frame loops it keeps a window event queue scripted frame by frame and a
// delay that advances its clock instead of waiting; the free functions at the
// end have the platform's signatures, for the seams that take them.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/texture.h"
#include "platform/vyr_types.h"
#include "ui/platform_calls.h"

namespace vh::ui::test {

enum class CallKind { Fill, Outline, Line, Text, Texture, TextureRegion, Clip };

struct DrawCall {
    CallKind kind;
    VYR_Rect rect{};    // fill, outline, texture destination
    VYR_Rect source{};  // texture region source
    VYR_Vec2 from{}, to{};
    float thickness = 0;
    VYR_Color color{};  // fill, line and text colour, texture tint
    std::string text{};
    VYR_Font* font = nullptr;
    VYR_Texture* texture = nullptr;
    bool clipOn = false;  // clip changes: on with `clip`, or off
    VYR_IntRect clip{};
};

class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // A device pointer to pass around; never dereferenced.
    GraphicsDevice* Device() const { return reinterpret_cast<GraphicsDevice*>(0x1000); }
    // A font handle the fake measures; never dereferenced by the toolkit.
    VYR_Font* Font();
    VYR_Texture* MakeTexture(int width, int height);

    std::vector<DrawCall> history;
    void Clear() { history.clear(); }
    std::vector<DrawCall> Of(CallKind kind) const;

    // Metrics.
    float byteWidth = 8;
    float ayHeight = 16;
    float mHeight = 12;
    float textHeight = 16;
    int screenWidth = 1920;
    int screenHeight = 1080;

    // The clip in force as the platform holds it.
    bool clipOn = false;
    VYR_IntRect clip{};

    // The engine clock in milliseconds.
    int64_t ticksMs = 0;

    // The clipboard: a failing set leaves it as it was, a failing get reads
    // as empty.
    std::string clipboard;
    bool clipboardSetFails = false;
    bool clipboardGetFails = false;
    int clipboardSets = 0;

    // Virtual keys held now (Ctrl is 0x11).
    std::set<int> keysDown;

    // Loads that succeed only for existing files; counted.
    int fontLoads = 0;
    int textureLoads = 0;

    // Each pump takes the next scripted frame: the clock moves on by its stall,
    // then its events join the queue. A frame marked as the end, or no frame
    // left, makes the pump report the end of the application, so a loop under
    // test always stops.
    struct ScriptedFrame {
        std::vector<VYR_Event> events;
        int64_t stallMs = 0;
        bool endPump = false;
    };
    std::deque<ScriptedFrame> scriptedFrames;
    std::deque<VYR_Event> queuedEvents;
    void QueueFrame(std::vector<VYR_Event> events = {}, int64_t stallMs = 0) {
        scriptedFrames.push_back({std::move(events), stallMs, false});
    }
    void QueueIdleFrames(int count) {
        for (int i = 0; i < count; ++i) QueueFrame();
    }
    void QueuePumpEnd() { scriptedFrames.push_back({{}, 0, true}); }
    bool PumpMessages();
    bool PollEvent(VYR_Event* out);
    void UpdateInput() { ++inputUpdates; }
    void Delay(uint32_t milliseconds) {
        ticksMs += milliseconds;
        ++delays;
    }
    int pumps = 0;
    int inputUpdates = 0;
    int delays = 0;

private:
    class Keys;
    std::unique_ptr<Keys> keys_;
    std::vector<std::unique_ptr<VYR_Font>> fonts_;
    std::vector<std::unique_ptr<VYR_Texture>> textures_;
};

// Events for tests.
VYR_Event MouseDown(int x, int y, int button = 1);
VYR_Event MouseUp(int x, int y, int button = 1);
VYR_Event MouseMove(int x, int y);
VYR_Event Wheel(int x, int y, int notches);
// Modifiers are VYR_KeyModifier bits held at the key.
VYR_Event KeyDown(int key, int32_t modifiers = 0);
VYR_Event KeyUp(int key);
// A text event carrying the given UTF-8 bytes.
VYR_Event Text(const char* utf8);
VYR_Event Quit();

// The current fake's loop services with the platform's signatures; the window
// is not read.
bool FakePumpMessages(VYR_Window* window);
bool FakePollEvent(VYR_Window* window, VYR_Event* out);
void FakeUpdateInput();
void FakeDelay(uint32_t milliseconds);
int64_t FakeTicks();

}  // namespace vh::ui::test
