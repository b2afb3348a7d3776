// The colour dialog: its colour text, the alpha row and hexadecimal field
// kept in step with the picker, and its answers over scripted frames.

#include "scriptui/color_dialog.h"

#include <memory>
#include <optional>
#include <string>

#include "scriptui/script_ui_dialogs.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "ui/button.h"
#include "ui/color_picker.h"
#include "ui/slider.h"

namespace vh::scriptui::test {
namespace {

using BrackwenFrameWork::ScriptUiColorPickerDialogModal;
using BrackwenFrameWork::ScriptUiModalDialogsInternal::ColorPickerContentController;
using BrackwenFrameWork::ScriptUiModalDialogsInternal::FormatHexColor;
using BrackwenFrameWork::ScriptUiModalDialogsInternal::ParseHexColor;
using Game::Scripting::ScriptUiHost;
using vh::ui::test::MouseDown;
using vh::ui::test::Quit;

// Parsing and formatting are checked as a pair: the parsed bytes go back through FormatHexColor,
// which writes upper case and always eight digits, so "#ff8000" returns as "#FF8000FF" with the
// missing alpha read as 255.
TEST(HexColorTest, ParseAndFormat) {
    struct Case {
        std::string_view name, text;
        bool ok;
        std::string formatted;  // of the parsed bytes
    };
    // The "#" is optional, but the digit count must be six or eight and nothing is trimmed.
    // "#+12345" has six characters after the "#", so a length check alone would let it pass.
    const Case cases[] = {
        {"six digits with #", "#ff8000", true, "#FF8000FF"},
        {"eight digits without #", "11223344", true, "#11223344"},
        {"mixed case", "#aBcDeF01", true, "#ABCDEF01"},
        {"empty", "", false, ""},
        {"only #", "#", false, ""},
        {"leading blank", " #123456", false, ""},
        {"trailing blank", "#123456 ", false, ""},
        {"seven digits", "#1234567", false, ""},
        {"three digits", "#fff", false, ""},
        {"two #", "##123456", false, ""},
        {"a bad digit", "#12345g", false, ""},
        {"a sign", "#+12345", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four different non-zero start values, so a failed parse that had already stored a
        // channel would no longer format as "#01020304".
        uint8_t r = 1, g = 2, b = 3, a = 4;
        ASSERT_EQ(ParseHexColor(c.text, r, g, b, a), c.ok);
        if (c.ok)
            EXPECT_EQ(FormatHexColor(r, g, b, a), c.formatted);
        else
            EXPECT_EQ(FormatHexColor(r, g, b, a), "#01020304");  // untouched
    }
    // Small bytes keep their leading zero: 0 gives "00", and below 10 gives "0A" while 171 (10 *
    // 16 + 11) gives "AB".
    EXPECT_EQ(FormatHexColor(0, 0, 0, 0), "#00000000");
    EXPECT_EQ(FormatHexColor(255, 10, 171, 255), "#FF0AABFF");
}

// Drives the dialog's content controller directly, without a window or a frame loop, so a change
// made to one widget can be read from the others at once.
class ColorContentTest : public ScriptUiTest {
protected:
    // May be called repeatedly in one test. The old controller goes before the old view, and the
    // new view is stored in the fixture before TakeView is called, which is why that call's result
    // is dropped.
    void Load(const std::string& initial) {
        content.reset();
        view.reset();
        content = std::make_unique<ColorPickerContentController>(initial, nullptr);
        view.reset(content->GetView());
        content->TakeView();
    }
    // Joins the picker's three number fields in index order, red, green and blue, so "#ff8000"
    // reads "255,128,0".
    std::string Channels() const {
        std::string out;
        for (int i = 0; i < 3; ++i) out += content->Picker()->GetInput(i)->GetText() + (i < 2 ? "," : "");
        return out;
    }
    // Focus is static state shared by all text inputs, so it is cleared while the focused field
    // still exists. The base fixture is torn down last.
    void TearDown() override {
        VYR::UITextInput::ClearFocus();
        content.reset();
        view.reset();
        ScriptUiTest::TearDown();
    }
    // Left to the destructor, the view would go first, because members are destroyed in reverse
    // order. Load and TearDown therefore reset the two explicitly, controller first.
    std::unique_ptr<ColorPickerContentController> content;
    std::unique_ptr<VYR::UIView> view;
};

TEST_F(ColorContentTest, TheInitialColourIsShownEverywhere) {
    struct Case {
        std::string_view name, initial;
        std::string channels, alpha, hex;
    };
    // In the second case 0A, 14, 1E and 80 are 10, 20, 30 and 128. Text that does not parse is no
    // error here: the dialog starts at opaque white.
    const Case cases[] = {
        {"six digits", "#ff8000", "255,128,0", "255", "#FF8000FF"},
        {"eight digits without #", "0A141E80", "10,20,30", "128", "#0A141E80"},
        {"unreadable: opaque white", "#12 456", "255,255,255", "255", "#FFFFFFFF"},
        {"empty: opaque white", "", "255,255,255", "255", "#FFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(std::string(c.initial));
        EXPECT_EQ(Channels(), c.channels);
        EXPECT_EQ(content->AlphaInput()->GetText(), c.alpha);
        EXPECT_EQ(content->HexInput()->GetText(), c.hex);
        EXPECT_EQ(content->GetHexText(), c.hex);
        // The slider holds the alpha byte divided by 255, so "128" means about 0.502 and not 0.5.
        EXPECT_FLOAT_EQ(content->AlphaSlider()->GetValue(), std::stof(c.alpha) / 255.0f);
    }
}

TEST_F(ColorContentTest, TheAlphaRowAndTheHexFieldStayInStep) {
    Load("#ff8000");
    // 0.5 * 255 is 127.5, which is expected to round up to 128, hexadecimal 80.
    content->AlphaSlider()->SetValue(0.5f);
    EXPECT_EQ(content->AlphaInput()->GetText(), "128");
    EXPECT_EQ(content->HexInput()->GetText(), "#FF800080");

    content->AlphaInput()->SetText("64");
    EXPECT_FLOAT_EQ(content->AlphaSlider()->GetValue(), 64.0f / 255.0f);
    EXPECT_EQ(content->HexInput()->GetText(), "#FF800040");

    // Unreadable: refilled from the slider at once.
    for (const char* typed : {"", "x12", "99999999999"}) {
        SCOPED_TRACE(typed);
        // The long number fails because it does not fit 32 bits, unlike 300 below, which can be
        // read and is only limited to 255.
        content->AlphaInput()->SetText(typed);
        EXPECT_EQ(content->AlphaInput()->GetText(), "64");
        EXPECT_EQ(content->GetHexText(), "#FF800040");
    }

    // A number above 255 typed into the focused field stays as typed.
    content->AlphaInput()->Focus();
    // Only the text is left alone. The alpha itself is limited to 255, so the hexadecimal field
    // ends in FF.
    content->AlphaInput()->SetText("300");
    EXPECT_EQ(content->AlphaInput()->GetText(), "300");
    EXPECT_EQ(content->HexInput()->GetText(), "#FF8000FF");
    VYR::UITextInput::ClearFocus();

    // Red, green or blue changes keep the alpha.
    content->AlphaSlider()->SetValue(0.25f);
    // The slider's 0.25 gives 63.75, rounded to 64 or hexadecimal 40. Red 200 is C8, and the 40
    // must survive both edits.
    content->Picker()->GetInput(0)->SetText("200");
    EXPECT_EQ(content->HexInput()->GetText(), "#C8800040");
    content->Picker()->GetSlider(2)->SetValue(1.0f);
    EXPECT_EQ(content->HexInput()->GetText(), "#C880FF40");
    EXPECT_EQ(content->AlphaInput()->GetText(), "64");
}

TEST_F(ColorContentTest, PartialHexChangesNothingAndACompleteOneIsRewritten) {
    Load("#ff8000");
    content->HexInput()->Focus();
    for (const char* typed : {"", "#", "#12", "#12345", "#1234567"}) {
        SCOPED_TRACE(typed);
        // Deleting one digit of a complete eight-digit text leaves seven, so a partial text must
        // neither be rewritten nor disturb the last complete colour, which GetHexText still
        // returns.
        content->HexInput()->SetText(typed);
        EXPECT_EQ(content->HexInput()->GetText(), typed);
        EXPECT_EQ(content->GetHexText(), "#FF8000FF");
        EXPECT_EQ(Channels(), "255,128,0");
    }
    // 12, 34 and 56 are 18, 52 and 86. Six digits already count as complete, so the field gains FF
    // at once.
    content->HexInput()->SetText("#123456");
    EXPECT_EQ(content->HexInput()->GetText(), "#123456FF");  // also while focused
    EXPECT_EQ(Channels(), "18,52,86");
    EXPECT_EQ(content->AlphaInput()->GetText(), "255");
    content->HexInput()->SetText("abcdef20");
    EXPECT_EQ(content->HexInput()->GetText(), "#ABCDEF20");
    EXPECT_EQ(content->AlphaInput()->GetText(), "32");
    EXPECT_FLOAT_EQ(content->AlphaSlider()->GetValue(), 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(content->Picker()->GetColor().a, 1.0f);  // the picker shows no alpha
}

TEST_F(ColorContentTest, Layout) {
    Load("");
    // Gaps are 10 wide: the alpha row starts at 16 + 220 + 10 = 246 and the next one at 246 + 34 +
    // 10 = 290. The picker and both rows end at x = 544, for example 434 + 110.
    ExpectRect(content->Picker()->GetFrame(), 16, 16, 528, 220);
    ExpectRect(content->AlphaLabel()->GetFrame(), 16, 246, 36, 34);
    ExpectRect(content->AlphaSlider()->GetFrame(), 62, 246, 362, 34);
    ExpectRect(content->AlphaInput()->GetFrame(), 434, 246, 110, 34);
    ExpectRect(content->HexLabel()->GetFrame(), 16, 290, 36, 34);
    ExpectRect(content->HexInput()->GetFrame(), 62, 290, 482, 34);
    EXPECT_EQ(content->HexInput()->GetPlaceholder(), "#RRGGBB or #RRGGBBAA");
}

class ColorDialogTest : public ScriptUiTest {
protected:
    void SetUp() override {
        ScriptUiTest::SetUp();
        AttachShell();
    }
    // Runs `inspect` at the first frame, then presses `press` (or closes the
    // window when empty) in the next.
    void Answer(std::string press, std::function<void()> inspect = nullptr) {
        // Must be called before the dialog opens, since the modal call blocks. One frame is queued
        // here, and the answer is queued while that frame renders, so it arrives in the next.
        fake.QueueFrame();
        // The hook runs on every render. The mutable `first` makes it act once, so later frames
        // queue no second answer.
        layer.onRender = [this, press, inspect, first = true]() mutable {
            if (!first) return;
            first = false;
            EXPECT_EQ(VYR::UITextInput::GetFocused(), nullptr);
            if (inspect) inspect();
            if (press.empty()) {
                fake.QueueFrame({Quit()});
                return;
            }
            std::vector<VYR::UIView*> all;
            // The button is found by its title and clicked at its centre, so the test does not
            // depend on the dialog's layout.
            ScriptUiHost::collectSubviewsRecursive(VYR::UIWindow::GetActiveWindow(), all);
            for (VYR::UIView* v : all) {
                auto* b = dynamic_cast<VYR::UIButton*>(v);
                if (!b || b->GetTitle() != press) continue;
                const VYR_Rect a = b->GetAbsoluteFrame();
                fake.QueueFrame({MouseDown(static_cast<int>(a.x + a.width / 2), static_cast<int>(a.y + a.height / 2))});
                return;
            }
            ADD_FAILURE() << "no button " << press;
        };
    }
    ScriptUiHost host;
    RecordingLayer layer;
};

TEST_F(ColorDialogTest, Answers) {
    struct Case {
        std::string_view name, initial;
        std::string press;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"OK unchanged", "#ff8000", "OK", "#FF8000FF"},
        {"OK with eight digits", "12345678", "OK", "#12345678"},
        {"OK on an unreadable colour", "red", "OK", "#FFFFFFFF"},
        {"Cancel", "#ff8000", "Cancel", std::nullopt},
        {"closed", "#ff8000", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.press);
        EXPECT_EQ(ScriptUiColorPickerDialogModal(&layer, &host, "Colour", c.initial), c.result);
    }
    // When the message pump ends, or no shell is attached, the dialog returns no colour. The hook
    // left from the last case has already fired and queues nothing more.
    fake.QueuePumpEnd();
    EXPECT_EQ(ScriptUiColorPickerDialogModal(&layer, &host, "Colour", "#ff8000"), std::nullopt);
    DetachShell();
    EXPECT_EQ(ScriptUiColorPickerDialogModal(&layer, &host, "Colour", "#ff8000"), std::nullopt);
}

TEST_F(ColorDialogTest, OkReturnsTheEditedColour) {
    Answer("OK", [] {
        std::vector<VYR::UIView*> all;
        ScriptUiHost::collectSubviewsRecursive(VYR::UIWindow::GetActiveWindow(), all);
        // Input 1 is green, and 16 is hexadecimal 10. The edit is made before the click on "OK" is
        // queued; red, blue and the alpha of 80 must come back unchanged.
        for (VYR::UIView* v : all)
            if (auto* picker = dynamic_cast<VYR::UIColorPicker*>(v)) picker->GetInput(1)->SetText("16");
    });
    EXPECT_EQ(ScriptUiColorPickerDialogModal(&layer, &host, "Colour", "#ff800080"), "#FF100080");
}

}  // namespace
}  // namespace vh::scriptui::test
