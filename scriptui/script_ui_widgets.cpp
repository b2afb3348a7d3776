// The widget functions of the script UI host: windows and the child widgets
// made in them, menus, toolbars and colour swatches, items and selection by
// widget kind, texts, frames, the clamped setters, the tile palette, the
// clipboard and the theme's bitmap window frame.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/engine_window.h"
#include "app/settings.h"
#include "platform/assets/asset_paths.h"
#include "scriptui/script_ui_host.h"
#include "scriptui/script_ui_internal.h"
#include "scriptui/script_ui_tables.h"
#include "ui/bars.h"
#include "ui/button.h"
#include "ui/dropdown.h"
#include "ui/grid_view.h"
#include "ui/label.h"
#include "ui/list_view.h"
#include "ui/menu.h"
#include "ui/platform_calls.h"
#include "ui/slider.h"
#include "ui/tab_view.h"
#include "ui/table_view.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/tile_palette.h"
#include "ui/window.h"

namespace Game::Scripting {

namespace ScriptUiHostInternal {

// The settings' window size holds only while videoMode is 0; in other modes both sizes come from
// the platform's screen metrics. Negative sizes become 0, so callers such as createWindow never
// build a frame with a negative extent.
void BackBufferSize(int64_t* width, int64_t* height) {
    const Game::Settings& settings = Game::GetSettings();
    int64_t w = settings.windowWidth, h = settings.windowHeight;
    if (settings.videoMode != 0) {
        w = vh::ui::Platform().getScreenMetric(0);
        h = vh::ui::Platform().getScreenMetric(1);
    }
    *width = std::max<int64_t>(w, 0);
    *height = std::max<int64_t>(h, 0);
}

// Rounds to the nearest integer with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
// NaN gives 0 and values too large for the type stop at its limits. These checks must come before
// the cast, because casting a double that does not fit is undefined behaviour.
int64_t RoundHalfAway(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // 2^63 is exact as a double; anything at or past it does not fit.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

// One colour in a grid view; drawn over a checkerboard so that alpha shows.
class ScriptColorSwatchView : public VYR::UIControl {
public:
    ~ScriptColorSwatchView() override = default;
    void Draw(GraphicsDevice* device) override;
    // Opaque white until addColorItem sets it; the channels run from 0 to 1.
    VYR_Color color{1, 1, 1, 1};
};

// Paints in three layers whose order matters: the checkerboard, the colour over it, then a border
// for the control state. Drawing the colour first would hide it under the opaque squares.
void ScriptColorSwatchView::Draw(GraphicsDevice* device) {
    const VYR_Rect r = GetAbsoluteFrame();
    const auto cells = [](float extent) {
        // A frame that is not a finite size gets one square, not a runaway loop.
        if (!std::isfinite(extent) || extent <= 0) return 1;
        // Rounds up so that a partly covered last square is still drawn: an extent of 20 is 3.33
        // squares and gives 4.
        return std::max(1, static_cast<int>(std::ceil(extent / 6)));
    };
    const int columns = cells(r.width), rows = cells(r.height);
    const VYR_Color light{0.35f, 0.35f, 0.35f, 1}, dark{0.25f, 0.25f, 0.25f, 1};
    const vh::ui::PlatformCalls& p = vh::ui::Platform();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const VYR_Rect square{r.x + 6.0f * j, r.y + 6.0f * i, 6, 6};
            // The parity of row plus column flips with each step right or down, which makes the
            // pattern. The top left square has sum 0 and is dark.
            p.fillRect(device, &square, (i + j) % 2 ? &light : &dark);
        }
    p.fillRect(device, &r, &color);
    const VYR::UITheme& t = *VYR::UITheme::Current();
    // Selected is tested before hovered, and other states draw no border.
    const int state = GetControlState();
    if (state == VYR::kControlStateSelected)
        p.drawRect(device, &r, &t.accentBorder);
    else if (state == VYR::kControlStateHovered)
        p.drawRect(device, &r, &t.border);
}

}  // namespace ScriptUiHostInternal

using namespace ScriptUiHostInternal;

namespace {

// Maps a script colour channel of 0 to 255 onto 0 to 1. It clamps while the value is still 64 bits
// wide, so 300 gives 1.0 and -5 gives 0 instead of a colour out of range.
float Channel(int64_t c) { return static_cast<float>(std::clamp<int64_t>(c, 0, 255)) / 255.0f; }

// Must be asked before a script's 64-bit number is cut to int; the callers drop values that fail
// it.
bool FitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Decimal, an optional leading "-", at least one digit, within 32 bits.
bool ParseTileToken(std::string_view token, int* out) {
    // Skips the sign. An empty token and a lone "-" both end up with i equal to the size and are
    // refused by the next line, so the later look at token[0] has a character to read.
    size_t i = token.starts_with('-') ? 1 : 0;
    if (i == token.size()) return false;
    int64_t value = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        value = value * 10 + (token[i] - '0');
        // Stops at the first digit that takes the value past 2^31, so a long run of digits cannot
        // overflow the 64-bit sum. The bound is 2^31 and not 2^31 - 1 because the sign is not
        // applied yet: "-2147483648" has to get through, while "2147483648" gets through here and
        // is refused by FitsInt32 below.
        if (value > (int64_t{1} << 31)) return false;
    }
    if (token[0] == '-') value = -value;
    if (!FitsInt32(value)) return false;
    *out = static_cast<int>(value);
    // The output is written only on success; a refused token leaves it as it was.
    return true;
}

// Turns a stored fraction back into the millionths that scripts use: 0.25 becomes 250000.5 and is
// cut to 250000. The added half keeps a fraction that float stored slightly low from losing one
// unit when it is cut. The limits lie just inside 2^63, so the final cast always fits.
int64_t Millionths(float v) {
    const float scaled = v * 1000000.0f + 0.5f;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 9.2e18f) return std::numeric_limits<int64_t>::max();
    if (scaled <= -9.2e18f) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);  // the integer part
}

}  // namespace

