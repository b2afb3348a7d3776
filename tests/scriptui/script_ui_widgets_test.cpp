// The widget functions of the script UI host: the failure value of every
// function for unknown and wrong-kind handles and which of them load the
// fonts, creation into window contents, frames, the clamps, the used-tiles
// parser, selection by widget kind, the bitmap window frame and the
// clipboard.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scriptui/script_ui_host.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "ui/dropdown.h"
#include "ui/grid_view.h"
#include "ui/label.h"
#include "ui/list_view.h"
#include "ui/menu.h"
#include "ui/slider.h"
#include "ui/tab_view.h"
#include "ui/table_view.h"
#include "ui/tile_palette.h"

namespace vh::scriptui::test {
namespace {

using Game::Scripting::ScriptUiHost;
using vh::ui::test::MouseDown;
using vh::ui::test::MouseUp;

// Brings three result types to one printable form for the table below. Pass a bool, an int64_t or
// a std::string exactly: a string literal would convert to bool and print "true", and a plain int
// fits two overloads equally well and doesn't compile.
std::string Show(bool v) { return v ? "true" : "false"; }
std::string Show(int64_t v) { return std::to_string(v); }
// The quotes set an empty text apart from an empty failure entry, which means there is nothing to
// compare.
std::string Show(const std::string& v) { return "\"" + v + "\""; }

// Which handle stands for "the wrong kind" of a function.
enum class Wrong { None, Label, Button, Window, MenuItem };

// One row of the failure table: how to call a function, which existing widget it must refuse, and
// what it returns then.
struct FunctionCase {
    std::string_view name;
    Wrong wrong;
    // Expected even when the call fails on its handle, so it also records whether fonts are loaded
    // before the handle is looked up.
    bool loadsFonts;
    // Must be non-empty when a wrong kind is named, since the second half of the test compares
    // with it unconditionally.
    std::string failure;  // as Show prints it; empty for functions without a handle
    std::function<std::string(ScriptUiHost&, int64_t)> call;
};

using Call = std::function<std::string(ScriptUiHost&, int64_t)>;

// New handle functions belong in this table. Pick as the wrong kind a widget the function has no
// use for: a label for most, a button or window where labels are accepted, and a menu item where
// the function takes views in general.
std::vector<FunctionCase> AllFunctions() {
    // The failure values as Show prints them: creators and index getters give -1, setters false
    // and text getters an empty string; the header height alone gives 0.
    const std::string f = "false", none = "-1", empty = "\"\"", zero = "0";
    return {
        {"createWindow", Wrong::None, true, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createWindow(std::to_string(x))); }},
        {"createButton", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createButton(x, "b")); }},
        {"createLabel", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createLabel(x, "l")); }},
        {"createTextInput", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createTextInput(x, "t")); }},
        {"createDropdown", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createDropdown(x)); }},
        {"createTabView", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createTabView(x)); }},
        {"createListBox", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createListBox(x)); }},
        {"createGridView", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createGridView(x)); }},
        {"createSlider", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createSlider(x)); }},
        {"createTilePalette", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createTilePalette(x)); }},
        {"createMenuBar", Wrong::Label, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createMenuBar(x)); }},
        {"addMenu", Wrong::Label, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.addMenu(x, "m")); }},
        {"addSubMenu", Wrong::Label, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.addSubMenu(x, "s")); }},
        {"addMenuItem", Wrong::Label, false, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.addMenuItem(x, "i")); }},
        {"createToolbar", Wrong::Label, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createToolbar(x)); }},
        {"toolbarAddSeparator", Wrong::Label, true, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.toolbarAddSeparator(x)); }},
        {"addColorItem", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.addColorItem(x, 1, 2, 3, 4)); }},
        {"addItem", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.addItem(x, "a")); }},
        {"clearItems", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.clearItems(x)); }},
        {"setSelectedIndex", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setSelectedIndex(x, 0)); }},
        {"getSelectedIndex", Wrong::Label, false, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getSelectedIndex(x)); }},
        {"getSelectedText", Wrong::Label, false, empty,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getSelectedText(x)); }},
        {"setText", Wrong::Window, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setText(x, "t")); }},
        {"getText", Wrong::Window, false, empty,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getText(x)); }},
        {"setTextColor", Wrong::Button, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setTextColor(x, 1, 2, 3, 4)); }},
        {"setFontHeader", Wrong::Button, true, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setFontHeader(x)); }},
        {"setPlaceholder", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setPlaceholder(x, "p")); }},
        {"setWindowTitle", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setWindowTitle(x, "w")); }},
        {"setFrame", Wrong::MenuItem, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setFrame(x, 1, 2, 3, 4)); }},
        {"getAbsoluteFrame", Wrong::MenuItem, false, empty,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getAbsoluteFrame(x)); }},
        {"setVisible", Wrong::MenuItem, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setVisible(x, true)); }},
        {"isVisible", Wrong::MenuItem, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.isVisible(x)); }},
        {"isHovered", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.isHovered(x)); }},
        {"setSliderRange", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setSliderRange(x, 0, 5)); }},
        {"setSliderValue", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setSliderValue(x, 1)); }},
        {"getSliderValue", Wrong::Label, false, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getSliderValue(x)); }},
        {"setGridItemSize", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setGridItemSize(x, 8, 8)); }},
        {"setGridSpacing", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setGridSpacing(x, 2)); }},
        {"tabViewSetAutoSize", Wrong::Label, true, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.tabViewSetAutoSize(x, true)); }},
        {"tabViewGetHeaderHeight", Wrong::Label, false, zero,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.tabViewGetHeaderHeight(x)); }},
        {"tilePaletteSetTileSize", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.tilePaletteSetTileSize(x, 8, 8)); }},
        {"tilePaletteGetSelectedTileIndex", Wrong::Label, false, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.tilePaletteGetSelectedTileIndex(x)); }},
        {"tilePaletteSetSelectedTileIndex", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.tilePaletteSetSelectedTileIndex(x, 0)); }},
        {"tilePaletteSetUsedTiles", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.tilePaletteSetUsedTiles(x, "1")); }},
        {"clipboardSetText", Wrong::None, false, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.clipboardSetText(std::to_string(x))); }},
        {"setWindowFrameTexturePath", Wrong::None, true, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setWindowFrameTexturePath("")); }},
        {"getWindowFrameTexturePath", Wrong::None, false, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getWindowFrameTexturePath()); }},
        {"setWindowFrameUsableRect", Wrong::None, false, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setWindowFrameUsableRect(0, 0, x, x)); }},
        {"getWindowFrameUsableU0", Wrong::None, false, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getWindowFrameUsableU0()); }},
        {"getWindowFrameUsableV0", Wrong::None, false, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getWindowFrameUsableV0()); }},
        {"getWindowFrameUsableU1", Wrong::None, false, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getWindowFrameUsableU1()); }},
        {"getWindowFrameUsableV1", Wrong::None, false, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.getWindowFrameUsableV1()); }},
        {"createTableView", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createTableView(x)); }},
        {"createLayerListView", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createLayerListView(x)); }},
        {"setTableRowHeight", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setTableRowHeight(x, 40)); }},
        {"setTableRowText", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.setTableRowText(x, 0, "r")); }},
        {"layerListSetData", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.layerListSetData(x, "1|a|1")); }},
        {"layerListConsumeToggled", Wrong::Label, false, empty,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.layerListConsumeToggled(x)); }},
        {"createPropertyGrid", Wrong::MenuItem, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createPropertyGrid(x)); }},
        {"propertyGridSetData", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.propertyGridSetData(x, "s|n|int|1")); }},
        {"propertyGridClear", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.propertyGridClear(x)); }},
        {"propertyGridConsumeChanged", Wrong::Label, false, empty,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.propertyGridConsumeChanged(x)); }},
        {"createConsoleWindow", Wrong::None, true, "",
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.createConsoleWindow(x)); }},
        {"consoleAppend", Wrong::Window, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.consoleAppend(x, "a")); }},
        {"consoleClear", Wrong::Window, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.consoleClear(x)); }},
        {"consoleSetStatus", Wrong::Window, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.consoleSetStatus(x, "s")); }},
        {"consoleGetText", Wrong::Window, false, empty,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.consoleGetText(x)); }},
        {"tabViewSetCloseIcon", Wrong::Label, true, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) { return Show(h.tabViewSetCloseIcon(x, "a.vhsp", "Doc")); }},
        {"tilePaletteSetTilesetSpDoc", Wrong::Label, false, f,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) {
             // The path names no file in the game folder, but the handle is wrong too, so the call
             // fails either way. Of the three sprite functions, this is the one expected to leave
             // the fonts alone.
             return Show(h.tilePaletteSetTilesetSpDoc(x, "a.vhsp", "Doc"));
         }},
        {"toolbarAddSpriteButton", Wrong::Label, true, none,
         [](ScriptUiHost& h, [[maybe_unused]] int64_t x) {
             // Expects a font load together with -1: the fonts are asked for although no button
             // results.
             return Show(h.toolbarAddSpriteButton(x, "a.vhsp", "Doc"));
         }},
    };
}

