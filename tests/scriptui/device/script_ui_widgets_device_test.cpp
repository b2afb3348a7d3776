// Script widgets made through the host on the real headless window and
// device: a window with a button, a list, a toolbar icon from a sprite
// document and a console, drawn, replayed and read back; and the real
// clipboard.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "app/engine_window.h"
#include "app/settings.h"
#include "platform/assets/asset_paths.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"
#include "scriptui/script_ui_host.h"
#include "tests/support/ui_screen_fixture.h"
#include "tools/byte_writer.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::scriptui::test {
namespace {

namespace fs = std::filesystem;
using Rgba = std::array<int, 4>;

constexpr int kScriptUiWidgetsDeviceScreenWidth = 640, kScriptUiWidgetsDeviceScreenHeight = 480;

Rgba ScriptUiWidgetsDevicePixel(int x, int y) {
    const auto p = Renderer::GetGraphicsDevice()->ReadPixels(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

Rgba Bytes(const VYR_Color& c) {
    const auto b = [](float f) { return static_cast<int>(f * 255.0f + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), 255};
}

// Colour only: what blending leaves in the target's alpha is no colour.
void ExpectRgb(int x, int y, const Rgba& want) {
    SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
    const Rgba got = ScriptUiWidgetsDevicePixel(x, y);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 2) << "channel " << i;
}

class ScriptUiWidgetsDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(screen.Open("vh_scriptui_widgets_device", kScriptUiWidgetsDeviceScreenWidth,
                                            kScriptUiWidgetsDeviceScreenHeight, "widgets test"));
        const fs::path folder = screen.Folder();
        fs::create_directories(folder / "assets/icons");
        // An 8 x 8 opaque red icon.
        VantaHollow::Testing::ByteWriter doc;
        doc.Text("VHSP");
        doc.U32(1);
        doc.U32(8);
        doc.U32(8);
        for (int i = 0; i < 64; ++i) doc.U32(0xFF0000FFu);
        const std::vector<uint8_t> bytes = doc.Take();
        std::ofstream(folder / "assets/icons/red.vhsp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override { screen.Close(); }
    vh::test::HeadlessUiScreen screen;
};

TEST_F(ScriptUiWidgetsDeviceTest, AWindowWithAButtonAListAnIconAndAConsoleDraws) {
    Game::Scripting::ScriptUiHost host;
    const int64_t window = host.createWindow("Main");
    const int64_t toolbar = host.createToolbar(window);
    const int64_t icon = host.toolbarAddSpriteButton(toolbar, "assets/icons/red.vhsp", "Doc");
    ASSERT_GT(icon, 0);
    const int64_t button = host.createButton(window, "OK");
    ASSERT_TRUE(host.setFrame(button, 40, 120, 160, 40));
    const int64_t list = host.createListBox(window);
    ASSERT_TRUE(host.setFrame(list, 260, 120, 300, 150));
    for (const char* item : {"Alpha", "Beta", "Gamma"}) ASSERT_TRUE(host.addItem(list, item));
    ASSERT_TRUE(host.setSelectedIndex(list, 1));
    const int64_t console = host.createConsoleWindow(120);
    ASSERT_TRUE(host.consoleAppend(console, "hello"));
    const VYR::UITheme& theme = *VYR::UITheme::Current();

    // Frames the host draws afresh and frames it replays from its last
    // drawing (nothing changed since) must show the same: read back, so the
    // assertions hold whether or not replays are also checked internally.
    struct Frame {
        std::string_view name;
        int select;  // the list's selection set before the frame, -1 for none
        int selectedRow;
    };
    const Frame frames[] = {
        {"first frame, drawn and kept", -1, 1},
        {"nothing changed: replayed", -1, 1},
        {"another row selected: drawn again", 2, 2},
        {"nothing changed again: replayed", -1, 2},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        if (f.select >= 0) {
            ASSERT_TRUE(host.setSelectedIndex(list, f.select));
        }
        host.update(0.016f);
        Renderer::BeginFrame();
        host.render(Renderer::GetGraphicsDevice());
        // The button's fill left of its centred title.
        ExpectRgb(48, 140, Bytes(theme.buttonNormal));
        // Rows of 28 pixels, read to the right of their left-aligned texts.
        for (int row = 0; row < 3; ++row)
            ExpectRgb(480, 120 + 28 * row + 14, Bytes(row == f.selectedRow ? theme.listItemSelected : theme.listItem));
        // The icon's centre is its document's red.
        const std::string frame = host.getAbsoluteFrame(icon);
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_EQ(std::sscanf(frame.c_str(), "%d|%d|%d|%d", &x, &y, &w, &h), 4) << frame;
        ExpectRgb(x + w / 2, y + h / 2, {255, 0, 0, 255});
        Renderer::Present();
    }
    EXPECT_EQ(host.consoleGetText(console), "hello");
}

TEST_F(ScriptUiWidgetsDeviceTest, ClipboardTextGoesToTheSystemClipboard) {
    Game::Scripting::ScriptUiHost host;
    ASSERT_TRUE(host.clipboardSetText("gr\xC3\xBC\xC3\x9F"));
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "gr\xC3\xBC\xC3\x9F");
    SDL_free(text);
    EXPECT_TRUE(host.clipboardSetText(""));
    text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "");
    SDL_free(text);
}

}  // namespace
}  // namespace vh::scriptui::test
