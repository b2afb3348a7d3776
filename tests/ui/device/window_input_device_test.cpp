// Windows and text inputs on the real headless device and the real clipboard.

#include <cstdlib>

#include "platform/clipboard.h"
#include "tests/support/gl_fixture.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::ui::test {
namespace {

using platform::test::DeviceTest;
using platform::test::Rgba;
using platform::test::ToBytes;

constexpr const char* kWindowInputDeviceFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

class WindowDeviceTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VYR::UITheme::Dark().ApplyAsCurrent();
        font = VYR_LoadFont(device, kWindowInputDeviceFontPath, 16, 32, 224);
        ASSERT_NE(font, nullptr) << "the font of fonts-liberation2";
        VYR::UITheme::Current()->defaultFont = font;
        VYR::UITheme::Current()->headerFont = font;
    }
    void TearDown() override {
        VYR::UIWindow::ClearActiveWindow();
        VYR_UnloadFont(font);
        VYR::UITheme::Dark().ApplyAsCurrent();
        DeviceTest::TearDown();
    }
    void ExpectRgb(int x, int y, const VYR_Color& want) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        Rgba got = Pixel(x, y);
        Rgba expected = ToBytes(want);
        got[3] = expected[3];
        ExpectNear(got, expected);
    }
    VYR_Font* font = nullptr;
};

TEST_F(WindowDeviceTest, ActiveTitleBarAndFocusedInputBorderInTheThemeColours) {
    const VYR::UITheme& t = *VYR::UITheme::Current();
    ClearTo(platform::test::kBlack);
    // The target is 128 x 96: the window leaves 4 pixels round it.
    VYR::UIWindow w;
    w.SetFrame({4, 4, 120, 88});
    w.SetTitle("Tt");
    auto* input = new VYR::UITextInput();
    input->SetFrame({4, 50, 80, 30});  // 8 to 88 across, 54 to 84 down
    w.AddSubview(input);

    // Inactive: the bar at half brightness.
    w.Draw(device);
    const VYR_Color dim{t.barBackground.r * 0.5f, t.barBackground.g * 0.5f, t.barBackground.b * 0.5f, 1};
    ExpectRgb(110, 10, dim);
    ExpectRgb(50, 54, t.border);  // the input's top edge, unfocused

    w.MakeKeyAndVisible();
    input->Focus();
    ClearTo(platform::test::kBlack);
    w.Draw(device);
    ExpectRgb(110, 10, t.barBackground);  // past the title text
    ExpectRgb(100, 70, t.windowBackground);
    ExpectRgb(50, 54, t.accentBorder);  // the input's top edge
    ExpectRgb(30, 70, t.inputBackground);
    ExpectRgb(126, 50, platform::test::kBlack);  // outside the window
}

TEST_F(WindowDeviceTest, CtrlCThenCtrlVCopiesThroughTheSystemClipboard) {
    VYR::UIWindow w;
    auto* from = new VYR::UITextInput();
    auto* to = new VYR::UITextInput();
    from->SetFrame({10, 10, 200, 30});
    to->SetFrame({10, 50, 200, 30});
    w.AddSubview(from);
    w.AddSubview(to);
    const std::string text = "caf\xC3\xA9 ok";
    from->SetText(text);
    to->SetText("<>");
    VYR_Event key{};
    key.type = VYR_EVENT_KEY_DOWN;
    key.key.modifiers = VYR_MOD_CTRL;  // held at each of these keys

    from->Focus();
    key.key.key = 'A';
    EXPECT_TRUE(from->HandleEvent(key));
    key.key.key = 'C';
    EXPECT_TRUE(from->HandleEvent(key));
    EXPECT_EQ(VYR_GetClipboardText(), text);

    to->Focus();
    to->SetCaret(1, 1);
    key.key.key = 'V';
    EXPECT_TRUE(to->HandleEvent(key));
    EXPECT_EQ(to->GetText(), "<" + text + ">");
    EXPECT_EQ(to->GetCaret(), 1 + text.size());
    EXPECT_EQ(from->GetText(), text);

    // Without Ctrl the same key is only a key.
    key.key.modifiers = 0;
    EXPECT_TRUE(to->HandleEvent(key));
    EXPECT_EQ(to->GetText(), "<" + text + ">");
}

}  // namespace
}  // namespace vh::ui::test
