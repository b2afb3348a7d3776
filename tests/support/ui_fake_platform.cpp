/*
 * Stands in for drawing, fonts, clipboard, input, events and the clock, so that UI code can run
 * without a screen. Constructing a FakePlatform installs plain functions that find it through
 * gFake and record draws and clip changes in history; destroying it takes them out again. Events
 * come from a script: PumpMessages moves one scripted frame into a queue, and PollEvent hands its
 * events out one by one. gFake is a single pointer, so tests need one fake at a time.
 */
#include "tests/support/ui_fake_platform.h"

#include <cstring>
#include <filesystem>

#include "platform/input_devices.h"
#include "platform/timer.h"

namespace vh::ui::test {
namespace {

// The call table takes plain function pointers with no room for an object, so they reach the fake
// here. The drawing functions do not test it for null: they may run only while a fake exists.
FakePlatform* gFake = nullptr;

void FillRect(GraphicsDevice*, const VYR_Rect* r, const VYR_Color* c) {
    gFake->history.push_back({.kind = CallKind::Fill, .rect = *r, .color = *c});
}
void DrawRect(GraphicsDevice*, const VYR_Rect* r, const VYR_Color* c) {
    gFake->history.push_back({.kind = CallKind::Outline, .rect = *r, .color = *c});
}
void DrawLine(GraphicsDevice*, VYR_Vec2 from, VYR_Vec2 to, float thickness, const VYR_Color* c) {
    gFake->history.push_back({.kind = CallKind::Line, .from = from, .to = to, .thickness = thickness, .color = *c});
}
void DrawText(GraphicsDevice* d, VYR_Font* font, VYR_Vec2 pen, const char* text, const VYR_Color* c) {
    if (!d || !font || !text) return;
    gFake->history.push_back({.kind = CallKind::Text, .from = pen, .color = *c, .text = text, .font = font});
}
void MeasureText(GraphicsDevice* d, VYR_Font* font, const char* text, float* w, float* h) {
    if (!d || !font) return;
    const size_t n = text ? std::strlen(text) : 0;
    // Width counts bytes, not characters: with byteWidth 8, "abc" is 24 wide and a two-byte UTF-8
    // letter is 16. Empty or null text measures 0 by 0.
    float width = gFake->byteWidth * static_cast<float>(n), height = 0;
    if (n > 0) {
        // These two strings have heights of their own, so a test can tell code that measures them
        // from code that measures the text it draws.
        if (std::strcmp(text, "Ay") == 0)
            height = gFake->ayHeight;
        else if (std::strcmp(text, "M") == 0)
            height = gFake->mHeight;
        else
            height = gFake->textHeight;
    }
    if (w) *w = width;
    if (h) *h = height;
}
void DrawTexture(GraphicsDevice*, VYR_Texture* t, const VYR_Rect* dst, const VYR_Color* tint) {
    gFake->history.push_back({.kind = CallKind::Texture, .rect = *dst, .color = *tint, .texture = t});
}
void DrawTextureRegion(GraphicsDevice*, VYR_Texture* t, const VYR_Rect* src, const VYR_Rect* dst, float, VYR_Vec2, int,
                       const VYR_Color* tint) {
    // The float, VYR_Vec2 and int arguments are dropped, so history cannot show a difference in
    // them.
    gFake->history.push_back(
        {.kind = CallKind::TextureRegion, .rect = *dst, .source = *src, .color = *tint, .texture = t});
}
void GetTextureSize(const VYR_Texture* t, int* w, int* h) {
    if (!t) return;
    if (w) *w = t->width;
    if (h) *h = t->height;
}
void SetClipRect(GraphicsDevice*, const VYR_IntRect* r) {
    gFake->clipOn = r != nullptr;
    gFake->clip = r ? *r : VYR_IntRect{};
    gFake->history.push_back({.kind = CallKind::Clip, .clipOn = gFake->clipOn, .clip = gFake->clip});
}
bool GetClipRect(GraphicsDevice*, VYR_IntRect* out) {
    if (!out || !gFake->clipOn) return false;
    *out = gFake->clip;
    return true;
}
VYR_Font* LoadFont(GraphicsDevice* d, const char* path, float, int, int) {
    // Counted before the checks, so failed attempts show up too. The file has to exist, but its
    // contents are not read.
    ++gFake->fontLoads;
    if (!d || !path || !std::filesystem::is_regular_file(path)) return nullptr;
    return gFake->Font();
}
// The fake owns its fonts and textures through lists of its own, so an unload frees nothing and
// the pointer stays good.
void UnloadFont(VYR_Font*) {}
VYR_Texture* LoadTexture(GraphicsDevice* d, const char* path, int* w, int* h) {
    ++gFake->textureLoads;
    if (!d || !path || !std::filesystem::is_regular_file(path)) return nullptr;
    VYR_Texture* t = gFake->MakeTexture(16, 16);
    if (w) *w = 16;
    if (h) *h = 16;
    return t;
}
void DestroyTexture(VYR_Texture*) {}
int ScreenMetric(int which) {
    if (which == 0) return gFake->screenWidth;
    if (which == 1) return gFake->screenHeight;
    return 0;
}
bool SetClipboardText(const char* text) {
    ++gFake->clipboardSets;
    // A failed set is still counted and leaves the former text in place.
    if (!text || gFake->clipboardSetFails) return false;
    gFake->clipboard = text;
    return true;
}
std::string GetClipboardText() { return gFake->clipboardGetFails ? std::string() : gFake->clipboard; }
int64_t ClockCounter() {
    // The engine timer keeps the start it took at process start; the fake
    // counts from there in nanoseconds.
    return vh::platform::EngineTimer().start + gFake->ticksMs * 1'000'000;
}

}  // namespace

// Answers from the fake's keysDown at each query, so a test's change to the set shows at once;
// pads are reported as absent.
class FakePlatform::Keys : public vh::platform::InputSource {
public:
    explicit Keys(FakePlatform* fake) : fake_(fake) {}
    bool IsKeyDown(int virtualKey) override { return fake_->keysDown.count(virtualKey) != 0; }
    bool ReadPad(unsigned, vh::platform::PadState*) override { return false; }

private:
    FakePlatform* fake_;
};

FakePlatform::FakePlatform() : keys_(std::make_unique<Keys>(this)) {
    // Set before the calls are installed, since they dereference it.
    gFake = this;
    const PlatformCalls calls{
        .fillRect = &FillRect,
        .drawRect = &DrawRect,
        .drawLine = &DrawLine,
        .drawText = &DrawText,
        .measureText = &MeasureText,
        .drawTexture = &DrawTexture,
        .drawTextureRegion = &DrawTextureRegion,
        .getTextureSize = &GetTextureSize,
        .setClipRect = &SetClipRect,
        .getClipRect = &GetClipRect,
        .loadFont = &LoadFont,
        .unloadFont = &UnloadFont,
        .loadTexture = &LoadTexture,
        .destroyTexture = &DestroyTexture,
        .getTicks = &VYR_GetTicks,
        .getScreenMetric = &ScreenMetric,
        .setClipboardText = &SetClipboardText,
        .getClipboardText = &GetClipboardText,
    };
    SetPlatformCalls(&calls);
    vh::platform::SetInputSource(keys_.get());
    vh::platform::SetClockSource({&ClockCounter, vh::platform::EngineTimer().frequency});
}

// The hooks come out while keys_ still exists, as members are destroyed only after this body has
// run.
FakePlatform::~FakePlatform() {
    SetPlatformCalls(nullptr);
    vh::platform::SetInputSource(nullptr);
    vh::platform::SetClockSource({nullptr, 0});
    gFake = nullptr;
}

bool FakePlatform::PumpMessages() {
    ++pumps;
    if (scriptedFrames.empty()) return false;
    ScriptedFrame frame = std::move(scriptedFrames.front());
    scriptedFrames.pop_front();
    // An endPump frame is used up here, and its stall and events are dropped.
    if (frame.endPump) return false;
    // The clock jumps before the frame's events can be polled: with a stallMs of 500 they are seen
    // 500 ms later. They line up behind events not yet polled.
    ticksMs += frame.stallMs;
    for (const VYR_Event& e : frame.events) queuedEvents.push_back(e);
    return true;
}

bool FakePlatform::PollEvent(VYR_Event* out) {
    if (!out || queuedEvents.empty()) return false;
    *out = queuedEvents.front();
    queuedEvents.pop_front();
    return true;
}

// Without a live fake, these free functions do nothing and give false or 0, unlike the drawing
// functions, which need one.
bool FakePumpMessages(VYR_Window*) { return gFake && gFake->PumpMessages(); }
bool FakePollEvent(VYR_Window*, VYR_Event* out) { return gFake && gFake->PollEvent(out); }
void FakeUpdateInput() {
    if (gFake) gFake->UpdateInput();
}
void FakeDelay(uint32_t milliseconds) {
    if (gFake) gFake->Delay(milliseconds);
}
int64_t FakeTicks() { return gFake ? gFake->ticksMs : 0; }

VYR_Font* FakePlatform::Font() {
    // Held through unique_ptr, so growing the vector moves only the owners and pointers handed out
    // earlier stay valid.
    fonts_.push_back(std::make_unique<VYR_Font>());
    return fonts_.back().get();
}

VYR_Texture* FakePlatform::MakeTexture(int width, int height) {
    auto t = std::make_unique<VYR_Texture>();
    t->width = width;
    t->height = height;
    textures_.push_back(std::move(t));
    return textures_.back().get();
}

std::vector<DrawCall> FakePlatform::Of(CallKind kind) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : history)
        if (c.kind == kind) out.push_back(c);
    return out;
}

