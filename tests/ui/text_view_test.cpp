#include "ui/text_view.h"

#include "tests/ui/ui_test_util.h"
#include "ui/window.h"

namespace vh::ui::test {
namespace {

using VYR::UITextView;

class TextViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        view.SetFrame({20, 20, 200, 100});
        view.SetFont(fake.Font());
    }
    // The last clip set before the first text was drawn.
    VYR_IntRect ClipOfText() const {
        VYR_IntRect clip{};
        for (const DrawCall& c : fake.history) {
            if (c.kind == CallKind::Text) break;
            if (c.kind == CallKind::Clip) clip = c.clip;
        }
        return clip;
    }
    UITextView view;
};

TEST_F(TextViewTest, WrapsAtLineFeedsAndBetweenWords) {
    // 200 wide: lines up to 170 pixels, 21 bytes.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\n", {"a", ""}},
        {"\n\n", {"", "", ""}},
        {"a b\nc", {"a b", "c"}},
        {"aaaaaaaaaa bbbbbbbbbbbb", {"aaaaaaaaaa ", "bbbbbbbbbbbb"}},            // the blank stays on its line
        {"aaaaaaaaaa bbbbbbbbb c", {"aaaaaaaaaa bbbbbbbbb ", "c"}},              // 21 bytes fit exactly
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}},  // never broken
        {"ab xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx cd", {"ab ", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ", "cd"}},
        {"a  ", {"a  "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        view.SetText(c.text);
        view.WrapText(fake.Device());
        EXPECT_EQ(view.GetLines(), c.lines);
        EXPECT_FLOAT_EQ(view.GetContentHeight(), static_cast<float>(c.lines.size()) * 16 + 20);
        EXPECT_FALSE(view.NeedsWrap());
    }
    // A narrow view still allows 10 pixels.
    view.SetFrame({0, 0, 20, 100});
    view.SetText("a b");
    view.WrapText(fake.Device());
    EXPECT_EQ(view.GetLines(), (std::vector<std::string>{"a ", "b"}));
}

TEST_F(TextViewTest, EmptyTextOrNoFontWrapsAgainAtEveryDraw) {
    view.SetText("abc");
    view.Draw(fake.Device());
    view.SetText("");
    view.Draw(fake.Device());
    EXPECT_TRUE(view.GetLines().empty());
    EXPECT_FLOAT_EQ(view.GetContentHeight(), 0);
    EXPECT_TRUE(view.NeedsWrap());
    fake.Clear();
    view.Draw(fake.Device());
    EXPECT_TRUE(fake.Of(CallKind::Text).empty());
    EXPECT_TRUE(view.NeedsWrap());

    UITextView noFont;
    noFont.SetFrame({0, 0, 100, 100});
    noFont.SetText("abc");
    noFont.Draw(fake.Device());
    EXPECT_TRUE(noFont.GetLines().empty());
    EXPECT_TRUE(noFont.NeedsWrap());
}

TEST_F(TextViewTest, ContentHeightVisibleLinesAndBaselines) {
    fake.ayHeight = 20;
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += std::to_string(i) + (i < 9 ? "\n" : "");
    view.SetText(ten);
    view.Draw(fake.Device());
    EXPECT_FLOAT_EQ(view.GetLineHeight(), 20);
    EXPECT_FLOAT_EQ(view.GetContentHeight(), 220);
    // 100 high: five lines fit, two more are drawn for the partial ones.
    auto texts = fake.Of(CallKind::Text);
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0].text, "0");
    EXPECT_FLOAT_EQ(texts[0].from.x, 30);
    EXPECT_FLOAT_EQ(texts[0].from.y, 20 + 10 + 12);
    EXPECT_FLOAT_EQ(texts[1].from.y, 20 + 10 + 20 + 12);

    view.SetScrollOffset(0, 65);
    fake.Clear();
    view.Draw(fake.Device());
    texts = fake.Of(CallKind::Text);
    ASSERT_EQ(texts.size(), 7u);  // lines 3 to 9
    EXPECT_EQ(texts[0].text, "3");
    EXPECT_FLOAT_EQ(texts[0].from.y, 20 + 10 - 65 + 60 + 12);
    // The indicator: 4 wide, 6 in from the right, at offset / content height.
    const auto fills = fake.Of(CallKind::Fill);
    const VYR_Rect bar = fills.back().rect;
    ExpectRect(bar, 20 + 200 - 6, 20 + 65.0f / 220 * 100, 4, 100.0f / 220 * 100);
    EXPECT_TRUE(SameColor(fills.back().color, {0.6f, 0.6f, 0.6f, 0.8f}));
}