// Has no host member, unlike the other fixtures: tests build their own, because font loading and
// handle numbers depend on a host's history.
class ScriptUiWidgetsTest : public ScriptUiTest {
protected:
    void SetUp() override {
        ScriptUiTest::SetUp();
        // Attached for the whole fixture; a test that needs the missing device detaches it itself.
        AttachShell();
    }
};

TEST_F(ScriptUiWidgetsTest, EveryFunctionFailsOnUnknownAndWrongKindHandlesAndOnlyCreatorsLoadFonts) {
    // Far above the handful of handles a test creates, which count up from 1.
    constexpr int64_t kUnknown = 987654321;
    for (const FunctionCase& c : AllFunctions()) {
        SCOPED_TRACE(c.name);
        // A fresh host has no fonts: a load shows the function asked for them.
        {
            // Built anew for each row, as fonts loaded by an earlier function would hide a later
            // load.
            ScriptUiHost host;
            // Taken after the host is built, so loads made by its construction would not be put
            // down to the function.
            const int loads = fake.fontLoads;
            const std::string got = c.call(host, kUnknown);
            // Functions without a handle have no failure to compare; their font loading is still
            // checked.
            if (!c.failure.empty()) {
                EXPECT_EQ(got, c.failure);
            }
            // Compares both ways: a function that loads fonts without the table saying so fails as
            // well as one that should load and doesn't.
            EXPECT_EQ(fake.fontLoads > loads, c.loadsFonts);
        }
        // The second half needs an existing handle of another kind, which has no meaning for
        // functions that take none.
        if (c.wrong == Wrong::None) continue;
        // A second host, filled with one widget of each kind that can play the wrong one. Building
        // them loads fonts, which is why loading is tested above and not here.
        ScriptUiHost host;
        const int64_t window = host.createWindow("w");
        const int64_t label = host.createLabel(window, "l");
        const int64_t button = host.createButton(window, "b");
        // A menu item needs a menu, and a menu needs a bar, so the chain is built in this order.
        const int64_t menu = host.addMenu(host.createMenuBar(window), "m");
        const int64_t item = host.addMenuItem(menu, "i");
        // A failed chain would leave -1 here, and the wrong-kind check would then test an unknown
        // handle again.
        ASSERT_GT(item, 0);
        // A menu item has a handle but isn't accepted where a view is asked for, so it suits
        // functions such as setFrame that take any of the other three widgets.
        const int64_t wrong = c.wrong == Wrong::Label    ? label
                              : c.wrong == Wrong::Button ? button
                              : c.wrong == Wrong::Window ? window
                                                         : item;
        // Same value as for an unknown handle: a script can't tell the two failures apart.
        EXPECT_EQ(c.call(host, wrong), c.failure);
        EXPECT_EQ(host.getText(label), "l");  // nothing written into another widget
    }
}

