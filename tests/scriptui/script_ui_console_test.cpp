// Console windows: the height rule, the log buffer and its byte cap, and the
// status line.

#include <cstdint>
#include <string>
#include <string_view>

#include "scriptui/script_ui_host.h"
#include "tests/scriptui/script_ui_test_util.h"
#include "ui/bars.h"
#include "ui/label.h"
#include "ui/text_view.h"

namespace vh::scriptui::test {
namespace {

using Game::Scripting::ScriptUiHost;
using vh::ui::test::CallKind;

// Tests hold handles, as a script does, and the two helpers turn a handle into the real view so
// that what the host reports can be compared with what the widget holds.
class ScriptUiConsoleTest : public ScriptUiTest {
protected:
    void SetUp() override {
        ScriptUiTest::SetUp();
        AttachShell();
    }
    VYR::UIWindow* Window(int64_t handle) { return dynamic_cast<VYR::UIWindow*>(host.findView(handle)); }
    // The log is a direct child of the view that the host gives as parent for new widgets, so only
    // that level is searched. The first text view wins.
    VYR::UITextView* TextView(int64_t handle) {
        for (VYR::UIView* v : host.resolveParentView(Window(handle))->GetSubviews())
            if (auto* text = dynamic_cast<VYR::UITextView*>(v)) return text;
        return nullptr;
    }
    ScriptUiHost host;
};

TEST_F(ScriptUiConsoleTest, HeightsFollowTheBackBuffer) {
    struct Case {
        std::string_view name;
        int screenHeight;
        int64_t requested;
        float y, height;
    };
    // The height is 30% of the screen for requests of zero or less, at most 300: 1080 gives 324,
    // cut to 300. It is then kept between 120 and the screen height, with 120 winning on smaller
    // screens. The window sits at the bottom, so y is 1080 - 300 = 780, and never below 0: a
    // screen of 100 gives 0, not -20.
    const Case cases[] = {
        {"default is 30% up to 300", 1080, 0, 780, 300},
        {"at least 120", 1080, 50, 960, 120},
        {"at most the screen", 1080, 5000, 0, 1080},
        {"a negative height is the default", 1080, -40, 780, 300},
        {"30% of a small screen is raised to 120", 200, 0, 80, 120},
        {"a screen below 120 still gets 120", 100, 0, 0, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings must be in place before the window is made, since its frame is worked out
        // from them.
        Game::GetSettings().windowWidth = 1920;
        Game::GetSettings().windowHeight = c.screenHeight;
        const int64_t console = host.createConsoleWindow(c.requested);
        ASSERT_GT(console, 0);
        ExpectRect(Window(console)->GetFrame(), 0, c.y, 1920, c.height);
        EXPECT_TRUE(Window(console)->IsVisible());
    }
}

TEST_F(ScriptUiConsoleTest, AConsoleIsAnOrdinaryWindowWithALogAndAStatusLine) {
    const int64_t main = host.createWindow("Main");
    const int64_t console = host.createConsoleWindow(200);
    EXPECT_EQ(VYR::UIWindow::GetActiveWindow(), Window(main));  // not made active
    EXPECT_EQ(Window(console)->GetTitle(), "Console");
    auto* status = dynamic_cast<VYR::UIStatusBar*>(Window(console)->GetStatusBar());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetTextLabel()->GetText(), "Ready");
    ASSERT_TRUE(host.consoleSetStatus(console, "Loading"));
    EXPECT_EQ(status->GetTextLabel()->GetText(), "Loading");

    // Widgets can go in it, and its log fills the content.
    EXPECT_GT(host.createButton(console, "b"), 0);
    // The log gets its size during layout, so an update has to run before its frame is checked.
    host.update(0.016f);
    ExpectRect(TextView(console)->GetFrame(), 0, 0, 1280, 200);

    // An ordinary window has no log: appending reports failure and reading gives an empty text.
    EXPECT_FALSE(host.consoleAppend(main, "x"));
    EXPECT_EQ(host.consoleGetText(main), "");
}

TEST_F(ScriptUiConsoleTest, AppendsJoinWithLineFeeds) {
    const int64_t console = host.createConsoleWindow(0);
    // The line feed goes in front of new text and only when the log already holds something. An
    // empty append thus changes nothing here, but adds a bare line feed after "a\nb" below.
    ASSERT_TRUE(host.consoleAppend(console, ""));
    EXPECT_EQ(host.consoleGetText(console), "");
    ASSERT_TRUE(host.consoleAppend(console, "a"));
    ASSERT_TRUE(host.consoleAppend(console, "b"));
    EXPECT_EQ(host.consoleGetText(console), "a\nb");
    ASSERT_TRUE(host.consoleAppend(console, ""));
    EXPECT_EQ(host.consoleGetText(console), "a\nb\n");
    EXPECT_EQ(TextView(console)->GetText(), "a\nb\n");
    ASSERT_TRUE(host.consoleClear(console));
    EXPECT_EQ(host.consoleGetText(console), "");
    EXPECT_EQ(TextView(console)->GetText(), "");
}

TEST_F(ScriptUiConsoleTest, TheLogKeepsItsLast20000Bytes) {
    constexpr size_t kCap = ScriptUiHost::kConsoleBufferBytes;
    static_assert(kCap == 20000);
    // 25,000 bytes: a run of "x", then two-byte characters placed so that
    // the cut falls in the middle of one.
    std::string big(4999, 'x');
    // 4999 + 20000 + 1 makes 25000 bytes, so the cut falls at offset 5000. The first two-byte
    // character starts at 4999, which puts its second byte, 0xA9, first in the tail.
    for (int i = 0; i < 10000; ++i) big += "\xC3\xA9";
    big += "z";
    ASSERT_EQ(big.size(), 25000u);
    const std::string tail = big.substr(big.size() - kCap);
    ASSERT_EQ(static_cast<unsigned char>(tail[0]), 0xA9);  // a continuation byte

    for (bool afterEarlierText : {false, true}) {
        SCOPED_TRACE(afterEarlierText ? "after earlier text" : "into an empty log");
        const int64_t console = host.createConsoleWindow(0);
        if (afterEarlierText) {
            ASSERT_TRUE(host.consoleAppend(console, std::string(300, 'o')));
        }
        ASSERT_TRUE(host.consoleAppend(console, big));
        // The cap counts bytes and does not move to a character boundary, so the log may begin
        // with half a character. The text view must hold exactly the same bytes.
        EXPECT_EQ(host.consoleGetText(console), tail);
        EXPECT_EQ(TextView(console)->GetText(), tail);
    }

    // Many small appends: the oldest bytes go first.
    const int64_t console = host.createConsoleWindow(0);
    std::string all;
    // The lines come to 25890 bytes and the line feeds between them to 2999, 28889 in all, so the
    // first 8889 bytes must have been dropped along the way.
    for (int i = 0; i < 3000; ++i) {
        const std::string line = "line " + std::to_string(i);
        ASSERT_TRUE(host.consoleAppend(console, line));
        all += (all.empty() ? "" : "\n") + line;
    }
    EXPECT_EQ(host.consoleGetText(console), all.substr(all.size() - kCap));

    // The cut buffer still draws.
    fake.Clear();
    // The two consoles from the loop are still in the host, so this frame also covers logs that
    // begin in the middle of a character.
    host.update(0.016f);
    host.render(fake.Device());
    EXPECT_FALSE(fake.Of(CallKind::Text).empty());
}

}  // namespace
}  // namespace vh::scriptui::test