// ---------------------------------------------------------------- shared steps

VYR::UIView* ScriptUiHost::beginChild(int64_t parent) {
    // First half of making a child widget; finishChild is the second. The fonts are prepared here
    // because the creators read defaultFont_ right after this call. Creators treat a null result
    // as a bad parent and return -1 before they allocate anything.
    ensureDefaultFonts();
    return resolveParentView(findView(parent));
}

// Registers the child, puts it in its container and themes it, in that order. The creators set
// text and font before this call, and hook up callbacks after it, since the callbacks need the
// handle it returns.
int64_t ScriptUiHost::finishChild(VYR::UIView* container, VYR::UIView* child, WidgetRecords records, bool applyTheme) {
    const int64_t handle = addView(child, records);
    container->AddSubview(child);
    if (applyTheme) child->ApplyTheme();
    return handle;
}

// For a bar that has just been replaced in its window. It is stored only if it no longer has a
// parent, so call this after the swap. Null is accepted, as a window's first bar replaces nothing.
void ScriptUiHost::keepDetached(VYR::UIView* view) {
    if (view && !view->GetParent()) detachedViews_.emplace_back(view);
}

// Lays out at once, from the window down if the view is in one, so that the views around it are
// placed again too. A view outside a window can only lay out itself. setFrame queues the window's
// layout instead.
void ScriptUiHost::relayout(VYR::UIView* view) {
    if (VYR::UIWindow* window = view->GetWindow())
        window->LayoutSubviews();
    else
        view->LayoutSubviews();
}

// ---------------------------------------------------------------- windows and children

int64_t ScriptUiHost::createWindow(std::string_view title) {
    // Fonts come first, as the title font below is taken from them. The window and its content
    // view both get the full back buffer size, and addWindow records the pair under one handle.
    ensureDefaultFonts();
    auto* window = new VYR::UIWindow();
    window->SetTitle(std::string(title));
    // The bold font may be missing; the window then keeps the title font it was made with.
    if (boldFont_) window->SetTitleFont(boldFont_);
    int64_t width = 0, height = 0;
    BackBufferSize(&width, &height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    window->SetFrame({0, 0, w, h});
    window->MakeKeyAndVisible();
    auto* content = new VYR::UIView();
    content->SetFrame({0, 0, w, h});
    window->AddSubview(content);
    content->ApplyTheme();
    return addWindow(window, content);
}

int64_t ScriptUiHost::createButton(int64_t parent, std::string_view title) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* button = new VYR::UIButton();
    button->SetTitle(std::string(title));
    const int64_t handle = finishChild(container, button, WidgetRecords::Clicked);
    // The callback only sets a flag under the button's handle and runs no script code itself. It
    // can be attached only now, because the handle does not exist until finishChild returns. It
    // captures the host by pointer, so the host must outlive any click on the button; the other
    // creators' callbacks work the same way.
    button->onClick = [this, handle](VYR::UIControl*) { setFlag(clickedFlags_, handle); };
    return handle;
}

int64_t ScriptUiHost::createLabel(int64_t parent, std::string_view text) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* label = new VYR::UILabel();
    label->SetText(std::string(text));
    if (defaultFont_) label->SetFont(defaultFont_);
    // A label reports no events, so it needs no records and no callback.
    return finishChild(container, label, WidgetRecords::None);
}

