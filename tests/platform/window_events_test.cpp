/*
 * Puts hand-built SDL events on SDL's queue and checks which events the window layer makes of
 * them. In most tests a Push helper stamps the window's id on an event, Pump has VYR_PumpMessages
 * translate what is queued and collects the results through VYR_PollEvent, and the test compares
 * the list. Hooks stand in for mouse capture, cursor display and the message box, recording their
 * calls in file-level vectors. Destroying a window posts a quit that makes a later pump return
 * false, even one given another window, so each such quit has to be taken before the next test.
 */
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "tests/support/sdl_mouse_motion.h"

namespace {

// Owns one window per test and the SDL id that ties pushed events to it. A test that destroys the
// window itself sets window_ to null and then has to take the quit too.
class WindowEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = VYR_CreateWindow("events", 160, 120);
        ASSERT_NE(window_, nullptr);
        id_ = SDL_GetWindowID(static_cast<SDL_Window*>(VYR_GetWindowHandle(window_)));
        // Throws away whatever creating the window queued, so tests can assert exact event counts.
        Drain();
    }
    void TearDown() override {
        if (window_) {
            VYR_DestroyWindow(window_);
            // Take the quit the destroy posted, so the next test starts clean.
            VYR_Window* probe = VYR_CreateWindow("probe", 8, 8);
            // The quit does not belong to the destroyed window: pumping the probe returns false
            // because of it.
            EXPECT_FALSE(VYR_PumpMessages(probe));
            VYR_DestroyWindow(probe);
            // Destroying the probe posts a quit of its own, taken here. The old pointer serves
            // only as a non-null argument, since a null window returns false whether or not a quit
            // is waiting.
            EXPECT_FALSE(VYR_PumpMessages(reinterpret_cast<VYR_Window*>(probe)));
        }
        // Hooks are not bound to a window, so one left in place would go on recording in later
        // tests.
        vh::platform::SetWindowSystemHooks({});
    }

    void Drain() {
        ASSERT_TRUE(VYR_PumpMessages(window_));
        VYR_Event e;
        while (VYR_PollEvent(window_, &e)) {
        }
    }

    // Returns the translated events in queue order. The pump must report true, so a test that
    // expects the destroy quit has to call VYR_PumpMessages itself.
    std::vector<VYR_Event> Pump() {
        EXPECT_TRUE(VYR_PumpMessages(window_));
        std::vector<VYR_Event> events;
        VYR_Event e;
        while (VYR_PollEvent(window_, &e)) events.push_back(e);
        return events;
    }

    // The modifiers travel inside the event. Pushing it does not change SDL's own keyboard state,
    // so the tests see only what `mod` says.
    void PushKey(Uint32 type, SDL_Scancode sc, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id_;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    void PushText(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = id_;
        // Copies at most one byte less than the buffer; the zeroed event supplies the terminator
        // for longer text.
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
    void PushButton(Uint32 type, Uint8 button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = id_;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    void PushWindowEvent(Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id_;
        e.window.event = what;
        SDL_PushEvent(&e);
    }

    VYR_Window* window_ = nullptr;
    Uint32 id_ = 0;
};

TEST_F(WindowEventsTest, TypingAGivesKeyDownTextKeyUp) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
    PushText("a");
    PushKey(SDL_KEYUP, SDL_SCANCODE_A);
    auto events = Pump();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, VYR_EVENT_KEY_DOWN);
    // Key codes name the key and not the character: A is 0x41 in both key events, while the text
    // event carries the lower-case letter.
    EXPECT_EQ(events[0].key.key, 0x41);
    EXPECT_EQ(events[1].type, VYR_EVENT_TEXT);
    EXPECT_STREQ(events[1].text.text, "a");
    EXPECT_EQ(events[2].type, VYR_EVENT_KEY_UP);
    EXPECT_EQ(events[2].key.key, 0x41);
}

