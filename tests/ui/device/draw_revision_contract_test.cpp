// Every widget kind against the draw revision's contract (see
// tests/support/draw_revision_contract.h): each row of a kind's table is one
// operation, drawn before and after on the real device with the batches
// caught on their way to the GPU. A new widget kind is one more entry in
// Kinds().

#include "tests/support/draw_revision_contract.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/vyr_platform.h"
#include "tests/support/gl_fixture.h"
#include "ui/bars.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/color_picker.h"
#include "ui/dropdown.h"
#include "ui/grid_view.h"
#include "ui/image.h"
#include "ui/keys.h"
#include "ui/label.h"
#include "ui/list_view.h"
#include "ui/menu.h"
#include "ui/modal_dialog.h"
#include "ui/property_grid.h"
#include "ui/scroll_view.h"
#include "ui/slider.h"
#include "ui/stack_view.h"
#include "ui/tab_view.h"
#include "ui/table_view.h"
#include "ui/text_input.h"
#include "ui/text_view.h"
#include "ui/theme.h"
#include "ui/tile_palette.h"
#include "ui/window.h"

namespace vh::ui::revision_test {
namespace {

using namespace VYR;
using vh::test::Expect;

// Both test fonts come from this one file at different sizes, so the rows that switch fonts change
// the size of the letters and not the typeface.
constexpr const char* kFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
// Covers x 20..220 and y 60..160 of the 400 x 300 window. The point 390, 290 lies outside it,
// which is why the rows below use that point for a pointer that is elsewhere.
constexpr VYR_Rect kWidgetFrame{20, 60, 200, 100};
constexpr VYR_Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1};

// Rows of a table, one line each.
struct Rows : UITableViewDataSource, UITableViewDelegate {
    // Read live by the methods below. The table is given a pointer to this object, so the object
    // must outlive the table; it sits in the Scene, which Run keeps until after the window is
    // deleted.
    std::vector<std::string> rows;
    // The section is ignored: each section the table asks about would show the same rows.
    int NumberOfRowsInSection(UITableView*, int) override { return static_cast<int>(rows.size()); }
    UITableViewCell* GetCell(UITableView* table, int, int row) override {
        // Null when no used cell is waiting under this name, in which case a new one is made. The
        // name must match the one given to the constructor, or cells would not be found again.
        UITableViewCell* cell = table->DequeueReusableCell("row");
        if (!cell) cell = new UITableViewCell("row");
        // Set on reused cells too, since those still carry the text of the row they showed before.
        cell->GetTextLabel()->SetText(rows[static_cast<size_t>(row)]);
        return cell;
    }
    // With 20 rows this makes 480 pixels of content in a frame 100 high, so the wheel has
    // something to scroll.
    float HeightForRow(UITableView*, int, int) override { return 24; }
};

// A window titled "Main" holding a plain sibling (drawn first, under the
// widget's corner) and the widget under test.
struct Scene {
    // The fonts and textures are borrowed from the suite, which creates them once and releases
    // them at its end; a scene must not free them.
    VYR_Font* font = nullptr;
    VYR_Font* otherFont = nullptr;
    VYR_Texture* texture = nullptr;  // 64 x 64
    VYR_Texture* otherTexture = nullptr;
    // Deleted by Run at the end of each operation, together with the views still in its tree.
    UIWindow* window = nullptr;
    // Overlaps the widget by 50 x 50 pixels at its top left corner, so changing which of the two
    // is in front changes the picture.
    UIView* sibling = nullptr;
    // An operation may detach this view from the window, or delete it. One that deletes it must
    // set this to null, because Run looks at it afterwards.
    UIView* widget = nullptr;
    Rows rows;
    // Filled by the ModalDialog kind alone and null for the others. The controller is not a view,
    // so Run deletes it separately from the window.
    UIModelDialogController* dialog = nullptr;
};

using Op = vh::test::ContractOp<Scene>;

// Lets a row of a kind's table be written against the widget's own class instead of the Scene.
// Both callbacks are wrapped in functions that take the Scene and cast its widget to W. The cast
// is unchecked, so W must be the class that the kind's make function really returns, or a base of
// it.
template <class W>
Op On(std::string name, Expect expect, std::function<void(W&, Scene&)> apply,
      std::function<void(W&, Scene&)> prepare = nullptr) {
    // The widget is looked up when the operation runs, not when the table is built, because at
    // that time no scene exists yet. The callback is captured by value, since the table outlives
    // this call.
    Op op{std::move(name), expect, [apply](Scene& s) { apply(*static_cast<W*>(s.widget), s); }};
    // Left empty when no preparation is given, so the wrapper never calls an empty function. What
    // a row prepares belongs to the state before the operation, not to the change being judged.
    if (prepare) op.prepare = [prepare](Scene& s) { prepare(*static_cast<W*>(s.widget), s); };
    return op;
}

// One widget kind with its table. Rows do not build on one another: Run calls make again for each
// operation, so a row always starts from the state make gives and what its own prepare adds.
struct Kind {
    std::string name;
    // Returns a widget without a parent; Run puts it into the window. It may also fill other
    // members of the Scene, as the TableView and ModalDialog kinds do.
    std::function<UIView*(Scene&)> make;
    std::vector<Op> ops;
};

// ---------------------------------------------------------------- events

VYR_Vec2 Centre(const UIView* v) {
    // Taken from the absolute frame because events are given to the window, while a nested view's
    // own frame is relative to its parent. An absolute frame of 20, 60, 200, 100 gives 120, 110.
    const VYR_Rect a = v->GetAbsoluteFrame();
    return {a.x + a.width / 2, a.y + a.height / 2};
}

// Hands the event straight to the window's handler, past the platform's event queue, so its effect
// is there when the operation returns and before the next draw.
void Send(Scene& s, VYR_Event e) { s.window->HandleEvent(e); }

void Move(Scene& s, VYR_Vec2 p) {
    VYR_Event e{};
    e.type = VYR_EVENT_MOUSE_MOVE;
    // Positions are cut to whole pixels: 120.5 becomes 120. Aim a few pixels inside a target and
    // not at its very edge.
    e.mouseMove = {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), 0, 0};
    Send(s, e);
}

// Sends one half of a click. A press without its release leaves the widget pressed, which is what
// the drag rows prepare before they move the pointer.
void Button(Scene& s, int type, VYR_Vec2 p) {
    VYR_Event e{};
    e.type = type;
    e.mouseButton = {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), 1};
    Send(s, e);
}

// Press and release at the same point with no move between them, so nothing is dragged.
void Click(Scene& s, VYR_Vec2 p) {
    Button(s, VYR_EVENT_MOUSE_DOWN, p);
    Button(s, VYR_EVENT_MOUSE_UP, p);
}