int64_t ScriptUiHost::createTextInput(int64_t parent, std::string_view text) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* input = new VYR::UITextInput();
    input->SetText(std::string(text));
    if (defaultFont_) input->SetFont(defaultFont_);
    const int64_t handle = finishChild(container, input, WidgetRecords::Submitted);
    // Submitting sets a flag; the text itself stays in the widget and is read through getText.
    input->onSubmit = [this, handle](VYR::UITextInput*) { setFlag(submittedFlags_, handle); };
    return handle;
}

int64_t ScriptUiHost::createDropdown(int64_t parent) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* dropdown = new VYR::UIDropdown();
    if (defaultFont_) dropdown->SetFont(defaultFont_);
    const int64_t handle = finishChild(container, dropdown, WidgetRecords::SelectionChanged);
    // The index and text passed in are ignored: the flag says only that something changed, and
    // getSelectedIndex or getSelectedText gives the current choice.
    dropdown->onSelectionChanged = [this, handle](int, const std::string&) { setFlag(selectionChangedFlags_, handle); };
    return handle;
}

int64_t ScriptUiHost::createTabView(int64_t parent) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* tabs = new VYR::UITabView();
    if (defaultFont_) tabs->SetFont(defaultFont_);
    const int64_t handle = finishChild(container, tabs, WidgetRecords::TabView);
    tabs->onTabChanged = [this, handle](int) { setFlag(selectionChangedFlags_, handle); };
    // Asking to close a tab removes nothing here. The index is kept for the script to act on, and
    // a second request before that overwrites the first. The lookup uses find, so a handle without
    // an entry is not given one.
    tabs->onTabCloseRequested = [this, handle](int index) {
        if (const auto it = tabCloseRequests_.find(handle); it != tabCloseRequests_.end()) it->second = index;
    };
    return handle;
}

int64_t ScriptUiHost::createListBox(int64_t parent) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* list = new VYR::UIListView();
    if (defaultFont_) list->SetFont(defaultFont_);
    list->SetItemHeight(28);
    const int64_t handle = finishChild(container, list, WidgetRecords::ListBox);
    // Selection and double click go to separate flag sets, so a script can tell the two apart.
    list->onSelectionChanged = [this, handle](int, const std::string&) { setFlag(selectionChangedFlags_, handle); };
    list->onItemDoubleClicked = [this, handle](int) { setFlag(doubleClickedFlags_, handle); };
    return handle;
}

int64_t ScriptUiHost::createGridView(int64_t parent) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* grid = new VYR::UIGridView();
    if (defaultFont_) grid->SetFont(defaultFont_);
    const int64_t handle = finishChild(container, grid, WidgetRecords::SelectionChanged);
    grid->onSelectionChanged = [this, handle](int, const std::string&) { setFlag(selectionChangedFlags_, handle); };
    return handle;
}

int64_t ScriptUiHost::createSlider(int64_t parent) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    // No callback is attached; scripts read the value with getSliderValue.
    return finishChild(container, new VYR::UISlider(), WidgetRecords::None);
}

int64_t ScriptUiHost::createTilePalette(int64_t parent) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* palette = new VYR::UITilePalette();
    // The final false skips ApplyTheme, which finishChild otherwise calls for each new child.
    const int64_t handle = finishChild(container, palette, WidgetRecords::SelectionChanged, false);
    palette->onTileSelected = [this, handle](int) { setFlag(selectionChangedFlags_, handle); };
    return handle;
}

// ---------------------------------------------------------------- bars and menus

int64_t ScriptUiHost::createMenuBar(int64_t window) {
    ensureDefaultFonts();
    auto* target = dynamic_cast<VYR::UIWindow*>(findView(window));
    if (!target) return -1;
    auto* bar = new VYR::UIMenuBar();
    const int64_t handle = addView(bar, WidgetRecords::None);
    // The old bar has to be read before SetMenuBar replaces it, and handed to keepDetached only
    // afterwards, since that checks whether the bar has lost its parent.
    VYR::UIView* old = target->GetMenuBar();
    target->SetMenuBar(bar);
    keepDetached(old);
    bar->ApplyTheme();
    target->LayoutSubviews();
    return handle;
}

int64_t ScriptUiHost::createToolbar(int64_t window) {
    ensureDefaultFonts();
    auto* target = dynamic_cast<VYR::UIWindow*>(findView(window));
    if (!target) return -1;
    auto* bar = new VYR::UIToolbar();
    const int64_t handle = addView(bar, WidgetRecords::None);
    // Same order as in createMenuBar: read the old toolbar, swap, then keep the old one if it came
    // loose.
    VYR::UIView* old = target->GetToolbar();
    target->SetToolbar(bar);
    keepDetached(old);
    bar->ApplyTheme();
    target->LayoutSubviews();
    return handle;
}