// Three SDL events go in per key and two come out: text made of a control character is dropped, so
// the key press is the only sign of it.
TEST_F(WindowEventsTest, ControlKeysGiveKeyEventsButNoText) {
    struct Case {
        std::string_view name;
        SDL_Scancode scancode;
        int virtualKey;
        const char* charMessage;  // what a character message of the key would carry
    };
    const Case cases[] = {
        {"backspace", SDL_SCANCODE_BACKSPACE, 0x08, "\b"},
        {"enter", SDL_SCANCODE_RETURN, 0x0D, "\r"},
        {"tab", SDL_SCANCODE_TAB, 0x09, "\t"},
        {"escape", SDL_SCANCODE_ESCAPE, 0x1B, "\x1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushKey(SDL_KEYDOWN, c.scancode);
        PushText(c.charMessage);
        PushKey(SDL_KEYUP, c.scancode);
        auto events = Pump();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, VYR_EVENT_KEY_DOWN);
        EXPECT_EQ(events[0].key.key, c.virtualKey);
        EXPECT_EQ(events[1].type, VYR_EVENT_KEY_UP);
    }
}

TEST_F(WindowEventsTest, TextGivesOneUtf8EventPerCodePoint) {
    struct Case {
        std::string_view name;
        const char* input;
        std::vector<std::string> expected;
    };
    // 0xFF never occurs in UTF-8, and 0xE2 opens a three-byte sequence of which only two bytes are
    // given. The malformed literal is split because "\xFFb" would read the b as another hex digit.
    const Case cases[] = {
        {"two letters", "ab", {"a", "b"}},
        {"two-byte code point", "\xC3\xA9", {"\xC3\xA9"}},
        {"four-byte code point and letter", "\xF0\x9F\x98\x80x", {"\xF0\x9F\x98\x80", "x"}},
        {"malformed byte dropped",
         "\xFF"
         "b",
         {"b"}},
        {"truncated sequence dropped", "\xE2\x82", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushText(c.input);
        auto events = Pump();
        // Has to stop the test on a mismatch, as the loop indexes `expected` by the event count.
        ASSERT_EQ(events.size(), c.expected.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].type, VYR_EVENT_TEXT);
            EXPECT_EQ(std::string(events[i].text.text), c.expected[i]);
        }
    }
}

// Alt alone, Alt+F4 and F10 are swallowed. Alt together with Ctrl is not treated as a system key,
// since AltGr typing arrives that way, so of the four presses only Q (0x51) comes through.
TEST_F(WindowEventsTest, SystemKeysGiveNoKeyEvents) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_F10);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_RALT);  // AltGr combination
    auto events = Pump();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key.key, 0x51);
}

TEST_F(WindowEventsTest, EachKeyCarriesTheModifiersReportedWithIt) {
    // One pump: Ctrl+A, then Backspace after Ctrl went up; either side of a
    // modifier counts, AltGr reads as Ctrl and Alt.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL);
    PushKey(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LCTRL);
    // The release of Ctrl reports the state after it, hence modifiers 0 in the fourth expected
    // row.
    PushKey(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, KMOD_NONE);
    // Caps Lock is no modifier here: only Shift is expected, although both bits are set.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_B, KMOD_RSHIFT | KMOD_CAPS);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_RALT);
    const auto events = Pump();
    const struct {
        int type, key, modifiers;
    } want[] = {{VYR_EVENT_KEY_DOWN, 0x11, VYR_MOD_CTRL},
                {VYR_EVENT_KEY_DOWN, 0x41, VYR_MOD_CTRL},
                {VYR_EVENT_KEY_UP, 0x41, VYR_MOD_CTRL},
                {VYR_EVENT_KEY_UP, 0x11, 0},
                {VYR_EVENT_KEY_DOWN, 0x08, 0},
                {VYR_EVENT_KEY_DOWN, 0x42, VYR_MOD_SHIFT},
                {VYR_EVENT_KEY_DOWN, 0x51, VYR_MOD_CTRL | VYR_MOD_ALT}};
    ASSERT_EQ(events.size(), std::size(want));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, want[i].type);
        EXPECT_EQ(events[i].key.key, want[i].key);
        EXPECT_EQ(events[i].key.modifiers, want[i].modifiers);
    }
}

// The second press comes without a release in between and must not be merged with the first.
TEST_F(WindowEventsTest, AutoRepeatQueuesAnotherKeyDown) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RIGHT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RIGHT);
    auto events = Pump();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, VYR_EVENT_KEY_DOWN);
    EXPECT_EQ(events[1].key.key, 0x27);
}