TEST_F(ScriptUiWidgetsTest, ChildrenGoIntoTheContentViewAndAFailedCreationUsesNoHandle) {
    ScriptUiHost host;
    const int64_t window = host.createWindow("Main");
    // Handles count up from 1, which leaves -1 free to mean failure.
    EXPECT_EQ(window, 1);
    EXPECT_EQ(host.createButton(555, "lost"), -1);
    const int64_t button = host.createButton(window, "OK");
    // Directly after the window's 1: the failed creation in between took no number.
    EXPECT_EQ(button, 2);
    const int64_t bar = host.createMenuBar(window);
    const int64_t tools = host.createToolbar(window);

    auto* win = dynamic_cast<VYR::UIWindow*>(host.findView(window));
    ASSERT_NE(win, nullptr);
    // Creating a window also makes it the active one.
    EXPECT_EQ(VYR::UIWindow::GetActiveWindow(), win);
    ExpectRect(win->GetFrame(), 0, 0, 1280, 720);
    // Widgets made with the window as parent land in this inner view, so the window's own children
    // stay limited to the content and the bars.
    VYR::UIView* content = host.resolveParentView(win);
    ASSERT_NE(content, win);
    EXPECT_EQ(host.findView(button)->GetParent(), content);
    // The content gets its size in an update, not at creation.
    host.update(0.016f);
    ExpectRect(content->GetFrame(), 0, 0, 1280, 720);
    // The bars come after the content in the window's children: drawn over
    // it, offered events before it.
    const auto& children = win->GetSubviews();
    // Position in the child list, where a higher index means drawn later and asked for events
    // earlier.
    const auto at = [&](VYR::UIView* v) { return std::find(children.begin(), children.end(), v) - children.begin(); };
    EXPECT_LT(at(content), at(host.findView(bar)));
    EXPECT_LT(at(content), at(host.findView(tools)));
    // The toolbar sits below the menu bar, so the two don't overlap.
    EXPECT_GT(host.findView(tools)->GetFrame().y, host.findView(bar)->GetFrame().y);

    // A second bar replaces the first; the first keeps its handle until clear.
    const int64_t bar2 = host.createMenuBar(window);
    // The window holds one menu bar at a time and the newest wins.
    EXPECT_EQ(win->GetMenuBar(), host.findView(bar2));
    EXPECT_TRUE(host.setVisible(bar, false));
}

