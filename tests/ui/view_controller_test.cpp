/*
 * Follows a controller's view from its lazy creation to its deletion. GetView runs LoadView and
 * ViewDidLoad when no view is held and otherwise returns the held one. The controller deletes the
 * view it holds even when that view sits in a parent, whereas TakeView passes ownership to the
 * caller and leaves the controller unloaded, ready to build another.
 */
#include "ui/view_controller.h"

#include "tests/ui/ui_test_util.h"

namespace vh::ui::test {
namespace {

using VYR::UIView;
using VYR::UIViewController;

class CountingController : public UIViewController {
public:
    int loads = 0, didLoads = 0;
    bool makeNothing = false;
    void LoadView() override {
        ++loads;
        if (!makeNothing) UIViewController::LoadView();
    }
    void ViewDidLoad() override {
        UIViewController::ViewDidLoad();
        ++didLoads;
    }
};

// Counts what reaches it.
class Probe : public UIView {
public:
    int updates = 0, draws = 0;
    void Update(float) override { ++updates; }
    void Draw(GraphicsDevice*) override { ++draws; }
    // Accepting everything lets the controller's own return value show that the event got through.
    bool HandleEvent(const VYR_Event&) override { return true; }
};

using ControllerTest = UiTest;

TEST_F(ControllerTest, LoadsOnceLazilyAndUnloadedCallsDoNothing) {
    CountingController c;
    c.Update(0.1f);
    c.Draw(fake.Device());
    EXPECT_FALSE(c.HandleEvent(MouseDown(0, 0)));
    EXPECT_EQ(c.loads, 0);
    EXPECT_FALSE(c.IsViewLoaded());

    UIView* v = c.GetView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(c.GetView(), v);
    EXPECT_EQ(c.loads, 1);
    EXPECT_EQ(c.didLoads, 1);
    ExpectRect(v->GetFrame(), 0, 0, 0, 0);

    // Passed on once loaded.
    auto* probe = new Probe();
    v->AddSubview(probe);
    c.Update(0.1f);
    c.Draw(fake.Device());
    EXPECT_TRUE(c.HandleEvent(MouseDown(0, 0)));
    EXPECT_EQ(probe->updates, 1);
    EXPECT_EQ(probe->draws, 1);
}

TEST_F(ControllerTest, TakeViewThenGetViewBuildsASecondViewAndTheTakenOneOutlivesTheController) {
    auto* c = new CountingController();
    UIView* first = c->GetView();
    UIView* taken = c->TakeView();
    EXPECT_EQ(taken, first);
    EXPECT_FALSE(c->IsViewLoaded());
    c->Update(0.1f);
    EXPECT_FALSE(c->HandleEvent(MouseDown(0, 0)));
    EXPECT_EQ(c->loads, 1);

    UIView* second = c->GetView();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, taken);
    EXPECT_EQ(c->didLoads, 2);

    // The held view leaves its parent when the controller dies; the taken one lives on.
    UIView parent;
    parent.AddSubview(second);
    // From here the parent owns the second view, so deleting the controller leaves it in place and
    // the parent's destructor deletes it.
    c->TakeView();
    delete c;
    EXPECT_EQ(parent.GetSubviews().size(), 1u);
    taken->SetFrame({1, 2, 3, 4});
    delete taken;

    auto* d = new CountingController();
    UIView holder;
    holder.AddSubview(d->GetView());
    delete d;  // deletes its view, which leaves the holder
    EXPECT_TRUE(holder.GetSubviews().empty());
}

TEST_F(ControllerTest, AViewDeletedWithItsPresentingTreeLeavesTheControllerUnloaded) {
    CountingController c;
    auto* window = new UIView();
    window->AddSubview(c.GetView());
    // The window deletes the controller's view along with itself. The controller has to learn of
    // it, or its destructor at the end of this test would delete the view a second time.
    delete window;
    EXPECT_FALSE(c.IsViewLoaded());
    c.Update(0.1f);
    c.Draw(fake.Device());
    EXPECT_FALSE(c.HandleEvent(MouseDown(0, 0)));
    EXPECT_NE(c.GetView(), nullptr);  // a fresh one
    EXPECT_EQ(c.didLoads, 2);
}

TEST_F(ControllerTest, ALoadViewThatMakesNothingRunsAgainEachTime) {
    CountingController c;
    c.makeNothing = true;
    EXPECT_EQ(c.GetView(), nullptr);
    EXPECT_EQ(c.GetView(), nullptr);
    EXPECT_EQ(c.loads, 2);
    // ViewDidLoad runs even though no view was made, so an override cannot take a view for
    // granted.
    EXPECT_EQ(c.didLoads, 2);
}

}  // namespace
}  // namespace vh::ui::test
