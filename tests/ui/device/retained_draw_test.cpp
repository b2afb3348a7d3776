// A window drawn again from its last drawing on the real headless device: the
// pixels of a changed and of an unchanged frame against a full redraw, when a
// drawing is replayed, and the check that catches a change left unmarked.

#include "ui/retained_draw.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/gl_fixture.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/draw_revision.h"
#include "ui/image.h"
#include "ui/label.h"
#include "ui/platform_calls.h"
#include "ui/scroll_view.h"
#include "ui/slider.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace vh::ui::test {
namespace {

using platform::test::DeviceTest;
using platform::test::Pack;
using Outcome = VYR::RetainedDrawing::Outcome;

constexpr const char* kRetainedFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Draws a fill whose colour the test changes behind the toolkit's back.
class UnmarkedView : public VYR::UIView {
public:
    // The colour is read at draw time and nothing tells the toolkit when it was written, so a
    // drawing recorded earlier goes on showing the old one.
    void Draw(GraphicsDevice* device) override {
        VYR_Rect r = GetAbsoluteFrame();
        VYR_FillRect(device, &r, &colour);
    }
    // Written directly by the test: no setter runs, so the draw revision does not move with it.
    VYR_Color colour{0, 1, 0, 1};
};

// The raw view pointers point into the window's tree and are valid only while `window` lives. The
// recording in `kept` starts empty for a test and is carried from one retained frame to the next
// within it.
class RetainedDrawTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VYR::UITheme::Dark().ApplyAsCurrent();
        font = VYR_LoadFont(device, kRetainedFontPath, 12, 32, 95);
        ASSERT_NE(font, nullptr) << "the font of fonts-liberation2";
        // Four different texels, the last one half transparent, so the image adds both a texture
        // of its own and blending to the pixels compared.
        picture = MakeTexture(
            2, 2, {Pack(255, 0, 0, 255), Pack(0, 255, 0, 255), Pack(0, 0, 255, 255), Pack(255, 255, 255, 128)});
        ASSERT_NE(picture, nullptr);
        Build();
    }
    void TearDown() override {
        // The window goes first because its views still hold the font and the picture released on
        // the next lines, and the device must outlive all three.
        window.reset();
        VYR_DestroyTexture(picture);
        VYR_UnloadFont(font);
        VYR::UITheme::Dark().ApplyAsCurrent();
        DeviceTest::TearDown();
    }
    // A window with a title, a label, a button, a check box, a slider, an
    // image and a scroll view whose rows run past its bottom edge.
    void Build() {
        window = std::make_unique<VYR::UIWindow>();
        window->SetFrame({0, 0, 128, 96});
        window->SetTitle("Tools");
        window->SetTitleFont(font);
        label = new VYR::UILabel();
        label->SetFont(font);
        label->SetText("Hello");
        label->SetFrame({4, 2, 50, 14});
        window->AddSubview(label);
        auto* button = new VYR::UIButton();
        button->SetFont(font);
        button->SetTitle("Go");
        button->SetFrame({60, 2, 40, 16});
        window->AddSubview(button);
        box = new VYR::UICheckBox();
        box->SetFont(font);
        box->GetLabel()->SetText("On");
        box->SetFrame({4, 20, 50, 14});
        window->AddSubview(box);
        slider = new VYR::UISlider();
        slider->SetValue(0.25f);
        slider->SetFrame({60, 20, 60, 14});
        window->AddSubview(slider);
        auto* image = new VYR::UIImage();
        image->SetTexture(picture);
        image->SetFrame({100, 40, 20, 20});
        window->AddSubview(image);
        scroll = new VYR::UIScrollView();
        scroll->SetFrame({4, 40, 90, 30});
        scroll->SetBackgroundColor({0.2f, 0.2f, 0.5f, 1});
        for (int i = 0; i < 5; ++i) {
            auto* row = new VYR::UILabel();
            row->SetFont(font);
            row->SetText("Row " + std::to_string(i));
            // Row tops fall at 0, 14, 28, 42 and 56, so the last row ends at 70, the content
            // height set below. In a view 30 high, row 2 (28 to 42) is cut by the bottom edge,
            // which makes the clip matter.
            row->SetFrame({0, 14.0f * static_cast<float>(i), 80, 14});
            scroll->GetContentView()->AddSubview(row);
        }
        scroll->SetContentSize(80, 70);
        window->AddSubview(scroll);
        unmarked = new UnmarkedView();
        // Placed below the image, which ends at 60, and right of the scroll view, which ends at
        // 94, so no other child covers its fill.
        unmarked->SetFrame({100, 70, 20, 10});
        window->AddSubview(unmarked);
    }
    // Both ways start from the same black target and return the whole of it, so two results can be
    // compared byte for byte. The direct way does not touch `kept`: a full redraw between two
    // retained frames leaves the recording as it was.
    std::vector<uint8_t> Frame(bool retained) {
        ClearTo(platform::test::kBlack);
        if (retained)
            VYR::DrawRetained(*window, device, kept);
        else
            window->Draw(device);
        return device->ReadPixels(0, 0, kWidth, kHeight);
    }

    VYR_Font* font = nullptr;
    VYR_Texture* picture = nullptr;
    std::unique_ptr<VYR::UIWindow> window;
    VYR::UILabel* label = nullptr;
    VYR::UICheckBox* box = nullptr;
    VYR::UISlider* slider = nullptr;
    VYR::UIScrollView* scroll = nullptr;
    UnmarkedView* unmarked = nullptr;
    VYR::RetainedDrawing kept;
};