TEST_F(ScriptUiWidgetsTest, FullScreenWindowsTakeTheScreenSize) {
    // Set before the window is created, because its size is taken at creation. In this mode it
    // comes from the platform's screen and not from the 1280 by 720 in the settings.
    Game::GetSettings().videoMode = 1;
    fake.screenWidth = 1600;
    fake.screenHeight = 900;
    ScriptUiHost host;
    ExpectRect(host.findView(host.createWindow("F"))->GetFrame(), 0, 0, 1600, 900);
}

TEST_F(ScriptUiWidgetsTest, FramesClampSizesAndAbsoluteFramesRoundAndSumAncestors) {
    ScriptUiHost host;
    const int64_t window = host.createWindow("W");
    const int64_t button = host.createButton(window, "B");
    const int64_t label = host.createLabel(button, "L");  // a child of the button itself
    // Negative sizes become 0 while the position is kept, and the call still reports success.
    EXPECT_TRUE(host.setFrame(button, 100, 50, -20, -1));
    ExpectRect(host.findView(button)->GetFrame(), 100, 50, 0, 0);
    // Goes to the widget directly to give it fractions of a pixel, which the rounding check needs.
    host.findView(label)->SetFrame({10.5f, 5, 40, 30.4f});
    // The button stands at 100, 50, so x is 100 + 10.5 = 110.5 and rounds to 111, y is 55, and the
    // height 30.4 rounds to 30.
    EXPECT_EQ(host.getAbsoluteFrame(label), "111|55|40|30");
    host.findView(label)->SetFrame({-10.5f, -0.4f, 0, 0});
    // The sum is rounded, not its parts: 100 - 10.5 = 89.5 gives 90, where rounding -10.5 away
    // from zero first would give 89. For y, 50 - 0.4 = 49.6 gives 50.
    EXPECT_EQ(host.getAbsoluteFrame(label), "90|50|0|0");
}