void Wheel(Scene& s, VYR_Vec2 p, int notches) {
    VYR_Event e{};
    e.type = VYR_EVENT_MOUSE_WHEEL;
    // The position goes along with the notches. The rows use negative notches: a view resting at
    // offset 0 can only move away from its start, so the other direction would show no change.
    e.mouseWheel = {0, notches, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
    Send(s, e);
}

void Key(Scene& s, int key, int modifiers = 0) {
    VYR_Event e{};
    // Just the press is sent, with no release after it. The receiver must already have the focus,
    // so rows that use this give it the focus in their prepare step.
    e.type = VYR_EVENT_KEY_DOWN;
    e.key = {key, modifiers};
    Send(s, e);
}

void Type(Scene& s, const char* text) {
    VYR_Event e{};
    e.type = VYR_EVENT_TEXT;
    // Text longer than the event's buffer is cut, and the copy is always terminated.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    Send(s, e);
}

// The view has no parent yet. Whoever receives it through AddSubview, AddTab or a similar call
// takes it over; the table rows do not delete it afterwards.
UIView* Plain(VYR_Rect frame, VYR_Color color) {
    auto* v = new UIView();
    v->SetFrame(frame);
    v->SetBackgroundColor(color);
    return v;
}

// The theme is taken by value because its fonts are replaced here, leaving the caller's copy
// alone. Using the scene's font for the three font slots keeps the lettering the same, so what the
// light theme row shows comes from the rest of the theme.
void ApplyTheme(Scene& s, UITheme theme) {
    theme.defaultFont = theme.headerFont = theme.smallFont = s.font;
    theme.ApplyAsCurrent();
    // Making a theme current and handing it to the window are two steps. The label row for the
    // theme's font does the first without the second.
    s.window->ApplyTheme();
}

// ---------------------------------------------------------------- the table

// What every view answers to, whatever its kind.
std::vector<Op> CommonOps() {
    // These rows run on whatever make returned, so they may use nothing beyond UIView and the
    // window. kChanges and kSame are for outcomes that hold for each kind. kContract marks the
    // rows where the kind decides whether the picture changes, such as a background colour or a
    // pointer over the widget.
    return {
        {"moved", Expect::kChanges,
         [](Scene& s) {
             // Takes a copy and shifts x alone; width and height stay, so the row is about
             // position and not about a new layout.
             VYR_Rect f = s.widget->GetFrame();
             f.x += 7;
             s.widget->SetFrame(f);
         }},
        {"the same frame", Expect::kSame, [](Scene& s) { s.widget->SetFrame(s.widget->GetFrame()); }},
        {"hidden", Expect::kChanges, [](Scene& s) { s.widget->SetVisible(false); }},
        {"shown while shown", Expect::kSame, [](Scene& s) { s.widget->SetVisible(true); }},
        {"background colour", Expect::kContract,
         [](Scene& s) {
             // A widget that paints its own fill may not show this colour at all, hence kContract.
             s.widget->SetBackgroundColor({0.3f, 0.2f, 0.6f, 1});
         }},
        {"the same background colour", Expect::kSame,
         [](Scene& s) { s.widget->SetBackgroundColor(s.widget->GetBackgroundColor()); }},
        {"border", Expect::kContract,
         [](Scene& s) {
             // Both calls belong to one operation, and the pictures are compared before the first
             // and after the second.
             s.widget->SetBorderWidth(3);
             s.widget->SetBorderColor(kGreen);
         }},
        {"sibling brought to the front", Expect::kChanges, [](Scene& s) { s.window->BringSubviewToFront(s.sibling); }},
        {"brought to the front while in front", Expect::kSame,
         [](Scene& s) { s.window->BringSubviewToFront(s.widget); }},
        // Some widgets draw only the children they made.
        {"a child added", Expect::kContract,
         [](Scene& s) {
             // The added view now belongs to the widget and goes away with it.
             s.widget->AddSubview(Plain({0, 0, 10, 10}, kBlue));
         }},
        {"removed", Expect::kChanges, [](Scene& s) { s.widget->RemoveFromSuperview(); }},
        {"deleted", Expect::kChanges,
         [](Scene& s) {
             // Deleting a view that is still in the window must take it out of the drawing too.
             // The pointer is cleared so that Run does not delete the widget a second time; the
             // "removed" row above leaves a live widget without a parent, which Run does delete.
             delete s.widget;
             s.widget = nullptr;
         }},
        {"light theme", Expect::kChanges, [](Scene& s) { ApplyTheme(s, UITheme::Light()); }},
        {"pointer over it", Expect::kContract, [](Scene& s) { Move(s, Centre(s.widget)); }},
        {"pointer moving elsewhere", Expect::kSame,
         [](Scene& s) {
             // The pointer has not been over the widget in this scene, so there is no hover to end
             // and nothing may change.
             Move(s, {390, 290});
         }},
        {"a frame's update", Expect::kSame, [](Scene& s) { s.window->Update(0.016f); }},
    };
}

// Builds the tables anew on each call. It creates functions but no widgets, fonts or textures,
// which matters because it is also called to count and name the tests, before the suite's window
// and device exist.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    kinds.push_back(
        {"Label",
         [](Scene& s) {
             // The kSame rows lean on this starting state: the text set here, the scene's font,
             // and the label's own defaults of left alignment with wrapping on. If a default
             // changes, the matching row has to change too.
             auto* w = new UILabel();
             w->SetText("Hello there");
             w->SetFont(s.font);
             return w;
         },
         {
             On<UILabel>("text", Expect::kChanges, [](UILabel& w, Scene&) { w.SetText("Goodbye"); }),
             On<UILabel>("the same text", Expect::kSame, [](UILabel& w, Scene&) { w.SetText("Hello there"); }),
             On<UILabel>("colour", Expect::kChanges, [](UILabel& w, Scene&) { w.SetTextColor(kRed); }),
             On<UILabel>("the same colour", Expect::kSame,
                         [](UILabel& w, Scene&) { w.SetTextColor(w.GetTextColor()); }),
             On<UILabel>("alignment", Expect::kChanges, [](UILabel& w, Scene&) { w.SetAlignment(kTextAlignRight); }),
             On<UILabel>("the same alignment", Expect::kSame,
                         [](UILabel& w, Scene&) { w.SetAlignment(kTextAlignLeft); }),
             On<UILabel>("font", Expect::kChanges, [](UILabel& w, Scene& s) { w.SetFont(s.otherFont); }),
             On<UILabel>("the same font", Expect::kSame, [](UILabel& w, Scene& s) { w.SetFont(s.font); }),
             On<UILabel>(
                 "wrapping off", Expect::kChanges, [](UILabel& w, Scene&) { w.SetWordWrap(false); },
                 [](UILabel& w, Scene&) { w.SetText("a line far too long for the label to hold"); }),
             On<UILabel>("the same wrapping", Expect::kSame, [](UILabel& w, Scene&) { w.SetWordWrap(true); }),
             On<UILabel>(
                 "the theme's font", Expect::kChanges,
                 [](UILabel&, Scene& s) {
                     // The label has no font of its own here, as prepare set it to null, so it
                     // draws with the theme's default font. Only the theme is touched and no
                     // setter of the label is called, yet the new font must still count as a
                     // change.
                     UITheme theme = *UITheme::Current();
                     theme.defaultFont = s.otherFont;
                     theme.ApplyAsCurrent();
                 },
                 [](UILabel& w, Scene&) { w.SetFont(nullptr); }),
         }});
    kinds.push_back(
        {"Button",
         [](Scene& s) {
             // The button starts enabled, unselected, without an icon and with a centred title;
             // the rows that set these values again expect no change.
             auto* w = new UIButton();
             w->SetTitle("Press");
             w->SetFont(s.font);
             return w;
         },
         {
             On<UIButton>("title", Expect::kChanges, [](UIButton& w, Scene&) { w.SetTitle("Release"); }),
             On<UIButton>("the same title", Expect::kSame, [](UIButton& w, Scene&) { w.SetTitle("Press"); }),
             On<UIButton>("normal fill", Expect::kChanges,
                          [](UIButton& w, Scene&) { w.SetBackgroundColorForState(kRed, kControlStateNormal); }),
             On<UIButton>("the same normal fill", Expect::kSame,
                          [](UIButton& w, Scene&) {
                              // Reads the button's own fill back instead of naming a colour, so
                              // the row does not depend on the theme.
                              w.SetBackgroundColorForState(w.GetBackgroundColorForState(kControlStateNormal),
                                                           kControlStateNormal);
                          }),
             On<UIButton>("title colour", Expect::kChanges,
                          [](UIButton& w, Scene&) { w.SetTitleColorForState(kGreen, kControlStateNormal); }),
             On<UIButton>(
                 "the same title colour", Expect::kSame,
                 [](UIButton& w, Scene&) { w.SetTitleColorForState(kGreen, kControlStateNormal); },
                 [](UIButton& w, Scene&) { w.SetTitleColorForState(kGreen, kControlStateNormal); }),
             On<UIButton>("hovered", Expect::kChanges, [](UIButton& w, Scene& s) { Move(s, Centre(&w)); }),
             On<UIButton>(
                 "hover left", Expect::kChanges,
                 [](UIButton&, Scene& s) {
                     // The pointer was put on the button in prepare, so the picture before is the
                     // hovered one and the change is the hover ending.
                     Move(s, {390, 290});
                 },
                 [](UIButton& w, Scene& s) { Move(s, Centre(&w)); }),
             On<UIButton>(
                 "still hovered", Expect::kSame, [](UIButton& w, Scene& s) { Move(s, Centre(&w)); },
                 [](UIButton& w, Scene& s) { Move(s, Centre(&w)); }),
             On<UIButton>("disabled", Expect::kChanges, [](UIButton& w, Scene&) { w.SetEnabled(false); }),
             On<UIButton>("enabled while enabled", Expect::kSame, [](UIButton& w, Scene&) { w.SetEnabled(true); }),
             On<UIButton>("selected", Expect::kChanges, [](UIButton& w, Scene&) { w.SetSelected(true); }),
             On<UIButton>("unselected while unselected", Expect::kSame,
                          [](UIButton& w, Scene&) { w.SetSelected(false); }),
             On<UIButton>("icon", Expect::kChanges, [](UIButton& w, Scene& s) { w.SetImage(s.texture); }),
             On<UIButton>(
                 "the same icon", Expect::kSame, [](UIButton& w, Scene& s) { w.SetImage(s.texture); },
                 [](UIButton& w, Scene& s) { w.SetImage(s.texture); }),
             On<UIButton>(
                 "the same icon on a light fill", Expect::kSame, [](UIButton& w, Scene& s) { w.SetImage(s.texture); },
                 [](UIButton& w, Scene& s) {
                     // The fill is set before the icon, and both belong to the state before the
                     // operation; what is judged is giving the same icon once more on that light
                     // fill.
                     w.SetBackgroundColorForState({0.9f, 0.9f, 0.9f, 1}, kControlStateNormal);
                     w.SetImage(s.texture);
                 }),
             On<UIButton>("title alignment", Expect::kChanges,
                          [](UIButton& w, Scene&) { w.SetTitleAlignment(kTextAlignLeft); }),
             On<UIButton>("the same title alignment", Expect::kSame,
                          [](UIButton& w, Scene&) { w.SetTitleAlignment(kTextAlignCenter); }),
             On<UIButton>("font", Expect::kChanges, [](UIButton& w, Scene& s) { w.SetFont(s.otherFont); }),
         }});
    kinds.push_back(
        {"CheckBox",
         [](Scene& s) {
             // A new box starts unchecked, which the "unchecked while unchecked" row needs. The
             // click row aims at the middle of the whole widget, so the box must react to clicks
             // across its width and not just on its mark.
             auto* w = new UICheckBox();
             w->GetLabel()->SetText("Check");
             w->SetFont(s.font);
             return w;
         },
         {
             On<UICheckBox>("checked", Expect::kChanges, [](UICheckBox& w, Scene&) { w.SetChecked(true); }),
             On<UICheckBox>("unchecked while unchecked", Expect::kSame,
                            [](UICheckBox& w, Scene&) { w.SetChecked(false); }),
             On<UICheckBox>("clicked", Expect::kChanges, [](UICheckBox& w, Scene& s) { Click(s, Centre(&w)); }),
             On<UICheckBox>("hovered", Expect::kChanges, [](UICheckBox& w, Scene& s) { Move(s, Centre(&w)); }),
         }});
    // A new slider holds 0.5 in the range 0..1, as the two kSame rows show. The range row needs no
    // new value to change the picture: 0.5 is halfway along 0..1 but an eighth of the way along
    // 0..4.
    kinds.push_back({"Slider",
                     [](Scene&) { return new UISlider(); },
                     {
                         On<UISlider>("value", Expect::kChanges, [](UISlider& w, Scene&) { w.SetValue(0.9f); }),
                         On<UISlider>("the same value", Expect::kSame, [](UISlider& w, Scene&) { w.SetValue(0.5f); }),
                         On<UISlider>("range", Expect::kChanges, [](UISlider& w, Scene&) { w.SetRange(0, 4); }),
                         On<UISlider>("the same range", Expect::kSame, [](UISlider& w, Scene&) { w.SetRange(0, 1); }),
                         On<UISlider>("pressed", Expect::kChanges,
                                      [](UISlider& w, Scene& s) {
                                          // 30 pixels from the left of a 200-pixel slider, well
                                          // away from the middle where the value 0.5 sits.
                                          Button(s, VYR_EVENT_MOUSE_DOWN, {w.GetAbsoluteFrame().x + 30, Centre(&w).y});
                                      }),
                         On<UISlider>(
                             "dragged", Expect::kChanges,
                             [](UISlider& w, Scene& s) {
                                 // The press in prepare was at the middle, 100 pixels in, so this
                                 // drags 50 pixels to the right.
                                 Move(s, {w.GetAbsoluteFrame().x + 150, Centre(&w).y});
                             },
                             [](UISlider& w, Scene& s) { Button(s, VYR_EVENT_MOUSE_DOWN, Centre(&w)); }),
                         On<UISlider>(
                             "released outside", Expect::kChanges,
                             [](UISlider&, Scene& s) {
                                 // The slider must learn of a release that happens outside its
                                 // frame. The release comes before the move, so the move finds the
                                 // button already up and does not drag the value along.
                                 Button(s, VYR_EVENT_MOUSE_UP, {390, 290});
                                 Move(s, {390, 290});
                             },
                             [](UISlider& w, Scene& s) { Button(s, VYR_EVENT_MOUSE_DOWN, Centre(&w)); }),
                     }});
    kinds.push_back(
        {"Image",
         [](Scene& s) {
             // A new image has a white tint and draws the whole texture; the tint row sets white
             // again and expects no change.
             auto* w = new UIImage();
             w->SetTexture(s.texture);
             return w;
         },
         {
             On<UIImage>("texture", Expect::kChanges, [](UIImage& w, Scene& s) { w.SetTexture(s.otherTexture); }),
             On<UIImage>("the same texture", Expect::kSame, [](UIImage& w, Scene& s) { w.SetTexture(s.texture); }),
             On<UIImage>("tint", Expect::kChanges, [](UIImage& w, Scene&) { w.SetTint(kRed); }),
             On<UIImage>("the same tint", Expect::kSame,
                         [](UIImage& w, Scene&) {
                             w.SetTint({1, 1, 1, 1});
                         }),
             On<UIImage>("source rectangle", Expect::kChanges,
                         [](UIImage& w, Scene&) {
                             // A quarter of the 64 x 64 texture. Setting a source rectangle is
                             // enough to make the image use it: no row calls
                             // SetUseSourceRect(true), and the "source rectangle off" row has
                             // something to switch off after this call alone.
                             w.SetSourceRect({0, 0, 32, 32});
                         }),
             On<UIImage>(
                 "the same source rectangle", Expect::kSame,
                 [](UIImage& w, Scene&) {
                     w.SetSourceRect({0, 0, 32, 32});
                 },
                 [](UIImage& w, Scene&) {
                     w.SetSourceRect({0, 0, 32, 32});
                 }),
             On<UIImage>(
                 "source rectangle off", Expect::kChanges, [](UIImage& w, Scene&) { w.SetUseSourceRect(false); },
                 [](UIImage& w, Scene&) {
                     w.SetSourceRect({0, 0, 32, 32});
                 }),
         }});
    kinds.push_back(
        {"ScrollView",
         [](Scene&) {
             // Content of 400 x 400 in a frame of 200 x 100 can scroll by up to 200 across and 300
             // down. The offset of 1e6 is therefore held at the end, and asking for it a second
             // time must change nothing. The red square gives the scrolling something visible to
             // move.
             auto* w = new UIScrollView();
             w->SetContentSize(400, 400);
             w->GetContentView()->AddSubview(Plain({10, 10, 50, 50}, kRed));
             return w;
         },
         {
             On<UIScrollView>("offset", Expect::kChanges, [](UIScrollView& w, Scene&) { w.SetScrollOffset(0, 30); }),
             On<UIScrollView>("the same offset", Expect::kSame,
                              [](UIScrollView& w, Scene&) { w.SetScrollOffset(0, 0); }),
             On<UIScrollView>(
                 "an offset past the end held at the end", Expect::kSame,
                 [](UIScrollView& w, Scene&) { w.SetScrollOffset(0, 1e6f); },
                 [](UIScrollView& w, Scene&) { w.SetScrollOffset(0, 1e6f); }),
             On<UIScrollView>("wheel", Expect::kChanges, [](UIScrollView& w, Scene& s) { Wheel(s, Centre(&w), -2); }),
             On<UIScrollView>("content size", Expect::kChanges,
                              [](UIScrollView& w, Scene&) { w.SetContentSize(400, 900); }),
             On<UIScrollView>("the same content size", Expect::kSame,
                              [](UIScrollView& w, Scene&) { w.SetContentSize(400, 400); }),
             On<UIScrollView>(
                 "dragged", Expect::kChanges,
                 [](UIScrollView& w, Scene& s) {
                     // Dragging the content itself, 20 pixels up from the point pressed in
                     // prepare, must scroll the view.
                     const VYR_Vec2 c = Centre(&w);
                     Move(s, {c.x, c.y - 20});
                 },
                 [](UIScrollView& w, Scene& s) { Button(s, VYR_EVENT_MOUSE_DOWN, Centre(&w)); }),
         }});
    kinds.push_back(
        {"TextView",
         [](Scene& s) {
             auto* w = new UITextView();
             w->SetFont(s.font);
             std::string text;
             // Thirty lines in a 16-pixel font are far taller than the 100-pixel frame, so the
             // wheel and the jump to the bottom both have text to move.
             for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
             w->SetText(text);
             return w;
         },
         {
             On<UITextView>("text", Expect::kChanges, [](UITextView& w, Scene&) { w.SetText("other words"); }),
             On<UITextView>("the same text", Expect::kSame, [](UITextView& w, Scene&) { w.SetText(w.GetText()); }),
             On<UITextView>("colour", Expect::kChanges, [](UITextView& w, Scene&) { w.SetTextColor(kRed); }),
             On<UITextView>("the same colour", Expect::kSame,
                            [](UITextView& w, Scene&) {
                                // White is the colour a new text view starts with.
                                w.SetTextColor({1, 1, 1, 1});
                            }),
             On<UITextView>("font", Expect::kChanges, [](UITextView& w, Scene& s) { w.SetFont(s.otherFont); }),
             On<UITextView>("the same font", Expect::kSame, [](UITextView& w, Scene& s) { w.SetFont(s.font); }),
             On<UITextView>("kept at the bottom", Expect::kChanges,
                            [](UITextView& w, Scene&) { w.SetAutoScrollToBottom(true); }),
             On<UITextView>("wheel", Expect::kChanges, [](UITextView& w, Scene& s) { Wheel(s, Centre(&w), -2); }),
         }});
    kinds.push_back(
        {"TextInput",
         [](Scene& s) {
             auto* w = new UITextInput();
             w->SetFont(s.font);
             // Several rows below give the field the focus first, because the caret and typed text
             // depend on it. Time also counts there: an update of 0.5 seconds makes the caret
             // blink, while one of 0.2 seconds must leave the picture as it is.
             w->SetText("abc");
             return w;
         },
         {
             On<UITextInput>("text", Expect::kChanges, [](UITextInput& w, Scene&) { w.SetText("xyz"); }),
             On<UITextInput>("the same text", Expect::kSame, [](UITextInput& w, Scene&) { w.SetText("abc"); }),
             On<UITextInput>(
                 "placeholder", Expect::kChanges, [](UITextInput& w, Scene&) { w.SetPlaceholder("type here"); },
                 [](UITextInput& w, Scene&) { w.SetText(""); }),
             On<UITextInput>(
                 "the same placeholder", Expect::kSame, [](UITextInput& w, Scene&) { w.SetPlaceholder("type here"); },
                 [](UITextInput& w, Scene&) {
                     // The placeholder shows while the field is empty, so the text has to go
                     // first; with "abc" in place a placeholder would not be visible.
                     w.SetText("");
                     w.SetPlaceholder("type here");
                 }),
             On<UITextInput>("focused by a click", Expect::kChanges,
                             [](UITextInput& w, Scene& s) { Click(s, Centre(&w)); }),
             On<UITextInput>(
                 "focus lost", Expect::kChanges, [](UITextInput&, Scene&) { UITextInput::ClearFocus(); },
                 [](UITextInput& w, Scene&) { w.Focus(); }),
             On<UITextInput>(
                 "the caret blinks", Expect::kChanges, [](UITextInput&, Scene& s) { s.window->Update(0.5f); },
                 [](UITextInput& w, Scene&) { w.Focus(); }),
             On<UITextInput>(
                 "part of a blink", Expect::kSame, [](UITextInput&, Scene& s) { s.window->Update(0.2f); },
                 [](UITextInput& w, Scene&) { w.Focus(); }),
             On<UITextInput>(
                 "typed", Expect::kChanges, [](UITextInput&, Scene& s) { Type(s, "d"); },
                 [](UITextInput& w, Scene&) { w.Focus(); }),
             On<UITextInput>(
                 "caret left", Expect::kChanges, [](UITextInput&, Scene& s) { Key(s, kVirtualKeyLeft); },
                 [](UITextInput& w, Scene&) { w.Focus(); }),
             On<UITextInput>(
                 "all selected", Expect::kChanges, [](UITextInput&, Scene& s) { Key(s, 'A', VYR_MOD_CTRL); },
                 [](UITextInput& w, Scene&) { w.Focus(); }),
             On<UITextInput>(
                 "caret set", Expect::kChanges, [](UITextInput& w, Scene&) { w.SetCaret(1, 1); },
                 [](UITextInput& w, Scene&) { w.Focus(); }),
             On<UITextInput>(
                 "selection dragged", Expect::kChanges,
                 [](UITextInput& w, Scene& s) {
                     // The press in prepare was at the middle of the field, far to the right of
                     // the three letters, so the caret stands behind them. Moving back to 6 pixels
                     // from the left edge selects text on the way.
                     Move(s, {w.GetAbsoluteFrame().x + 6, Centre(&w).y});
                 },
                 [](UITextInput& w, Scene& s) { Button(s, VYR_EVENT_MOUSE_DOWN, Centre(&w)); }),
         }});
    kinds.push_back(
        {"ListView",
         [](Scene& s) {
             auto* w = new UIListView();
             w->SetFont(s.font);
             // Nothing is selected at first, so setting the index to -1 is the kSame row, and the
             // key row moves from no selection. That row focuses the list through a static call;
             // ResetToolkit drops this focus again.
             for (const char* t : {"one", "two", "three", "four", "five"}) w->AddTextItem(t);
             return w;
         },
         {
             On<UIListView>("item added", Expect::kChanges, [](UIListView& w, Scene&) { w.AddTextItem("six"); }),
             On<UIListView>("selected", Expect::kChanges, [](UIListView& w, Scene&) { w.SetSelectedIndex(2); }),
             On<UIListView>("the same selection", Expect::kSame, [](UIListView& w, Scene&) { w.SetSelectedIndex(-1); }),
             On<UIListView>(
                 "key down", Expect::kChanges, [](UIListView&, Scene& s) { Key(s, kVirtualKeyDown); },
                 [](UIListView& w, Scene&) { UIListView::Focus(&w); }),
             On<UIListView>("items removed", Expect::kChanges, [](UIListView& w, Scene&) { w.RemoveAllItems(); }),
             On<UIListView>("item height", Expect::kChanges, [](UIListView& w, Scene&) { w.SetItemHeight(40); }),
             On<UIListView>("the same item height", Expect::kSame,
                            [](UIListView& w, Scene&) { w.SetItemHeight(w.GetItemHeight()); }),
             On<UIListView>("font", Expect::kChanges, [](UIListView& w, Scene& s) { w.SetFont(s.otherFont); }),
             On<UIListView>("an item hovered", Expect::kChanges,
                            [](UIListView& w, Scene& s) { Move(s, Centre(w.GetItems()[0])); }),
             On<UIListView>("wheel", Expect::kChanges,
                            [](UIListView& w, Scene& s) {
                                // The five additions happen inside the operation, so they and the
                                // wheel are judged together as one change.
                                for (int i = 0; i < 5; ++i) w.AddTextItem("more");
                                Wheel(s, Centre(&w), -2);
                            }),
         }});
    kinds.push_back(
        {"GridView",
         [](Scene& s) {
             auto* w = new UIGridView();
             // The kSame row for the item size repeats these two numbers, so change them together.
             // As with the list, -1 stands for no selected item.
             w->SetItemSize(40, 40);
             for (int i = 0; i < 6; ++i) {
                 auto* b = new UIButton();
                 b->SetTitle(std::to_string(i));
                 // The font goes to each button, because the buttons draw the titles and not the
                 // grid.
                 b->SetFont(s.font);
                 w->AddItem(b);
             }
             return w;
         },
         {
             On<UIGridView>("item added", Expect::kChanges, [](UIGridView& w, Scene&) { w.AddItem(new UIButton()); }),
             On<UIGridView>("selected", Expect::kChanges, [](UIGridView& w, Scene&) { w.SetSelectedIndex(1); }),
             On<UIGridView>("the same selection", Expect::kSame, [](UIGridView& w, Scene&) { w.SetSelectedIndex(-1); }),
             On<UIGridView>("item size", Expect::kChanges, [](UIGridView& w, Scene&) { w.SetItemSize(60, 60); }),
             On<UIGridView>("the same item size", Expect::kSame, [](UIGridView& w, Scene&) { w.SetItemSize(40, 40); }),
             On<UIGridView>("spacing", Expect::kChanges, [](UIGridView& w, Scene&) { w.SetSpacing(12); }),
             On<UIGridView>("the same spacing", Expect::kSame,
                            [](UIGridView& w, Scene&) { w.SetSpacing(w.GetSpacing()); }),
             On<UIGridView>("items removed", Expect::kChanges, [](UIGridView& w, Scene&) { w.RemoveAllItems(); }),
         }});
    kinds.push_back(
        {"StackView",
         [](Scene&) {
             auto* w = new UIStackView();
             // Three views 20 high take 60 of the 100 pixels in the default vertical stack with no
             // spacing. Equal lengths must therefore stretch them, to about 33 each, which is the
             // change that row looks for.
             for (VYR_Color c : {kRed, kGreen, kBlue}) w->AddArrangedSubview(Plain({0, 0, 30, 20}, c));
             return w;
         },
         {
             On<UIStackView>("view added", Expect::kChanges,
                             [](UIStackView& w, Scene&) {
                                 w.AddArrangedSubview(Plain({0, 0, 30, 20}, kRed));
                             }),
             On<UIStackView>("view removed", Expect::kChanges,
                             [](UIStackView& w, Scene&) {
                                 // Fetched before the removal, because the list of arranged views
                                 // shifts afterwards. The view leaves the arrangement first and is
                                 // then deleted, so the stack does not lay out a view that is
                                 // gone; deleting it is left to this row.
                                 UIView* v = w.GetArrangedSubviews()[0];
                                 w.RemoveArrangedSubview(v);
                                 delete v;
                             }),
             On<UIStackView>("spacing", Expect::kChanges, [](UIStackView& w, Scene&) { w.SetSpacing(4); }),
             On<UIStackView>("the same spacing", Expect::kSame, [](UIStackView& w, Scene&) { w.SetSpacing(0); }),
             On<UIStackView>("axis", Expect::kChanges, [](UIStackView& w, Scene&) { w.SetAxis(kStackAxisHorizontal); }),
             On<UIStackView>("the same axis", Expect::kSame,
                             [](UIStackView& w, Scene&) { w.SetAxis(kStackAxisVertical); }),
             On<UIStackView>("equal lengths", Expect::kChanges,
                             [](UIStackView& w, Scene&) { w.SetDistribution(kStackDistributeEqually); }),
         }});
    kinds.push_back(
        {"TabView",
         [](Scene& s) {
             auto* w = new UITabView();
             w->SetFont(s.font);
             // The first tab added is the selected one, as the row that selects index 0 expects no
             // change. The pages differ in colour, so switching tabs shows in the page as well as
             // in the tab buttons.
             w->AddTab("First", Plain({0, 0, 10, 10}, kRed));
             w->AddTab("Second", Plain({0, 0, 10, 10}, kGreen));
             return w;
         },
         {
             On<UITabView>("selected", Expect::kChanges, [](UITabView& w, Scene&) { w.SetSelectedIndex(1); }),
             On<UITabView>("the same selection", Expect::kSame, [](UITabView& w, Scene&) { w.SetSelectedIndex(0); }),
             On<UITabView>("tab added", Expect::kChanges,
                           [](UITabView& w, Scene&) {
                               w.AddTab("Third", Plain({0, 0, 10, 10}, kBlue));
                           }),
             On<UITabView>("close buttons", Expect::kChanges,
                           [](UITabView& w, Scene&) { w.SetShowCloseButtons(true); }),
             On<UITabView>("no close buttons while none", Expect::kSame,
                           [](UITabView& w, Scene&) { w.SetShowCloseButtons(false); }),
             On<UITabView>("sized to titles", Expect::kChanges, [](UITabView& w, Scene&) { w.SetAutoSize(true); }),
             On<UITabView>("the same sizing", Expect::kSame, [](UITabView& w, Scene&) { w.SetAutoSize(false); }),
             On<UITabView>("second tab clicked", Expect::kChanges,
                           [](UITabView& w, Scene& s) { Click(s, Centre(w.GetTabButton(1))); }),
             On<UITabView>("tabs removed", Expect::kChanges, [](UITabView& w, Scene&) { w.RemoveAllTabs(); }),
         }});
    kinds.push_back(
        {"Dropdown",
         [](Scene& s) {
             auto* w = new UIDropdown();
             w->SetFont(s.font);
             // The selection a new dropdown starts with is not relied on: the "same selection" row
             // first selects index 1 itself and then repeats it. Opening needs a click on the
             // closed field, and the same click closes it again.
             for (const char* t : {"red", "green", "blue"}) w->AddItem(t);
             return w;
         },
         {
             On<UIDropdown>("selected", Expect::kChanges, [](UIDropdown& w, Scene&) { w.SetSelectedIndex(1); }),
             On<UIDropdown>(
                 "the same selection", Expect::kSame, [](UIDropdown& w, Scene&) { w.SetSelectedIndex(1); },
                 [](UIDropdown& w, Scene&) { w.SetSelectedIndex(1); }),
             On<UIDropdown>("opened", Expect::kChanges, [](UIDropdown& w, Scene& s) { Click(s, Centre(&w)); }),
             On<UIDropdown>(
                 "closed", Expect::kChanges, [](UIDropdown& w, Scene& s) { Click(s, Centre(&w)); },
                 [](UIDropdown& w, Scene& s) { Click(s, Centre(&w)); }),
             On<UIDropdown>(
                 "picked from the pop-up", Expect::kChanges,
                 [](UIDropdown& w, Scene& s) {
                     const VYR_Rect a = w.GetAbsoluteFrame();
                     // The pop-up hangs below the field, so the click goes 45 pixels under its
                     // lower edge: 60 + 100 + 45 = 205, still inside the 300-pixel window. The
                     // pop-up must have been opened in prepare.
                     Click(s, {a.x + 20, a.y + a.height + 45});
                 },
                 [](UIDropdown& w, Scene& s) { Click(s, Centre(&w)); }),
             On<UIDropdown>("item added while closed", Expect::kContract,
                            [](UIDropdown& w, Scene&) { w.AddItem("cyan"); }),
         }});
    kinds.push_back(
        {"MenuBar",
         [](Scene& s) {
             auto* w = new UIMenuBar();
             auto* menu = new UIMenu("File", false);
             // The font is set on the menu itself, and the items are added without actions, since
             // no row needs them to do anything.
             menu->SetFont(s.font);
             menu->AddItem("Open", nullptr);
             menu->AddItem("Save", nullptr);
             w->AddMenu(menu);
             return w;
         },
         {
             On<UIMenuBar>("opened", Expect::kChanges,
                           [](UIMenuBar& w, Scene& s) { Click(s, Centre(w.GetMenus()[0])); }),
             On<UIMenuBar>(
                 "closed", Expect::kChanges, [](UIMenuBar& w, Scene& s) { Click(s, Centre(w.GetMenus()[0])); },
                 [](UIMenuBar& w, Scene& s) { Click(s, Centre(w.GetMenus()[0])); }),
             On<UIMenuBar>("menu added", Expect::kChanges,
                           [](UIMenuBar& w, Scene&) {
                               w.AddMenu(new UIMenu("Edit", false));
                               // The bar is laid out within the operation, so the new menu has its
                               // place by the time of the second draw.
                               w.LayoutSubviews();
                           }),
         }});
    kinds.push_back(
        {"StatusBar",
         [](Scene& s) {
             // The status bar gets its font through the theme, so the theme's small font must be
             // in place before the bar is made. The "same text" row relies on a new bar reading
             // "Ready".
             UITheme::Current()->smallFont = s.font;
             return new UIStatusBar();
         },
         {
             On<UIStatusBar>("text", Expect::kChanges, [](UIStatusBar& w, Scene&) { w.SetText("Busy"); }),
             On<UIStatusBar>("the same text", Expect::kSame, [](UIStatusBar& w, Scene&) { w.SetText("Ready"); }),
         }});
    kinds.push_back(
        {"Toolbar",
         [](Scene&) { return new UIToolbar(); },
         {
             On<UIToolbar>("item added", Expect::kChanges,
                           [](UIToolbar& w, Scene&) {
                               // The toolbar starts empty, so the added view is its first item. It
                               // is coloured because a view without a fill would leave nothing to
                               // see.
                               w.AddItem(Plain({0, 0, 30, 20}, kRed));
                           }),
             On<UIToolbar>("separator added", Expect::kChanges, [](UIToolbar& w, Scene&) { w.AddSeparator(); }),
         }});
    kinds.push_back(
        {"TableView",
         [](Scene& s) {
             auto* w = new UITableView();
             // The Scene is new for each operation, so the rows start empty and are always these
             // twenty.
             for (int i = 0; i < 20; ++i) s.rows.rows.push_back("row " + std::to_string(i));
             w->SetDataSource(&s.rows);
             w->SetDelegate(&s.rows);
             // Given before the reload, so the table already has its size when it asks for its
             // rows. Run then finds a frame that is not empty and leaves it alone.
             w->SetFrame(kWidgetFrame);
             w->ReloadData();
             return w;
         },
         {
             On<UITableView>("rows changed and reloaded", Expect::kChanges,
                             [](UITableView& w, Scene& s) {
                                 // Changing the string alone does not reach the cells on show; the
                                 // reload asks GetCell again, which copies the new text into the
                                 // label. A reload with the same rows is kContract: it may rebuild
                                 // cells without altering the picture.
                                 s.rows.rows[0] = "first";
                                 w.ReloadData();
                             }),
             On<UITableView>("the same rows reloaded", Expect::kContract,
                             [](UITableView& w, Scene&) { w.ReloadData(); }),
             On<UITableView>("row selected", Expect::kChanges,
                             [](UITableView& w, Scene&) { w.SetRowSelected(0, 1, true); }),
             On<UITableView>("nothing cleared", Expect::kSame, [](UITableView& w, Scene&) { w.ClearSelection(); }),
             On<UITableView>("row clicked", Expect::kChanges,
                             [](UITableView& w, Scene& s) {
                                 const VYR_Rect a = w.GetAbsoluteFrame();
                                 // 30 pixels below the table's top edge is beyond the first 24
                                 // pixels of row height, so the click does not sit on the border
                                 // between two rows.
                                 Click(s, {a.x + 20, a.y + 30});
                             }),
             On<UITableView>("wheel", Expect::kChanges, [](UITableView& w, Scene& s) { Wheel(s, Centre(&w), -3); }),
             On<UITableView>(
                 "selection off", Expect::kChanges,
                 [](UITableView& w, Scene&) { w.SetSelectionMode(kTableSelectionNone); },
                 [](UITableView& w, Scene&) { w.SetRowSelected(0, 1, true); }),
         }});
    kinds.push_back({"PropertyGrid",
                     [](Scene&) {
                         auto* w = new UIPropertyGrid();
                         // The getters return fixed values and the setters ignore what they are
                         // given, so the grid shows the same thing on each read and no outside
                         // state is needed.
                         w->AddBoolProperty(
                             "General", "Visible", [] { return true; }, [](bool) {});
                         w->AddTextProperty(
                             "General", "Name", [] { return std::string("thing"); }, [](const std::string&) {});
                         w->SetFrame(kWidgetFrame);
                         // Comes after the properties and the frame, as in the "property added"
                         // row, where the reload follows the new property within the same
                         // operation.
                         w->ReloadData();
                         return w;
                     },
                     {
                         On<UIPropertyGrid>("property added", Expect::kChanges,
                                            [](UIPropertyGrid& w, Scene&) {
                                                w.AddIntProperty(
                                                    "General", "Count", [] { return 3; }, [](int) {});
                                                w.ReloadData();
                                            }),
                         On<UIPropertyGrid>("cleared", Expect::kChanges, [](UIPropertyGrid& w, Scene&) { w.Clear(); }),
                     }});
    kinds.push_back(
        {"TilePalette",
         [](Scene& s) {
             auto* w = new UITilePalette();
             // 32 x 32 tiles cut the 64 x 64 texture into four, numbered 0 to 3, so the indices 1
             // and 2 in the rows below exist. A larger tile or smaller texture would leave them
             // without a tile.
             w->SetTileSize(32, 32);
             w->SetTileset(s.texture);
             return w;
         },
         {
             On<UITilePalette>("selected", Expect::kChanges,
                               [](UITilePalette& w, Scene&) { w.SetSelectedTileIndex(1); }),
             On<UITilePalette>("the same selection", Expect::kSame,
                               [](UITilePalette& w, Scene&) { w.SetSelectedTileIndex(-1); }),
             On<UITilePalette>("used tiles", Expect::kChanges, [](UITilePalette& w, Scene&) { w.SetUsedTiles({2}); }),
             On<UITilePalette>("the same used tiles", Expect::kSame,
                               [](UITilePalette& w, Scene&) { w.SetUsedTiles({}); }),
             On<UITilePalette>("tileset", Expect::kChanges,
                               [](UITilePalette& w, Scene& s) { w.SetTileset(s.otherTexture); }),
             On<UITilePalette>("a tile hovered", Expect::kChanges,
                               [](UITilePalette& w, Scene& s) { Move(s, Centre(w.GetTiles()[0])); }),
         }});
    kinds.push_back(
        {"ColorPicker",
         [](Scene& s) {
             auto* w = new UIColorPicker();
             w->SetFont(s.font);
             // Has a frame of its own because the shared one is too short: below the 40-pixel
             // swatch the last of the three rows ends at 45 + 2 * 35 + 30 = 145, past 100.
             w->SetFrame({20, 60, 300, 200});
             return w;
         },
         {
             On<UIColorPicker>("colour", Expect::kChanges, [](UIColorPicker& w, Scene&) { w.SetColor(kRed); }),
             On<UIColorPicker>(
                 "the same colour", Expect::kSame, [](UIColorPicker& w, Scene&) { w.SetColor(kRed); },
                 [](UIColorPicker& w, Scene&) { w.SetColor(kRed); }),
         }});
    // The operations here act on the window around the view, so the view is a plain one. The kSame
    // rows repeat what Run sets, such as the title "Main". The bitmap frame row puts a texture
    // into the current theme first; that theme and the window-wide switch are both put back by
    // ResetToolkit, so they do not reach the next operation.
    kinds.push_back(
        {"Window",
         [](Scene&) { return Plain(kWidgetFrame, kBlue); },
         {
             {"title", Expect::kChanges, [](Scene& s) { s.window->SetTitle("Other"); }},
             {"the same title", Expect::kSame, [](Scene& s) { s.window->SetTitle("Main"); }},
             {"title bar colour", Expect::kChanges, [](Scene& s) { s.window->SetTitleBarColor(kRed); }},
             {"the same title bar colour", Expect::kSame,
              [](Scene& s) { s.window->SetTitleBarColor(s.window->GetTitleBarColor()); }},
             {"title colour", Expect::kChanges, [](Scene& s) { s.window->SetTitleColor(kRed); }},
             {"title font", Expect::kChanges, [](Scene& s) { s.window->SetTitleFont(s.otherFont); }},
             {"the same title font", Expect::kSame, [](Scene& s) { s.window->SetTitleFont(s.font); },
              [](Scene& s) { s.window->SetTitleFont(s.font); }},
             {"frame colour", Expect::kChanges, [](Scene& s) { s.window->SetFrameBorderColor(kRed); }},
             {"frame width", Expect::kChanges, [](Scene& s) { s.window->SetFrameBorderWidth(4); }},
             {"separator", Expect::kChanges,
              [](Scene& s) {
                  // Colour and width change together as one operation.
                  s.window->SetTitleSeparatorColor(kRed);
                  s.window->SetTitleSeparatorWidth(3);
              }},
             {"no longer active", Expect::kChanges, [](Scene&) { UIWindow::ClearActiveWindow(); },
              [](Scene& s) { s.window->MakeKeyAndVisible(); }},
             {"made active", Expect::kChanges, [](Scene& s) { UIWindow::SetActiveWindow(s.window); }},
             {"active again", Expect::kSame, [](Scene& s) { s.window->MakeKeyAndVisible(); },
              [](Scene& s) { s.window->MakeKeyAndVisible(); }},
             {"bitmap frames", Expect::kChanges, [](Scene&) { UIWindow::SetUseBitmapWindowFrames(true); },
              [](Scene& s) { UITheme::Current()->windowFrameTexture = s.texture; }},
             {"bitmap frames off while off", Expect::kSame, [](Scene&) { UIWindow::SetUseBitmapWindowFrames(false); }},
             {"status bar", Expect::kChanges, [](Scene& s) { s.window->SetStatusBar(new UIStatusBar()); }},
         }});
    kinds.push_back({"ModalDialog",
                     [](Scene& s) {
                         // The dialog's view follows its parent's size: a holder gives it one.
                         UIView* holder = Plain({0, 0, 380, 240}, {0, 0, 0, 0});
                         // The controller goes into the Scene and its view into the holder. The
                         // common rows therefore act on the holder, which is the widget here,
                         // while the rows of this kind reach the dialog through the Scene.
                         s.dialog = new UIModelDialogController("Question", "Go on?");
                         s.dialog->SetFont(s.font);
                         holder->AddSubview(s.dialog->GetView());
                         return holder;
                     },
                     {
                         {"button added", Expect::kChanges, [](Scene& s) { s.dialog->AddButton("OK", nullptr); }},
                         {"title", Expect::kChanges, [](Scene& s) { s.dialog->SetTitle("Answer"); }},
                         {"the same title", Expect::kSame, [](Scene& s) { s.dialog->SetTitle("Question"); }},
                     }});
    // Each kind gets its own copy of the common rows behind its own, so a new kind is checked
    // against them without listing them.
    for (Kind& kind : kinds) {
        std::vector<Op> common = CommonOps();
        kind.ops.insert(kind.ops.end(), common.begin(), common.end());
    }
    return kinds;
}

