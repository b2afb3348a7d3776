// The draw revision's contract (tests/support/draw_revision_contract.h) for
// what scripts build through the host: table cells of one, four and five
// lines, layer-list cells, colour swatches, and the host's setters given a
// changed and the same value. One host for the suite: the UI fonts load once.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine_window.h"
#include "scriptui/script_ui_host.h"
#include "tests/support/draw_revision_contract.h"
#include "tests/support/ui_screen_fixture.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::scriptui::revision_test {
namespace {

using Game::Scripting::ScriptUiHost;
using vh::test::Expect;

// What one operation works on: the shared host, which is not owned here, and the ids of the window
// and widget built for it. Run fills all three, and -1 stands for not yet created.
struct HostScene {
    ScriptUiHost* host = nullptr;
    int64_t window = -1;
    int64_t widget = -1;
};

using Op = vh::test::ContractOp<HostScene>;

// One sort of widget with its operations. `make` builds it in the scene's window and returns its
// id. An operation is a label, the expected effect, the action and, where needed, a preparing step
// that sets up the state the action starts from.
struct Kind {
    std::string name;
    std::function<int64_t(HostScene&)> make;
    std::vector<Op> ops;
};

// The widget's frame in window pixels.
VYR_Rect Frame(HostScene& s) {
    int x = 0, y = 0, w = 0, h = 0;
    // The host reports the frame as text in the form "x|y|w|h". If fewer than four numbers are
    // read, the check fails and shows the text, and the unread values stay 0.
    const std::string f = s.host->getAbsoluteFrame(s.widget);
    EXPECT_EQ(std::sscanf(f.c_str(), "%d|%d|%d|%d", &x, &y, &w, &h), 4) << f;
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}

// Sends a bare mouse move through the host's own event entry, with no button pressed, as hovering
// needs.
void Move(HostScene& s, float x, float y) {
    VYR_Event e{};
    e.type = VYR_EVENT_MOUSE_MOVE;
    e.mouseMove = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0, 0};
    s.host->handleEvent(e);
}

// A press and a release at the same point, since a click needs both.
void Click(HostScene& s, float x, float y) {
    for (int type : {VYR_EVENT_MOUSE_DOWN, VYR_EVENT_MOUSE_UP}) {
        VYR_Event e{};
        e.type = type;
        e.mouseButton = {static_cast<int32_t>(x), static_cast<int32_t>(y), 1};
        s.host->handleEvent(e);
    }
}

// A table of rows "row 0" to "row 5".
int64_t MakeTable(HostScene& s) {
    const int64_t t = s.host->createTableView(s.window);
    s.host->setFrame(t, 20, 60, 300, 200);
    // Setting the text of the row just past the end adds that row, so the table grows from empty
    // to six rows. The "a row added" operation uses the same rule with index 6.
    for (int i = 0; i < 6; ++i) s.host->setTableRowText(t, i, "row " + std::to_string(i));
    return t;
}