int64_t ScriptUiHost::addMenu(int64_t menuBar, std::string_view title) {
    ensureDefaultFonts();
    auto* bar = dynamic_cast<VYR::UIMenuBar*>(findView(menuBar));
    if (!bar) return -1;
    auto* menu = new VYR::UIMenu(std::string(title), false);
    if (defaultFont_) menu->SetFont(defaultFont_);
    const int64_t handle = addView(menu, WidgetRecords::None);
    bar->AddMenu(menu);
    menu->ApplyTheme();
    // A new title takes room in the bar, so the window is laid out again. addSubMenu has no such
    // step.
    relayout(bar);
    return handle;
}

int64_t ScriptUiHost::addSubMenu(int64_t menu, std::string_view title) {
    ensureDefaultFonts();
    auto* parent = dynamic_cast<VYR::UIMenu*>(findView(menu));
    if (!parent) return -1;
    auto* sub = new VYR::UIMenu(std::string(title), true);
    if (defaultFont_) sub->SetFont(defaultFont_);
    const int64_t handle = addView(sub, WidgetRecords::None);
    parent->AddSubMenu(std::string(title), sub);
    sub->ApplyTheme();
    return handle;
}

int64_t ScriptUiHost::addMenuItem(int64_t menu, std::string_view title) {
    auto* parent = dynamic_cast<VYR::UIMenu*>(findView(menu));
    if (!parent) return -1;
    // The overload without arguments only hands out a handle. It is called after the menu was
    // found, so a failed call uses up no handle. Clicks on items share clickedFlags_ with buttons.
    const int64_t handle = addMenuItem();
    parent->AddItem(std::string(title), [this, handle] { setFlag(clickedFlags_, handle); });
    return handle;
}

bool ScriptUiHost::toolbarAddSeparator(int64_t toolbar) {
    ensureDefaultFonts();
    auto* bar = dynamic_cast<VYR::UIToolbar*>(findView(toolbar));
    if (!bar) return false;
    bar->AddSeparator();
    relayout(bar);
    return true;
}

bool ScriptUiHost::addColorItem(int64_t grid, int64_t r, int64_t g, int64_t b, int64_t a) {
    auto* target = dynamic_cast<VYR::UIGridView*>(findView(grid));
    if (!target) return false;
    // The swatch gets no handle of its own: scripts reach it only by its index in the grid,
    // through the selection functions.
    auto* swatch = new ScriptColorSwatchView();
    swatch->color = {Channel(r), Channel(g), Channel(b), Channel(a)};
    target->AddItem(swatch);
    return true;
}

// ---------------------------------------------------------------- items and selection

bool ScriptUiHost::addItem(int64_t handle, std::string_view text) {
    // The widget's kind decides what an item is: a tab, a dropdown entry, a list line or a table
    // row. Grids are not accepted here and give false; they are filled by addColorItem.
    VYR::UIView* view = findView(handle);
    if (auto* tabs = dynamic_cast<VYR::UITabView*>(view)) {
        // Each tab gets an empty page with a fully transparent background, so what lies behind it
        // shows through.
        auto* content = new VYR::UIView();
        content->SetBackgroundColor({0, 0, 0, 0});
        tabs->AddTab(std::string(text), content);
        return true;
    }
    if (auto* dropdown = dynamic_cast<VYR::UIDropdown*>(view)) {
        dropdown->AddItem(std::string(text));
        return true;
    }
    if (auto* list = dynamic_cast<VYR::UIListView*>(view)) {
        list->AddTextItem(std::string(text));
        // Keeps a copy of the text at the same position as in the list, because getSelectedText
        // answers from this copy. A change to the list's items must change both.
        listItemTexts_[handle].emplace_back(text);
        return true;
    }
    if (VYR::UITableView* table = scriptTable(handle)) {
        TableRow row;
        row.text = std::string(text);
        // The rows live in storage shared with the table's data source, so the row is added first
        // and ReloadData then lets the table read the new count.
        tableStorage(handle)->rows.push_back(std::move(row));
        table->ReloadData();
        return true;
    }
    return false;
}