TEST_F(ScriptUiWidgetsTest, SettersClampTheirNumbers) {
    ScriptUiHost host;
    const int64_t window = host.createWindow("W");
    const int64_t label = host.createLabel(window, "L");
    const int64_t grid = host.createGridView(window);
    const int64_t palette = host.createTilePalette(window);
    const int64_t slider = host.createSlider(window);

    // Channels are given as 0 to 255 and stored as 0 to 1: 300 is cut to 255 and becomes 1, -5
    // becomes 0, and 128 becomes about 0.502.
    ASSERT_TRUE(host.setTextColor(label, 300, -5, 128, 255));
    const VYR_Color c = dynamic_cast<VYR::UILabel*>(host.findView(label))->GetTextColor();
    EXPECT_FLOAT_EQ(c.r, 1);
    EXPECT_FLOAT_EQ(c.g, 0);
    EXPECT_FLOAT_EQ(c.b, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.a, 1);

    auto* g = dynamic_cast<VYR::UIGridView*>(host.findView(grid));
    // Both limits in one call: the width 2 is raised to 4 and the height 1000 cut to 256, each on
    // its own.
    ASSERT_TRUE(host.setGridItemSize(grid, 2, 1000));
    EXPECT_EQ(g->GetItemWidth(), 4);
    EXPECT_EQ(g->GetItemHeight(), 256);
    // Spacing stays within 0 and 64; zero is allowed, so swatches may touch.
    ASSERT_TRUE(host.setGridSpacing(grid, 100));
    EXPECT_EQ(g->GetSpacing(), 64);
    ASSERT_TRUE(host.setGridSpacing(grid, -3));
    EXPECT_EQ(g->GetSpacing(), 0);

    auto* p = dynamic_cast<VYR::UITilePalette*>(host.findView(palette));
    // A size of 0 is raised to 1, as a tileset can't be cut into tiles without width; the upper
    // limit is 512.
    ASSERT_TRUE(host.tilePaletteSetTileSize(palette, 0, 600));
    EXPECT_EQ(p->GetTileWidth(), 1);
    EXPECT_EQ(p->GetTileHeight(), 512);

    auto* s = dynamic_cast<VYR::UISlider*>(host.findView(slider));
    // Limits given in the wrong order are swapped, not refused.
    ASSERT_TRUE(host.setSliderRange(slider, 10, 0));
    EXPECT_EQ(s->GetMinValue(), 0);
    EXPECT_EQ(s->GetMaxValue(), 10);
    // Held to the range's upper end, and the getter reports the value after that, not the one
    // asked for.
    ASSERT_TRUE(host.setSliderValue(slider, 99));
    EXPECT_EQ(host.getSliderValue(slider), 10);
    // Halves round away from zero, both ways.
    ASSERT_TRUE(host.setSliderRange(slider, -10, 10));
    // Set on the widget itself, since a half can't come from the integer setter.
    s->SetValue(2.5f);
    EXPECT_EQ(host.getSliderValue(slider), 3);
    s->SetValue(-2.5f);
    EXPECT_EQ(host.getSliderValue(slider), -3);
}