VYR_Event MouseDown(int x, int y, int button) {
    VYR_Event e{};
    e.type = VYR_EVENT_MOUSE_DOWN;
    e.mouseButton = {x, y, button};
    return e;
}
VYR_Event MouseUp(int x, int y, int button) {
    VYR_Event e{};
    e.type = VYR_EVENT_MOUSE_UP;
    e.mouseButton = {x, y, button};
    return e;
}
VYR_Event MouseMove(int x, int y) {
    VYR_Event e{};
    e.type = VYR_EVENT_MOUSE_MOVE;
    e.mouseMove = {x, y, 0, 0};
    return e;
}
VYR_Event Wheel(int x, int y, int notches) {
    VYR_Event e{};
    e.type = VYR_EVENT_MOUSE_WHEEL;
    // Here the notches come before the cursor position, while the button and move events start
    // with the position.
    e.mouseWheel = {0, notches, x, y};
    return e;
}
VYR_Event KeyDown(int key, int32_t modifiers) {
    VYR_Event e{};
    e.type = VYR_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.modifiers = modifiers;
    return e;
}

VYR_Event KeyUp(int key) {
    VYR_Event e{};
    e.type = VYR_EVENT_KEY_UP;
    e.key.key = key;
    return e;
}
VYR_Event Quit() {
    VYR_Event e{};
    e.type = VYR_EVENT_QUIT;
    return e;
}
VYR_Event Text(const char* utf8) {
    VYR_Event e{};
    e.type = VYR_EVENT_TEXT;
    // One byte is held back and the event starts zeroed, so the text stays terminated; longer text
    // is cut, possibly inside a UTF-8 character.
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    return e;
}

}  // namespace vh::ui::test
