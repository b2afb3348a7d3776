// Lists and stacks grow by placing only what was appended; these tests hold
// the laid-out frames to those of a whole layout after every step.

#include <random>

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"
#include "ui/list_view.h"
#include "ui/stack_view.h"

namespace vh::ui::test {
namespace {

using VYR::UIListView;
using VYR::UIStackView;
using VYR::UIView;

bool SameFrame(const VYR_Rect& a, const VYR_Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The list as a whole layout leaves it: every item W wide and one item
// height high, visible items stacked from 0 with one pixel between them,
// hidden ones where they were. Steps that lay nothing out (hiding an item,
// moving one) only take effect at the next layout.
struct ListModel {
    struct Item {
        VYR_Rect frame;
        bool visible;
    };
    std::vector<Item> items;
    float width = 0, itemHeight = 30;
    void Layout() {
        float y = 0;
        for (Item& it : items) {
            it.frame.width = width;
            it.frame.height = itemHeight;
            if (!it.visible) continue;
            it.frame.x = 0;
            it.frame.y = y;
            y += itemHeight + 1;
        }
    }
};

class ListLayoutTest : public UiTest {
protected:
    void ExpectSame(const UIListView& list, const ListModel& model, int step) {
        ASSERT_EQ(list.GetItems().size(), model.items.size()) << "step " << step;
        for (size_t i = 0; i < model.items.size(); ++i) {
            const VYR_Rect got = list.GetItems()[i]->GetFrame(), want = model.items[i].frame;
            ASSERT_TRUE(SameFrame(got, want)) << "step " << step << " item " << i << ": (" << got.x << ", " << got.y
                                              << ", " << got.width << ", " << got.height << ") want (" << want.x << ", "
                                              << want.y << ", " << want.width << ", " << want.height << ")";
        }
        const float content = static_cast<float>(model.items.size()) * (model.itemHeight + 1);
        EXPECT_EQ(list.GetContentHeight(), content) << "step " << step;
        EXPECT_EQ(list.GetContentWidth(), model.width) << "step " << step;
    }
};

TEST_F(ListLayoutTest, AppendsPlaceItemsWhereAWholeLayoutWould) {
    UIListView list;
    list.SetFrame({5, 5, 240, 300});
    ListModel model;
    model.width = 240;
    std::mt19937 rng(77);
    for (int step = 0; step < 400; ++step) {
        const unsigned op = rng() % 20;
        if (op < 12 || model.items.empty()) {
            // Appends: text buttons, and plain views of their own size and
            // place, some hidden before they join.
            if (op % 3 == 0) {
                auto* v = new UIView();
                const VYR_Rect f{float(rng() % 50), float(rng() % 50), float(rng() % 90), float(rng() % 40)};
                v->SetFrame(f);
                const bool visible = rng() % 4 != 0;
                v->SetVisible(visible);
                list.AddItem(v);
                model.items.push_back({f, visible});
            } else {
                list.AddTextItem("row " + std::to_string(step));
                model.items.push_back({{0, 0, 0, 0}, true});
            }
            model.Layout();
        } else if (op < 15) {
            // Hidden or shown again: nothing moves until the next layout.
            const size_t i = rng() % model.items.size();
            const bool visible = !model.items[i].visible;
            list.GetItems()[i]->SetVisible(visible);
            model.items[i].visible = visible;
        } else if (op < 17) {
            // Moved by someone else: put back by the next layout.
            const size_t i = rng() % model.items.size();
            const VYR_Rect f{float(rng() % 30), float(rng() % 900), float(10 + rng() % 90), float(5 + rng() % 40)};
            list.GetItems()[i]->SetFrame(f);
            model.items[i].frame = f;
        } else if (op < 18) {
            model.itemHeight = float(16 + rng() % 20);
            list.SetItemHeight(model.itemHeight);
            model.Layout();
        } else if (op < 19) {
            model.width = float(100 + rng() % 200);
            list.SetFrame({5, 5, model.width, 300});
            model.Layout();
        } else {
            // A whole layout on demand changes nothing once laid out.
            list.LayoutSubviews();
            model.Layout();
        }
        if (op < 12 || op >= 17) ExpectSame(list, model, step);
    }
    list.LayoutSubviews();
    model.Layout();
    ExpectSame(list, model, -1);
}

TEST_F(ListLayoutTest, ItemsThatFollowTheStackSizeAndAfterRemovingAll) {
    UIListView list;
    list.SetFrame({0, 0, 200, 300});
    ListModel model;
    model.width = 200;
    // An item stretched with its parent: the stack's growth moves it, so
    // the list lays everything out again, as before.
    auto* stretched = new VYR::UIButton();
    stretched->SetAutoresizingMask(15);
    list.AddItem(stretched);
    model.items.push_back({{0, 0, 0, 0}, true});
    for (int i = 0; i < 5; ++i) {
        list.AddTextItem("x");
        model.items.push_back({{0, 0, 0, 0}, true});
    }
    // Every append lays all items out and then grows the stack by 31, and
    // the stretched item with it.
    model.Layout();
    model.items[0].frame.height += 31;
    for (size_t i = 1; i < model.items.size(); ++i) model.items[i].frame.y += 31;
    ExpectSame(list, model, 0);

    list.RemoveAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetContentHeight(), 0);
    model.items.clear();
    for (int i = 0; i < 300; ++i) {
        list.AddTextItem("again");
        model.items.push_back({{0, 0, 0, 0}, true});
    }
    stretched = nullptr;  // deleted with the others
    model.Layout();
    ExpectSame(list, model, 1);
    EXPECT_EQ(list.GetItems()[299]->GetFrame().y, 299 * 31);
}

TEST_F(ListLayoutTest, StackAppendsMatchAWholeLayoutOnBothAxesAndEveryAlignment) {
    for (int axis : {VYR::kStackAxisVertical, VYR::kStackAxisHorizontal})
        for (int alignment : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " alignment " << alignment);
            UIStackView stack;
            stack.SetFrame({0, 0, 300, 200});
            stack.SetAxis(axis);
            stack.SetAlignment(alignment);
            stack.SetSpacing(3);
            std::mt19937 rng(alignment * 2 + axis);
            for (int i = 0; i < 120; ++i) {
                auto* v = new UIView();
                v->SetFrame({float(rng() % 40), float(rng() % 40), float(1 + rng() % 60), float(1 + rng() % 60)});
                v->SetVisible(rng() % 5 != 0);
                stack.AddArrangedSubview(v);
                if (i % 17 == 5) stack.GetArrangedSubviews()[rng() % (i + 1)]->SetVisible(rng() % 2 == 0);
            }
            std::vector<VYR_Rect> appended;
            for (const UIView* v : stack.GetArrangedSubviews()) appended.push_back(v->GetFrame());
            stack.LayoutSubviews();
            for (size_t i = 0; i < appended.size(); ++i)
                EXPECT_TRUE(SameFrame(stack.GetArrangedSubviews()[i]->GetFrame(), appended[i])) << "view " << i;
        }
}

}  // namespace
}  // namespace vh::ui::test
