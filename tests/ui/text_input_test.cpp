/*
 * Exercises a single-line text input through keys, typed text, the mouse, the clipboard and
 * drawing. The caret and the selection anchor are byte offsets into UTF-8 text; the selection lies
 * between them and is empty when they are equal. Focus is shared by all inputs, so at most one
 * holds it, and keys and text are taken only by that one. Edits are reported through
 * onValueChanged and enter through onSubmit. A fake supplies the clock, the clipboard, the font
 * and the recorded drawing calls.
 */
#include "ui/text_input.h"

#include "tests/ui/ui_test_util.h"
#include "ui/label.h"

namespace vh::ui::test {
namespace {

using VYR::UITextInput;
using VYR::UITheme;

constexpr int kCtrl = 0x11;
// Three bytes long: 0, 1 and 3 are places where a caret may stand, while 2 is inside the second
// character.
constexpr const char* kAe = "a\xC3\xA9";  // "a" and a 2-byte character

class TextInputTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        UITheme::Current()->defaultFont = fake.Font();
        input.SetFrame({10, 10, 200, 30});
        input.onValueChanged = [this](VYR::UIControl*) { ++changes; };
        input.onSubmit = [this](UITextInput*) { ++submits; };
    }
    // Focus is held outside any one input, so it is given up here to keep it from reaching the
    // next test.
    void TearDown() override {
        UITextInput::ClearFocus();
        UiTest::TearDown();
    }
    UITextInput input;
    int changes = 0;
    int submits = 0;
};

