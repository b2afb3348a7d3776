// The game layer inside a real application in this process: a frame read back
// from the device shows what the script drew, and a window event reaches the
// script's handleEvent as a "VYR_Event" struct.
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/engine_window.h"
#include "app/run_only_settings.h"
#include "core/notification_hub.h"
#include "game/program_entry.h"
#include "game/script_lifecycle.h"
#include "platform/graphics_device.h"
#include "platform/message_box.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "script/vm/heap_objects.h"
#include "scripting/script_notifications.h"
#include "tests/game/e2e/app_in_process_fixture.h"
#include "tests/game/e2e/script_programs.h"
#include "tests/support/sdl_key_chord.h"
#include "ui/text_input.h"

namespace {

namespace fs = std::filesystem;
using BrackwenScript::Script::Runtime::Value;
using vh::test::BuildProgram;
using vh::test::LogCapture;
using vh::test::PlaceProgram;

// A 160 x 120 windowed application with the program's callbacks, started in
// a game folder that holds scripts/startup.vhbc.
class GameLayerFrameTest : public vh::test::AppInProcessTest {
protected:
    // The tests put scripts/startup.vhbc into the folder before they call this, because starting
    // the application is what loads the program and runs its main.
    bool Start() { return AppInProcessTest::Start("game layer test"); }