bool ScriptUiHost::clearItems(int64_t handle) {
    VYR::UIView* view = findView(handle);
    if (auto* tabs = dynamic_cast<VYR::UITabView*>(view)) {
        tabs->RemoveAllTabs();
        return true;
    }
    if (auto* dropdown = dynamic_cast<VYR::UIDropdown*>(view)) {
        dropdown->ClearItems();
        return true;
    }
    if (auto* list = dynamic_cast<VYR::UIListView*>(view)) {
        list->RemoveAllItems();
        // Emptied together with the list, or getSelectedText would return texts of removed items.
        // find is used so that a list that never had an item gets no entry.
        if (const auto it = listItemTexts_.find(handle); it != listItemTexts_.end()) it->second.clear();
        return true;
    }
    if (auto* grid = dynamic_cast<VYR::UIGridView*>(view)) {
        grid->RemoveAllItems();
        return true;
    }
    if (VYR::UITableView* table = scriptTable(handle)) {
        // The selection is cleared along with the rows, so no index is left pointing at a row that
        // is gone; the reload comes last and sees the empty storage.
        tableStorage(handle)->rows.clear();
        table->ClearSelection();
        table->ReloadData();
        return true;
    }
    return false;
}

bool ScriptUiHost::setSelectedIndex(int64_t handle, int64_t index) {
    VYR::UIView* view = findView(handle);
    auto* tabs = dynamic_cast<VYR::UITabView*>(view);
    auto* dropdown = dynamic_cast<VYR::UIDropdown*>(view);
    auto* list = dynamic_cast<VYR::UIListView*>(view);
    auto* grid = dynamic_cast<VYR::UIGridView*>(view);
    auto* table = dynamic_cast<VYR::UITableView*>(view);
    // The kind is checked before the index, so a wrong handle gives false whatever the index is.
    // True means the widget can hold a selection, not that the selection changed.
    if (!tabs && !dropdown && !list && !grid && !table) return false;
    // Cut to 32 bits, 2^32 would name item 0: an index that does not fit is
    // out of range, which every one of these widgets ignores.
    if (!FitsInt32(index)) return true;
    const int i = static_cast<int>(index);
    // At most one of these pointers is used. Tables are addressed by section and row, and script
    // tables have just section 0.
    if (tabs)
        tabs->SetSelectedIndex(i);
    else if (dropdown)
        dropdown->SetSelectedIndex(i);
    else if (list)
        list->SetSelectedIndex(i);
    else if (grid)
        grid->SetSelectedIndex(i);
    else
        table->SetRowSelected(0, i, true);
    return true;
}

int64_t ScriptUiHost::getSelectedIndex(int64_t handle) {
    VYR::UIView* view = findView(handle);
    if (auto* tabs = dynamic_cast<VYR::UITabView*>(view)) return tabs->GetSelectedIndex();
    if (auto* dropdown = dynamic_cast<VYR::UIDropdown*>(view)) return dropdown->GetSelectedIndex();
    if (auto* list = dynamic_cast<VYR::UIListView*>(view)) return list->GetSelectedIndex();
    if (auto* grid = dynamic_cast<VYR::UIGridView*>(view)) return grid->GetSelectedIndex();
    if (auto* table = dynamic_cast<VYR::UITableView*>(view)) {
        // The selected rows are pairs of section and row. With several selected, the first in the
        // table's own order is reported; with none, -1.
        const auto rows = table->GetSelectedRows();
        return rows.empty() ? -1 : rows.front().second;
    }
    return -1;
}

std::string ScriptUiHost::getSelectedText(int64_t handle) {
    VYR::UIView* view = findView(handle);
    if (auto* tabs = dynamic_cast<VYR::UITabView*>(view)) return tabs->GetTabTitle(tabs->GetSelectedIndex());
    if (auto* dropdown = dynamic_cast<VYR::UIDropdown*>(view)) return dropdown->GetSelectedText();
    if (auto* list = dynamic_cast<VYR::UIListView*>(view)) {
        const auto it = listItemTexts_.find(handle);
        const int index = list->GetSelectedIndex();
        // Covers a list that never had an item, no selection (-1) and an index past the stored
        // texts; all give an empty string.
        if (it == listItemTexts_.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) return {};
        return it->second[static_cast<size_t>(index)];
    }
    if (scriptTable(handle)) {
        const std::vector<TableRow>& rows = tableStorage(handle)->rows;
        const int64_t index = getSelectedIndex(handle);
        // The negative case is tested first, as -1 cast to unsigned would become a huge number.
        if (index < 0 || static_cast<uint64_t>(index) >= rows.size()) return {};
        const TableRow& row = rows[static_cast<size_t>(index)];
        // A row's own text wins. A multi-line row without one falls back to its first line, and
        // any other row gives an empty string.
        if (!row.text.empty()) return row.text;
        return row.multiLine ? row.lines[0] : std::string();
    }
    return {};
}