TEST_F(ScriptUiWidgetsTest, UsedTilesTakeOnlyWhole32BitNumbers) {
    ScriptUiHost host;
    const int64_t palette = host.createTilePalette(host.createWindow("W"));
    auto* p = dynamic_cast<VYR::UITilePalette*>(host.findView(palette));
    // A sheet of 256 by 32 pixels is one row of eight tiles at the palette's 32-pixel size. Marks
    // can be read only from tiles that exist, so the tileset comes first.
    p->SetTileset(fake.MakeTexture(8 * 32, 32));  // tiles 0 to 7
    struct Case {
        std::string_view name;
        std::string_view list;
        std::vector<int> used;  // among tiles 0 to 7
    };
    // An entry counts as a whole or not at all, so "5x" doesn't yield 5. The number -4 is well
    // formed but names no tile, and it must not mark tile 4. The value 2147483648 is one more than
    // the largest 32-bit int, and "--1" and "1-" have a minus out of place.
    const Case cases[] = {
        {"every separator", "1, 2;3\t-4\n5\r6", {1, 2, 3, 5, 6}},
        {"letters, plus signs and numbers past 32 bits are dropped", "5x +6 2147483648 4294967303 7", {7}},
        {"a lone minus is no number, minus zero is", "- -0 --1 1-", {0}},
        {"nothing taken empties the list", ";;, ,", {}},
    };
    // The cases share one palette, so a list must replace the marks of the one before: tile 0 from
    // the third case has to be unmarked in the fourth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Succeeds even for lists with dropped entries; a script isn't told about them.
        ASSERT_TRUE(host.tilePaletteSetUsedTiles(palette, c.list));
        // Collected in tile order, so the expected lists are ascending whatever the order in the
        // text.
        std::vector<int> used;
        for (VYR::UITileView* tile : p->GetTiles())
            if (tile->IsUsed()) used.push_back(tile->GetTileIndex());
        EXPECT_EQ(used, c.used);
    }
}