TEST_F(WindowEventsTest, CloseRequestGivesOneQuitAndTheWindowStays) {
    // A real close request: the window's close event, then SDL's own quit.
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    auto events = Pump();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, VYR_EVENT_QUIT);
    // Unlike the quit from destroying a window, a close request leaves the pump returning true;
    // ending the program is up to whoever reads the event.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(VYR_PumpMessages(window_));
    EXPECT_TRUE(Pump().empty());
}

// SDL's quit on its own also has to count, so the single event in the test above comes from
// merging the two and not from ignoring SDL_QUIT.
TEST_F(WindowEventsTest, QuitWithoutCloseStillGivesOneQuitEvent) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    auto events = Pump();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, VYR_EVENT_QUIT);
}

// Globals, because the loop's callback captures nothing and this test passes it no user pointer.
int gFrames = 0;
VYR_Window* gLoopWindow = nullptr;

TEST_F(WindowEventsTest, DestroyingTheWindowEndsTheMainLoop) {
    gFrames = 0;
    gLoopWindow = window_;
    // Keeps TearDown from destroying the window a second time and from expecting a quit that the
    // loop has already taken.
    window_ = nullptr;  // the loop destroys it
    VYR_RunMainLoop(
        gLoopWindow,
        [](void*) {
            ++gFrames;
            VYR_DestroyWindow(gLoopWindow);
            // Asks for another frame, so only the quit posted by the destroy can end the loop, and
            // it must do so before a second call.
            return 1;
        },
        nullptr);
    EXPECT_EQ(gFrames, 1);
    // The quit was taken by the loop's pump: a new window pumps normally.
    VYR_Window* again = VYR_CreateWindow("again", 8, 8);
    EXPECT_TRUE(VYR_PumpMessages(again));
    VYR_DestroyWindow(again);
    // TearDown skips its own cleanup here because window_ is null, so the quit from `again` is
    // taken on the spot.
    EXPECT_FALSE(VYR_PumpMessages(again));  // takes the quit; does not touch the record
}

// The callback counts through the user pointer: calls 1 and 2 return 1, the third returns 0 and no
// fourth follows. The window survives and TearDown destroys it.
TEST_F(WindowEventsTest, FrameReturningZeroStopsTheLoop) {
    int frames = 0;
    VYR_RunMainLoop(
        window_, [](void* n) { return ++*static_cast<int*>(n) < 3 ? 1 : 0; }, &frames);
    EXPECT_EQ(frames, 3);
}

TEST_F(WindowEventsTest, WheelNotchesTruncateTowardZero) {
    struct Case {
        std::string_view name;
        float preciseY;
        Uint32 direction;
        int wheelY;
    };
    // Rounding down would turn -1.5 into -2; truncation gives -1. The order also shows that no
    // fraction is carried over: with the first 0.5 kept, the later -1.0 would come to -0.5 and
    // report 0. A flipped device has its sign reversed.
    const Case cases[] = {
        {"half a notch", 0.5f, SDL_MOUSEWHEEL_NORMAL, 0},
        {"one notch away", 1.0f, SDL_MOUSEWHEEL_NORMAL, 1},
        {"one notch toward", -1.0f, SDL_MOUSEWHEEL_NORMAL, -1},
        {"two notches", 2.0f, SDL_MOUSEWHEEL_NORMAL, 2},
        {"one and a half toward", -1.5f, SDL_MOUSEWHEEL_NORMAL, -1},
        {"flipped device", 1.0f, SDL_MOUSEWHEEL_FLIPPED, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id_;
        e.wheel.preciseY = c.preciseY;
        e.wheel.y = static_cast<Sint32>(c.preciseY);
        e.wheel.direction = c.direction;
        e.wheel.mouseX = 12;
        // Lies above the window; the position is passed on without clamping.
        e.wheel.mouseY = -3;
        SDL_PushEvent(&e);
        auto events = Pump();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, VYR_EVENT_MOUSE_WHEEL);
        EXPECT_EQ(events[0].mouseWheel.wheelX, 0);
        EXPECT_EQ(events[0].mouseWheel.wheelY, c.wheelY);
        EXPECT_EQ(events[0].mouseWheel.x, 12);
        EXPECT_EQ(events[0].mouseWheel.y, -3);
    }
    // Sideways scrolling queues nothing at all, not even a wheel event with zero notches.
    SDL_Event horizontal{};
    horizontal.type = SDL_MOUSEWHEEL;
    horizontal.wheel.windowID = id_;
    horizontal.wheel.x = 1;
    horizontal.wheel.preciseX = 1.0f;
    SDL_PushEvent(&horizontal);
    EXPECT_TRUE(Pump().empty());
}