TEST_F(TextViewTest, AutoScrollOnlyWhenTheTextChanged) {
    fake.ayHeight = 20;
    view.SetAutoScrollToBottom(true);
    std::string text;
    for (int i = 0; i < 10; ++i) text += "line\n";  // 11 lines: content 240
    view.SetText(text);
    view.Draw(fake.Device());
    EXPECT_FLOAT_EQ(view.GetScrollY(), 140);

    view.SetScrollOffset(0, 0);
    view.SetText(text);
    view.Draw(fake.Device());
    EXPECT_FLOAT_EQ(view.GetScrollY(), 0);

    view.SetText(text + "more");
    view.Draw(fake.Device());
    EXPECT_FLOAT_EQ(view.GetScrollY(), 140);

    // Without auto-scroll a change does not scroll.
    UITextView plain;
    plain.SetFrame({0, 0, 200, 100});
    plain.SetFont(fake.Font());
    plain.SetText(text);
    plain.Draw(fake.Device());
    EXPECT_FLOAT_EQ(plain.GetScrollY(), 0);
}

TEST_F(TextViewTest, TextIsClippedInsideTheClipInForceWhichComesBack) {
    view.SetText("hello");
    // No clip in force: the view's own frame, then clipping off again.
    view.Draw(fake.Device());
    const VYR_IntRect own = ClipOfText();
    EXPECT_EQ(own.x, 20);
    EXPECT_EQ(own.width, 200);
    EXPECT_FALSE(fake.clipOn);

    // Inside a clipped window: the overlap, and the window's clip restored.
    VYR::UIWindow window;
    window.SetFrame({0, 0, 100, 80});
    auto* inner = new UITextView();
    inner->SetFrame({20, 20, 200, 100});
    inner->SetFont(fake.Font());
    inner->SetText("hello");
    window.AddSubview(inner);
    auto* sibling = new VYR::UIView();
    sibling->SetFrame({0, 0, 10, 10});
    sibling->SetBackgroundColor({1, 0, 0, 1});
    window.AddSubview(sibling);
    fake.Clear();
    window.Draw(fake.Device());
    const VYR_IntRect clip = ClipOfText();
    EXPECT_EQ(clip.x, 20);
    EXPECT_EQ(clip.y, 20);
    EXPECT_EQ(clip.width, 80);
    EXPECT_EQ(clip.height, 60);
    // The sibling drawn after the text view is still inside the window's clip.
    bool siblingSeen = false, on = false;
    VYR_IntRect current{};
    for (const DrawCall& c : fake.history) {
        if (c.kind == CallKind::Clip) on = c.clipOn, current = c.clip;
        if (c.kind == CallKind::Fill && SameColor(c.color, {1, 0, 0, 1})) {
            siblingSeen = true;
            EXPECT_TRUE(on);
            EXPECT_EQ(current.width, 100);
        }
    }
    EXPECT_TRUE(siblingSeen);
    const auto clips = fake.Of(CallKind::Clip);
    ASSERT_GE(clips.size(), 2u);
    EXPECT_TRUE(clips[clips.size() - 2].clipOn);  // the window's clip, back after the text
    EXPECT_EQ(clips[clips.size() - 2].clip.width, 100);
    EXPECT_FALSE(fake.clipOn);  // and the window's own end
}

}  // namespace
}  // namespace vh::ui::test
