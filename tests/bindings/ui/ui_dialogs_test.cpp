// The ui module's blocking dialogs: the fallbacks of empty callbacks, the
// texts and results passed through the callbacks, and the real modal dialogs
// run from a script, their nested frame loops on the headless window closed
// by injected SDL events.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/bindings/ui/ui_bindings_fixture.h"
#include "tests/support/sdl_key_chord.h"
#include "ui/button.h"
#include "ui/dropdown.h"
#include "ui/label.h"
#include "ui/text_input.h"

namespace vh::bindings::ui::test {
namespace {

using HostApiTesting::sameValue;

template <typename T>
std::vector<T*> Find(VYR::UIView* root) {
    std::vector<VYR::UIView*> all;
    ScriptUiHost::collectSubviewsRecursive(root, all);
    std::vector<T*> out;
    for (VYR::UIView* v : all)
        if (auto* t = dynamic_cast<T*>(v)) out.push_back(t);
    return out;
}

void PushMouseDown(const VYR_Rect& a, float atX = 0.5f) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(Window::GetWindow()->handle);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(a.x + a.width * atX);
    e.button.y = static_cast<int>(a.y + a.height / 2);
    SDL_PushEvent(&e);
}

void PushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(Window::GetWindow()->handle);
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
}

void PushQuit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// What the dialog showed at its first frame: its window title, the labels'
// texts, the buttons' titles (dropdown parts left out) and the inputs' texts.
struct Shown {
    std::string title;
    std::vector<std::string> labels, buttons, inputs;
};