TEST_F(TextInputTest, EditingTable) {
    // One event applied to a given text, caret and anchor, with the full state expected
    // afterwards. The last two flags are separate because an event can be consumed and still end
    // the focus, as enter and escape do, or blur the input and be passed on, as tab does.
    struct Case {
        const char* name;
        const char* text;
        size_t caret, anchor;
        bool ctrl;
        VYR_Event event;
        const char* clipboardBefore;
        // Expected.
        const char* text2;
        size_t caret2, anchor2;
        const char* clipboard2;
        int changes, submits;
        bool consumed, focused;
    };
    // Three cases traced: ctrl+x on "abcd" with caret 3 and anchor 1 cuts bytes 1 to 3, so "bc"
    // goes to the clipboard, "ad" stays, and both offsets end at 1. Caret 2 in the three-byte text
    // is inside a character and is first moved back to 1, so the left key ends at 0. For "a"
    // followed by two stray continuation bytes, backspace steps back over both to the "a" and
    // removes all three bytes.
    const Case cases[] = {
        {"backspace after a 2-byte character", kAe, 3, 3, false, KeyDown(8), "", "a", 1, 1, "", 1, 0, true, true},
        {"backspace removes a selection", "hello", 1, 4, false, KeyDown(8), "", "ho", 1, 1, "", 1, 0, true, true},
        {"backspace at 0", "ab", 0, 0, false, KeyDown(8), "", "ab", 0, 0, "", 0, 0, true, true},
        {"left from the end of a letter and a 2-byte character", kAe, 3, 3, false, KeyDown(0x25), "", kAe, 1, 1, "", 0,
         0, true, true},
        {"left with a selection goes to its start", "hello", 4, 1, false, KeyDown(0x25), "", "hello", 1, 1, "", 0, 0,
         true, true},
        {"right over a 2-byte character", "\xC3\xA9x", 0, 0, false, KeyDown(0x27), "", "\xC3\xA9x", 2, 2, "", 0, 0,
         true, true},
        {"right at the end stays", "ab", 2, 2, false, KeyDown(0x27), "", "ab", 2, 2, "", 0, 0, true, true},
        {"typing inserts at the caret", "ac", 1, 1, false, Text("b"), "", "abc", 2, 2, "", 1, 0, true, true},
        {"typing over a selection", "hello", 1, 4, false, Text("\xC3\xA9"), "", "h\xC3\xA9o", 3, 3, "", 1, 0, true,
         true},
        {"ctrl+x with nothing selected", "abc", 1, 1, true, KeyDown('X'), "keep", "abc", 1, 1, "keep", 0, 0, true,
         true},
        {"ctrl+x cuts", "abcd", 3, 1, true, KeyDown('X'), "keep", "ad", 1, 1, "bc", 1, 0, true, true},
        {"ctrl+a", "abc", 1, 1, true, KeyDown('A'), "", "abc", 3, 0, "", 0, 0, true, true},
        {"ctrl+c", "abcd", 1, 3, true, KeyDown('C'), "", "abcd", 1, 3, "bc", 0, 0, true, true},
        {"ctrl+c with nothing selected", "abcd", 1, 1, true, KeyDown('C'), "keep", "abcd", 1, 1, "keep", 0, 0, true,
         true},
        {"ctrl+v drops carriage returns and line feeds", "xy", 1, 1, true, KeyDown('V'), "a\r\nb", "xaby", 3, 3,
         "a\r\nb", 1, 0, true, true},
        {"ctrl+v over a selection", "hello", 1, 4, true, KeyDown('V'), "Z", "hZo", 2, 2, "Z", 1, 0, true, true},
        {"ctrl+v of only line breaks pastes nothing", "xy", 1, 1, true, KeyDown('V'), "\r\n", "xy", 1, 1, "\r\n", 0, 0,
         true, true},
        {"ctrl with another key", "ab", 1, 1, true, KeyDown('Q'), "", "ab", 1, 1, "", 0, 0, true, true},
        {"shift and alt make no chord", "abc", 1, 1, false, KeyDown('A', VYR_MOD_SHIFT | VYR_MOD_ALT), "", "abc", 1, 1,
         "", 0, 0, true, true},
        {"enter submits once and blurs", "ab", 1, 1, false, KeyDown(13), "", "ab", 1, 1, "", 0, 1, true, false},
        {"escape blurs", "ab", 1, 1, false, KeyDown(27), "", "ab", 1, 1, "", 0, 0, true, false},
        {"tab blurs and goes on", "ab", 1, 1, false, KeyDown(9), "", "ab", 1, 1, "", 0, 0, false, false},
        {"home does nothing", "ab", 1, 1, false, KeyDown(0x24), "", "ab", 1, 1, "", 0, 0, true, true},
        {"delete does nothing", "ab", 1, 1, false, KeyDown(0x2E), "", "ab", 1, 1, "", 0, 0, true, true},
        {"key up is taken", "ab", 1, 1, false, KeyUp('A'), "", "ab", 1, 1, "", 0, 0, true, true},
        // Offsets out of range or inside a character are repaired first.
        {"caret past the end", kAe, 99, 99, false, KeyDown(8), "", "a", 1, 1, "", 1, 0, true, true},
        {"caret inside a character", kAe, 2, 2, false, KeyDown(0x25), "", kAe, 0, 0, "", 0, 0, true, true},
        {"selection reaching past the end", "abc", 1, 50, true, KeyDown('C'), "", "abc", 1, 3, "bc", 0, 0, true, true},
        // Invalid UTF-8: stray continuation bytes go with the byte before them.
        {"backspace over stray continuation bytes", "a\x80\x80", 3, 3, false, KeyDown(8), "", "", 0, 0, "", 1, 0, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. SetText reports a change, and what it does to the caret depends on
        // the focus, so the case's offsets are set after it and the counters are zeroed last.
        // Focus is taken again each time because the case before may have ended it.
        input.SetText(c.text);
        input.Focus();
        input.SetCaret(c.caret, c.anchor);
        fake.clipboard = c.clipboardBefore;
        // Ctrl counts as the key's event reports it: the keyboard, polled
        // later, says the opposite and is not heard.
        VYR_Event event = c.event;
        if (c.ctrl) event.key.modifiers |= VYR_MOD_CTRL;
        fake.keysDown.clear();
        if (!c.ctrl) fake.keysDown.insert(kCtrl);
        changes = submits = 0;

        EXPECT_EQ(input.HandleEvent(event), c.consumed);
        EXPECT_EQ(input.GetText(), c.text2);
        EXPECT_EQ(input.GetCaret(), c.caret2);
        EXPECT_EQ(input.GetSelectionAnchor(), c.anchor2);
        EXPECT_EQ(fake.clipboard, c.clipboard2);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(submits, c.submits);
        EXPECT_EQ(input.IsFocused(), c.focused);
        // The input's own answer and the shared focus pointer have to agree in each case.
        EXPECT_EQ(UITextInput::GetFocused() == &input, c.focused);
    }
}

TEST_F(TextInputTest, ClipboardFailuresLoseNothing) {
    input.SetText("abcd");
    input.Focus();
    fake.clipboard = "old";

    fake.clipboardSetFails = true;
    input.SetCaret(3, 1);
    changes = 0;
    EXPECT_TRUE(input.HandleEvent(KeyDown('X', VYR_MOD_CTRL)));
    // Cutting copies first and deletes only once the copy has worked; the other order would lose
    // the text when the clipboard refuses it.
    EXPECT_EQ(input.GetText(), "abcd");  // the copy failed, so nothing is cut
    EXPECT_EQ(fake.clipboard, "old");
    EXPECT_EQ(changes, 0);

    fake.clipboardGetFails = true;
    // The clipboard still refuses, and the selection from 1 to 3 is still there. Pasting has to
    // read the clipboard before it removes the selection, or a failed read would delete "bc" and
    // put nothing in its place.
    EXPECT_TRUE(input.HandleEvent(KeyDown('V', VYR_MOD_CTRL)));
    EXPECT_EQ(input.GetText(), "abcd");
    EXPECT_EQ(input.GetCaret(), 3u);
    EXPECT_EQ(input.GetSelectionAnchor(), 1u);  // the selection is not removed for an empty paste
    EXPECT_EQ(changes, 0);
}

TEST_F(TextInputTest, UnfocusedInputLeavesKeysAndTextToOthers) {
    input.SetText("ab");
    // Returning false lets the parent offer the event to another view; without the focus the input
    // must neither edit nor consume.
    EXPECT_FALSE(input.HandleEvent(KeyDown(8)));
    EXPECT_FALSE(input.HandleEvent(Text("x")));
    EXPECT_EQ(input.GetText(), "ab");
    input.SetEnabled(false);
    EXPECT_FALSE(input.HandleEvent(MouseDown(20, 20)));
    EXPECT_FALSE(input.IsFocused());
}

TEST_F(TextInputTest, DoubleClickWithinFiveHundredMilliseconds) {
    // The limit is inclusive: 500 ms apart is still a double click and 501 is not. The table view
    // draws the line one step earlier and treats 500 as two singles.
    for (const auto& [gap, isDouble] : {std::pair{499, true}, {500, true}, {501, false}}) {
        SCOPED_TRACE(gap);
        // A new input for each gap, so that no press from the round before can pair with the first
        // one here.
        UITextInput in;
        in.SetFrame({10, 10, 200, 30});
        in.SetText("hello");
        fake.ticksMs = 10'000;
        EXPECT_TRUE(in.HandleEvent(MouseDown(20, 20)));
        EXPECT_TRUE(in.IsMouseSelecting());
        in.HandleEvent(MouseUp(20, 20));
        fake.ticksMs += gap;
        EXPECT_TRUE(in.HandleEvent(MouseDown(20, 20)));
        // The input was never drawn, so each press puts the caret at the end, byte 5. Only the
        // anchor tells the cases apart: a double click moves it to 0 and selects the whole text.
        // It also starts no drag, so later moves can't shrink the selection.
        EXPECT_EQ(in.GetCaret(), 5u);
        EXPECT_EQ(in.GetSelectionAnchor(), isDouble ? 0u : 5u);
        EXPECT_EQ(in.IsMouseSelecting(), !isDouble);
    }
    // The tick count read as 32 bits: a double click across the wrap.
    UITextInput in;
    in.SetFrame({10, 10, 200, 30});
    in.SetText("hello");
    fake.ticksMs = 0xFFFFFF00LL;
    in.HandleEvent(MouseDown(20, 20));
    // The low 32 bits go from 0xFFFFFF00 to 0x000000F0. Subtracted as unsigned 32-bit numbers they
    // still give 0x1F0; a signed or wider difference of these values would be negative.
    fake.ticksMs += 0x1F0;  // 496 ms later
    in.HandleEvent(MouseDown(20, 20));
    EXPECT_EQ(in.GetSelectionAnchor(), 0u);
}

TEST_F(TextInputTest, PressesPlaceAndDragTheCaretOnceDrawn) {
    input.SetText("abcdef");
    // Before the first draw nothing can be measured: the caret goes to the end.
    EXPECT_TRUE(input.HandleEvent(MouseDown(23, 20)));
    EXPECT_EQ(input.GetCaret(), 6u);
    input.HandleEvent(MouseUp(23, 20));

    input.Draw(fake.Device());
    // More than the double-click limit, so the next press counts as a single one and places the
    // caret.
    fake.ticksMs += 1000;
    // The text starts at 10 + 5; 8 pixels a byte. 23 is 8 in: offset 1;
    // 4 pixels in is a tie between 0 and 1, which goes to 1.
    EXPECT_TRUE(input.HandleEvent(MouseDown(23, 20)));
    EXPECT_EQ(input.GetCaret(), 1u);
    EXPECT_TRUE(input.HandleEvent(MouseMove(48, 20)));  // 33 in: nearest 32, offset 4
    EXPECT_EQ(input.GetCaret(), 4u);
    // The press set both the anchor and the caret to 1, and the drag moves only the caret, so
    // bytes 1 to 4 are now selected.
    EXPECT_EQ(input.GetSelectionAnchor(), 1u);
    EXPECT_TRUE(input.HandleEvent(MouseUp(48, 20)));
    EXPECT_FALSE(input.IsMouseSelecting());
    EXPECT_FALSE(input.HandleEvent(MouseMove(60, 20)));

    const struct {
        float x;
        size_t caret;
    } positions[] = {{-3, 0}, {0, 0}, {4, 1}, {3.9f, 0}, {12, 2}, {47, 6}, {500, 6}};
    // The x here is measured from the start of the text, not from the view. Each byte is 8 wide,
    // so the switch from one offset to the next lies at 4, 12, 20 and so on, with the tie going to
    // the later one: 3.9 gives 0, 4 gives 1 and 12 gives 2. Positions before or past the text give
    // its ends, 0 and 6.
    for (const auto& p : positions) EXPECT_EQ(input.CaretIndexFromX(p.x), p.caret) << p.x;
    input.SetText("\xC3\xA9\xC3\xA9");  // 16 pixels a character
    // The middle of the first character is at 8. Below it the offset is 0, above it 2; offset 1
    // would be inside the character and must not come out.
    EXPECT_EQ(input.CaretIndexFromX(7), 0u);
    EXPECT_EQ(input.CaretIndexFromX(9), 2u);

    // A right press focuses but does not move the caret.
    input.SetText("abcdef");
    fake.ticksMs += 1000;
    EXPECT_TRUE(input.HandleEvent(MouseDown(23, 20, 3)));
    EXPECT_EQ(input.GetCaret(), 6u);

    // A press outside blurs and goes on.
    EXPECT_FALSE(input.HandleEvent(MouseDown(300, 20)));
    EXPECT_FALSE(input.IsFocused());
}

TEST_F(TextInputTest, SetTextMovesAnUnfocusedCaretToTheEndAndAlwaysReports) {
    input.SetText("abc");
    EXPECT_EQ(input.GetCaret(), 3u);
    changes = 0;
    input.SetText("abc");
    // The text is the same as before, yet it is reported, unlike a slider or check box, which stay
    // silent when nothing changes. A handler that calls SetText on its own input has to allow for
    // this.
    EXPECT_EQ(changes, 1);
    input.Focus();
    input.SetCaret(1, 2);
    // With the focus, replacing the text keeps caret and anchor where they are as long as they fit
    // the new text, so the user's position survives.
    input.SetText("xyzw");
    EXPECT_EQ(input.GetCaret(), 1u);
    EXPECT_EQ(input.GetSelectionAnchor(), 2u);
    input.SetText(kAe);  // a focused caret is repaired onto the new text
    // Offset 2 lies inside the two-byte character, so it is moved back to the character's start at
    // 1.
    input.SetCaret(2, 2);
    input.SetText(kAe);
    EXPECT_EQ(input.GetCaret(), 1u);
}

TEST_F(TextInputTest, PlaceholderCaretBlinkAndFocusChanges) {
    const UITheme& t = *UITheme::Current();
    input.SetPlaceholder("Name");
    input.Draw(fake.Device());
    auto texts = fake.Of(CallKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Name");
    EXPECT_TRUE(SameColor(texts[0].color, t.disabledText));
    // The placeholder is only drawn and never becomes the input's value.
    EXPECT_EQ(input.GetText(), "");

    // Focused: no placeholder, the caret at the text's start in the accent border.
    input.Focus();
    EXPECT_TRUE(input.IsCaretVisible());
    fake.Clear();
    input.Draw(fake.Device());
    EXPECT_TRUE(fake.Of(CallKind::Text).empty());
    auto fills = fake.Of(CallKind::Fill);
    ASSERT_EQ(fills.size(), 6u);  // background, four border edges, caret
    EXPECT_TRUE(SameColor(fills[1].color, t.accentBorder));
    // The inner margin is 5 on each side: the frame at 10, 10 puts the caret at 15, 15, and its
    // height is 30 - 2 * 5 = 20.
    ExpectRect(fills[5].rect, 15, 15, 2, 20);

    // The caret blinks every half second.
    input.Update(0.49f);
    EXPECT_TRUE(input.IsCaretVisible());
    input.Update(0.01f);
    EXPECT_FALSE(input.IsCaretVisible());
    input.Update(0.5f);
    EXPECT_TRUE(input.IsCaretVisible());

    // Another input taking the focus hides this caret at once.
    UITextInput other;
    other.Focus();
    EXPECT_FALSE(input.IsFocused());
    EXPECT_FALSE(input.IsCaretVisible());
    EXPECT_EQ(UITextInput::GetFocused(), &other);

    // With a text, the placeholder is gone even unfocused.
    input.SetText("x");
    fake.Clear();
    input.Draw(fake.Device());
    texts = fake.Of(CallKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "x");
    EXPECT_TRUE(SameColor(fake.Of(CallKind::Fill)[1].color, t.border));
}

TEST_F(TextInputTest, SelectionDrawsABlackBoxThenTheTextAgainInWhiteClippedToIt) {
    const UITheme& t = *UITheme::Current();
    input.SetText("abcd");
    input.Focus();
    input.SetCaret(3, 1);
    // Half a second is one blink phase. A visible caret would add a fill and upset the exact count
    // of ten calls below.
    input.Update(0.5f);  // caret hidden: only the selection draws
    fake.Clear();
    input.Draw(fake.Device());
    const auto& h = fake.history;
    // Background and border, then the box.
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h[5].kind, CallKind::Fill);
    // The selection runs from byte 1 to byte 3, so the box starts 8 pixels into the text, at 10 +
    // 5 + 8 = 23, and is 2 * 8 = 16 wide.
    ExpectRect(h[5].rect, 10 + 5 + 8, 15, 16, 20);
    EXPECT_TRUE(SameColor(h[5].color, {0, 0, 0, 1}));
    EXPECT_EQ(h[6].kind, CallKind::Text);
    EXPECT_TRUE(SameColor(h[6].color, t.text));
    // The box covers its part of the background before the text goes on top. The second, white
    // text is the whole string again, and this clip limits it to the box, so its letters land
    // exactly on those of the first.
    EXPECT_EQ(h[7].kind, CallKind::Clip);
    EXPECT_EQ(h[7].clip.x, 23);
    EXPECT_EQ(h[7].clip.width, 16);
    EXPECT_EQ(h[8].kind, CallKind::Text);
    EXPECT_TRUE(SameColor(h[8].color, {1, 1, 1, 1}));
    EXPECT_EQ(h[9].kind, CallKind::Clip);
    // No clip was set before drawing, so none may be left on afterwards.
    EXPECT_FALSE(h[9].clipOn);
    // The white is for the second pass only: the label has to get its theme colour back, or the
    // next frame would draw all of its text in white.
    EXPECT_TRUE(SameColor(input.GetTextLabel()->GetTextColor(), t.text));
}

// The shared focus pointer must not outlive the input it points to, so deleting a focused input
// has to clear it.
TEST_F(TextInputTest, DeletedFocusedInputLeavesNoFocusAndEnterMayDeleteIt) {
    auto* in = new UITextInput();
    in->Focus();
    delete in;
    EXPECT_EQ(UITextInput::GetFocused(), nullptr);

    in = new UITextInput();
    in->Focus();
    // The submit handler deletes the input while it is still handling enter. HandleEvent may not
    // use the input after that call, yet it still has to return true and leave nothing focused.
    in->onSubmit = [](UITextInput* self) { delete self; };
    EXPECT_TRUE(in->HandleEvent(KeyDown(13)));
    EXPECT_EQ(UITextInput::GetFocused(), nullptr);
}

}  // namespace
}  // namespace vh::ui::test