std::vector<Op> CommonOps() {
    // These run against every kind, so they rely on what all makers share: the frame 20, 60, 300,
    // 200 and the window title "Main" given in Run. Change either there and the "same" cases here
    // stop being the same.
    return {
        {"the same frame", Expect::kSame, [](HostScene& s) { s.host->setFrame(s.widget, 20, 60, 300, 200); }},
        {"moved", Expect::kChanges, [](HostScene& s) { s.host->setFrame(s.widget, 40, 60, 300, 200); }},
        {"hidden", Expect::kChanges, [](HostScene& s) { s.host->setVisible(s.widget, false); }},
        {"shown while shown", Expect::kSame, [](HostScene& s) { s.host->setVisible(s.widget, true); }},
        {"the fonts installed again", Expect::kSame, [](HostScene& s) { s.host->ensureDefaultFonts(); }},
        // A layer list's toggle takes the theme's button look until its next
        // reload, so this may draw differently.
        {"the theme applied again", Expect::kContract, [](HostScene& s) { s.host->applyThemeToAllViews(); }},
        {"window title", Expect::kChanges, [](HostScene& s) { s.host->setWindowTitle(s.window, "Other"); }},
        {"the same window title", Expect::kSame, [](HostScene& s) { s.host->setWindowTitle(s.window, "Main"); }},
        {"a frame's update", Expect::kSame, [](HostScene& s) { s.host->update(0.016f); }},
        {"the same usable frame rectangle", Expect::kSame,
         [](HostScene& s) { s.host->setWindowFrameUsableRect(0, 0, 1000000, 1000000); }},
    };
}

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    // Each operation gets a new widget, so nothing carries over from the one before. A "same
    // value" case for something the maker does not set, such as a row height of 40, therefore sets
    // it first in its preparing step.
    kinds.push_back(
        {"Table",
         MakeTable,
         {
             {"row text", Expect::kChanges, [](HostScene& s) { s.host->setTableRowText(s.widget, 0, "x"); }},
             {"the theme applied again", Expect::kSame, [](HostScene& s) { s.host->applyThemeToAllViews(); }},
             {"the same row text", Expect::kSame, [](HostScene& s) { s.host->setTableRowText(s.widget, 0, "row 0"); }},
             {"a row added", Expect::kChanges, [](HostScene& s) { s.host->setTableRowText(s.widget, 6, "row 6"); }},
             {"four lines", Expect::kChanges, [](HostScene& s) { s.host->setTableRowText(s.widget, 1, "a\nb\nc\nd"); }},
             {"the same four lines", Expect::kSame,
              [](HostScene& s) { s.host->setTableRowText(s.widget, 1, "a\nb\nc\nd"); },
              [](HostScene& s) { s.host->setTableRowText(s.widget, 1, "a\nb\nc\nd"); }},
             {"five lines", Expect::kChanges,
              [](HostScene& s) { s.host->setTableRowText(s.widget, 1, "a\nb\nc\nd\ne"); }},
             {"a five-line row changed", Expect::kChanges,
              [](HostScene& s) { s.host->setTableRowText(s.widget, 1, "a\nb\nc\nd\nf"); },
              [](HostScene& s) { s.host->setTableRowText(s.widget, 1, "a\nb\nc\nd\ne"); }},
             {"row height", Expect::kChanges, [](HostScene& s) { s.host->setTableRowHeight(s.widget, 40); }},
             {"the same row height", Expect::kSame, [](HostScene& s) { s.host->setTableRowHeight(s.widget, 40); },
              [](HostScene& s) { s.host->setTableRowHeight(s.widget, 40); }},
             {"selected", Expect::kChanges, [](HostScene& s) { s.host->setSelectedIndex(s.widget, 2); }},
             {"the same selection", Expect::kSame, [](HostScene& s) { s.host->setSelectedIndex(s.widget, 2); },
              [](HostScene& s) { s.host->setSelectedIndex(s.widget, 2); }},
             {"a row clicked", Expect::kChanges,
              [](HostScene& s) {
                  // The frame is read when the operation runs, because mouse positions are in
                  // window pixels and not relative to the widget. The point lies 40 in from the
                  // table's top left corner, and the click is expected to change the selection
                  // drawn.
                  const VYR_Rect f = Frame(s);
                  Click(s, f.x + 40, f.y + 40);
              }},
         }});
    // Rows are separated by line breaks and fields by "|". The "rows" case differs from the
    // maker's data only in the last field of "Ground". Setting equal data again must draw the
    // same, except when a row was selected beforehand: then a change is expected.
    kinds.push_back({"LayerList",
                     [](HostScene& s) {
                         const int64_t l = s.host->createLayerListView(s.window);
                         s.host->setFrame(l, 20, 60, 300, 200);
                         s.host->layerListSetData(l, "1|Ground|1\n2|Sky|0");
                         return l;
                     },
                     {
                         {"rows", Expect::kChanges,
                          [](HostScene& s) { s.host->layerListSetData(s.widget, "1|Ground|0\n2|Sky|0"); }},
                         {"the same rows", Expect::kSame,
                          [](HostScene& s) { s.host->layerListSetData(s.widget, "1|Ground|1\n2|Sky|0"); }},
                         {"the same rows with a row selected", Expect::kChanges,
                          [](HostScene& s) { s.host->layerListSetData(s.widget, "1|Ground|1\n2|Sky|0"); },
                          [](HostScene& s) { s.host->setSelectedIndex(s.widget, 1); }},
                         {"selected", Expect::kChanges, [](HostScene& s) { s.host->setSelectedIndex(s.widget, 1); }},
                         {"visibility toggled by a click", Expect::kChanges,
                          [](HostScene& s) {
                              // The point is near the left edge of the first row, where a click is
                              // expected to switch the layer's visibility. A shift in the cell
                              // layout would make it miss.
                              const VYR_Rect f = Frame(s);
                              Click(s, f.x + 30, f.y + 13);
                          }},
                     }});
    kinds.push_back(
        {"ColorSwatches",
         [](HostScene& s) {
             const int64_t g = s.host->createGridView(s.window);
             s.host->setFrame(g, 20, 60, 300, 200);
             s.host->addColorItem(g, 255, 0, 0, 255);
             // The second swatch has an alpha of 128, so a partly transparent colour is drawn as
             // well as an opaque one.
             s.host->addColorItem(g, 0, 255, 0, 128);
             return g;
         },
         {
             {"swatch added", Expect::kChanges, [](HostScene& s) { s.host->addColorItem(s.widget, 0, 0, 255, 255); }},
             {"selected", Expect::kChanges, [](HostScene& s) { s.host->setSelectedIndex(s.widget, 1); }},
             {"the same selection", Expect::kSame, [](HostScene& s) { s.host->setSelectedIndex(s.widget, 1); },
              [](HostScene& s) { s.host->setSelectedIndex(s.widget, 1); }},
             {"a swatch hovered", Expect::kChanges,
              [](HostScene& s) {
                  // Only the pointer moves. The point is 20 in from the grid's corner and has to
                  // fall on a swatch for the hover look to appear.
                  const VYR_Rect f = Frame(s);
                  Move(s, f.x + 20, f.y + 20);
              }},
             {"cleared", Expect::kChanges, [](HostScene& s) { s.host->clearItems(s.widget); }},
         }});
    // Text, colour and font are each tried with a new and with a repeated value. The maker sets
    // neither colour nor header font, so those repeats apply the value once in the preparing step.
    kinds.push_back(
        {"Label",
         [](HostScene& s) {
             const int64_t l = s.host->createLabel(s.window, "Hello");
             s.host->setFrame(l, 20, 60, 300, 200);
             return l;
         },
         {
             {"text", Expect::kChanges, [](HostScene& s) { s.host->setText(s.widget, "Bye"); }},
             {"the theme applied again", Expect::kSame, [](HostScene& s) { s.host->applyThemeToAllViews(); }},
             {"the same text", Expect::kSame, [](HostScene& s) { s.host->setText(s.widget, "Hello"); }},
             {"colour", Expect::kChanges, [](HostScene& s) { s.host->setTextColor(s.widget, 255, 0, 0, 255); }},
             {"the same colour", Expect::kSame, [](HostScene& s) { s.host->setTextColor(s.widget, 255, 0, 0, 255); },
              [](HostScene& s) { s.host->setTextColor(s.widget, 255, 0, 0, 255); }},
             {"header font", Expect::kChanges, [](HostScene& s) { s.host->setFontHeader(s.widget); }},
             {"the header font again", Expect::kSame, [](HostScene& s) { s.host->setFontHeader(s.widget); },
              [](HostScene& s) { s.host->setFontHeader(s.widget); }},
         }});
    kinds.push_back(
        {"TextInput",
         [](HostScene& s) {
             // The field starts empty, which makes setting "" the repeated value. The focus case
             // works only because Run clears the focus before each operation; otherwise a field
             // could never be shown gaining it afresh.
             const int64_t t = s.host->createTextInput(s.window, "");
             s.host->setFrame(t, 20, 60, 300, 200);
             return t;
         },
         {
             {"placeholder", Expect::kChanges, [](HostScene& s) { s.host->setPlaceholder(s.widget, "name"); }},
             {"the same placeholder", Expect::kSame, [](HostScene& s) { s.host->setPlaceholder(s.widget, "name"); },
              [](HostScene& s) { s.host->setPlaceholder(s.widget, "name"); }},
             {"the same text", Expect::kSame, [](HostScene& s) { s.host->setText(s.widget, ""); }},
             {"focused", Expect::kChanges, [](HostScene& s) { s.host->requestFocus(s.widget); }},
         }});
    kinds.push_back({"Button",
                     [](HostScene& s) {
                         // The title "OK" is the base value: "Cancel" must count as a change,
                         // while setting "OK" again must not.
                         const int64_t b = s.host->createButton(s.window, "OK");
                         s.host->setFrame(b, 20, 60, 300, 200);
                         return b;
                     },
                     {
                         {"title", Expect::kChanges, [](HostScene& s) { s.host->setText(s.widget, "Cancel"); }},
                         {"the same title", Expect::kSame, [](HostScene& s) { s.host->setText(s.widget, "OK"); }},
                     }});
    kinds.push_back(
        {"Slider",
         [](HostScene& s) {
             const int64_t b = s.host->createSlider(s.window);
             s.host->setFrame(b, 20, 60, 300, 200);
             // The range is set before the value, so 50 is inside 0 to 100 when it arrives. The
             // "same" cases repeat exactly these numbers.
             s.host->setSliderRange(b, 0, 100);
             s.host->setSliderValue(b, 50);
             return b;
         },
         {
             {"value", Expect::kChanges, [](HostScene& s) { s.host->setSliderValue(s.widget, 80); }},
             {"the same value", Expect::kSame, [](HostScene& s) { s.host->setSliderValue(s.widget, 50); }},
             {"the same range", Expect::kSame, [](HostScene& s) { s.host->setSliderRange(s.widget, 0, 100); }},
         }});
    for (Kind& kind : kinds) {
        // The shared operations are appended after the kind's own. Table and Label thus apply the
        // theme twice: once with the strict expectation that nothing changes, and once with the
        // looser shared one.
        std::vector<Op> common = CommonOps();
        kind.ops.insert(kind.ops.end(), common.begin(), common.end());
    }
    return kinds;
}

