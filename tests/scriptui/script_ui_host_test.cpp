// The script UI host: handles, read-and-clear records, event routing with
// the modal stack, focus, fonts and the theme, clear and the frame calls.

#include "scriptui/script_ui_host.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "tests/scriptui/script_ui_test_util.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/list_view.h"

namespace vh::scriptui::test {
namespace {

using Game::Scripting::ScriptUiHost;
using vh::ui::test::CallKind;
using vh::ui::test::MouseDown;

// Views are built by hand and registered through Access, which skips the script-facing create
// functions and lets a test choose the Records kind. That kind decides which read-and-clear
// records a handle gets, so it has to match the consume call under test.
class ScriptUiHostTest : public ScriptUiTest {
protected:
    // A script window like the one the widget functions make: full screen,
    // with a content view that children go into.
    int64_t AddWindow(ScriptUiHost& host, VYR::UIWindow** out = nullptr, VYR::UIView** content = nullptr) {
        auto* window = new VYR::UIWindow();
        auto* view = new VYR::UIView();
        window->AddSubview(view);
        if (out) *out = window;
        if (content) *content = view;
        return Access::AddWindow(host, window, view);
    }
    // A button of the given frame in the window's content, counting clicks.
    int64_t AddButton(ScriptUiHost& host, VYR::UIView* content, VYR_Rect frame, int* clicks) {
        auto* button = new VYR::UIButton();
        button->SetFrame(frame);
        // The button keeps only the address of the counter, so the caller's int has to outlive
        // every event sent to the host.
        button->onClick = [clicks](VYR::UIControl*) { ++*clicks; };
        content->AddSubview(button);
        return Access::AddView(host, button, Records::Clicked);
    }
};

TEST_F(ScriptUiHostTest, HandlesCountFromOneAndFailuresUseNone) {
    ScriptUiHost host;
    // A null view gives -1 and uses up no handle, which is why the first real window below still
    // gets 1.
    EXPECT_EQ(Access::AddView(host, nullptr, Records::Clicked), -1);
    EXPECT_EQ(Access::AddWindow(host, nullptr, nullptr), -1);
    VYR::UIView* content = nullptr;
    EXPECT_EQ(AddWindow(host, nullptr, &content), 1);
    auto* label = new VYR::UILabel();
    content->AddSubview(label);  // widgets belong to their window
    EXPECT_EQ(Access::AddView(host, label, Records::None), 2);
    // Menu items draw from the same count as windows and widgets, so handles of different kinds do
    // not collide while the count runs upward.
    EXPECT_EQ(Access::AddMenuItem(host), 3);
    EXPECT_EQ(Access::AddView(host, nullptr, Records::None), -1);
    EXPECT_EQ(AddWindow(host), 4);

    // After the largest handle the count starts again at 1.
    Access::SetNextHandle(host, std::numeric_limits<int64_t>::max());
    // The largest value is itself handed out, and only then does the count return to 1. Adding one
    // to it would overflow a signed integer.
    EXPECT_EQ(Access::AddMenuItem(host), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Access::AddMenuItem(host), 1);
    EXPECT_EQ(Access::AddMenuItem(host), 2);
}

TEST_F(ScriptUiHostTest, FlagsAreReadOnceThenCleared) {
    ScriptUiHost host;
    VYR::UIView* content = nullptr;
    AddWindow(host, nullptr, &content);
    auto add = [&](Records records) {
        auto* view = new VYR::UIView();
        content->AddSubview(view);
        return Access::AddView(host, view, records);
    };
    // Each row pairs a record kind with the map that stores its flags and the member function that
    // reads them, so one loop covers all four.
    struct Case {
        std::string_view name;
        Records records;
        std::unordered_map<int64_t, bool>& (*map)(ScriptUiHost&);
        bool (ScriptUiHost::*consume)(int64_t);
    };
    const Case cases[] = {
        {"clicked", Records::Clicked, &Access::Clicked, &ScriptUiHost::consumeClicked},
        {"submitted", Records::Submitted, &Access::Submitted, &ScriptUiHost::consumeSubmitted},
        {"selection changed", Records::SelectionChanged, &Access::Selection, &ScriptUiHost::consumeSelectionChanged},
        {"double clicked", Records::ListBox, &Access::DoubleClicked, &ScriptUiHost::consumeDoubleClicked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t handle = add(c.records);
        EXPECT_FALSE((host.*c.consume)(handle));
        // The flag is set directly in the map, standing in for the widget event, so this tests the
        // reading side alone.
        Access::SetFlag(c.map(host), handle);
        EXPECT_TRUE((host.*c.consume)(handle));
        EXPECT_FALSE((host.*c.consume)(handle));
        // An unknown handle reads false and gets no entry.
        const size_t entries = c.map(host).size();
        // Scripts may poll with stale handles. If a lookup inserted an entry for each of them, the
        // map would grow with every new one, so its size must stay the same.
        EXPECT_FALSE((host.*c.consume)(9999));
        EXPECT_EQ(c.map(host).size(), entries);
    }

    // A close request carries a number rather than a flag, so "none" is -1, and reading resets the
    // entry to -1.
    const int64_t tabs = add(Records::TabView);
    EXPECT_EQ(host.consumeTabCloseRequested(tabs), -1);
    Access::TabClose(host)[tabs] = 3;
    EXPECT_EQ(host.consumeTabCloseRequested(tabs), 3);
    EXPECT_EQ(host.consumeTabCloseRequested(tabs), -1);
    EXPECT_EQ(host.consumeTabCloseRequested(9999), -1);
    EXPECT_EQ(Access::TabClose(host).count(9999), 0u);
}

TEST_F(ScriptUiHostTest, ASubmittedFieldLosesItsFocusWhenRead) {
    ScriptUiHost host;
    VYR::UIView* content = nullptr;
    AddWindow(host, nullptr, &content);
    auto* input = new VYR::UITextInput();
    content->AddSubview(input);
    const int64_t handle = Access::AddView(host, input, Records::Submitted);
    input->Focus();
    // The focus is dropped only by a read that returns true. If every poll dropped it, a script
    // that asks each frame would take the keyboard away while the user types.
    EXPECT_FALSE(host.consumeSubmitted(handle));  // nothing submitted: the focus stays
    EXPECT_EQ(VYR::UITextInput::GetFocused(), input);
    Access::SetFlag(Access::Submitted(host), handle);
    EXPECT_TRUE(host.consumeSubmitted(handle));
    EXPECT_EQ(VYR::UITextInput::GetFocused(), nullptr);
}

TEST_F(ScriptUiHostTest, APushedModalWindowTakesEveryEventUntilPopped) {
    ScriptUiHost host;
    // With no window there is nobody to take the event, so it is reported as not consumed.
    EXPECT_FALSE(host.handleEvent(MouseDown(10, 10)));  // no window at all
    EXPECT_FALSE(host.popModalWindow());

    VYR::UIView* content = nullptr;
    VYR::UIWindow* below = nullptr;
    AddWindow(host, &below, &content);
    int clicks = 0;
    const int64_t button = AddButton(host, content, {100, 100, 50, 30}, &clicks);
    VYR::UIWindow* modal = nullptr;
    const int64_t modalHandle = AddWindow(host, &modal);
    modal->SetFrame({600, 400, 100, 100});
    modal->SetVisible(false);  // hidden, and still it swallows everything

    // Only a window handle can go on the modal stack; a widget's handle is refused just like an
    // unknown one, and neither leaves an entry behind.
    EXPECT_FALSE(host.pushModalWindow(button));
    EXPECT_FALSE(host.pushModalWindow(9999));
    ASSERT_TRUE(host.pushModalWindow(modalHandle));
    // A second push of the same window adds a second entry, so pushes and pops have to balance:
    // two pops are needed before the windows below get events again.
    EXPECT_TRUE(host.pushModalWindow(modalHandle));  // the same window twice

    // The point lies inside the button, which spans 100 to 150 by 100 to 130, and outside the
    // modal window. The event still counts as consumed, while the click count stays at 0.
    EXPECT_TRUE(host.handleEvent(MouseDown(110, 110)));
    EXPECT_TRUE(host.handleEvent(vh::ui::test::KeyDown(0x41)));
    EXPECT_EQ(clicks, 0);

    EXPECT_TRUE(host.popModalWindow());
    EXPECT_TRUE(host.handleEvent(MouseDown(110, 110)));
    EXPECT_EQ(clicks, 0);  // still one on the stack
    EXPECT_TRUE(host.popModalWindow());
    EXPECT_FALSE(host.popModalWindow());
    EXPECT_TRUE(host.handleEvent(MouseDown(110, 110)));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ScriptUiHostTest, EventsGoToTheActiveWindowThenFromTheTop) {
    ScriptUiHost host;
    VYR::UIView* lowerContent = nullptr;
    VYR::UIView* upperContent = nullptr;
    AddWindow(host, nullptr, &lowerContent);
    AddWindow(host, nullptr, &upperContent);
    int lower = 0, upper = 0;
    // Both buttons cover the same rectangle, so the counters tell which window was asked first.
    // Neither window has been made active, which leaves the order of creation to decide.
    AddButton(host, lowerContent, {100, 100, 50, 30}, &lower);
    AddButton(host, upperContent, {100, 100, 50, 30}, &upper);
    EXPECT_TRUE(host.handleEvent(MouseDown(110, 110)));
    EXPECT_EQ(upper, 1);  // the last window is on top
    EXPECT_EQ(lower, 0);
    // A key nobody takes goes round every window and is not consumed.
    EXPECT_FALSE(host.handleEvent(vh::ui::test::KeyDown(0x41)));
}

TEST_F(ScriptUiHostTest, RequestFocusByWidgetKind) {
    ScriptUiHost host;
    VYR::UIWindow* window = nullptr;
    VYR::UIView* content = nullptr;
    const int64_t windowHandle = AddWindow(host, &window, &content);
    // Hidden on purpose, so the test can tell making a window active from showing it.
    window->SetVisible(false);
    auto* input = new VYR::UITextInput();
    auto* list = new VYR::UIListView();
    auto* label = new VYR::UILabel();
    content->AddSubview(input);
    content->AddSubview(list);
    content->AddSubview(label);
    const int64_t inputHandle = Access::AddView(host, input, Records::Submitted);
    const int64_t listHandle = Access::AddView(host, list, Records::ListBox);
    const int64_t labelHandle = Access::AddView(host, label, Records::None);

    EXPECT_TRUE(host.requestFocus(windowHandle));
    EXPECT_EQ(VYR::UIWindow::GetActiveWindow(), window);
    EXPECT_FALSE(window->IsVisible());  // made active, not shown
    EXPECT_TRUE(host.requestFocus(inputHandle));
    EXPECT_EQ(VYR::UITextInput::GetFocused(), input);
    EXPECT_TRUE(host.requestFocus(listHandle));
    EXPECT_EQ(VYR::UIListView::GetFocused(), list);
    // A label takes no keyboard input, so the request fails although the handle is valid.
    EXPECT_FALSE(host.requestFocus(labelHandle));
    EXPECT_FALSE(host.requestFocus(9999));
    // The focused list is kept per class, not per host, so it is reset before this test's list
    // goes away with the host.
    VYR::UIListView::Focus(nullptr);
}

TEST_F(ScriptUiHostTest, FontsLoadOnceADeviceExistsAndMissingOnesAreTriedAgain) {
    ScriptUiHost host;
    // Without a device no load is even attempted, so an early call costs nothing and can simply be
    // repeated later.
    EXPECT_EQ(host.ensureDefaultFonts(), nullptr);
    EXPECT_EQ(fake.fontLoads, 0);

    // The bold font is taken away before the first load so that exactly one of the three fails.
    fs::remove(folder.path / "assets/fonts/ARIALBD.TTF");
    AttachShell();
    VYR::UITheme* theme = host.ensureDefaultFonts();
    ASSERT_EQ(theme, VYR::UITheme::Current());
    // The count is of attempts: default, small and bold are each tried once, and the bold one
    // fails and stays null.
    EXPECT_EQ(fake.fontLoads, 3);
    EXPECT_NE(host.getDefaultFont(), nullptr);
    EXPECT_NE(host.getSmallFont(), nullptr);
    EXPECT_NE(host.getDefaultFont(), host.getSmallFont());
    EXPECT_EQ(host.getBoldFont(), nullptr);
    EXPECT_EQ(theme->defaultFont, host.getDefaultFont());
    EXPECT_EQ(theme->smallFont, host.getSmallFont());

    // Only the missing one is asked for again, and found now.
    VYR_Font* before = host.getDefaultFont();
    folder.AddBoldFont();
    host.ensureDefaultFonts();
    // Three earlier attempts plus one for the bold font. Reloading the fonts already held would
    // give 6 and would also change the pointer checked below.
    EXPECT_EQ(fake.fontLoads, 4);
    EXPECT_NE(host.getBoldFont(), nullptr);
    EXPECT_EQ(theme->headerFont, host.getBoldFont());
    EXPECT_EQ(host.getDefaultFont(), before);
    // With all three fonts present a further call loads nothing, so the count stays at 4.
    host.ensureDefaultFonts();
    EXPECT_EQ(fake.fontLoads, 4);
}

TEST_F(ScriptUiHostTest, DestroyingTheHostTakesItsFontsAndTheFrameTextureOutOfTheTheme) {
    AttachShell();
    VYR::UITheme* theme = VYR::UITheme::Current();
    VYR_Font* elsewhere = fake.Font();
    VYR_Texture* frameTexture = fake.MakeTexture(64, 64);
    {
        // The inner scope ends the host's life while the theme lives on, so the checks below see
        // what the destructor did to the shared theme.
        ScriptUiHost host;
        host.ensureDefaultFonts();
        // Replaces the host's bold font in the theme after it was set, so the slot no longer
        // points to anything the host owns.
        theme->headerFont = elsewhere;  // a font the theme got from someone else
        theme->windowFrameTexture = frameTexture;
        AddWindow(host);
        Access::AddOwnedTexture(host, fake.MakeTexture(4, 4), nullptr);
    }
    EXPECT_EQ(theme->defaultFont, nullptr);
    EXPECT_EQ(theme->smallFont, nullptr);
    // Only slots that still hold the host's own fonts are emptied. Clearing this one as well would
    // take away a font that somebody else set.
    EXPECT_EQ(theme->headerFont, elsewhere);
    // The frame texture goes whether or not the host put it there; here the test set it on the
    // theme directly.
    EXPECT_EQ(theme->windowFrameTexture, nullptr);
}

TEST_F(ScriptUiHostTest, ClearForgetsHandlesButKeepsRecordsAndTheCount) {
    ScriptUiHost host;
    VYR::UIWindow* window = nullptr;
    VYR::UIView* content = nullptr;
    const int64_t windowHandle = AddWindow(host, &window, &content);
    int clicks = 0;
    const int64_t button = AddButton(host, content, {0, 0, 10, 10}, &clicks);
    // Every kind of pending state is set up before the clear: a click flag, a layer toggle, two
    // property changes, a modal entry, the active window and a queued layout.
    Access::SetFlag(Access::Clicked(host), button);
    auto* layers = new VYR::UIView();
    auto* grid = new VYR::UIView();
    content->AddSubview(layers);
    content->AddSubview(grid);
    const int64_t layerList = Access::AddView(host, layers, Records::LayerList);
    const int64_t propertyGrid = Access::AddView(host, grid, Records::PropertyGrid);
    Access::PendingToggle(host, layerList) = "1|0";
    Access::PushChange(host, propertyGrid, "Speed|3");
    Access::PushChange(host, propertyGrid, "Name|x");
    ASSERT_TRUE(host.pushModalWindow(windowHandle));
    host.requestFocus(windowHandle);
    // A window queued for layout and then deleted must never be laid out.
    Access::QueueLayout(host, window);

    EXPECT_TRUE(host.clear());
    EXPECT_EQ(VYR::UIWindow::GetActiveWindow(), nullptr);
    // Update and render walk the windows and the layout queue, so any pointer that clear left
    // behind would be followed here.
    host.update(0.016f);  // under AddressSanitizer: touches nothing deleted
    host.render(fake.Device());
    EXPECT_TRUE(fake.history.empty());

    // The click flag was set before the clear and is gone with its handle, unlike the toggle and
    // change records read further down.
    EXPECT_FALSE(host.consumeClicked(button));
    EXPECT_FALSE(host.requestFocus(windowHandle));
    EXPECT_FALSE(host.pushModalWindow(windowHandle));
    EXPECT_FALSE(host.popModalWindow());
    EXPECT_FALSE(host.handleEvent(MouseDown(1, 1)));
    // Toggles and property changes are still delivered under their old handles, each once. The
    // property changes come out in the order they were pushed, and an empty string means nothing
    // is left.
    EXPECT_EQ(host.layerListConsumeToggled(layerList), "1|0");
    EXPECT_EQ(host.layerListConsumeToggled(layerList), "");
    EXPECT_EQ(host.propertyGridConsumeChanged(propertyGrid), "Speed|3");
    EXPECT_EQ(host.propertyGridConsumeChanged(propertyGrid), "Name|x");
    EXPECT_EQ(host.propertyGridConsumeChanged(propertyGrid), "");
    EXPECT_EQ(host.layerListConsumeToggled(9999), "");

    // The count goes on after the last handle given out. Starting again at 1 would let a handle
    // the script still holds from before the clear name a new window.
    EXPECT_EQ(AddWindow(host), propertyGrid + 1);
}

TEST_F(ScriptUiHostTest, UpdateSizesContentViewsAndRenderDrawsInCreationOrder) {
    ScriptUiHost host;
    VYR::UIWindow* first = nullptr;
    VYR::UIWindow* second = nullptr;
    VYR::UIView* content = nullptr;
    AddWindow(host, &first, &content);
    AddWindow(host, &second);
    first->SetFrame({0, 0, 300, 200});
    first->SetBackgroundColor({1, 0, 0, 1});
    second->SetFrame({50, 50, 100, 100});
    second->SetBackgroundColor({0, 0, 1, 1});

    host.update(0.016f);
    // Nobody gave the content view a frame; the update makes it fill its window.
    ExpectRect(content->GetFrame(), 0, 0, 300, 200);

    // A null device is accepted and draws nothing.
    host.render(nullptr);
    EXPECT_TRUE(fake.history.empty());
    host.render(fake.Device());
    const auto fills = fake.Of(CallKind::Fill);
    ASSERT_GE(fills.size(), 2u);
    // The first fill is the red of the first window and the last is the blue of the second, so
    // later windows are painted over earlier ones. The fills in between are left open.
    EXPECT_EQ(fills.front().color.r, 1.0f);
    EXPECT_EQ(fills.back().color.b, 1.0f);
}

TEST_F(ScriptUiHostTest, ApplyThemeReachesEveryViewOfEveryWindow) {
    ScriptUiHost host;
    VYR::UIView* content = nullptr;
    AddWindow(host, nullptr, &content);
    auto* label = new VYR::UILabel();
    content->AddSubview(label);
    // A colour set by hand on the label, which the theme is expected to overwrite rather than
    // respect.
    label->SetTextColor({0.5f, 0.25f, 0, 1});
    VYR::UITheme::Light().ApplyAsCurrent();
    host.applyThemeToAllViews();
    // The label sits two levels down, in the content view of the window, so the walk has to go
    // below the windows' direct children.
    EXPECT_EQ(label->GetTextColor().r, VYR::UITheme::Light().text.r);
}

}  // namespace
}  // namespace vh::scriptui::test
