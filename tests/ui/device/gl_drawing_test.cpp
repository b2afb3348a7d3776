// The toolkit on the real graphics device, headless: pixels read back.

#include <cstdlib>

#include "tests/support/gl_fixture.h"
#include "ui/button.h"
#include "ui/dropdown.h"
#include "ui/scroll_view.h"
#include "ui/table_view.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::ui::test {
namespace {

using platform::test::DeviceTest;
using platform::test::Rgba;

constexpr const char* kFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

class UiDeviceTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VYR::UITheme::Dark().ApplyAsCurrent();
        font = VYR_LoadFont(device, kFontPath, 24, 32, 95);
        ASSERT_NE(font, nullptr) << "the font of fonts-liberation2";
    }
    void TearDown() override {
        VYR_UnloadFont(font);
        VYR::UITheme::Dark().ApplyAsCurrent();
        DeviceTest::TearDown();
    }
    // Pixels of a region whose colour is near the given one.
    int CountNear(int x0, int y0, int w, int h, const Rgba& want, int tolerance = 40) {
        const auto px = device->ReadPixels(x0, y0, w, h);
        int n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4) {
            bool near = true;
            for (int c = 0; c < 3; ++c) near = near && std::abs(int(px[i + c]) - want[c]) <= tolerance;
            n += near;
        }
        return n;
    }
    // Colour only: what the 2D blend leaves in the target's alpha is not ours to test.
    void ExpectRgb(int x, int y, const Rgba& want) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        Rgba got = Pixel(x, y);
        got[3] = want[3];
        ExpectNear(got, want);
    }
    VYR_Font* font = nullptr;
};

TEST_F(UiDeviceTest, ButtonInAScrollViewDrawsItsStateFillAndTitleClippedToTheView) {
    ClearTo(platform::test::kBlack);
    VYR::UIScrollView scroll;
    scroll.SetFrame({10, 10, 100, 50});
    scroll.SetBackgroundColor({0, 0, 1, 1});
    scroll.SetContentSize(100, 50);  // no bars
    auto* button = new VYR::UIButton();
    button->SetFrame({0, 20, 100, 60});  // reaches 40 pixels below the view
    button->SetFont(font);
    button->SetTitle("WWW");
    button->SetBackgroundColorForState({1, 0, 0, 1}, VYR::kControlStateNormal);
    button->SetBackgroundColorForState({0, 1, 0, 1}, VYR::kControlStateHovered);
    scroll.GetContentView()->AddSubview(button);

    scroll.Draw(device);
    ExpectRgb(12, 12, platform::test::kBluePx);   // the view's own fill above the button
    ExpectRgb(12, 35, platform::test::kRedPx);    // the button's normal fill
    ExpectRgb(12, 70, platform::test::kBlackPx);  // below the view: clipped away
    ExpectRgb(50, 59, platform::test::kRedPx);
    ExpectRgb(50, 61, platform::test::kBlackPx);
    // The title, white on red, centred on the button (baseline below the view's
    // bottom edge but its upper part inside).
    EXPECT_GT(CountNear(10, 30, 100, 30, {255, 255, 255, 255}), 20);
    EXPECT_EQ(CountNear(10, 61, 100, 35, {255, 255, 255, 255}), 0);  // nothing of it below the clip

    // Hovered: the hover fill, title black on the light green.
    VYR_Event move{};
    move.type = VYR_EVENT_MOUSE_MOVE;
    move.mouseMove = {20, 35, 0, 0};
    scroll.HandleEvent(move);
    ASSERT_TRUE(button->IsHovered());
    ClearTo(platform::test::kBlack);
    scroll.Draw(device);
    ExpectRgb(12, 35, platform::test::kGreenPx);
    EXPECT_GT(CountNear(10, 30, 100, 30, {0, 0, 0, 255}, 60), 20);
    ExpectRgb(12, 70, platform::test::kBlackPx);
}

TEST_F(UiDeviceTest, OpenDropdownListDrawsInTheThemeColoursOverTheWindow) {
    ClearTo(platform::test::kBlack);
    const VYR::UITheme& t = *VYR::UITheme::Current();
    VYR::UIWindow window;
    window.SetFrame({0, 0, 200, 200});
    auto* dropdown = new VYR::UIDropdown();
    dropdown->SetFrame({10, 10, 100, 30});
    for (const char* item : {"a", "b", "c"}) dropdown->AddItem(item);
    window.AddSubview(dropdown);
    dropdown->SetSelectedIndex(1);
    dropdown->ShowDropdown();
    ASSERT_TRUE(dropdown->IsOpen());
    window.Draw(device);
    const auto px = [](float v) { return static_cast<uint8_t>(v * 255 + 0.5f); };
    const auto rgb = [&](const VYR_Color& c) { return Rgba{px(c.r), px(c.g), px(c.b), 255}; };
    ExpectRgb(60, 55, rgb(t.listItem));          // the first item, below the dropdown
    ExpectRgb(60, 85, rgb(t.listItemSelected));  // the selected second item
    // The window shows through the clear backdrop as it does with the list shut.
    const Rgba throughBackdrop = Pixel(150, 150);
    dropdown->HideDropdown();
    ClearTo(platform::test::kBlack);
    window.Draw(device);
    ExpectRgb(150, 150, throughBackdrop);
}

TEST_F(UiDeviceTest, SelectedTableRowDrawsInTheThemeColours) {
    ClearTo(platform::test::kBlack);
    const VYR::UITheme& t = *VYR::UITheme::Current();
    struct Rows : VYR::UITableViewDataSource {
        int NumberOfRowsInSection(VYR::UITableView*, int) override { return 3; }
        VYR::UITableViewCell* GetCell(VYR::UITableView* table, int, int) override {
            VYR::UITableViewCell* cell = table->DequeueReusableCell("r");
            return cell ? cell : new VYR::UITableViewCell("r");
        }
    } rows;
    VYR::UITableView table;
    table.SetFrame({0, 0, 200, 150});
    table.SetDataSource(&rows);
    table.ReloadData();
    table.SetRowSelected(0, 1, true);
    table.Draw(device);
    const auto px = [](float v) { return static_cast<uint8_t>(v * 255 + 0.5f); };
    const auto rgb = [&](const VYR_Color& c) { return Rgba{px(c.r), px(c.g), px(c.b), 255}; };
    ExpectRgb(100, 20, rgb(t.listItem));
    ExpectRgb(100, 66, rgb(t.listItemSelected));  // the second row, 44 high
}

}  // namespace
}  // namespace vh::ui::test