TEST_F(RetainedDrawTest, ChangedAndUnchangedFramesHaveTheFullRedrawsPixels) {
    const auto first = Frame(true);
    EXPECT_EQ(kept.LastOutcome(), Outcome::Recorded);
    EXPECT_TRUE(first == Frame(false));

    label->SetText("Bye");
    box->SetChecked(true);
    slider->SetValue(0.8f);
    // An offset of 20 is inside the 40 that a content height of 70 leaves beyond the view's 30.
    scroll->SetScrollOffset(0, 20);
    // One mark covers the four changes above; the next retained frame then has to record instead
    // of replaying the old drawing.
    VYR::UIMarkDrawChanged();
    const auto changed = Frame(true);
    EXPECT_EQ(kept.LastOutcome(), Outcome::Recorded);
    const auto full = Frame(false);
    EXPECT_TRUE(changed == full);
    // Guards the comparison above: had the changes not reached the pixels, a stale replay would
    // have matched as well.
    EXPECT_FALSE(changed == first);

    // Emptied so that the count below covers the replay alone, which should issue one device call
    // per recorded segment.
    drawCalls.clear();
    const auto unchanged = Frame(true);
    EXPECT_EQ(kept.LastOutcome(), Outcome::Replayed);
    EXPECT_EQ(drawCalls.size(), kept.Recording().Segments().size());
    EXPECT_GT(drawCalls.size(), 3u);  // several textures and clips
    EXPECT_TRUE(unchanged == full);
}

TEST_F(RetainedDrawTest, DrawnAgainWhenTheRevisionRootOrDeviceStateMoves) {
    // `change` runs between two retained draws of the same window, and `outcome` is what the
    // second of them must report.
    struct Case {
        std::string_view name;
        std::function<void(RetainedDrawTest&)> change;
        Outcome outcome;
    };
    VYR::UIView otherRoot;
    otherRoot.SetFrame({0, 0, 10, 10});
    const std::vector<Case> cases = {
        {"nothing", [](RetainedDrawTest&) {}, Outcome::Replayed},
        {"the revision marked", [](RetainedDrawTest&) { VYR::UIMarkDrawChanged(); }, Outcome::Recorded},
        {"the clip left set",
         [](RetainedDrawTest& t) {
             const VYR_IntRect clip{0, 0, 64, 64};
             VYR_SetClipRect(t.device, &clip);
         },
         Outcome::Recorded},
        {"a texture released", [](RetainedDrawTest& t) { VYR_DestroyTexture(t.MakeTexture(1, 1, {Pack(1, 2, 3, 4)})); },
         Outcome::Recorded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what an earlier row may have left, so the first draw leaves a recording made with
        // no clip set. Its own outcome is not checked, since it may record or replay depending on
        // the row before.
        VYR_SetClipRect(device, nullptr);
        VYR::DrawRetained(*window, device, kept);
        c.change(*this);
        VYR::DrawRetained(*window, device, kept);
        // The texture released in the last row belongs to no view of the window, yet its release
        // alone is enough to have the window recorded again.
        EXPECT_EQ(kept.LastOutcome(), c.outcome);
    }
    // Keeps the steps below independent of which row ran last.
    VYR_SetClipRect(device, nullptr);

    // Another root handed the same drawing draws itself.
    VYR::DrawRetained(otherRoot, device, kept);
    // The revision has not moved since the last draw, so it is the different root that forces the
    // recording.
    EXPECT_EQ(kept.LastOutcome(), Outcome::Recorded);

    // A test's table of platform calls sees every call: nothing is kept.
    PlatformCalls calls = DefaultPlatformCalls();
    // Static so that the lambda can count without capturing anything.
    static int fills = 0;
    calls.fillRect = [](GraphicsDevice*, const VYR_Rect*, const VYR_Color*) { ++fills; };
    // The table is a local handed over by address, so it has to be taken out again before the test
    // returns.
    SetPlatformCalls(&calls);
    VYR::DrawRetained(*window, device, kept);
    EXPECT_EQ(kept.LastOutcome(), Outcome::Drawn);
    const int once = fills;
    VYR::DrawRetained(*window, device, kept);
    EXPECT_EQ(kept.LastOutcome(), Outcome::Drawn);
    // The second frame makes the same fills again instead of replaying: if the first made 5, the
    // total is now 10. The check after it rules out a pass with 0 and 0.
    EXPECT_EQ(fills, 2 * once);
    EXPECT_GT(once, 0);
    SetPlatformCalls(nullptr);
}

TEST_F(RetainedDrawTest, TheReplayCheckStopsAtAChangeLeftUnmarked) {
    // This style runs the death statement in a freshly started copy of the test program instead of
    // a bare fork, which would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The switch outlives this test, so its earlier value is put back at the end.
    const bool was = VYR::ReplayChecking();
    VYR::SetReplayChecking(true);
    VYR::DrawRetained(*window, device, kept);
    VYR::DrawRetained(*window, device, kept);  // checked and the same
    EXPECT_EQ(kept.LastOutcome(), Outcome::Replayed);
    // Green becomes magenta with no mark. A plain replay would go on showing green; with checking
    // on, the difference from a fresh drawing ends the process.
    unmarked->colour = {1, 0, 1, 1};
    // The death happens in a child process, so the window and `kept` here are unchanged and the
    // test can go on with them.
    EXPECT_DEATH(VYR::DrawRetained(*window, device, kept), "UI replay check: root .*UIWindow.* first differing batch");
    // Marked, the same change is drawn.
    VYR::UIMarkDrawChanged();
    VYR::DrawRetained(*window, device, kept);
    EXPECT_EQ(kept.LastOutcome(), Outcome::Recorded);
    VYR::SetReplayChecking(was);
}

}  // namespace
}  // namespace vh::ui::test