TEST_F(ScriptUiWidgetsTest, SelectionByWidgetKind) {
    ScriptUiHost host;
    const int64_t window = host.createWindow("W");
    const int64_t list = host.createListBox(window);
    const int64_t dropdown = host.createDropdown(window);
    const int64_t grid = host.createGridView(window);
    const int64_t tabs = host.createTabView(window);
    const int64_t table = host.createTableView(window);
    const int64_t layers = host.createLayerListView(window);
    // The four kinds that take text items. The grid takes colours instead, and a layer list gets
    // its rows as one block of data.
    for (int64_t h : {list, dropdown, tabs, table}) {
        ASSERT_TRUE(host.addItem(h, "zero"));
        ASSERT_TRUE(host.addItem(h, "one"));
    }
    ASSERT_TRUE(host.addColorItem(grid, 255, 0, 0, 255));
    ASSERT_TRUE(host.addColorItem(grid, 0, 255, 0, 255));
    // A layer list refuses items although it is a table too, so the host tells the two apart by
    // more than the widget class.
    EXPECT_FALSE(host.addItem(layers, "x"));
    EXPECT_FALSE(host.addItem(grid, "x"));
    // Reads off flags that filling the widgets may have raised, so that what the cases see comes
    // from setSelectedIndex.
    for (int64_t h : {list, dropdown, grid, tabs, table}) host.consumeSelectionChanged(h);

    struct Case {
        std::string_view name;
        int64_t handle;
        bool raisesFlag;
        std::string text;
    };
    // Two kinds differ: a table raises no flag when the script itself selects, and a grid has no
    // text to report for a swatch.
    const Case cases[] = {
        {"list box", list, true, "one"}, {"dropdown", dropdown, true, "one"}, {"grid view", grid, true, ""},
        {"tab view", tabs, true, "one"}, {"table view", table, false, "one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.setSelectedIndex(c.handle, 1));
        // Both widgets and host count from 0, so index 1 is the second item.
        EXPECT_EQ(host.getSelectedIndex(c.handle), 1);
        EXPECT_EQ(host.getSelectedText(c.handle), c.text);
        // Read before the out-of-range tries below, and reading resets the flag for this handle.
        EXPECT_EQ(host.consumeSelectionChanged(c.handle), c.raisesFlag);
        // 2^32 would name item 0 once cut to 32 bits; it is out of range.
        for (int64_t far : {int64_t{1} << 32, -(int64_t{1} << 32), INT64_MIN}) {
            EXPECT_TRUE(host.setSelectedIndex(c.handle, far));
            EXPECT_EQ(host.getSelectedIndex(c.handle), 1);
        }
    }

    const int64_t palette = host.createTilePalette(window);
    // A sheet of 64 by 32 pixels gives tiles 0 and 1, so tile 1 can be selected and a wrongly cut
    // index would move it to 0.
    dynamic_cast<VYR::UITilePalette*>(host.findView(palette))->SetTileset(fake.MakeTexture(64, 32));
    ASSERT_TRUE(host.tilePaletteSetSelectedTileIndex(palette, 1));
    EXPECT_TRUE(host.tilePaletteSetSelectedTileIndex(palette, (int64_t{1} << 32) + 0));
    EXPECT_EQ(host.tilePaletteGetSelectedTileIndex(palette), 1);

    // Clearing also drops the selection, back to -1 and an empty text, even though item 1 was
    // selected before.
    ASSERT_TRUE(host.clearItems(list));
    EXPECT_EQ(host.getSelectedText(list), "");
    EXPECT_EQ(host.getSelectedIndex(list), -1);
    ASSERT_TRUE(host.clearItems(grid));
    EXPECT_TRUE(dynamic_cast<VYR::UIGridView*>(host.findView(grid))->GetItems().empty());
}

TEST_F(ScriptUiWidgetsTest, ClickingAColourSwatchSelectsItInItsGrid) {
    ScriptUiHost host;
    const int64_t window = host.createWindow("W");
    const int64_t grid = host.createGridView(window);
    // The grid needs room for three swatches, as the click below must land on a visible one.
    ASSERT_TRUE(host.setFrame(grid, 0, 100, 400, 300));
    // Red values of 0, 40 and 80 make the swatches distinguishable in the recorded drawing.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host.addColorItem(grid, 40 * i, 0, 0, 255));
    // Swatches have no usable positions until an update lays the grid out.
    host.update(0.016f);
    // The third swatch, index 2, so that neither a default selection of 0 nor an off-by-one
    // passes.
    const VYR_Rect r = dynamic_cast<VYR::UIGridView*>(host.findView(grid))->GetItems()[2]->GetAbsoluteFrame();
    const int x = static_cast<int>(r.x + r.width / 2), y = static_cast<int>(r.y + r.height / 2);
    // Press and release at the same point: a click is complete with the release.
    host.handleEvent(MouseDown(x, y));
    host.handleEvent(MouseUp(x, y));
    // A click by the user raises the flag, like setSelectedIndex does for a grid.
    EXPECT_TRUE(host.consumeSelectionChanged(grid));
    EXPECT_EQ(host.getSelectedIndex(grid), 2);

    // Drawn: the checkerboard, then the colour, then the selected outline.
    fake.Clear();
    host.render(fake.Device());
    bool filled = false, outlined = false;
    for (const auto& call : fake.history) {
        // Looks for the third swatch by colour and left edge: its red is 80 / 255, about 0.314,
        // which lies between the two bounds.
        if (call.kind == vh::ui::test::CallKind::Fill && call.color.r > 0.3f && call.color.r < 0.32f &&
            call.color.g == 0 && call.rect.x == r.x)
            filled = true;
        // Counts an outline only after the fill was seen, which checks the order: drawn earlier,
        // the fill would cover it. The last matching outline decides, and its blue must be that of
        // the theme's accent border.
        if (filled && call.kind == vh::ui::test::CallKind::Outline && call.rect.x == r.x)
            outlined = call.color.b == VYR::UITheme::Current()->accentBorder.b;
    }
    EXPECT_TRUE(filled);
    EXPECT_TRUE(outlined);
}

TEST_F(ScriptUiWidgetsTest, WindowFrameTextureAndUsableRectangle) {
    ScriptUiHost host;
    // The rectangle is in millionths of the texture, 0 to 1000000. Left and right are both 100
    // here, so it has no width and is refused as a whole; the getters still give the full texture.
    EXPECT_FALSE(host.setWindowFrameUsableRect(100, 0, 100, 500000));
    EXPECT_EQ(host.getWindowFrameUsableU0(), 0);
    EXPECT_EQ(host.getWindowFrameUsableU1(), 1000000);
    EXPECT_EQ(host.getWindowFrameUsableV1(), 1000000);
    // Out-of-range edges are clamped and not refused, -5 to 0 and 2000000 to 1000000, as long as
    // an area remains.
    EXPECT_TRUE(host.setWindowFrameUsableRect(-5, 250000, 750000, 2000000));
    EXPECT_EQ(host.getWindowFrameUsableU0(), 0);
    EXPECT_EQ(host.getWindowFrameUsableV0(), 250000);
    EXPECT_EQ(host.getWindowFrameUsableU1(), 750000);
    EXPECT_EQ(host.getWindowFrameUsableV1(), 1000000);

    fs::create_directories(folder.path / "assets/ui");
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // the host opens it. The bytes are no real image; the platform fake makes the texture.
    std::ofstream(folder.path / "assets/ui/frame.png") << "png";
    EXPECT_TRUE(host.setWindowFrameTexturePath("assets/ui/frame.png"));
    // Success changes three things together: the window class's switch, the theme's texture and
    // the stored path. The checks below follow all three so that they can't drift apart.
    EXPECT_TRUE(VYR::UIWindow::GetUseBitmapWindowFrames());
    EXPECT_NE(VYR::UITheme::Current()->windowFrameTexture, nullptr);
    EXPECT_EQ(host.getWindowFrameTexturePath(), "assets/ui/frame.png");

    // A path that fails to load also takes the previous frame away, so windows go back to the
    // plain frame and the stored path becomes empty.
    EXPECT_FALSE(host.setWindowFrameTexturePath("assets/ui/missing.png"));
    EXPECT_FALSE(VYR::UIWindow::GetUseBitmapWindowFrames());
    EXPECT_EQ(VYR::UITheme::Current()->windowFrameTexture, nullptr);
    EXPECT_EQ(host.getWindowFrameTexturePath(), "");

    // Loaded again so that the empty path has a frame to remove.
    ASSERT_TRUE(host.setWindowFrameTexturePath("assets/ui/frame.png"));
    // An empty path is the regular way to turn the bitmap frame off, so it reports success where a
    // missing file reports failure.
    EXPECT_TRUE(host.setWindowFrameTexturePath(""));
    EXPECT_FALSE(VYR::UIWindow::GetUseBitmapWindowFrames());
    EXPECT_EQ(VYR::UITheme::Current()->windowFrameTexture, nullptr);

    // Without a graphics device no texture can be made, so even an existing file fails and the
    // stored path stays empty.
    DetachShell();
    EXPECT_FALSE(host.setWindowFrameTexturePath("assets/ui/frame.png"));
    EXPECT_EQ(host.getWindowFrameTexturePath(), "");
}

TEST_F(ScriptUiWidgetsTest, ClipboardTakesUtf8AndReportsARefusal) {
    ScriptUiHost host;
    // Filled beforehand, so the next check shows that an empty text really replaces the content
    // instead of being ignored.
    fake.clipboard = "old";
    EXPECT_TRUE(host.clipboardSetText(""));
    EXPECT_EQ(fake.clipboard, "");
    // Two characters outside ASCII, two bytes each; the bytes must reach the platform unchanged.
    EXPECT_TRUE(host.clipboardSetText("gr\xC3\xBC\xC3\x9F"));
    EXPECT_EQ(fake.clipboard, "gr\xC3\xBC\xC3\x9F");
    // Makes the fake refuse, as a platform may do; the host has to pass the refusal on as false.
    fake.clipboardSetFails = true;
    EXPECT_FALSE(host.clipboardSetText("x"));
}

}  // namespace
}  // namespace vh::scriptui::test