// ---------------------------------------------------------------- texts

bool ScriptUiHost::setText(int64_t handle, std::string_view text) {
    VYR::UIView* view = findView(handle);
    if (auto* label = dynamic_cast<VYR::UILabel*>(view))
        label->SetText(std::string(text));
    else if (auto* input = dynamic_cast<VYR::UITextInput*>(view))
        input->SetText(std::string(text));
    else if (auto* button = dynamic_cast<VYR::UIButton*>(view))
        button->SetTitle(std::string(text));
    else
        return false;
    return true;
}

std::string ScriptUiHost::getText(int64_t handle) {
    VYR::UIView* view = findView(handle);
    // An unknown handle and an empty text both give an empty string.
    if (auto* label = dynamic_cast<VYR::UILabel*>(view)) return label->GetText();
    if (auto* input = dynamic_cast<VYR::UITextInput*>(view)) return input->GetText();
    if (auto* button = dynamic_cast<VYR::UIButton*>(view)) return button->GetTitle();
    return {};
}

bool ScriptUiHost::setTextColor(int64_t label, int64_t r, int64_t g, int64_t b, int64_t a) {
    auto* target = dynamic_cast<VYR::UILabel*>(findView(label));
    if (!target) return false;
    target->SetTextColor({Channel(r), Channel(g), Channel(b), Channel(a)});
    return true;
}

bool ScriptUiHost::setFontHeader(int64_t label) {
    ensureDefaultFonts();
    auto* target = dynamic_cast<VYR::UILabel*>(findView(label));
    // Also fails when no bold font was loaded, and the label then keeps its present font.
    if (!target || !boldFont_) return false;
    target->SetFont(boldFont_);
    return true;
}

bool ScriptUiHost::setPlaceholder(int64_t textInput, std::string_view text) {
    auto* input = dynamic_cast<VYR::UITextInput*>(findView(textInput));
    if (!input) return false;
    input->SetPlaceholder(std::string(text));
    return true;
}

bool ScriptUiHost::setWindowTitle(int64_t window, std::string_view title) {
    auto* target = dynamic_cast<VYR::UIWindow*>(findView(window));
    if (!target) return false;
    target->SetTitle(std::string(title));
    return true;
}

// ---------------------------------------------------------------- frames and visibility

bool ScriptUiHost::setFrame(int64_t handle, int64_t x, int64_t y, int64_t w, int64_t h) {
    VYR::UIView* view = findView(handle);
    if (!view) return false;
    // Only the size is kept from going negative; a negative position is allowed and places the
    // view left of or above its parent's origin.
    view->SetFrame({static_cast<float>(x), static_cast<float>(y), static_cast<float>(std::max<int64_t>(w, 0)),
                    static_cast<float>(std::max<int64_t>(h, 0))});
    // Inside a window the layout is queued rather than run here, so positions of nested views may
    // be stale until the queue is worked off.
    if (VYR::UIWindow* window = view->GetWindow())
        queueLayout(window);
    else
        view->LayoutSubviews();
    return true;
}

std::string ScriptUiHost::getAbsoluteFrame(int64_t handle) {
    VYR::UIView* view = findView(handle);
    if (!view) return {};
    const VYR_Rect r = view->GetAbsoluteFrame();
    // The format is "x|y|width|height" in whole numbers: 10.5, -2.5, 100 and 20.4 give
    // "11|-3|100|20". A missing view gives an empty string instead.
    return std::to_string(RoundHalfAway(r.x)) + "|" + std::to_string(RoundHalfAway(r.y)) + "|" +
           std::to_string(RoundHalfAway(r.width)) + "|" + std::to_string(RoundHalfAway(r.height));
}

bool ScriptUiHost::setVisible(int64_t handle, bool visible) {
    VYR::UIView* view = findView(handle);
    if (!view) return false;
    view->SetVisible(visible);
    return true;
}

bool ScriptUiHost::isVisible(int64_t handle) {
    VYR::UIView* view = findView(handle);
    return view && view->IsVisible();
}

bool ScriptUiHost::isHovered(int64_t handle) {
    auto* control = dynamic_cast<VYR::UIControl*>(findView(handle));
    // A view that is not a control reports false, just like an unknown handle.
    return control && control->IsHovered();
}

// ---------------------------------------------------------------- sliders, grids, tabs

bool ScriptUiHost::setSliderRange(int64_t slider, int64_t a, int64_t b) {
    auto* target = dynamic_cast<VYR::UISlider*>(findView(slider));
    if (!target) return false;
    // The ends may come in either order: 100 and 0 set the range 0 to 100.
    target->SetRange(static_cast<float>(std::min(a, b)), static_cast<float>(std::max(a, b)));
    return true;
}