Shown Inspect() {
    Shown s;
    VYR::UIWindow* window = VYR::UIWindow::GetActiveWindow();
    if (!window) return s;
    s.title = window->GetTitle();
    for (VYR::UILabel* l : Find<VYR::UILabel>(window))
        if (!dynamic_cast<VYR::UIButton*>(l->GetParent()) && !dynamic_cast<VYR::UITextInput*>(l->GetParent()))
            s.labels.push_back(l->GetText());
    for (VYR::UIButton* b : Find<VYR::UIButton>(window))
        if (!dynamic_cast<VYR::UIDropdown*>(b) && !dynamic_cast<VYR::UIDropdown*>(b->GetParent()))
            s.buttons.push_back(b->GetTitle());
    for (VYR::UITextInput* t : Find<VYR::UITextInput>(window)) s.inputs.push_back(t->GetText());
    return s;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Clicks the dialog's button titled `title`.
void Press(const std::string& title) {
    for (VYR::UIButton* b : Find<VYR::UIButton>(VYR::UIWindow::GetActiveWindow())) {
        if (b->GetTitle() != title || dynamic_cast<VYR::UIDropdown*>(b->GetParent())) continue;
        PushMouseDown(b->GetAbsoluteFrame());
        return;
    }
    ADD_FAILURE() << "no button " << title;
}

TEST_F(UiBindingTest, EmptyCallbacksGiveTheirFallbacks) {
    Game::Scripting::HostApi bare;
    BrackwenFrameWork::AttachHostApiUi(
        bare, [this] { return host.get(); }, BrackwenFrameWork::ScriptUiHostApiCallbacks{});
    const Args seven(7, S("x"));
    EXPECT_TRUE(sameValue(Call(bare, "ui", "confirm", {S("t"), S("m")}), B(false)));
    EXPECT_TRUE(sameValue(Call(bare, "ui", "confirm3", {S("t"), S("m"), S("a"), S("b"), S("c")}), I(0)));
    EXPECT_TRUE(sameValue(Call(bare, "ui", "comboDialog", seven), S("")));
    EXPECT_TRUE(sameValue(Call(bare, "ui", "twoInputDialog", seven), S("")));
    EXPECT_TRUE(sameValue(Call(bare, "ui", "promptText", {S("t"), S("m"), S("i")}), Value()));
    for (const char* f : {"colorPickerDialog", "openFileDialog", "saveFileDialog"})
        EXPECT_TRUE(sameValue(Call(bare, "ui", f, {S("t"), S("x")}), Value())) << f;
    EXPECT_EQ(gPresentCount, 0);  // no dialog ran
    // The widget functions still reach the host.
    EXPECT_GT(Call(bare, "ui", "createWindow", {S("w")}).asInt(), 0);
}

TEST_F(UiBindingTest, CallbacksReceiveTheTextsInOrderAndAnswerUnchanged) {
    std::vector<std::string> got;
    auto note = [&got](std::initializer_list<std::string_view> texts) { got.assign(texts.begin(), texts.end()); };
    BrackwenFrameWork::ScriptUiHostApiCallbacks cb;
    cb.confirm = [&](std::string_view a, std::string_view b) {
        note({a, b});
        return true;
    };
    cb.confirm3 = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                      std::string_view e) {
        note({a, b, c, d, e});
        return std::int64_t{-7};
    };
    cb.comboDialog = [&](auto a, auto b, auto c, auto d, auto e, auto f, auto g) {
        note({a, b, c, d, e, f, g});
        return std::string("1|2|3");
    };
    cb.twoInputDialog = [&](auto a, auto b, auto c, auto d, auto e, auto f, auto g) {
        note({a, b, c, d, e, f, g});
        return std::string("0|p|q");
    };
    cb.promptText = [&](std::string_view a, std::string_view b, std::string_view c) -> std::optional<std::string> {
        note({a, b, c});
        if (c == "cancel") return std::nullopt;
        return std::string("entered");
    };
    cb.colorPickerDialog = [&](std::string_view a, std::string_view b) -> std::optional<std::string> {
        note({a, b});
        return std::string("#00000000");
    };
    cb.openFileDialog = [&](std::string_view a, std::string_view b) -> std::optional<std::string> {
        note({a, b});
        return std::string("open.txt");
    };
    cb.saveFileDialog = [&](std::string_view a, std::string_view b) -> std::optional<std::string> {
        note({a, b});
        return std::nullopt;
    };
    Game::Scripting::HostApi table;
    BrackwenFrameWork::AttachHostApiUi(table, nullptr, cb);
    cb = {};  // the table keeps its own copy

    struct Case {
        const char* function;
        std::vector<std::string> texts;
        Value result;
    };
    const Case cases[] = {
        {"confirm", {"t", "m"}, B(true)},
        {"confirm3", {"t", "m", "a", "b", "c"}, I(-7)},
        {"comboDialog", {"1", "2", "3", "4", "5", "6", "7"}, S("1|2|3")},
        {"twoInputDialog", {"7", "6", "5", "4", "3", "2", "1"}, S("0|p|q")},
        {"promptText", {"t", "m", "init"}, S("entered")},
        {"promptText", {"t", "m", "cancel"}, Value()},
        {"colorPickerDialog", {"t", "#FFFFFF"}, S("#00000000")},
        {"openFileDialog", {"Open", "*.txt"}, S("open.txt")},
        {"saveFileDialog", {"Save", "*.png"}, Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Args args;
        for (const std::string& t : c.texts) args.push_back(S(t));
        got.clear();
        EXPECT_TRUE(sameValue(Call(table, "ui", c.function, args), c.result));
        EXPECT_EQ(got, c.texts);
    }
}

// The real dialogs through the game layer's overload, each called from a
// script: `answer` runs in the second frame, while the game beneath the
// dialog is drawn, and queues the events that close the dialog.
class UiDialogTest : public UiBindingTest {
protected:
    Value Open(const std::string& function, const Args& args, std::function<void()> answer) {
        shown = {};
        layer.onRender = [this, answer, first = layer.renders](int frame) {
            frame -= first;
            if (frame > 30) PushQuit();  // a dialog left open fails, not hangs
            if (frame != 1) return;      // laid out by then
            shown = Inspect();
            answer();
        };
        const int before = layer.renders;
        const Value result = Run(function, args);
        EXPECT_GT(layer.renders, before) << "the game is drawn beneath the dialog";
        return result;
    }
    Shown shown;
};

TEST_F(UiDialogTest, ConfirmDialogs) {
    EXPECT_TRUE(sameValue(Open("confirm", {S("Quit?"), S("Leave now?")}, [] { Press("OK"); }), B(true)));
    EXPECT_TRUE(Contains(shown.labels, "Leave now?"));
    EXPECT_TRUE(sameValue(Open("confirm", {S("Quit?"), S("Leave now?")}, [] { Press("Cancel"); }), B(false)));

    EXPECT_TRUE(sameValue(
        Open("confirm3", {S("Save?"), S("Unsaved work"), S("Save"), S("Discard"), S("Back")}, [] { Press("Discard"); }),
        I(1)));
    EXPECT_TRUE(Contains(shown.labels, "Unsaved work"));
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Save", "Discard", "Back"}));
}

TEST_F(UiDialogTest, PromptTextGivesNilWhenCancelledAndTheEnteredTextOtherwise) {
    const Args args{S("Name"), S("Your name:"), S("abc")};
    EXPECT_TRUE(sameValue(Open("promptText", args, [] { Press("Cancel"); }), Value()));
    EXPECT_EQ(shown.title, "Name");
    EXPECT_EQ(shown.inputs, std::vector<std::string>{"abc"});

    // A click at the field's right end puts the caret after "abc"; the text
    // typed arrives next frame, the OK the frame after.
    layer.onRender = [first = layer.renders](int frame) {
        frame -= first;
        VYR::UIWindow* window = VYR::UIWindow::GetActiveWindow();
        if (frame == 0) PushMouseDown(Find<VYR::UITextInput>(window).at(0)->GetAbsoluteFrame(), 0.95f);
        if (frame == 1) PushText("def");
        if (frame == 2) Press("OK");
        if (frame > 30) PushQuit();
    };
    EXPECT_TRUE(sameValue(Run("promptText", args), S("abcdef")));

    // Closing the game window cancels too. One close only: the loop draws
    // the frame in which it took the close, and a second one would stay
    // queued for the next test.
    layer.onRender = [first = layer.renders](int frame) {
        if (frame == first) PushQuit();
    };
    EXPECT_TRUE(sameValue(Run("promptText", args), Value()));
}

// Ctrl+A then Backspace, all within one frame of the dialog's own loop: the
// chord selects everything although Ctrl is up again before the frame reads
// its events.
TEST_F(UiDialogTest, AChordTypedWithinOneFrameReachesTheDialogsInput) {
    std::vector<std::string> afterChord;
    layer.onRender = [&afterChord, first = layer.renders](int frame) {
        frame -= first;
        VYR::UIWindow* window = VYR::UIWindow::GetActiveWindow();
        if (frame == 0) PushMouseDown(Find<VYR::UITextInput>(window).at(0)->GetAbsoluteFrame(), 0.95f);
        if (frame == 1) vh::test::PushSelectAllThenBackspace(SDL_GetWindowID(Window::GetWindow()->handle));
        if (frame == 2) {
            afterChord = Inspect().inputs;
            Press("OK");
        }
        if (frame > 30) PushQuit();
    };
    EXPECT_TRUE(sameValue(Run("promptText", {S("Name"), S("Your name:"), S("fast")}), S("")));
    EXPECT_EQ(afterChord, std::vector<std::string>{""});
}

TEST_F(UiDialogTest, ChoiceAndColourDialogs) {
    EXPECT_TRUE(sameValue(
        Open("twoInputDialog", {S("Pair"), S("Two values"), S("First"), S("one"), S("Second"), S("two"), S("Yes;No")},
             [] { Press("No"); }),
        S("1|one|two")));
    EXPECT_EQ(shown.title, "Pair");
    EXPECT_EQ(shown.labels, (std::vector<std::string>{"Two values", "First", "Second"}));
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Yes", "No"}));

    EXPECT_TRUE(sameValue(
        Open("comboDialog", {S("Pick"), S("Choose two"), S("a;b"), S("c;d"), S("Left"), S("Middle"), S("Right")},
             [] { Press("Middle"); }),
        S("1|0|0")));
    EXPECT_EQ(shown.title, "Pick");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Left", "Middle", "Right"}));

    EXPECT_TRUE(sameValue(Open("colorPickerDialog", {S("Tint"), S("#11223344")}, [] { Press("OK"); }), S("#11223344")));
    EXPECT_EQ(shown.title, "Tint");
    EXPECT_TRUE(sameValue(Open("colorPickerDialog", {S("Tint"), S("#11223344")}, [] { Press("Cancel"); }), Value()));
}

TEST_F(UiDialogTest, FileDialogsOpenInTheirModes) {
    EXPECT_TRUE(sameValue(Open("openFileDialog", {S("Load level"), S("*.lvl")}, [] { Press("Cancel"); }), Value()));
    EXPECT_EQ(shown.title, "Load level");
    const Shown open = shown;
    EXPECT_TRUE(sameValue(Open("saveFileDialog", {S("Save level"), S("*.lvl")}, [] { Press("Cancel"); }), Value()));
    EXPECT_EQ(shown.title, "Save level");
    EXPECT_NE(open.buttons, shown.buttons);  // "Open" against "Save"
}

}  // namespace
}  // namespace vh::bindings::ui::test
