// Sprite-document images on widgets: the close icon of a tab view, a tile
// palette's tileset and toolbar icon buttons; what a missing or damaged
// document leaves (nothing), the textures that clear destroys, and replaced
// tilesets freed before that.

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "scriptui/script_ui_host.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "tools/byte_writer.h"
#include "ui/bars.h"
#include "ui/button.h"
#include "ui/image.h"
#include "ui/stack_view.h"
#include "ui/tab_view.h"
#include "ui/tile_palette.h"

namespace vh::scriptui::test {
namespace {

using Game::Scripting::ScriptUiHost;
using Bytes = std::vector<uint8_t>;

// The textures the host creates come from the fake; uploads and destroys
// are counted.
vh::ui::test::FakePlatform* gFake = nullptr;
// Counts the textures really handed out, since a refused creation returns before the increment.
// The count less gDestroys is therefore the number of textures alive.
int gCreates = 0;
int gUploads = 0;
// Bytes per pixel row of the latest upload, 32 for the 8-pixel icon at 4 bytes a pixel.
int gLastPitch = 0;
int gDestroys = 0;
bool gCreateFails = false;

// A plain function, because the host takes function pointers that carry no state; the fake and the
// failure switch are reached through globals that SetUp resets.
VYR_Texture* CreateTexture(GraphicsDevice*, int width, int height, int) {
    if (gCreateFails) return nullptr;
    ++gCreates;
    return gFake->MakeTexture(width, height);
}
void UpdateTexture(GraphicsDevice*, VYR_Texture*, const uint8_t*, int pitch) {
    ++gUploads;
    gLastPitch = pitch;
}
// Counts and leaves the texture alone, so a test learns how many destroys there were, not which
// textures they hit.
void DestroyTexture(VYR_Texture*) { ++gDestroys; }

// A version-1 document: one image named "Doc".
Bytes Version1(uint32_t w, uint32_t h) {
    VantaHollow::Testing::ByteWriter out;
    out.Text("VHSP");
    out.U32(1);
    out.U32(w);
    out.U32(h);
    // Widening w first makes the whole product size_t, not 32-bit arithmetic. An 8 by 8 image
    // takes 8 * 8 * 4 = 256 zero bytes.
    out.Zeros(size_t{w} * h * 4);
    return out.Take();
}

class ScriptUiSpriteImagesTest : public ScriptUiTest {
protected:
    void SetUp() override {
        ScriptUiTest::SetUp();
        AttachShell();
        // Must be set before a document loads, because CreateTexture goes through this pointer.
        gFake = &fake;
        gCreates = gUploads = gLastPitch = gDestroys = 0;
        gCreateFails = false;
        const ScriptUiHost::TextureCalls calls{&CreateTexture, &UpdateTexture};
        ScriptUiHost::SetTextureCalls(&calls);
        // Starts from a copy of the calls in force and swaps one entry, so the rest of the
        // platform keeps the behaviour it had.
        vh::ui::PlatformCalls platform = vh::ui::Platform();
        platform.destroyTexture = &DestroyTexture;
        vh::ui::SetPlatformCalls(&platform);
        // An output stream doesn't make folders, so the folder has to exist before the first
        // Write.
        fs::create_directories(folder.path / "assets/icons");
        Write("assets/icons/close.vhsp", Version1(8, 8));
        Write("assets/icons/tiles.vhsp", Version1(64, 32));
        Bytes damaged = Version1(8, 8);
        // One byte short: the header still promises 8 by 8 pixels while 255 of the 256 pixel bytes
        // are there.
        damaged.pop_back();
        Write("assets/icons/damaged.vhsp", damaged);
        window = host.createWindow("W");
    }
    void TearDown() override {
        // The host member is still alive here; it goes with the fixture object, after TearDown has
        // ended.
        ScriptUiHost::SetTextureCalls(nullptr);
        ScriptUiTest::TearDown();
    }
    void Write(const std::string& relative, const Bytes& bytes) {
        // Binary mode keeps the bytes as they are on platforms that would translate line ends.
        std::ofstream out(folder.path / relative, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A member of the derived fixture, so it is destroyed before the base's folder and fake, which
    // its own clean-up may still need.
    ScriptUiHost host;
    int64_t window = -1;
};

TEST_F(ScriptUiSpriteImagesTest, MissingOrDamagedDocumentsMakeNothing) {
    const int64_t toolbar = host.createToolbar(window);
    const int64_t tabs = host.createTabView(window);
    // Created last on purpose: its handle is the highest so far, which the check at the end of the
    // test counts on.
    const int64_t palette = host.createTilePalette(window);
    auto* bar = dynamic_cast<VYR::UIToolbar*>(host.findView(toolbar));
    // The toolbar's item count before the failures; a failed button must not leave an empty slot
    // behind in the stack.
    const size_t items = bar->GetStack()->GetArrangedSubviews().size();
    struct Case {
        std::string_view name;
        std::string_view path;
        std::string_view image;
        bool createFails = false;
        bool noDevice = false;
    };
    const Case cases[] = {
        {"missing file", "assets/icons/none.vhsp", "Doc"},
        {"truncated file", "assets/icons/damaged.vhsp", "Doc"},
        {"no image of that name", "assets/icons/close.vhsp", "Close"},
        {"texture creation fails", "assets/icons/close.vhsp", "Doc", true},
        {"no graphics device", "assets/icons/close.vhsp", "Doc", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCreateFails = c.createFails;
        // Takes away the device and the game window together; the AttachShell at the end of the
        // round gives them back for later cases and the final checks.
        if (c.noDevice) DetachShell();
        EXPECT_EQ(host.toolbarAddSpriteButton(toolbar, c.path, c.image), -1);
        EXPECT_FALSE(host.tabViewSetCloseIcon(tabs, c.path, c.image));
        EXPECT_FALSE(host.tilePaletteSetTilesetSpDoc(palette, c.path, c.image));
        EXPECT_EQ(bar->GetStack()->GetArrangedSubviews().size(), items);
        AttachShell();
    }
    gCreateFails = false;
    // Zero although one case reaches the creation call, as a refused creation isn't counted.
    EXPECT_EQ(gCreates, 0);
    // No handle was used up by the failures.
    EXPECT_EQ(host.createLabel(window, "next"), palette + 1);
}

TEST_F(ScriptUiSpriteImagesTest, ImagesReachTheirWidgets) {
    const int64_t tabs = host.createTabView(window);
    // The tabs exist before the icon is set, so the icon has to reach close buttons already made.
    for (const char* title : {"a", "b", "c"}) ASSERT_TRUE(host.addItem(tabs, title));
    ASSERT_TRUE(host.tabViewSetCloseIcon(tabs, "assets/icons/close.vhsp", "Doc"));
    EXPECT_EQ(gLastPitch, 8 * 4);
    auto* t = dynamic_cast<VYR::UITabView*>(host.findView(tabs));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        VYR::UIButton* close = t->GetCloseButton(i);
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->IsVisible());
        ASSERT_NE(close->GetIconImage(), nullptr);
        EXPECT_NE(close->GetIconImage()->GetTexture(), nullptr);
    }

    const int64_t palette = host.createTilePalette(window);
    ASSERT_TRUE(host.tilePaletteSetTilesetSpDoc(palette, "assets/icons/tiles.vhsp", "Doc"));
    // The 64 by 32 sheet cuts into 64 / 32 = 2 columns and 32 / 32 = 1 row.
    EXPECT_EQ(dynamic_cast<VYR::UITilePalette*>(host.findView(palette))->GetTiles().size(), 2u);  // 32-pixel tiles

    const int64_t toolbar = host.createToolbar(window);
    const int64_t button = host.toolbarAddSpriteButton(toolbar, "assets/icons/close.vhsp", "Doc");
    ASSERT_GT(button, 0);
    auto* made = dynamic_cast<VYR::UIButton*>(host.findView(button));
    ASSERT_NE(made, nullptr);
    // Built by hand with the same texture, theme padding and theme height, so the expected width
    // follows the theme instead of a fixed number.
    VYR::UIButton reference;
    reference.SetImage(made->GetIconImage()->GetTexture());
    reference.SetPadding(VYR::UITheme::Current()->toolbarButtonPadding);
    reference.SetFrame({0, 0, 0, VYR::UITheme::Current()->toolbarButtonHeight});
    reference.SizeToFit();
    EXPECT_FLOAT_EQ(made->GetFrame().width, reference.GetFrame().width);
    EXPECT_EQ(made->GetTitle(), "");
    // Calls the handler directly, without mouse events, to show that the host wired it to the
    // click flag of this handle.
    made->onClick(made);
    EXPECT_TRUE(host.consumeClicked(button));
    // One texture each for the close icon, the tileset and the toolbar button: the three tabs
    // share a single icon texture.
    EXPECT_EQ(gCreates, 3);
    EXPECT_EQ(gUploads, 3);
}

TEST_F(ScriptUiSpriteImagesTest, ClearDestroysEveryTextureMadeAndNotBefore) {
    const int64_t tabs = host.createTabView(window);
    ASSERT_TRUE(host.tabViewSetCloseIcon(tabs, "assets/icons/close.vhsp", "Doc"));
    // A second icon replaces the first in the widget, which stays alive.
    ASSERT_TRUE(host.tabViewSetCloseIcon(tabs, "assets/icons/close.vhsp", "Doc"));
    ASSERT_GT(host.toolbarAddSpriteButton(host.createToolbar(window), "assets/icons/close.vhsp", "Doc"), 0);
    // Still zero after a close icon was replaced; unlike a palette's tileset, the old icon waits
    // for clear.
    EXPECT_EQ(gDestroys, 0);
    ASSERT_TRUE(host.clear());
    // Two close icons and one toolbar icon.
    EXPECT_EQ(gDestroys, 3);

    {
        // Lives in its own block so that its destructor runs before the count is read: 3 from
        // clear plus 1 tileset.
        ScriptUiHost other;
        const int64_t palette = other.createTilePalette(other.createWindow("W"));
        ASSERT_TRUE(other.tilePaletteSetTilesetSpDoc(palette, "assets/icons/tiles.vhsp", "Doc"));
    }
    EXPECT_EQ(gDestroys, 4);  // and the host's end destroys its own
}

// A script that sets a palette's tileset every frame: each replaced tileset
// is freed once nothing shows it, so the live textures stay flat.
TEST_F(ScriptUiSpriteImagesTest, AReplacedTilesetIsFreedOnceNoWidgetUsesIt) {
    const int64_t palette = host.createTilePalette(window);
    auto* target = dynamic_cast<VYR::UITilePalette*>(host.findView(palette));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(host.tilePaletteSetTilesetSpDoc(palette, "assets/icons/tiles.vhsp", "Doc"));
        // Checked inside the loop, so the old tileset must go during the call that replaces it:
        // after the second call 2 made less 1 destroyed is 1.
        ASSERT_EQ(gCreates - gDestroys, 1) << "after " << i + 1 << " tilesets";
    }
    ASSERT_EQ(target->GetTiles().size(), 2u);
    // The tiles must show the new texture, not lose it along with the one just freed.
    EXPECT_NE(target->GetTiles()[0]->GetImageView()->GetTexture(), nullptr);
    // A failed replacement keeps the tileset shown.
    EXPECT_FALSE(host.tilePaletteSetTilesetSpDoc(palette, "assets/icons/none.vhsp", "Doc"));
    // A failed load must neither free the current tileset nor leave a new texture behind.
    EXPECT_EQ(gCreates - gDestroys, 1);
    EXPECT_EQ(target->GetTiles().size(), 2u);
    ASSERT_TRUE(host.clear());
    EXPECT_EQ(gDestroys, gCreates);  // each texture destroyed once
}

}  // namespace
}  // namespace vh::scriptui::test