bool ScriptUiHost::setSliderValue(int64_t slider, int64_t value) {
    auto* target = dynamic_cast<VYR::UISlider*>(findView(slider));
    if (!target) return false;
    target->SetValue(static_cast<float>(value));
    return true;
}

int64_t ScriptUiHost::getSliderValue(int64_t slider) {
    auto* target = dynamic_cast<VYR::UISlider*>(findView(slider));
    // Rounds rather than cuts, so a slider dragged to 4.7 reads as 5. -1 stands for a missing
    // slider.
    return target ? RoundHalfAway(target->GetValue()) : -1;
}

bool ScriptUiHost::setGridItemSize(int64_t grid, int64_t w, int64_t h) {
    auto* target = dynamic_cast<VYR::UIGridView*>(findView(grid));
    if (!target) return false;
    // Items are held between 4 and 256 on each side, so 0 becomes 4 and 1000 becomes 256. The call
    // still returns true when it had to clamp.
    target->SetItemSize(static_cast<float>(std::clamp<int64_t>(w, 4, 256)),
                        static_cast<float>(std::clamp<int64_t>(h, 4, 256)));
    return true;
}

bool ScriptUiHost::setGridSpacing(int64_t grid, int64_t spacing) {
    auto* target = dynamic_cast<VYR::UIGridView*>(findView(grid));
    if (!target) return false;
    target->SetSpacing(static_cast<float>(std::clamp<int64_t>(spacing, 0, 64)));
    return true;
}

bool ScriptUiHost::tabViewSetAutoSize(int64_t tabView, bool autoSize) {
    ensureDefaultFonts();
    auto* tabs = dynamic_cast<VYR::UITabView*>(findView(tabView));
    if (!tabs) return false;
    tabs->SetAutoSize(autoSize);
    relayout(tabs);
    return true;
}

int64_t ScriptUiHost::tabViewGetHeaderHeight(int64_t tabView) {
    auto* tabs = dynamic_cast<VYR::UITabView*>(findView(tabView));
    if (!tabs) return 0;
    const float height = tabs->GetHeaderHeight();
    // Rounds up so that content placed below the header does not overlap it: 27.2 gives 28. A
    // missing tab view, or a height that is not positive, gives 0.
    return height > 0 ? RoundHalfAway(std::ceil(height)) : 0;
}

// ---------------------------------------------------------------- tile palettes

bool ScriptUiHost::tilePaletteSetTileSize(int64_t palette, int64_t w, int64_t h) {
    auto* target = dynamic_cast<VYR::UITilePalette*>(findView(palette));
    if (!target) return false;
    // At least 1, so a tile never has an empty or negative size, and at most 512. The relayout
    // below places the palette's surroundings by the new size.
    target->SetTileSize(static_cast<int>(std::clamp<int64_t>(w, 1, 512)),
                        static_cast<int>(std::clamp<int64_t>(h, 1, 512)));
    relayout(target);
    return true;
}

int64_t ScriptUiHost::tilePaletteGetSelectedTileIndex(int64_t palette) {
    auto* target = dynamic_cast<VYR::UITilePalette*>(findView(palette));
    return target ? target->GetSelectedTileIndex() : -1;
}

bool ScriptUiHost::tilePaletteSetSelectedTileIndex(int64_t palette, int64_t index) {
    auto* target = dynamic_cast<VYR::UITilePalette*>(findView(palette));
    if (!target) return false;
    // As for setSelectedIndex: an index past 32 bits names no tile.
    if (FitsInt32(index)) target->SetSelectedTileIndex(static_cast<int>(index));
    return true;
}

bool ScriptUiHost::tilePaletteSetUsedTiles(int64_t palette, std::string_view list) {
    auto* target = dynamic_cast<VYR::UITilePalette*>(findView(palette));
    if (!target) return false;
    std::vector<int> used;
    constexpr std::string_view kSeparators = "\t\n\r ,;";
    size_t start = 0;
    while (start < list.size()) {
        // Cuts the list at each separator. "3, x;7" yields "3", an empty piece between comma and
        // space, "x" and "7"; the empty piece and "x" are skipped, which leaves 3 and 7. One bad
        // token therefore does not spoil the others.
        size_t end = list.find_first_of(kSeparators, start);
        if (end == std::string_view::npos) end = list.size();
        int value = 0;
        if (end > start && ParseTileToken(list.substr(start, end - start), &value)) used.push_back(value);
        start = end + 1;
    }
    // Passes the list even when it is empty, so an empty text hands the palette an empty set.
    target->SetUsedTiles(used);
    return true;
}

