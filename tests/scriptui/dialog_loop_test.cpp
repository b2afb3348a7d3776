// The blocking dialogs over scripted frames and the fake clock: answers,
// cancelling, fallbacks, the time step, the previous window, what is drawn
// beneath, and nesting.
//
// With the 1280 x 720 screen and the Dark values, a message dialog is
// 400 x 170 at (440, 275), its buttons 40 high at y 395; a prompt is
// 400 x 210 at (440, 255), buttons at y 415, the field at (456, 353),
// 368 x 36.

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/vyr_platform.h"
#include "scriptui/script_ui_dialogs.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "ui/button.h"
#include "ui/keys.h"

namespace vh::scriptui::test {
namespace {

using BrackwenFrameWork::ScriptUiColorPickerDialogModal;
using BrackwenFrameWork::ScriptUiComboDialogModal;
using BrackwenFrameWork::ScriptUiConfirm3Modal;
using BrackwenFrameWork::ScriptUiConfirmModal;
using BrackwenFrameWork::ScriptUiPromptTextModal;
using BrackwenFrameWork::ScriptUiTwoInputDialogModal;
using BrackwenFrameWork::ScriptUiModalDialogsInternal::DialogNestingDepth;
using Game::Scripting::ScriptUiHost;
using vh::ui::test::CallKind;
using vh::ui::test::KeyDown;
using vh::ui::test::KeyUp;
using vh::ui::test::MouseDown;
using vh::ui::test::Quit;

// Vertical middle of the 40 high buttons: 395 + 20 = 415 for a message dialog, 415 + 20 = 435 for
// the prompt. The prompt is 40 higher, and being centred it moves its buttons down by only 20.
constexpr int kButtonY = 415;        // message dialogs
constexpr int kPromptButtonY = 435;  // the prompt
// One x in each half of the dialog, which spans 440 to 840 about the screen's middle at 640. A
// change to the dialog's width or button layout can move the buttons out from under these.
constexpr int kOkX = 542, kCancelX = 737;
// A mouse press alone is enough to answer; the tests send no release. Both events use the message
// dialog's y, so prompt tests build their own with kPromptButtonY.
const VYR_Event kPressOk = MouseDown(kOkX, kButtonY);
const VYR_Event kPressCancel = MouseDown(kCancelX, kButtonY);

// Every view below `view`, pre-order.
template <typename T>
std::vector<T*> DialogLoopFind(VYR::UIView* view) {
    // The host's own recursive walk lists the views and the cast then filters them without
    // reordering, so a caller may compare the result with an expected order, as the button titles
    // are.
    std::vector<VYR::UIView*> all;
    ScriptUiHost::collectSubviewsRecursive(view, all);
    std::vector<T*> out;
    for (VYR::UIView* v : all)
        if (auto* t = dynamic_cast<T*>(v)) out.push_back(t);
    return out;
}

// Records the time steps the host's windows receive.
class StepRecorder : public VYR::UIView {
public:
    // Dereferences steps unchecked, so the pointer has to be set before the dialog runs its first
    // frame.
    void Update(float dt) override { steps->push_back(dt); }
    // Not owned: points at a vector in the test, which has to outlive the last update.
    std::vector<float>* steps = nullptr;
};

// Gives each test a host and a recording layer. A test scripts the frames on the fake first and
// then calls the blocking dialog, which works through them before it returns. Anything to be
// observed while the dialog is open therefore goes into layer.onRender.
class DialogLoopTest : public ScriptUiTest {
protected:
    void SetUp() override {
        ScriptUiTest::SetUp();
        AttachShell();
    }
    // A host window (a red full-screen fill) with a content view.
    VYR::UIWindow* AddHostWindow(VYR::UIView** content = nullptr) {
        // The window goes to the host, which deletes it on clear(). Windows stack in the order
        // they are added, the latest on top. The optional out parameter hands back the content
        // view for tests that put their own views in it.
        auto* window = new VYR::UIWindow();
        // Pure red is what the drawing test searches the call history for, so the colour here and
        // its isRed check belong together.
        window->SetBackgroundColor({1, 0, 0, 1});
        auto* view = new VYR::UIView();
        window->AddSubview(view);
        if (content) *content = view;
        Access::AddWindow(host, window, view);
        return window;
    }
    ScriptUiHost host;
    RecordingLayer layer;
};

TEST_F(DialogLoopTest, TheScreenIsTheWindowWhenWindowedElseTheDesktop) {
    using BrackwenFrameWork::ScriptUiModalDialogsInternal::GetScreenHeight;
    using BrackwenFrameWork::ScriptUiModalDialogsInternal::GetScreenWidth;
    Game::Settings& settings = Game::GetSettings();
    // The size the fixture starts with; the press coordinates in the other tests are worked out
    // from it.
    EXPECT_EQ(GetScreenWidth(), 1280);
    EXPECT_EQ(GetScreenHeight(), 720);
    // A negative setting counts as 0, not as a negative size to centre a dialog in.
    settings.windowWidth = -5;
    EXPECT_EQ(GetScreenWidth(), 0);
    // The window width is still -5 here, so a positive desktop width in the next check can only
    // have come from the screen metric.
    settings.videoMode = 1;
    EXPECT_EQ(GetScreenWidth(), std::max(VYR_GetScreenMetric(0), 0));
    EXPECT_EQ(GetScreenHeight(), std::max(VYR_GetScreenMetric(1), 0));
}

TEST_F(DialogLoopTest, ConfirmAnswers) {
    struct Case {
        std::string_view name;
        // One inner list for each frame; an empty list is a frame without events.
        std::vector<std::vector<VYR_Event>> frames;
        bool pumpEnds;
        bool answer;
    };
    // The overlay press at (5, 5) lies outside the dialog, which starts at x 440. It must neither
    // answer nor close it: the empty frame passes and the OK in the third frame still gives true.
    // Closing the window and the end of the pump both count as Cancel.
    const Case cases[] = {
        {"OK", {{kPressOk}}, false, true},
        {"Cancel", {{kPressCancel}}, false, false},
        {"a press on the overlay, then OK", {{MouseDown(5, 5)}, {}, {kPressOk}}, false, true},
        {"the window closed", {{}, {Quit()}}, false, false},
        {"the pump ended", {{}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& events : c.frames) fake.QueueFrame(events);
        if (c.pumpEnds) fake.QueuePumpEnd();
        EXPECT_EQ(ScriptUiConfirmModal(&layer, &host, "Title", "Sure?"), c.answer);
        // Drops frames a dialog left unread by ending early, so that they cannot answer the next
        // case.
        fake.scriptedFrames.clear();
    }
}

TEST_F(DialogLoopTest, AQuitDuringTheDialogIsConsumed) {
    const VYR_Event later = KeyDown(0x41);
    // Both events arrive in the same frame, with the key behind the quit, to show that the dialog
    // stops taking events at the quit.
    fake.QueueFrame({Quit(), later});
    EXPECT_FALSE(ScriptUiConfirmModal(&layer, &host, "Title", "Sure?"));
    // The quit is gone; what came after it waits for the game's own loop.
    ASSERT_EQ(fake.queuedEvents.size(), 1u);
    EXPECT_EQ(fake.queuedEvents.front().type, later.type);
    // Neither the quit nor the key may reach the game's layer through the dialog.
    EXPECT_EQ(layer.events, 0);
    EXPECT_EQ(layer.updates, 0);
}

TEST_F(DialogLoopTest, ThreeButtonsAnswerTheirIndex) {
    struct Case {
        std::string_view name;
        std::vector<VYR_Event> events;
        int64_t index;
    };
    // The presses are 130 apart, with the middle one at the screen's centre. Closing the window
    // answers 2, the same as the last button.
    const Case cases[] = {
        {"first", {MouseDown(510, kButtonY)}, 0},
        {"second", {MouseDown(640, kButtonY)}, 1},
        {"third", {MouseDown(770, kButtonY)}, 2},
        {"window closed", {Quit()}, 2},
    };
    std::vector<std::string> titles;
    // The buttons exist only while the dialog is open, so their titles are copied during a render,
    // when the dialog is the active window. Clearing first keeps repeated renders from adding up.
    layer.onRender = [&] {
        titles.clear();
        for (VYR::UIButton* b : DialogLoopFind<VYR::UIButton>(VYR::UIWindow::GetActiveWindow()))
            titles.push_back(b->GetTitle());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.QueueFrame(c.events);
        // With the middle label empty, "No" must still be index 2; dropping the blank button would
        // shift it to 1.
        EXPECT_EQ(ScriptUiConfirm3Modal(&layer, &host, "Title", "Which?", "Yes", "", "No"), c.index);
        // The empty label still makes a button.
        EXPECT_EQ(titles, (std::vector<std::string>{"Yes", "", "No"}));
    }
}

TEST_F(DialogLoopTest, PromptAnswers) {
    // The middle of the field: 456 + 368 / 2 = 640 and 353 + 36 / 2 = 371.
    const VYR_Event pressField = MouseDown(640, 371);
    const VYR_Event backspace = KeyDown(VYR::kVirtualKeyBackspace);
    struct Case {
        std::string_view name;
        std::vector<VYR_Event> events;
        // No value means cancelled. An empty string is a real answer, given by OK on an empty
        // field, and callers must be able to tell the two apart.
        std::optional<std::string> text;
    };
    // Three backspaces remove the three letters of "abc". The field has to be pressed first
    // because it does not have the focus when the prompt opens.
    const Case cases[] = {
        {"OK keeps the initial text", {MouseDown(kOkX, kPromptButtonY)}, "abc"},
        {"OK on an emptied field",
         {pressField, backspace, backspace, backspace, MouseDown(kOkX, kPromptButtonY)},
         std::string()},
        {"Cancel", {MouseDown(kCancelX, kPromptButtonY)}, std::nullopt},
        {"window closed", {Quit()}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field starts with the initial text, unfocused.
        bool checked = false;
        // Looks at the first render only, as later events may change both the text and the focus.
        // The ASSERT leaves just this callback, not the test.
        layer.onRender = [&] {
            if (checked) return;
            checked = true;
            const auto inputs = DialogLoopFind<VYR::UITextInput>(VYR::UIWindow::GetActiveWindow());
            ASSERT_EQ(inputs.size(), 1u);
            EXPECT_EQ(inputs[0]->GetText(), "abc");
            EXPECT_EQ(VYR::UITextInput::GetFocused(), nullptr);
        };
        // An idle frame, so that the first render shows the prompt before any of the case's
        // events.
        fake.QueueFrame();
        fake.QueueFrame(c.events);
        EXPECT_EQ(ScriptUiPromptTextModal(&layer, &host, "Title", "Name:", "abc"), c.text);
    }
    fake.QueuePumpEnd();
    EXPECT_EQ(ScriptUiPromptTextModal(&layer, &host, "Title", "Name:", "abc"), std::nullopt);
}

TEST_F(DialogLoopTest, EnterAnswersAsTheFirstButtonAndEscAsTheLast) {
    // Each dialog gets an idle frame, then one key pressed and let go; it must
    // end in that frame (a dialog the key did not end runs on to the end of
    // the scripted frames, which answers its cancel result a frame later).
    const auto text = [](const std::optional<std::string>& t) { return t ? "\"" + *t + "\"" : std::string("none"); };
    struct Case {
        std::string_view name;
        std::function<std::string()> run;
        std::string onEnter, onEscape;
    };
    // Several results are joined with bars, the button's index first: "2|a|b" is the third button
    // with both fields unchanged. Without a third label the combo's last button is the second, so
    // Esc gives index 1. The colour comes back with its alpha added, "#112233" as "#112233FF".
    const Case cases[] = {
        {"confirm", [&] { return std::string(ScriptUiConfirmModal(&layer, &host, "T", "Sure?") ? "true" : "false"); },
         "true", "false"},
        {"three buttons",
         [&] { return std::to_string(ScriptUiConfirm3Modal(&layer, &host, "T", "Save?", "Save", "Discard", "Back")); },
         "0", "2"},
        {"prompt", [&] { return text(ScriptUiPromptTextModal(&layer, &host, "T", "Name:", "abc")); }, "\"abc\"",
         "none"},
        {"two inputs",
         [&] { return ScriptUiTwoInputDialogModal(&layer, &host, "T", "M", "A", "a", "B", "b", "Go;Skip;Back"); },
         "0|a|b", "2|a|b"},
        {"combo", [&] { return ScriptUiComboDialogModal(&layer, &host, "T", "M", "x;y", "p;q", "Go", "Skip", "Back"); },
         "0|0|0", "2|0|0"},
        {"combo without a third button",
         [&] { return ScriptUiComboDialogModal(&layer, &host, "T", "M", "x;y", "p;q", "Go", "Skip", ""); }, "0|0|0",
         "1|0|0"},
        {"colour", [&] { return text(ScriptUiColorPickerDialogModal(&layer, &host, "C", "#112233")); }, "\"#112233FF\"",
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int key : {VYR::kVirtualKeyEnter, VYR::kVirtualKeyEscape}) {
            SCOPED_TRACE(key == VYR::kVirtualKeyEnter ? "Enter" : "Esc");
            fake.scriptedFrames.clear();
            fake.queuedEvents.clear();
            fake.QueueFrame();
            fake.QueueFrame({KeyDown(key), KeyUp(key)});
            // The fake's pump count runs on across all the dialogs of the test, so the check below
            // uses the difference. The answer alone would not do for Esc, since running out of
            // frames gives the same cancel result.
            const int pumps = fake.pumps;
            EXPECT_EQ(c.run(), key == VYR::kVirtualKeyEnter ? c.onEnter : c.onEscape);
            EXPECT_EQ(fake.pumps - pumps, 2) << "the key did not end the dialog";
        }
    }
}

TEST_F(DialogLoopTest, OnlyAKeyPressedWhileTheDialogIsOpenAnswersIt) {
    // The Enter that opened the dialog may still be held: its repeats must
    // not answer. Chords with Ctrl or Alt are left alone. Between the frames
    // below, a press on Cancel answers false unless a key answered first.
    struct Case {
        std::string_view name;
        // Whether the key counts as down before the first frame, without any event for it.
        bool enterHeldAtOpen;
        std::vector<std::vector<VYR_Event>> frames;
        bool answer;
    };
    const int enter = VYR::kVirtualKeyEnter;
    // Letting go of a held Enter does not answer by itself; it only makes the next press count.
    // Where true is expected the key ends the dialog first and the Cancel press stays unread.
    // Shift does not make Enter a chord.
    const Case cases[] = {
        {"a held Enter's repeats", true, {{KeyDown(enter)}, {KeyDown(enter)}, {kPressCancel}}, false},
        {"a held Enter let go", true, {{KeyDown(enter)}, {KeyUp(enter)}, {kPressCancel}}, false},
        {"let go, then pressed again", true, {{KeyUp(enter)}, {KeyDown(enter)}, {kPressCancel}}, true},
        {"pressed while the dialog is open", false, {{KeyDown(enter)}, {kPressCancel}}, true},
        {"Ctrl+Enter", false, {{KeyDown(enter, VYR_MOD_CTRL)}, {kPressCancel}}, false},
        {"Alt+Enter", false, {{KeyDown(enter, VYR_MOD_ALT)}, {kPressCancel}}, false},
        {"Shift+Enter", false, {{KeyDown(enter, VYR_MOD_SHIFT)}, {kPressCancel}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that Enter answers leaves its Cancel frame behind, so frames, events and held
        // keys are reset before each case.
        fake.scriptedFrames.clear();
        fake.queuedEvents.clear();
        fake.keysDown.clear();
        if (c.enterHeldAtOpen) fake.keysDown.insert(enter);
        for (const auto& events : c.frames) fake.QueueFrame(events);
        EXPECT_EQ(ScriptUiConfirmModal(&layer, &host, "Quit?", "Sure?"), c.answer);
    }
    fake.keysDown.clear();
}

TEST_F(DialogLoopTest, KeysInThePromptsFieldTypeThenAnswer) {
    // The field takes what is typed; Enter hands in the text, Esc cancels,
    // each in the frame it is pressed.
    const VYR_Event pressField = MouseDown(640, 371);
    struct Case {
        std::string_view name;
        int key;
        std::optional<std::string> text;
    };
    // The typed letters go after the initial text: "abc", then "h" and "i", gives "abchi". Esc
    // throws them away with the rest.
    const Case cases[] = {
        {"Enter in the field", VYR::kVirtualKeyEnter, "abchi"},
        {"Esc in the field", VYR::kVirtualKeyEscape, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.scriptedFrames.clear();
        fake.queuedEvents.clear();
        fake.QueueFrame();
        fake.QueueFrame({pressField, vh::ui::test::Text("h"), vh::ui::test::Text("i")});
        fake.QueueFrame({KeyDown(c.key), KeyUp(c.key)});
        // Three pumps are expected: the idle frame, the typing and the key. The focused field must
        // not swallow the key or delay the answer by a frame.
        const int pumps = fake.pumps;
        EXPECT_EQ(ScriptUiPromptTextModal(&layer, &host, "Title", "Name:", "abc"), c.text);
        EXPECT_EQ(fake.pumps - pumps, 3);
    }
}

TEST_F(DialogLoopTest, TheTimeStepIsClampedAfterAStall) {
    struct Case {
        std::string_view name;
        int64_t startTicks;
    };
    // The second start is 20 ms short of 2^32. At 16 ms a frame the clock passes that point during
    // the run, and the steps must come out the same as from zero.
    const Case cases[] = {
        {"from zero", 0},
        {"across the 32-bit wrap of the ticks", (int64_t{1} << 32) - 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> steps;
        VYR::UIView* content = nullptr;
        AddHostWindow(&content);
        auto* recorder = new StepRecorder();
        recorder->steps = &steps;
        content->AddSubview(recorder);
        fake.ticksMs = c.startTicks;
        fake.QueueFrame();
        fake.QueueFrame();
        // A stall of 5000 ms, which must reach the windows as a step of 0.1 s instead of 5 s.
        fake.QueueFrame({}, 5000);
        fake.QueueFrame({kPressOk});
        // Run without a layer; the steps reach the recorder through the host's windows.
        EXPECT_TRUE(ScriptUiConfirmModal(nullptr, &host, "Title", "Sure?"));
        ASSERT_EQ(steps.size(), 4u);
        // The first frame has no earlier one to measure from, so its step is zero however large
        // the clock's value is.
        EXPECT_FLOAT_EQ(steps[0], 0.0f);
        EXPECT_FLOAT_EQ(steps[1], 0.016f);
        EXPECT_FLOAT_EQ(steps[2], 0.1f);
        EXPECT_FLOAT_EQ(steps[3], 0.016f);
        // One delay for each frame, the answering one included. The counter adds up over the
        // cases, hence the reset.
        EXPECT_EQ(fake.delays, 4);
        fake.delays = 0;
        // Removes the window with the recorder before the vector it writes to goes out of scope.
        host.clear();
    }
}

TEST_F(DialogLoopTest, ClosingGivesTheFocusBackWithoutShowingOrHidingAnyWindow) {
    // Three host windows, bottom to top. The dialog never changes whether one
    // is shown; the focus returns to the window that had it when that one is
    // still shown, else to the topmost shown window.
    enum : int { kBottom, kMiddle, kTop, kNone = -1 };
    struct Case {
        std::string_view name;
        std::array<bool, 3> shown;
        int activeBefore;
        int hiddenDuringDialog;  // by the script's render
        int activeAfter;
    };
    // The search for another window goes from the top down over shown ones: with only the bottom
    // shown and the hidden top focused before, it ends at the bottom. It happens only if some
    // window had the focus; with none focused before, none is afterwards, even with all three
    // shown.
    const Case cases[] = {
        {"a shown window has the focus again", {true, true, true}, kMiddle, kNone, kMiddle},
        {"a hidden window that had the focus stays hidden", {true, true, false}, kTop, kNone, kMiddle},
        {"a window hidden during the dialog stays hidden", {true, true, true}, kMiddle, kMiddle, kTop},
        {"hidden windows are passed over", {true, false, false}, kTop, kNone, kBottom},
        {"no window shown: none has the focus", {false, false, false}, kMiddle, kNone, kNone},
        {"no window had the focus: none has it", {true, true, true}, kNone, kNone, kNone},
    };
    const auto runConfirm = [&] { return ScriptUiConfirmModal(&layer, &host, "T", "M"); };
    // The prompt starts empty, so OK returns an empty string; has_value() turns that into true,
    // like the confirm's answer.
    const auto runPrompt = [&] { return ScriptUiPromptTextModal(&layer, &host, "T", "L", "").has_value(); };
    const std::pair<std::string_view, std::function<bool()>> dialogs[] = {{"confirm", runConfirm},
                                                                          {"prompt", runPrompt}};
    for (const auto& [dialogName, run] : dialogs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dialogName) + ": " + std::string(c.name));
            std::array<VYR::UIWindow*, 3> windows{};
            for (size_t i = 0; i < windows.size(); ++i) {
                windows[i] = AddHostWindow();
                windows[i]->SetVisible(c.shown[i]);
            }
            const auto window = [&](int index) { return index == kNone ? nullptr : windows[size_t(index)]; };
            VYR::UIWindow::SetActiveWindow(window(c.activeBefore));
            std::array<bool, 3> shownAfter = c.shown;
            if (c.hiddenDuringDialog != kNone) shownAfter[size_t(c.hiddenDuringDialog)] = false;
            // The layer plays the script here, hiding the window while the dialog is open, after
            // the focus to return to was already set.
            layer.onRender = [&] {
                if (c.hiddenDuringDialog != kNone) window(c.hiddenDuringDialog)->SetVisible(false);
            };
            fake.QueueFrame();
            fake.QueueFrame({dialogName == "confirm" ? kPressOk : MouseDown(kOkX, kPromptButtonY)});
            EXPECT_TRUE(run());
            EXPECT_EQ(VYR::UIWindow::GetActiveWindow(), window(c.activeAfter));
            for (size_t i = 0; i < windows.size(); ++i) EXPECT_EQ(windows[i]->IsVisible(), shownAfter[i]) << i;
            // The callback refers to this case's locals, so it is removed before they go out of
            // scope.
            layer.onRender = nullptr;
            // Lets go of the focus before the windows are deleted, so the next case starts with
            // only the focus it sets itself.
            VYR::UIWindow::ClearActiveWindow();
            host.clear();
        }
    }
}

TEST_F(DialogLoopTest, APreviousWindowDeletedDuringTheDialogIsLeftAlone) {
    VYR::UIWindow* previous = AddHostWindow();
    VYR::UIWindow::SetActiveWindow(previous);
    // The script's render clears the UI, deleting the window (under
    // AddressSanitizer: nothing touches it afterwards).
    layer.onRender = [this] { host.clear(); };
    // The window is deleted in the first frame's render and OK comes a frame later, so the dialog
    // both runs on and closes after its previous window is gone.
    fake.QueueFrame();
    fake.QueueFrame({kPressOk});
    EXPECT_TRUE(ScriptUiConfirmModal(&layer, &host, "Title", "Sure?"));
    EXPECT_EQ(VYR::UIWindow::GetActiveWindow(), nullptr);
}

TEST_F(DialogLoopTest, WithoutHostWindowOrDeviceTheFallbackComesAtOnce) {
    struct Case {
        std::string_view name;
        bool host, window, device;
    };
    const Case cases[] = {
        {"no host", false, true, true},
        {"no game window", true, false, true},
        {"no graphics device", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer::graphicsDevice = c.device ? fake.Device() : nullptr;
        Window::gameWindow = c.window ? &gameWindow : nullptr;
        ScriptUiHost* h = c.host ? &host : nullptr;
        // Frames are on offer so that a dialog that did enter its loop would pump them and show up
        // in the counts below. They are cleared at the end of the case because none should be
        // used.
        fake.QueueIdleFrames(3);
        // The fallbacks equal the cancel answers: false, the last index and no text.
        EXPECT_FALSE(ScriptUiConfirmModal(&layer, h, "T", "M"));
        EXPECT_EQ(ScriptUiConfirm3Modal(&layer, h, "T", "M", "a", "b", "c"), 2);
        EXPECT_EQ(ScriptUiPromptTextModal(&layer, h, "T", "L", "x"), std::nullopt);
        EXPECT_TRUE(fake.history.empty());
        EXPECT_EQ(fake.pumps, 0);
        EXPECT_EQ(fake.fontLoads, 0);
        EXPECT_EQ(gBeginFrames + gPresents, 0);
        EXPECT_EQ(layer.renders, 0);
        fake.scriptedFrames.clear();
    }
}

TEST_F(DialogLoopTest, TheGameOrTheHostIsDrawnBeneathTheDialog) {
    AddHostWindow();
    const VYR_Color overlay = VYR::UITheme::Current()->modalOverlay;
    // Index in the draw history of the first fill whose colour matches, or -1. A smaller index was
    // drawn earlier and so lies beneath.
    auto firstFill = [&](auto pick) {
        for (size_t i = 0; i < fake.history.size(); ++i)
            if (fake.history[i].kind == CallKind::Fill && pick(fake.history[i].color)) return static_cast<int>(i);
        return -1;
    };
    auto isRed = [](const VYR_Color& c) { return c.r == 1 && c.g == 0 && c.a == 1; };
    auto isOverlay = [&](const VYR_Color& c) { return c.a == overlay.a && c.r == overlay.r; };

    // With the layer: its render, once a frame, and never its update.
    fake.QueueFrame();
    fake.QueueFrame({kPressOk});
    EXPECT_TRUE(ScriptUiConfirmModal(&layer, &host, "Title", "Sure?"));
    // Two frames, two renders: the frame in which OK is pressed is still drawn.
    EXPECT_EQ(layer.renders, 2);
    EXPECT_EQ(layer.updates, 0);
    EXPECT_EQ(gBeginFrames, 2);
    EXPECT_EQ(gPresents, 2);
    EXPECT_EQ(firstFill(isRed), -1);  // the stand-in layer draws nothing itself
    EXPECT_GE(firstFill(isOverlay), 0);

    // Without it: the host's windows, beneath the dialog.
    fake.Clear();
    fake.QueueFrame();
    fake.QueueFrame({kPressOk});
    EXPECT_TRUE(ScriptUiConfirmModal(nullptr, &host, "Title", "Sure?"));
    // Must stop the test on failure: a missing red fill gives -1, which would pass the comparison
    // below.
    ASSERT_GE(firstFill(isRed), 0);
    EXPECT_LT(firstFill(isRed), firstFill(isOverlay));
}

TEST_F(DialogLoopTest, ADialogOpenedBeneathADialogAnswersFirst) {
    // Empty until the inner dialog is opened, then its answer.
    std::optional<bool> inner;
    int deepest = 0;
    layer.onRender = [&] {
        deepest = std::max(deepest, DialogNestingDepth());
        if (inner) return;
        // Set before the call because the inner dialog renders the same layer and comes back into
        // this callback; while it is empty, each render would open one more dialog.
        inner = false;
        inner = ScriptUiConfirmModal(&layer, &host, "Inner", "Sure?");
    };
    fake.QueueFrame();                // the outer dialog's first frame opens the inner one
    fake.QueueFrame({kPressOk});      // answers the inner one
    fake.QueueFrame({kPressCancel});  // answers the outer one
    // The outer dialog's render blocks while the inner one takes the OK frame. Only then does the
    // outer loop go on to the Cancel frame, so the answers differ: true inside, false outside.
    EXPECT_FALSE(ScriptUiConfirmModal(&layer, &host, "Outer", "Sure?"));
    EXPECT_EQ(inner, true);
    EXPECT_EQ(deepest, 2);
    EXPECT_EQ(DialogNestingDepth(), 0);
}

TEST_F(DialogLoopTest, NestingStopsAtEightLoops) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    // Sends the log to a temporary file, so the refusal messages can be counted at the end.
    vh::platform::SetLogConsoleStreams(log, log);

    struct Call {
        // Depth at the render that made the call, before the new dialog is counted.
        int depth;
        bool answer;
        int pumpsDuring;
    };
    std::vector<Call> calls;
    // Has no guard, so every render asks for another dialog: the first loop renders at depth 1 and
    // opens the second, and so on to depth 8, where the call is refused. A call is recorded when
    // it returns, the deepest first.
    layer.onRender = [&] {
        const int depth = DialogNestingDepth();
        const int pumps = fake.pumps;
        const bool answer = ScriptUiConfirmModal(&layer, &host, "Again", "Sure?");
        calls.push_back({depth, answer, fake.pumps - pumps});
    };
    // Frames one to eight each go to a new, deeper loop, and the ninth goes to the eighth loop
    // again. After that nothing is scripted, and the loops end one by one with the cancel answer.
    fake.QueueIdleFrames(9);  // the eighth loop gets two frames: two refusals
    EXPECT_FALSE(ScriptUiConfirmModal(&layer, &host, "First", "Sure?"));
    // Put back before the file is read and closed, so that no later log output goes to a closed
    // stream.
    vh::platform::SetLogConsoleStreams(nullptr, nullptr);

    int refused = 0;
    for (const Call& c : calls) {
        EXPECT_FALSE(c.answer);
        EXPECT_LE(c.depth, 8);
        if (c.depth == 8) {
            ++refused;
            EXPECT_EQ(c.pumpsDuring, 0);  // answered at once, nothing run
        }
    }
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(DialogNestingDepth(), 0);

    // Back to the start, as the position is at the end of what was logged.
    std::rewind(log);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, log)) text += buffer;
    std::fclose(log);
    size_t lines = 0;
    for (size_t at = text.find("inside one another"); at != std::string::npos;
         at = text.find("inside one another", at + 1))
        ++lines;
    // Two calls were refused but the message appears once: it is not repeated for each refusal.
    EXPECT_EQ(lines, 1u) << text;
}

}  // namespace
}  // namespace vh::scriptui::test
