// The ui module's widget functions: what each answers without a host, and
// that each reaches the host method of the same name with its arguments in
// order on the real host.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "tests/bindings/ui/ui_bindings_fixture.h"
#include "ui/label.h"

namespace vh::bindings::ui::test {
namespace {

using HostApiTesting::sameValue;
using HostApiTesting::validArgs;

Value Nil() { return Value(); }

// Asks a second function table, whose host getter gives null, for the whole ui module and compares
// the answers with a map from function name to failure value. The calls go straight to the table
// through Call, without a script. The counting layer is handed over so that the test can tell
// whether a dialog ever started to draw.
TEST_F(UiBindingTest, WithoutAHostEveryFunctionAnswersItsFailureValue) {
    Game::Scripting::HostApi noHost;
    // The cast gives the lambda the return type ScriptUiHost* where a bare nullptr would give
    // std::nullptr_t.
    BrackwenFrameWork::AttachHostApiUi(noHost, &layer, [] { return static_cast<ScriptUiHost*>(nullptr); });

    // Keyed by function name and filled in groups that share an answer. A name put into two groups
    // would end up with one entry and the later value, which the size check after the loop would
    // catch.
    std::map<std::string, Value> expected;
    // Creators, index getters and the slider's value share -1. For the creators it cannot be
    // mistaken for a handle, as the tests below take handles to be above 0.
    for (const char* f : {"createWindow",
                          "createConsoleWindow",
                          "createButton",
                          "createToolbar",
                          "toolbarAddSpriteButton",
                          "createMenuBar",
                          "addMenu",
                          "addMenuItem",
                          "addSubMenu",
                          "createLabel",
                          "createTextInput",
                          "createDropdown",
                          "createTabView",
                          "createListBox",
                          "createGridView",
                          "createTilePalette",
                          "createTableView",
                          "createPropertyGrid",
                          "createLayerListView",
                          "createSlider",
                          "consumeTabCloseRequested",
                          "tilePaletteGetSelectedTileIndex",
                          "getSliderValue",
                          "getSelectedIndex"})
        expected[f] = I(-1);
    for (const char* f : {"tabViewGetHeaderHeight", "getWindowFrameUsableU0", "getWindowFrameUsableV0"})
        expected[f] = I(0);
    // With the 0 of U0 and V0 just above, the rectangle reported without a host runs from 0 to
    // 1000000 on both axes.
    for (const char* f : {"getWindowFrameUsableU1", "getWindowFrameUsableV1"}) expected[f] = I(1000000);
    // Commands and yes/no queries are mixed here, so a script cannot tell "not visible" from "no
    // host" by the answer of isVisible alone.
    for (const char* f : {"consoleAppend",
                          "consoleClear",
                          "consoleSetStatus",
                          "clipboardSetText",
                          "setWindowTitle",
                          "toolbarAddSeparator",
                          "isHovered",
                          "tabViewSetCloseIcon",
                          "tabViewSetAutoSize",
                          "addColorItem",
                          "setGridItemSize",
                          "setGridSpacing",
                          "tilePaletteSetTilesetSpDoc",
                          "tilePaletteSetTileSize",
                          "tilePaletteSetSelectedTileIndex",
                          "tilePaletteSetUsedTiles",
                          "propertyGridClear",
                          "propertyGridSetData",
                          "clearItems",
                          "addItem",
                          "setTableRowHeight",
                          "setTableRowText",
                          "setSelectedIndex",
                          "consumeSelectionChanged",
                          "consumeDoubleClicked",
                          "layerListSetData",
                          "setSliderRange",
                          "setSliderValue",
                          "setFrame",
                          "setVisible",
                          "isVisible",
                          "consumeClicked",
                          "setText",
                          "setTextColor",
                          "setFontHeader",
                          "setPlaceholder",
                          "consumeSubmitted",
                          "requestFocus",
                          "clear",
                          "pushModalWindow",
                          "popModalWindow",
                          "setWindowFrameTexturePath",
                          "setWindowFrameUsableRect",
                          "setTheme",
                          "confirm"})
        expected[f] = B(false);
    for (const char* f : {"consoleGetText", "getAbsoluteFrame", "propertyGridConsumeChanged", "layerListConsumeToggled",
                          "getSelectedText", "getText", "getWindowFrameTexturePath"})
        expected[f] = S("");
    // Nil and not an empty text: promptText gives "" when the user confirms an emptied field, so
    // an absent answer needs a value of its own.
    for (const char* f : {"promptText", "colorPickerDialog", "openFileDialog", "saveFileDialog"}) expected[f] = Nil();
    // The modal dialogs' own fallbacks: the combo dialog's last button, the
    // two-input dialog's last button (the one label "x" given) with empty
    // fields.
    expected["confirm3"] = I(2);
    // The first field is the index of the button counted from 0, so 2 is the third of three. The
    // two zeros are what the real dialog also gives when neither list is touched, as in its
    // "1|0|0" for the middle button.
    expected["comboDialog"] = S("2|0|0");
    // Same layout as the real dialog's "1|one|two": button index, first text, second text. One
    // label makes index 0 the last button, and both texts are empty.
    expected["twoInputDialog"] = S("0||");
    // The bitmap frame flag can be set and read back without a host, so this pair reports success
    // where the other setters answer false.
    expected["setUseBitmapWindowFrames"] = B(true);
    expected["getUseBitmapWindowFrames"] = B(true);  // set just before

    // Must exist before the calls below, because it collects what is logged from its construction
    // on. It holds the log's console streams until the test ends.
    LogCapture log;
    std::set<std::string> seen;
    // Any nonzero number turns the flag on, hence 5. Doing it ahead of the loop means that the
    // getter's expected true does not rest on the setter's row coming first in the spec.
    ASSERT_TRUE(Call(noHost, "ui", "setUseBitmapWindowFrames", {I(5)}).asBool());
    // The loop walks the spec and not the map, so a ui function added to the spec stops the test
    // here until it is given an expected answer.
    for (const auto& row : Game::Scripting::kHostApiSpecRows) {
        if (std::string_view(row.module) != "ui") continue;
        seen.insert(row.function);
        const auto it = expected.find(row.function);
        // An assertion and not an expectation, since the next line dereferences the iterator and
        // must not run with end().
        ASSERT_NE(it, expected.end()) << row.function;
        EXPECT_TRUE(sameValue(Call(noHost, "ui", row.function, validArgs(row)), it->second)) << row.function;
    }
    // The loop has shown that the names seen are all in the map, so equal sizes mean the two sets
    // are the same. An entry whose function has left the spec would make this count fall short.
    // The groups add up as 24 + 3 + 2 + 45 + 7 + 4 + 5 = 90.
    EXPECT_EQ(seen.size(), 90u);
    EXPECT_EQ(expected.size(), 90u);
    EXPECT_TRUE(log.Lines().empty());  // ui.setTheme logs nothing without a host
    // The dialogs are among the functions called, so zero renders shows that their fallbacks came
    // back without a frame loop drawing the game.
    EXPECT_EQ(layer.renders, 0);

    // Turning the flag off and reading false shows that the true above was the stored flag and not
    // a constant answer.
    ASSERT_TRUE(Call(noHost, "ui", "setUseBitmapWindowFrames", {I(0)}).asBool());
    EXPECT_FALSE(Call(noHost, "ui", "getUseBitmapWindowFrames").asBool());
}

// One step of a script: a function, its arguments (a text in `handles`
// stands for the handle stored under that name), and either the result it
// must give or the name to store its handle under.
struct Arg {
    // The constructors are implicit so that rows can hold plain numbers and texts. The int one is
    // needed for a literal 0, as in the setTableRowText row: 0 converts equally well to
    // std::int64_t and to a null const char*, and the call would be ambiguous without an exact
    // match.
    Arg(int v) : value(I(v)) {}
    Arg(std::int64_t v) : value(I(v)) {}
    Arg(const char* v) : value(S(v)) {}
    // The 0 is a filler: when handle is set, the loop that runs the steps looks the name up and
    // ignores value.
    static Arg H(const char* name) {
        Arg a(std::int64_t{0});
        a.handle = name;
        return a;
    }
    Value value;
    std::optional<std::string> handle;
};
struct Step {
    const char* function;
    std::vector<Arg> args;
    // A bare literal selects the const char* alternative and names a handle, so an expected text
    // has to be wrapped in S(). Writing "Go" for S("Go") would store a handle instead of
    // comparing.
    std::variant<Value, const char*> result;  // a name: a new handle, stored
};

// Runs a table of steps, each as its own small script, against the fixture's one host. The order
// of the rows matters: a handle must be stored before a row uses it, and many rows read back what
// an earlier row set.
TEST_F(UiBindingTest, EachFunctionReachesItsHostMethodWithItsArgumentsInOrder) {
    const auto h = Arg::H;
    // Results that show an earlier call's arguments arrived in order: texts
    // read back, frames and rectangles read back field by field.
    const std::vector<Step> steps = {
        {"createWindow", {"Tools"}, "window"},
        {"createButton", {h("window"), "Go"}, "button"},
        {"createLabel", {h("window"), "Name"}, "label"},
        {"createListBox", {h("window")}, "list"},
        {"createSlider", {h("window")}, "slider"},
        {"getText", {h("button")}, S("Go")},
        {"getText", {h("label")}, S("Name")},
        {"setText", {h("label"), "Renamed"}, B(true)},
        {"getText", {h("label")}, S("Renamed")},
        {"setTextColor", {h("label"), 255, 0, 51, 102}, B(true)},
        {"setFontHeader", {h("label")}, B(true)},
        {"setWindowTitle", {h("window"), "Other"}, B(true)},
        {"setFrame", {h("button"), 10, 20, 120, 40}, B(true)},
        {"isVisible", {h("button")}, B(true)},
        {"isHovered", {h("button")}, B(false)},
        {"consumeClicked", {h("button")}, B(false)},
        {"addItem", {h("list"), "first"}, B(true)},
        {"addItem", {h("list"), "second"}, B(true)},
        {"setSelectedIndex", {h("list"), 1}, B(true)},
        {"getSelectedIndex", {h("list")}, I(1)},
        {"getSelectedText", {h("list")}, S("second")},
        {"consumeSelectionChanged", {h("list")}, B(true)},
        {"consumeSelectionChanged", {h("list")}, B(false)},
        {"consumeDoubleClicked", {h("list")}, B(false)},
        {"clearItems", {h("list")}, B(true)},
        {"getSelectedText", {h("list")}, S("")},
        {"setSliderRange", {h("slider"), 10, 50}, B(true)},
        {"setSliderValue", {h("slider"), 5}, B(true)},
        {"getSliderValue", {h("slider")}, I(10)},  // clamped to the minimum: the range came in order
        {"setSliderValue", {h("slider"), 30}, B(true)},
        {"getSliderValue", {h("slider")}, I(30)},
        {"createTextInput", {h("window"), "typed"}, "input"},
        {"getText", {h("input")}, S("typed")},
        {"setPlaceholder", {h("input"), "hint"}, B(true)},
        {"requestFocus", {h("input")}, B(true)},
        {"consumeSubmitted", {h("input")}, B(false)},
        {"createDropdown", {h("window")}, "dropdown"},
        {"addItem", {h("dropdown"), "one"}, B(true)},
        {"addItem", {h("dropdown"), "two"}, B(true)},
        {"setSelectedIndex", {h("dropdown"), 1}, B(true)},
        {"getSelectedIndex", {h("dropdown")}, I(1)},
        {"createTabView", {h("window")}, "tabs"},
        {"consumeTabCloseRequested", {h("tabs")}, I(-1)},
        {"tabViewSetCloseIcon", {h("tabs"), "missing.spdoc", "icon"}, B(false)},
        {"createGridView", {h("window")}, "grid"},
        {"addColorItem", {h("grid"), 255, 0, 0, 255}, B(true)},
        {"setGridItemSize", {h("grid"), 32, 32}, B(true)},
        {"setGridSpacing", {h("grid"), 4}, B(true)},
        {"createTilePalette", {h("window")}, "palette"},
        {"tilePaletteSetTileSize", {h("palette"), 16, 16}, B(true)},
        {"tilePaletteSetUsedTiles", {h("palette"), "1, 2, 3"}, B(true)},
        {"tilePaletteSetSelectedTileIndex", {h("palette"), 2}, B(true)},
        {"tilePaletteGetSelectedTileIndex", {h("palette")}, I(-1)},  // no tileset, no tile
        {"tilePaletteSetTilesetSpDoc", {h("palette"), "missing.spdoc", "tiles"}, B(false)},
        {"createTableView", {h("window")}, "table"},
        {"setTableRowHeight", {h("table"), 30}, B(true)},
        {"setTableRowText", {h("table"), 0, "row"}, B(true)},
        {"createPropertyGrid", {h("window")}, "properties"},
        {"propertyGridSetData", {h("properties"), "General|Name|text|hero"}, B(true)},
        {"propertyGridConsumeChanged", {h("properties")}, S("")},
        {"propertyGridClear", {h("properties")}, B(true)},
        {"createLayerListView", {h("window")}, "layers"},
        {"layerListSetData", {h("layers"), "1|Ground|1"}, B(true)},
        {"layerListConsumeToggled", {h("layers")}, S("")},
        {"createMenuBar", {h("window")}, "menuBar"},
        {"addMenu", {h("menuBar"), "File"}, "menu"},
        {"addMenuItem", {h("menu"), "Open"}, "item"},
        {"addSubMenu", {h("menu"), "Recent"}, "subMenu"},
        {"consumeClicked", {h("item")}, B(false)},
        {"createToolbar", {h("window")}, "toolbar"},
        {"toolbarAddSeparator", {h("toolbar")}, B(true)},
        {"toolbarAddSpriteButton", {h("toolbar"), "missing.spdoc", "tool"}, I(-1)},
        {"createConsoleWindow", {120}, "console"},
        {"consoleAppend", {h("console"), "hello"}, B(true)},
        {"consoleGetText", {h("console")}, S("hello")},
        {"consoleSetStatus", {h("console"), "ready"}, B(true)},
        {"consoleClear", {h("console")}, B(true)},
        {"consoleGetText", {h("console")}, S("")},
        {"clipboardSetText", {"copied"}, B(true)},
        {"pushModalWindow", {h("window")}, B(true)},
        {"popModalWindow", {}, B(true)},
        {"setWindowFrameTexturePath", {""}, B(true)},
        {"getWindowFrameTexturePath", {}, S("")},
        {"setWindowFrameUsableRect", {100000, 200000, 800000, 900000}, B(true)},
        {"getWindowFrameUsableU0", {}, I(100000)},
        {"getWindowFrameUsableV0", {}, I(200000)},
        {"getWindowFrameUsableU1", {}, I(800000)},
        {"getWindowFrameUsableV1", {}, I(900000)},
    };

    // Filled as creators run. The lookup uses at(), so a row that names a handle not stored yet
    // throws and does not quietly pass 0.
    std::map<std::string, std::int64_t> handles;
    std::set<std::string> called;
    for (const Step& step : steps) {
        Args args;
        for (const Arg& a : step.args) args.push_back(a.handle ? I(handles.at(*a.handle)) : a.value);
        const Value got = Run(step.function, args);
        called.insert(step.function);
        if (const auto* name = std::get_if<const char*>(&step.result)) {
            // Stops at the first creator that fails, because the rows after it would run on a bad
            // handle and bury the cause under further failures.
            ASSERT_GT(got.asInt(), 0) << step.function;
            handles[*name] = got.asInt();
        } else {
            EXPECT_TRUE(sameValue(got, std::get<Value>(step.result))) << step.function;
        }
    }

    // What the host holds after the calls.
    auto* label = dynamic_cast<VYR::UILabel*>(host->findView(handles["label"]));
    ASSERT_NE(label, nullptr);
    // The row passed 255, 0, 51, 102 as red, green, blue and alpha. Divided by 255 they become 1,
    // 0, 0.2 and 0.4, four different values, so two swapped arguments would show.
    const VYR_Color c = label->GetTextColor();
    EXPECT_NEAR(c.r, 1.0f, 1e-3f);
    EXPECT_NEAR(c.g, 0.0f, 1e-3f);
    EXPECT_NEAR(c.b, 0.2f, 1e-3f);
    EXPECT_NEAR(c.a, 0.4f, 1e-3f);
    // The four numbers of the setFrame row differ from one another, so a swap of position and size
    // or of x and y cannot pass.
    const VYR_Rect frame = host->findView(handles["button"])->GetFrame();
    EXPECT_EQ(frame.x, 10);
    EXPECT_EQ(frame.y, 20);
    EXPECT_EQ(frame.width, 120);
    EXPECT_EQ(frame.height, 40);
    // Compared with the host's own answer, so the test does not depend on how the text is laid
    // out.
    EXPECT_EQ(Run("getAbsoluteFrame", {I(handles["button"])}).asString(), host->getAbsoluteFrame(handles["button"]));

    // The map still holds the old numbers after this, which is the point: the next two calls use
    // them and must get the failure answers. The button's text was "Go" before, so "" shows that
    // its view is gone.
    EXPECT_TRUE(Run("clear").asBool());
    EXPECT_EQ(Run("getText", {I(handles["button"])}).asString(), "");
    EXPECT_EQ(Run("createButton", {I(handles["window"]), S("Gone")}).asInt(), -1);  // the window went too
}

// Checks that an integer flag counts as on for any nonzero value, through two setters whose effect
// can be read back: visibility of a button and auto-sizing of tabs.
TEST_F(UiBindingTest, FlagsPassAsBools) {
    const std::int64_t window = Run("createWindow", {S("Flags")}).asInt();
    const std::int64_t button = Run("createButton", {I(window), S("B")}).asInt();
    const std::int64_t tabs = Run("createTabView", {I(window)}).asInt();
    ASSERT_GT(button, 0);
    ASSERT_GT(tabs, 0);
    // Two long titles fit side by side in 200 pixels at even widths, but each
    // takes a row of its own when tabs size to their titles.
    ASSERT_TRUE(Run("setFrame", {I(tabs), I(0), I(0), I(200), I(100)}).asBool());
    ASSERT_TRUE(Run("addItem", {I(tabs), S("a rather long first tab")}).asBool());
    ASSERT_TRUE(Run("addItem", {I(tabs), S("a rather long second tab")}).asBool());
    // Measured while the tabs still have even widths and share one row. The checks below are
    // multiples of this height, so they hold whatever the font's size.
    const std::int64_t oneRow = Run("tabViewGetHeaderHeight", {I(tabs)}).asInt();
    ASSERT_GT(oneRow, 0);

    struct Case {
        std::int64_t flag;
        bool on;
    };
    // A 0 before each nonzero flag makes the setter really switch, so a state left on cannot pass
    // for success. 7 and -1 would expose a test for exactly 1 or for above 0. INT64_MIN has its
    // low 32 bits all zero, so narrowing it to 32 bits before the test would turn it into false.
    for (const Case& k : {Case{0, false}, Case{1, true}, Case{0, false}, Case{7, true}, Case{0, false}, Case{-1, true},
                          Case{0, false}, Case{INT64_MIN, true}}) {
        SCOPED_TRACE(k.flag);
        // The result says that the handle was accepted and not what the new state is, so it is
        // true for flag 0 as well.
        EXPECT_TRUE(Run("setVisible", {I(button), I(k.flag)}).asBool());
        EXPECT_EQ(Run("isVisible", {I(button)}).asBool(), k.on);
        EXPECT_TRUE(Run("tabViewSetAutoSize", {I(tabs), I(k.flag)}).asBool());
        // Auto-sized, the two long titles no longer fit side by side and take two rows, hence
        // twice the height. Back at even widths the header must shrink to one row again.
        EXPECT_EQ(Run("tabViewGetHeaderHeight", {I(tabs)}).asInt(), k.on ? 2 * oneRow : oneRow);
    }
}

}  // namespace
}  // namespace vh::bindings::ui::test