// ---------------------------------------------------------------- clipboard and window frames

bool ScriptUiHost::clipboardSetText(std::string_view text) {
    // The view need not end in a null character, so it is copied to a string first. The copy lives
    // until the call returns.
    return vh::ui::Platform().setClipboardText(std::string(text).c_str());
}

bool ScriptUiHost::setWindowFrameTexturePath(std::string_view path) {
    ensureDefaultFonts();
    VYR::UITheme& theme = *VYR::UITheme::Current();
    // Windows draw the theme's frame texture: any call here may change it.
    VYR::UIMarkDrawChanged();
    // The old texture is released before the new one is tried, and the pointer is cleared so that
    // nothing draws or destroys it again. A failed load therefore does not bring the previous
    // frame back.
    if (theme.windowFrameTexture) {
        vh::ui::Platform().destroyTexture(theme.windowFrameTexture);
        theme.windowFrameTexture = nullptr;
    }
    // The theme keeps the path as the script gave it; only the load below uses the resolved one.
    // getWindowFrameTexturePath returns this stored form.
    theme.windowFrameTexturePath = std::string(path);
    if (path.empty()) {
        VYR::UIWindow::SetUseBitmapWindowFrames(false);
        return true;
    }
    GraphicsDevice* device = Renderer::GetGraphicsDevice();
    if (device) {
        const std::string resolved = Assets::ResolvePath(theme.windowFrameTexturePath);
        int w = 0, h = 0;
        theme.windowFrameTexture = vh::ui::Platform().loadTexture(device, resolved.c_str(), &w, &h);
    }
    // Reached without a texture if there is no graphics device or the load failed. The path is
    // cleared too, so path, texture and the bitmap frame switch agree that there is no frame.
    if (!theme.windowFrameTexture) {
        theme.windowFrameTexturePath.clear();
        VYR::UIWindow::SetUseBitmapWindowFrames(false);
        return false;
    }
    VYR::UIWindow::SetUseBitmapWindowFrames(true);
    return true;
}

std::string ScriptUiHost::getWindowFrameTexturePath() { return VYR::UITheme::Current()->windowFrameTexturePath; }

bool ScriptUiHost::setWindowFrameUsableRect(int64_t u0, int64_t v0, int64_t u1, int64_t v1) {
    constexpr int64_t kOne = 1000000;
    // The corners come in as millionths of the texture, so 1000000 is the far edge. Clamping comes
    // before the order check below, which matters: u0 of 1200000 and u1 of 1500000 both become
    // 1000000 and are then refused as an empty width.
    u0 = std::clamp<int64_t>(u0, 0, kOne);
    v0 = std::clamp<int64_t>(v0, 0, kOne);
    u1 = std::clamp<int64_t>(u1, 0, kOne);
    v1 = std::clamp<int64_t>(v1, 0, kOne);
    float* rect = VYR::UITheme::Current()->windowFrameUsableRect;
    // Windows with bitmap frames place their contents inside it.
    const auto store = [rect](float a, float b, float c, float d) {
        VYR::SetDrawnValue(rect[0], a);
        VYR::SetDrawnValue(rect[1], b);
        VYR::SetDrawnValue(rect[2], c);
        VYR::SetDrawnValue(rect[3], d);
    };
    // An empty or reversed rectangle resets to the whole texture and returns false; the earlier
    // rectangle is not kept.
    if (u0 >= u1 || v0 >= v1) {
        store(0, 0, 1, 1);
        return false;
    }
    const auto unit = [](int64_t v) { return static_cast<float>(v) / static_cast<float>(kOne); };
    // 250000 is stored as 0.25.
    store(unit(u0), unit(v0), unit(u1), unit(v1));
    return true;
}

// These four read the stored corners back in millionths, in the order u0, v0, u1, v1 that the
// setter wrote. After a refused rectangle they give 0, 0, 1000000 and 1000000.
int64_t ScriptUiHost::getWindowFrameUsableU0() { return Millionths(VYR::UITheme::Current()->windowFrameUsableRect[0]); }
int64_t ScriptUiHost::getWindowFrameUsableV0() { return Millionths(VYR::UITheme::Current()->windowFrameUsableRect[1]); }
int64_t ScriptUiHost::getWindowFrameUsableU1() { return Millionths(VYR::UITheme::Current()->windowFrameUsableRect[2]); }
int64_t ScriptUiHost::getWindowFrameUsableV1() { return Millionths(VYR::UITheme::Current()->windowFrameUsableRect[3]); }

}  // namespace Game::Scripting