// ---------------------------------------------------------------- the run

class DrawRevisionContractTest : public ::testing::TestWithParam<size_t> {
protected:
    // One window, device and set of fonts and textures serves the whole suite, since making them
    // for each operation would be slow. The order is fixed: the device needs the window, and fonts
    // and textures need the device. A failed ASSERT leaves this function, so later members stay
    // null.
    static void SetUpTestSuite() {
        window_ = VYR_CreateWindow("draw revision contract", 400, 300);
        ASSERT_NE(window_, nullptr);
        device_ = VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window_), 400, 300, 1);
        ASSERT_NE(device_, nullptr);
        platform::test::KeepGlDriverLoaded();
        // The two sizes, 16 and 22, differ enough that switching between them must change the
        // drawn text.
        font_ = VYR_LoadFont(device_, kFontPath, 16, 32, 95);
        otherFont_ = VYR_LoadFont(device_, kFontPath, 22, 32, 95);
        ASSERT_NE(font_, nullptr) << "the font of fonts-liberation2";
        ASSERT_NE(otherFont_, nullptr);
        // Each texture is one flat colour with equal red, green and blue bytes, so the order of
        // the colour channels does not matter. The last argument below is the length of a row in
        // bytes: 64 pixels of 4.
        std::vector<uint32_t> white(64 * 64, 0xFFFFFFFFu), grey(64 * 64, 0xFF808080u);
        texture_ = VYR_CreateTexture(device_, 64, 64, VYR_TEXTURE_STATIC);
        otherTexture_ = VYR_CreateTexture(device_, 64, 64, VYR_TEXTURE_STATIC);
        VYR_UpdateTexture(device_, texture_, reinterpret_cast<const uint8_t*>(white.data()), 64 * 4);
        VYR_UpdateTexture(device_, otherTexture_, reinterpret_cast<const uint8_t*>(grey.data()), 64 * 4);
    }
    static void TearDownTestSuite() {
        // Released in the reverse of the order they depend on one another: textures and fonts
        // first, then the device, then the window.
        VYR_DestroyTexture(texture_);
        VYR_DestroyTexture(otherTexture_);
        VYR_UnloadFont(font_);
        VYR_UnloadFont(otherFont_);
        if (device_) VYR_DestroyGraphicsDevice(device_);
        if (window_) VYR_DestroyWindow(window_);
        if (window_) VYR_PumpMessages(window_);
        // Cleared because these are static members that live on after the suite; a stale pointer
        // would look like a working device.
        device_ = nullptr;
        window_ = nullptr;
    }

    // Puts back the state that all windows share: the current theme, the bitmap frame switch, the
    // active window and the focused list. A row may change any of these, so Run calls this before
    // building a scene and again after taking it down; new shared state touched by a row belongs
    // here as well.
    void ResetToolkit() {
        UITheme dark = UITheme::Dark();
        // The preset's own fonts are replaced by the suite's, so widgets that take their font from
        // the theme have one to draw with.
        dark.defaultFont = dark.headerFont = dark.smallFont = font_;
        dark.ApplyAsCurrent();
        UIWindow::SetUseBitmapWindowFrames(false);
        UIWindow::ClearActiveWindow();
        UIListView::Focus(nullptr);
    }

    // Runs one operation from start to end: reset, build a new scene, let CheckOp draw it before
    // and after the operation, take the scene down, reset again. Nothing is carried over, so rows
    // can be added, dropped or reordered freely.
    void Run(const Kind& kind, const Op& op) {
        ResetToolkit();
        Scene s;
        s.font = font_;
        s.otherFont = otherFont_;
        s.texture = texture_;
        s.otherTexture = otherTexture_;
        s.window = new UIWindow();
        s.window->SetFrame({0, 0, 400, 300});
        s.window->SetTitle("Main");
        s.sibling = Plain({10, 50, 60, 60}, {0.5f, 0.5f, 0.1f, 1});
        // Added before the widget, so the widget lies in front. The two "brought to the front"
        // rows depend on this order: one raises the sibling, the other raises a widget that is
        // already there.
        s.window->AddSubview(s.sibling);
        s.widget = kind.make(s);
        const VYR_Rect f = s.widget->GetFrame();
        // Kinds that set a frame in make keep it. The test wants both sides to be 0, so a widget
        // with only a width or only a height counts as having its own frame.
        if (f.width == 0 && f.height == 0) s.widget->SetFrame(kWidgetFrame);
        s.window->AddSubview(s.widget);
        {
            // The block ends the capture before any view is deleted, so the clean-up below is not
            // part of it.
            vh::test::DrawStream stream(device_);
            // The update callback passes 0 seconds, so drawing before and after adds no time of
            // its own. A caret blinks only through the time a row passes itself, such as its 0.5
            // seconds.
            vh::test::CheckOp<Scene>(
                stream, s, op, [&] { s.window->Update(0); }, [&] { s.window->Draw(device_); });
        }
        // Three cases: null after the "deleted" row, without a parent after the "removed" row and
        // so deleted here, or still in the tree and deleted with the window below. Testing the
        // parent first is what prevents a double delete.
        if (s.widget && !s.widget->GetParent()) delete s.widget;
        delete s.window;
        // Comes after the window, which holds the dialog's view within its tree. For the other
        // kinds the pointer is null and this does nothing.
        delete s.dialog;
        ResetToolkit();
    }

    // Static because SetUpTestSuite and TearDownTestSuite are static, while GoogleTest makes a new
    // fixture object for each test. Run reads these members and does not replace them.
    static inline VYR_Window* window_ = nullptr;
    static inline GraphicsDevice* device_ = nullptr;
    static inline VYR_Font* font_ = nullptr;
    static inline VYR_Font* otherFont_ = nullptr;
    static inline VYR_Texture* texture_ = nullptr;
    static inline VYR_Texture* otherTexture_ = nullptr;
};

// One test covers one kind and walks through its whole table, own rows first and common rows
// after. The parameter is an index into Kinds(), so the order of that list decides which kind a
// number means.
TEST_P(DrawRevisionContractTest, EveryOperationThatChangesTheDrawingMarksTheRevision) {
    // Kept in a named variable because the reference below points into it.
    const std::vector<Kind> kinds = Kinds();
    const Kind& kind = kinds[GetParam()];
    for (const Op& op : kind.ops) {
        SCOPED_TRACE(kind.name);
        Run(kind, op);
    }
}

// The range is taken from the list itself, so a new kind becomes a test without a change here. The
// kind's name becomes part of the test's name, and GoogleTest accepts just letters, digits and
// underscores there and wants each one different: write "TabView", not "Tab view".
INSTANTIATE_TEST_SUITE_P(Widgets, DrawRevisionContractTest, ::testing::Range<size_t>(0, Kinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Kinds()[info.param].name; });

}  // namespace
}  // namespace vh::ui::revision_test