// These outlive a single test, so each test clears its vector before installing the hook that
// fills it.
std::vector<bool> gCaptureCalls;
std::vector<bool> gCursorCalls;

TEST_F(WindowEventsTest, MouseButtonsAndCaptureCounting) {
    gCaptureCalls.clear();
    vh::platform::SetWindowSystemHooks({.captureMouse = [](bool c) { gCaptureCalls.push_back(c); }});
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 11, 21);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, -40, 22);  // dragged left of the window
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 13, -5);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 1);  // nothing held
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1);    // extra buttons: nothing
    auto events = Pump();
    ASSERT_EQ(events.size(), 5u);
    // Each row is type, x, y, button, with left as 1, middle as 2 and right as 3. Six pushes give
    // five rows because the X1 press is dropped.
    const int expected[5][4] = {{VYR_EVENT_MOUSE_DOWN, 10, 20, 1},
                                {VYR_EVENT_MOUSE_DOWN, 11, 21, 3},
                                {VYR_EVENT_MOUSE_UP, -40, 22, 1},
                                {VYR_EVENT_MOUSE_UP, 13, -5, 3},
                                {VYR_EVENT_MOUSE_UP, 1, 1, 2}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, expected[i][0]);
        EXPECT_EQ(events[i].mouseButton.x, expected[i][1]);
        EXPECT_EQ(events[i].mouseButton.y, expected[i][2]);
        EXPECT_EQ(events[i].mouseButton.button, expected[i][3]);
    }
    // Captured at the first press, released at the last release, and released
    // again (without going negative) for the stray button-up.
    EXPECT_EQ(gCaptureCalls, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(window_->captureCount, 0);
}

// The motion is carried as reported and not worked out from positions, and points left of the
// window keep their negative sign.
TEST_F(WindowEventsTest, MouseMoveCarriesSignedClientCoordinatesAndItsMotion) {
    vh::test::PushSdlMouseMotion(id_, -7, 300, -12, 4);
    auto events = Pump();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, VYR_EVENT_MOUSE_MOVE);
    EXPECT_EQ(events[0].mouseMove.x, -7);
    EXPECT_EQ(events[0].mouseMove.y, 300);
    EXPECT_EQ(events[0].mouseMove.dx, -12);
    EXPECT_EQ(events[0].mouseMove.dy, 4);
}

// Motion can be taken only between polling its move and polling the next event, only with that
// move's own position, and only once. Pumping alone hands out nothing, which is why the first
// attempt fails.
TEST_F(WindowEventsTest, AMovesMotionIsTakenOnceWhileItIsTheEventBeingHandled) {
    vh::test::PushSdlMouseMotion(id_, 10, 20, 3, -1);
    vh::test::PushSdlMouseMotion(id_, 15, 20, 5, 0);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
    ASSERT_TRUE(VYR_PumpMessages(window_));
    int dx = 99, dy = 99;
    EXPECT_FALSE(VYR_TakeMouseMotion(window_, 10, 20, &dx, &dy));  // nothing handed out yet
    VYR_Event e;
    ASSERT_TRUE(VYR_PollEvent(window_, &e));
    EXPECT_FALSE(VYR_TakeMouseMotion(window_, 11, 20, &dx, &dy));  // another position
    EXPECT_TRUE(VYR_TakeMouseMotion(window_, 10, 20, &dx, &dy));
    EXPECT_EQ(dx, 3);
    EXPECT_EQ(dy, -1);
    EXPECT_FALSE(VYR_TakeMouseMotion(window_, 10, 20, &dx, &dy));  // once
    ASSERT_TRUE(VYR_PollEvent(window_, &e));
    ASSERT_TRUE(VYR_PollEvent(window_, &e));  // the key: the move before it is no longer being handled
    // The position fits the second move, whose motion nobody took, but polling the key has ended
    // its turn. dx still being 3 shows that a refused take writes nothing.
    EXPECT_FALSE(VYR_TakeMouseMotion(window_, 15, 20, &dx, &dy));
    EXPECT_EQ(dx, 3);
}