    // One frame as the loop runs it, read back before it is presented.
    std::vector<uint8_t> Frame(const std::vector<VYR_Event>& events = {}) {
        // Events go first, then update, then render, so a script handles its input before the tick
        // and the drawing of the same frame.
        Game::AppState& state = Game::GetAppState();
        // The loop variable is a copy because the callback takes a non-const pointer while the
        // caller's list is const.
        for (VYR_Event event : events) state.callbacks.event(state.userData, state.gameLayer.get(), &event);
        // A fixed step of one sixtieth of a second keeps the result independent of how fast the
        // test machine runs.
        state.callbacks.update(state.userData, state.gameLayer.get(), 1.0f / 60.0f);
        Renderer::BeginFrame();
        state.callbacks.render(state.userData, state.gameLayer.get());
        std::vector<uint8_t> pixels = Renderer::GetGraphicsDevice()->ReadPixels(0, 0, kWidth, kHeight);
        Renderer::Present();
        return pixels;
    }
};

// Rows follow one another from the top, four bytes a pixel. At a width of 160, pixel (20, 30)
// starts at byte (30 * 160 + 20) * 4 = 19280. There is no range check, so x and y must lie inside
// the frame.
std::array<uint8_t, 4> PixelAt(const std::vector<uint8_t>& pixels, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * vh::test::AppInProcessTest::kWidth + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

TEST_F(GameLayerFrameTest, FrameShowsWhatTheScriptDrew) {
    vh::test::ScriptSpec spec;
    // Position, size, then colour. With x 20 and width 40 the covered columns are 20 to 59, and
    // with y 30 and height 50 the rows are 30 to 79. The checks below sample both sides of these
    // edges, so a rectangle one pixel too large or misplaced fails.
    const int rect[8] = {20, 30, 40, 50, 255, 0, 0, 255};
    std::copy(std::begin(rect), std::end(rect), spec.rect);
    PlaceProgram(dir_.path, "scripts/startup.vhbc", BuildProgram(spec));
    ASSERT_TRUE(Start());
    ASSERT_FALSE(Game::GetAppState().fatalRaised) << Game::GetAppState().fatalMessage;

    const std::vector<uint8_t> pixels = Frame();
    using Rgba = std::array<uint8_t, 4>;
    EXPECT_EQ(PixelAt(pixels, 20, 30), (Rgba{255, 0, 0, 255}));  // top-left corner of the rectangle
    EXPECT_EQ(PixelAt(pixels, 59, 79), (Rgba{255, 0, 0, 255}));  // bottom-right corner
    EXPECT_EQ(PixelAt(pixels, 60, 30), (Rgba{0, 0, 0, 255}));    // right of it: the clear colour
    EXPECT_EQ(PixelAt(pixels, 20, 80), (Rgba{0, 0, 0, 255}));    // below it
}

TEST_F(GameLayerFrameTest, KeyEventReachesTheScriptWithEveryField) {
    // The label becomes the prefix of what the program logs, which is why the expected lines below
    // begin with "keys: ".
    PlaceProgram(dir_.path, "scripts/startup.vhbc", BuildProgram({.label = "keys", .logEventFields = true}));
    LogCapture log;
    ASSERT_TRUE(Start());
    // The braces zero the whole record, so no leftover memory can show up in the fields the script
    // logs.
    VYR_Event key{};
    key.type = VYR_EVENT_KEY_DOWN;
    // The script logs the number in decimal, so 0x41 appears as 65.
    key.key.key = 0x41;
    Frame({key});
    const std::string text = log.Out();
    size_t at = 0;
    for (const char* line :
         {"keys: event type=1", "keys: event key=65", "keys: event x=0", "keys: event y=0", "keys: event button=0",
          "keys: event text=", "keys: event wheelX=0", "keys: event wheelY=0"}) {
        // Each search starts where the previous line was found, which makes the order count. The
        // appended newline makes the value end there: "type=1" cannot match "type=12", and "text="
        // matches only an empty text.
        at = text.find(std::string(line) + "\n", at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
}

// Ctrl+A then Backspace, all five keys within one frame, in a text input the
// script made: the chord holds although Ctrl is up again once the frame's
// events have been taken in.
TEST_F(GameLayerFrameTest, AChordTypedWithinOneFrameReachesTheFocusedTextInput) {
    // In this builder the first number of a function is its parameter count and the second its
    // local slots, parameters included. Here main takes nothing and keeps the window in slot 0 and
    // the text input in slot 1.
    VantaHollow::Testing::ProgramBuilder b;
    auto& main = b.function("main", 0, 2);
    // The number given to callHost is how many pushed values the call takes. It leaves a result on
    // the stack, which has to be stored or popped.
    main.pushString("W").callHost("ui", "createWindow", 1).storeLocal(0);
    main.loadLocal(0).pushString("fast").callHost("ui", "createTextInput", 2).storeLocal(1);
    main.loadLocal(1).callHost("ui", "requestFocus", 1).pop();
    main.pushNil().ret();
    PlaceProgram(dir_.path, "scripts/startup.vhbc", b.build());
    ASSERT_TRUE(Start());
    ASSERT_FALSE(Game::GetAppState().fatalRaised) << Game::GetAppState().fatalMessage;
    // Asking for the focused input also proves that the script's requestFocus took effect; without
    // focus the keys would have no target.
    VYR::UITextInput* input = VYR::UITextInput::GetFocused();
    ASSERT_NE(input, nullptr);
    // The starting text must be longer than one character. A Backspace without the selection would
    // remove one at most and leave something like "fas", so an empty text at the end can come only
    // from the whole chord.
    ASSERT_EQ(input->GetText(), "fast");

    VYR_Window* window = Window::GetWindow();
    // Whatever earlier windows left (the quit a destroyed window posts) is
    // taken first, so that the one pump below brings exactly the chord.
    VYR_PumpMessages(window);
    for (VYR_Event stale; VYR_PollEvent(window, &stale);) {
    }
    // The keys enter through SDL's own queue and carry this window's id, so they take the same way
    // as real typing instead of being handed to the callbacks directly.
    vh::test::PushSelectAllThenBackspace(SDL_GetWindowID(window->handle));
    ASSERT_TRUE(VYR_PumpMessages(window));  // one pump takes all six
    // The fixture's Frame would not do here: it passes on just the events given to it, while these
    // wait in the window's queue.
    ASSERT_EQ(Game::FrameCallback(&Game::GetAppState()), 1);
    EXPECT_EQ(input->GetText(), "");
}

// Calls the conversion directly, so no application or script program is needed. Each case compares
// all eight fields, which also catches a value that leaks into a field its kind does not use.
TEST(ScriptEventValueTest, EveryKindGivesAllEightFields) {
    struct Case {
        std::string_view name;
        VYR_Event event;
        std::array<int64_t, 7> ints;  // type, key, x, y, button, wheelX, wheelY
        std::string text;
    };
    // Starts from a zeroed record, sets the type and lets fill write the part that belongs to the
    // kind. Whatever fill leaves alone stays zero.
    auto make = [](int32_t type, auto fill) {
        VYR_Event e{};
        e.type = type;
        fill(e);
        return e;
    };
    // Some entries hold data that must not come through: quit sets a key and the unknown type sets
    // a mouse button, yet zeros are expected. The text filled with 'a' has no terminator, so
    // reading has to stop after the array's 32 bytes.
    const std::vector<Case> cases = {
        {"key down carries its key",
         make(VYR_EVENT_KEY_DOWN, [](VYR_Event& e) { e.key.key = 0x1B; }),
         {1, 0x1B, 0, 0, 0, 0, 0},
         ""},
        {"key up carries its key",
         make(VYR_EVENT_KEY_UP, [](VYR_Event& e) { e.key.key = 0x25; }),
         {2, 0x25, 0, 0, 0, 0, 0},
         ""},
        {"mouse move carries the position, negative too",
         make(VYR_EVENT_MOUSE_MOVE,
              [](VYR_Event& e) {
                  e.mouseMove = {-4, 7, 0, 0};
              }),
         {3, 0, -4, 7, 0, 0, 0},
         ""},
        {"mouse down carries position and button",
         make(VYR_EVENT_MOUSE_DOWN,
              [](VYR_Event& e) {
                  // Position first, then the button: x 10, y 11 and button 3 are expected in slots
                  // 2, 3 and 4 of ints.
                  e.mouseButton = {10, 11, 3};
              }),
         {4, 0, 10, 11, 3, 0, 0},
         ""},
        {"mouse up carries position and button",
         make(VYR_EVENT_MOUSE_UP,
              [](VYR_Event& e) {
                  e.mouseButton = {1, 2, 1};
              }),
         {5, 0, 1, 2, 1, 0, 0},
         ""},
        {"wheel carries deltas and position",
         make(VYR_EVENT_MOUSE_WHEEL,
              [](VYR_Event& e) {
                  // The record holds the deltas before the position, while the expected list has
                  // the position first. So 30 and 40 land in x and y, and -2 in the last slot,
                  // wheelY.
                  e.mouseWheel = {0, -2, 30, 40};
              }),
         {6, 0, 30, 40, 0, 0, -2},
         ""},
        {"text carries its code point",
         make(VYR_EVENT_TEXT, [](VYR_Event& e) { std::strcpy(e.text.text, "\xC3\xA9"); }),
         {7, 0, 0, 0, 0, 0, 0},
         "\xC3\xA9"},
        {"unterminated text stops at the record's end",
         make(VYR_EVENT_TEXT, [](VYR_Event& e) { std::memset(e.text.text, 'a', sizeof(e.text.text)); }),
         {7, 0, 0, 0, 0, 0, 0},
         std::string(32, 'a')},
        {"quit gives only its type",
         make(VYR_EVENT_QUIT, [](VYR_Event& e) { e.key.key = 9; }),
         {0, 0, 0, 0, 0, 0, 0},
         ""},
        {"unknown kind gives only its type",
         make(42,
              [](VYR_Event& e) {
                  e.mouseButton = {5, 6, 7};
              }),
         {42, 0, 0, 0, 0, 0, 0},
         ""},
    };
    // The same order as ints, with the text put in at index 5.
    const std::array<std::string_view, 8> order = {"type", "key", "x", "y", "button", "text", "wheelX", "wheelY"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value value = VantaHollow::makeScriptEventValue(c.event);
        ASSERT_EQ(value.kind(), BrackwenScript::Script::Runtime::ValueKind::Struct);
        const auto& object = *value.asStruct();
        EXPECT_EQ(object.typeName, "VYR_Event");
        // Scripts reach the fields by name; the field table keeps no order.
        ASSERT_EQ(object.fields.size(), order.size());
        // The sizes are equal and the eight names differ, so finding each name proves that the
        // struct has no further field.
        for (size_t i = 0; i < order.size(); ++i) {
            const std::string name(order[i]);
            const auto field = object.fields.find(name);
            ASSERT_NE(field, object.fields.end()) << name;
            if (name == "text") {
                EXPECT_EQ(field->second.asString(), c.text);
            } else {
                // Text has no slot in ints, so the names after it move down by one: button at i =
                // 4 reads ints[4], wheelX at i = 6 reads ints[5] and wheelY at i = 7 reads
                // ints[6].
                EXPECT_EQ(field->second.asInt(), c.ints[i < 5 ? i : i - 1]) << name;
            }
        }
    }
}

// "got <name>|<payload>|<sender>" in the log for each notification the
// handler receives.
void AddNoteHandler(VantaHollow::Testing::ProgramBuilder& b) {
    // Slots 0, 1 and 2 are the parameters name, payload and sender. Each add joins the two topmost
    // strings, so the line grows from left to right, for example to "got test.ping|from
    // main|main".
    auto& handler = b.function("onNote", 3, 3);
    handler.pushString("got ").loadLocal(0).add().pushString("|").add().loadLocal(1).add().pushString("|").add();
    handler.loadLocal(2).add().callHost("game", "log", 1).pop().pushNil().ret();
}

// Emits just the post. The observer has to be registered by the program itself, which main does
// once before its own post.
void ObserveAndPost(VantaHollow::Testing::FunctionBuilder& f, const std::string& payload, const std::string& sender) {
    f.pushString("test.ping").pushString(payload).pushString(sender).callHost("notification", "post", 3).pop();
}

// The log lines that start with prefix, in order.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> picked;
    for (const std::string& line : lines)
        if (line.starts_with(prefix)) picked.push_back(line);
    return picked;
}

// A post is queued, not delivered on the spot. The one from main arrives in the first frame ahead
// of that frame's tick, and the one from the first tick arrives in the second frame. What the
// second tick posts is still waiting when the test ends.
TEST_F(GameLayerFrameTest, NotificationsReachTheScriptAtTheNextTick) {
    VantaHollow::Testing::ProgramBuilder b;
    auto& main = b.function("main", 0, 0);
    main.pushString("test.ping").pushString("onNote").callHost("notification", "addObserver", 2).pop();
    ObserveAndPost(main, "from main", "main");
    main.pushNil().ret();
    auto& tick = b.function("tick", 1, 1);
    tick.pushString("script tick").callHost("game", "log", 1).pop();
    ObserveAndPost(tick, "from tick", "tick");
    tick.pushNil().ret();
    AddNoteHandler(b);
    PlaceProgram(dir_.path, "scripts/startup.vhbc", b.build());
    LogCapture log;
    ASSERT_TRUE(Start());
    Frame();
    Frame();
    // Both kinds of line are kept in one list because the test is about how deliveries and ticks
    // interleave; two separate lists would lose that.
    const std::vector<std::string> order = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : log.OutLines())
            if (line.starts_with("got ") || line == "script tick") lines.push_back(line);
        return lines;
    }();
    EXPECT_EQ(order, (std::vector<std::string>{"got test.ping|from main|main", "script tick",
                                               "got test.ping|from tick|tick", "script tick"}));
}

TEST_F(GameLayerFrameTest, AFailingTickShowsTheCursorAndEndsDeliveries) {
    // The hook is given as a lambda without captures, and such a lambda can still use a static
    // local. Being static, the list outlives one run of the test, so it is cleared first.
    static std::vector<bool> cursorCalls;
    cursorCalls.clear();
    // Set before Start because main already hides the cursor, and that call has to be recorded.
    vh::platform::SetWindowSystemHooks({.showCursor = [](bool visible) { cursorCalls.push_back(visible); }});
    VantaHollow::Testing::ProgramBuilder b;
    auto& main = b.function("main", 0, 0);
    main.pushString("test.ping").pushString("onNote").callHost("notification", "addObserver", 2).pop();
    main.pushInt(0).callHost("window", "setCursorVisible", 1).pop();
    ObserveAndPost(main, "from main", "main");
    main.pushNil().ret();
    // Throws on the first tick, after the note from main has been delivered in the same frame.
    b.function("tick", 1, 1).pushString("tick exploded").throwValue();
    AddNoteHandler(b);
    PlaceProgram(dir_.path, "scripts/startup.vhbc", b.build());
    LogCapture log;
    ASSERT_TRUE(Start());
    EXPECT_EQ(cursorCalls, std::vector<bool>{false});
    Frame();
    EXPECT_EQ(cursorCalls, (std::vector<bool>{false, true})) << "switching the program off shows the cursor";

    auto& hub = BrackwenFrameWork::NotificationHub::Instance();
    // Posted from the native side, so it does not depend on the disabled script. If the observer
    // were still registered, one of the two frames below would log a second "got" line.
    hub.Post({.name = "test.ping", .sender = "test", .payload = "after the failure"});
    Frame();
    Frame();
    // The hooks are shared by the whole process, so they are emptied again before later tests open
    // windows.
    vh::platform::SetWindowSystemHooks({});
    EXPECT_EQ(LinesStartingWith(log.OutLines(), "got "), std::vector<std::string>{"got test.ping|from main|main"});
    EXPECT_NE(log.Err().find("Script: disabling tick() after runtime error"), std::string::npos) << log.Err();
}

}  // namespace