// The parameter is an index into Kinds(), so each kind of widget is a test of its own while all of
// them share one screen and one host.
class ScriptUiDrawRevisionTest : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() {
        screen_ = new vh::test::HeadlessUiScreen();
        // The screen is opened before the host is made. If opening fails, this function returns at
        // once and host_ stays null, which Run checks first.
        ASSERT_NO_FATAL_FAILURE(screen_->Open("vh_scriptui_draw_revision", 640, 480, "draw revision"));
        host_ = new ScriptUiHost();
    }
    static void TearDownTestSuite() {
        // Taken down in the reverse order of the setup: the host goes while the screen is still
        // open.
        delete host_;
        host_ = nullptr;
        screen_->Close();
        delete screen_;
        screen_ = nullptr;
    }

    void Run(const Kind& kind, const Op& op) {
        ASSERT_NE(host_, nullptr);
        // The host is shared, so what the previous operation built is removed first. Focus is
        // static and not part of the host, so it is cleared separately.
        host_->clear();
        VYR::UITextInput::ClearFocus();
        HostScene s;
        s.host = host_;
        // The window comes first because every maker creates its widget inside s.window. Valid ids
        // are above 0, so a failed creation stops this operation here.
        s.window = host_->createWindow("Main");
        ASSERT_GT(s.window, 0);
        s.widget = kind.make(s);
        ASSERT_GT(s.widget, 0);
        GraphicsDevice* device = Renderer::GetGraphicsDevice();
        vh::test::DrawStream stream(device);
        // CheckOp gets updating and drawing as callbacks, so it decides when each happens around
        // the operation. The update passes a time step of 0, so no time goes by between the
        // drawings compared.
        vh::test::CheckOp<HostScene>(
            stream, s, op, [&] { host_->update(0); }, [&] { host_->render(device); });
    }

    // Inline static members need no definition outside the class. They are raw pointers because
    // their lifetime is tied to the suite's setup and teardown and not to a single test.
    static inline vh::test::HeadlessUiScreen* screen_ = nullptr;
    static inline ScriptUiHost* host_ = nullptr;
};

TEST_P(ScriptUiDrawRevisionTest, EveryOperationThatChangesTheDrawingMarksTheRevision) {
    // The vector is kept in a local because `kind` refers into it. A fatal failure inside Run ends
    // only that call, so the remaining operations are still tried.
    const std::vector<Kind> kinds = Kinds();
    const Kind& kind = kinds[GetParam()];
    for (const Op& op : kind.ops) {
        SCOPED_TRACE(kind.name);
        Run(kind, op);
    }
}

// Kinds() is already called while the tests are being registered, before any screen or host
// exists. Building the list must therefore touch neither; only the stored functions may, when they
// run. The kind's name becomes part of the test name, so it must be unique and made of letters,
// digits or underscores, hence "LayerList" without a blank.
INSTANTIATE_TEST_SUITE_P(ScriptWidgets, ScriptUiDrawRevisionTest, ::testing::Range<size_t>(0, Kinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Kinds()[info.param].name; });

}  // namespace
}  // namespace vh::scriptui::revision_test