// Any nonzero value means visible, so the calls 0, 0, 5, 1 hold two real changes: hide, then show.
TEST_F(WindowEventsTest, CursorVisibilityChangesOnlyOnRealChange) {
    gCursorCalls.clear();
    vh::platform::SetWindowSystemHooks({.showCursor = [](bool v) { gCursorCalls.push_back(v); }});
    VYR_SetCursorVisible(window_, 0);
    VYR_SetCursorVisible(window_, 0);
    VYR_SetCursorVisible(window_, 5);
    VYR_SetCursorVisible(window_, 1);
    EXPECT_EQ(gCursorCalls, (std::vector<bool>{false, true}));
}

TEST_F(WindowEventsTest, WindowOperations) {
    VYR_SetWindowTitle(window_, "renamed");
    // A null title is ignored and the earlier one stays.
    VYR_SetWindowTitle(window_, nullptr);
    EXPECT_EQ(window_->title, "renamed");
    VYR_SetWindowSize(window_, 200, 100);
    EXPECT_EQ(window_->width, 200);
    VYR_Rect r{};
    VYR_GetWindowRect(window_, &r);
    EXPECT_EQ(r.width, 200.0f);
    EXPECT_EQ(r.height, 100.0f);
    int cx = -1, cy = -1;
    // Returns the middle of the 200 x 100 client area, which is (100, 50).
    EXPECT_TRUE(VYR_CenterMouseCursor(window_, &cx, &cy));
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 50);
    VYR_SetFullscreen(window_, 1);
    VYR_SetFullscreen(window_, 0);
    EXPECT_EQ(window_->width, 200);  // full screen keeps the stored client size
    EXPECT_GT(VYR_GetScreenMetric(0), 0);
    EXPECT_GT(VYR_GetScreenMetric(1), 0);
    // Metrics 0 and 1 are positive sizes; this index gives 0.
    EXPECT_EQ(VYR_GetScreenMetric(2), 0);
}

// Calls that fill in results must leave them untouched for a null window, which the starting
// values 9 and 1 make visible. The main loop has to return without calling its null callback.
TEST(WindowNullTest, NullWindowDoesNothing) {
    VYR_Event e{};
    VYR_Rect r{1, 2, 3, 4};
    int x = 9;
    EXPECT_FALSE(VYR_PumpMessages(nullptr));
    EXPECT_FALSE(VYR_PollEvent(nullptr, &e));
    EXPECT_EQ(VYR_GetWindowHandle(nullptr), nullptr);
    EXPECT_FALSE(VYR_CenterMouseCursor(nullptr, &x, &x));
    EXPECT_EQ(x, 9);
    VYR_GetWindowRect(nullptr, &r);
    EXPECT_EQ(r.x, 1.0f);
    VYR_SetWindowTitle(nullptr, "x");
    VYR_SetWindowPosition(nullptr, 1, 1);
    VYR_SetWindowSize(nullptr, 1, 1);
    VYR_SetFullscreen(nullptr, 1);
    VYR_SetCursorVisible(nullptr, 0);
    VYR_DestroyWindow(nullptr);
    VYR_RunMainLoop(nullptr, nullptr, nullptr);
}

std::vector<std::string> gBoxes;

// Both calls fail, yet only one message box is expected between them. Each box is stored as
// caption, a bar and text, so a single string compares both parts.
TEST(WindowCreateTest, FailureReturnsNullAndShowsTheMessageBox) {
    gBoxes.clear();
    vh::platform::SetMessageBoxHook([](const char* caption, const char* text, vh::platform::MessageBoxIcon) {
        gBoxes.push_back(std::string(caption) + "|" + text);
    });
    EXPECT_EQ(VYR_CreateWindow("bad", 0, 100), nullptr);
    EXPECT_EQ(VYR_CreateWindow(nullptr, 10, 10), nullptr);
    // Taken out by hand, since this test has no fixture whose TearDown would do it.
    vh::platform::SetMessageBoxHook(nullptr);
    EXPECT_EQ(gBoxes, (std::vector<std::string>{"Error!|Window Creation Failed!"}));
}

}  // namespace
