/*
 * Turns widgets into numbered handles for scripts and drives their windows frame by frame.
 * addWindow and addView register a widget under a fresh handle and create its event entries;
 * widget callbacks raise those entries through setFlag, and scripts collect them with the consume
 * functions. In a frame, handleEvent routes input, update sizes the contents and runs queued
 * layouts before updating the windows, and render draws from retained drawings. The list windows_
 * is owned and drives input, update and drawing, while views_ merely borrows its pointers, so
 * clear and the destructor empty or outlive the maps in a fixed order.
 */
#include "scriptui/script_ui_host.h"

#include <cstdint>
#include <limits>

#include "app/engine_window.h"
#include "platform/assets/asset_paths.h"
#include "scriptui/script_ui_tables.h"
#include "ui/list_view.h"
#include "ui/platform_calls.h"
#include "ui/retained_draw.h"
#include "ui/text_input.h"
#include "ui/text_view.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace Game::Scripting {
namespace {

constexpr const char* kRegularFontPath = "assets/fonts/ARIAL.TTF";
constexpr const char* kBoldFontPath = "assets/fonts/ARIALBD.TTF";
constexpr int kFirstChar = 32;
// Together with kFirstChar this loads the codes 32 to 127 (32 + 96 - 1); text outside that range
// has no glyph in these fonts.
constexpr int kCharCount = 96;

VYR_Font* LoadUiFont(GraphicsDevice* device, const char* path, float pixelSize) {
    const std::string resolved = Assets::ResolvePath(path);
    return vh::ui::Platform().loadFont(device, resolved.c_str(), pixelSize, kFirstChar, kCharCount);
}

// Read and clear; an unknown handle reads as `none` and gets no entry.
template <typename Map, typename Value>
Value TakeEntry(Map& map, int64_t handle, Value none) {
    // The entry outlives the read, because setFlag raises only entries that exist. A raised flag
    // read twice gives true, then false.
    auto it = map.find(handle);
    if (it == map.end()) return none;
    const Value value = it->second;
    it->second = none;
    return value;
}

}  // namespace

ScriptUiHost::ScriptUiHost() = default;

ScriptUiHost::~ScriptUiHost() {
    // The queue and the table records hang on the windows: the queue is emptied before they are
    // deleted, the records are dropped afterwards because table views point to them.
    destroyOwnedTextures();
    layoutQueue_.clear();  // holds only windows, all deleted below
    deleteWindows();
    detachedViews_.clear();
    dropTableRecords();
    // A current theme must still exist here. A font slot is reset only while it holds this host's
    // own font, so one installed by somebody else stays.
    VYR::UITheme& theme = *VYR::UITheme::Current();
    if (defaultFont_ && theme.defaultFont == defaultFont_) theme.defaultFont = nullptr;
    if (boldFont_ && theme.headerFont == boldFont_) theme.headerFont = nullptr;
    if (smallFont_ && theme.smallFont == smallFont_) theme.smallFont = nullptr;
    // The frame texture belongs to whoever loaded it; the theme only lets go.
    theme.windowFrameTexture = nullptr;
    // The slots above were written directly, not through SetDrawnValue, so the change has to be
    // marked by hand.
    VYR::UIMarkDrawChanged();
}

// ---------------------------------------------------------------- frame

void ScriptUiHost::update(float dt) {
    layoutWindowContents();
    // Taken out first: a layout may queue another window, which then waits
    // for the next frame instead of invalidating this walk.
    std::unordered_set<VYR::UIView*> queued;
    queued.swap(layoutQueue_);
    for (VYR::UIView* view : queued)
        if (view) view->LayoutSubviews();
    // Walks a copy because an Update may create or delete windows. IsLive skips those deleted
    // meanwhile, and one created during the walk gets its first Update next frame.
    const std::vector<VYR::UIWindow*> windows = windows_;
    for (VYR::UIWindow* window : windows)
        if (VYR::UIWindow::IsLive(window)) window->Update(dt);
}

void ScriptUiHost::render(GraphicsDevice* device) {
    if (!device) return;
    // Each window hands the device its last drawing again while nothing it
    // draws from has changed.
    for (size_t i = 0; i < windows_.size(); ++i) VYR::DrawRetained(*windows_[i], device, drawings_[windows_[i]]);
}

bool ScriptUiHost::handleEvent(const VYR_Event& event) {
    if (windows_.empty()) return false;
    // The top handle is looked up again for every event, and the window's own answer is dropped:
    // input stays blocked for the others until popModalWindow.
    if (!modalStack_.empty()) {
        if (auto* window = dynamic_cast<VYR::UIWindow*>(findView(modalStack_.back()))) (void)window->HandleEvent(event);
        return true;
    }
    // The active window is asked first wherever it lies in the stack; if it declines, the walk
    // below may offer it the same event again.
    if (VYR::UIWindow* active = VYR::UIWindow::GetActiveWindow(); active && active->HandleEvent(event)) return true;
    // Over a copy: a window's handler may change the list.
    const std::vector<VYR::UIWindow*> windows = windows_;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (VYR::UIWindow::IsLive(*it) && (*it)->HandleEvent(event)) return true;
    return false;
}

void ScriptUiHost::layoutWindowContents() {
    if (windowContentViews_.empty()) return;
    // Membership in windows_ decides what stays, and it is checked before the window pointer is
    // used, since a key may name a deleted window.
    const std::unordered_set<VYR::UIWindow*> live(windows_.begin(), windows_.end());
    for (auto it = windowContentViews_.begin(); it != windowContentViews_.end();) {
        VYR::UIWindow* window = it->first;
        VYR::UIView* content = it->second;
        if (!window || !content || !live.count(window)) {
            it = windowContentViews_.erase(it);
            continue;
        }
        const VYR_Rect frame = window->GetContentFrame();
        content->SetFrame(frame);
        if (auto console = consoles_.find(window); console != consoles_.end() && console->second.textView) {
            // Only the size is taken over: a content frame of 10, 30, 400, 200 gives the text view
            // 0, 0, 400, 200.
            console->second.textView->SetFrame({0, 0, frame.width, frame.height});
            console->second.textView->LayoutSubviews();
        }
        ++it;
    }
}

// ---------------------------------------------------------------- fonts and theme

VYR::UITheme* ScriptUiHost::ensureDefaultFonts() {
    GraphicsDevice* device = Renderer::GetGraphicsDevice();
    if (!device) return nullptr;
    // A font that is still null after its load leaves the theme's matching slot as it was.
    if (!defaultFont_) defaultFont_ = LoadUiFont(device, kRegularFontPath, 16);
    if (!boldFont_) boldFont_ = LoadUiFont(device, kBoldFontPath, 18);
    if (!smallFont_) smallFont_ = LoadUiFont(device, kRegularFontPath, 12);
    VYR::UITheme* theme = VYR::UITheme::Current();
    // Widgets without a font of their own draw with the theme's: a new one
    // there is a change to what they draw. Called at most UI calls, so the
    // same fonts again mark nothing.
    if (defaultFont_) VYR::SetDrawnValue(theme->defaultFont, defaultFont_);
    if (boldFont_) VYR::SetDrawnValue(theme->headerFont, boldFont_);
    if (smallFont_) VYR::SetDrawnValue(theme->smallFont, smallFont_);
    return theme;
}

void ScriptUiHost::applyThemeToAllViews() {
    std::vector<VYR::UIView*> all;
    for (VYR::UIWindow* window : windows_) {
        if (!window) continue;
        all.clear();
        // The whole tree is gathered before the first ApplyTheme, so an ApplyTheme must not delete
        // views of that window.
        collectSubviewsRecursive(window, all);
        for (VYR::UIView* view : all) view->ApplyTheme();
    }
}

// ---------------------------------------------------------------- read and clear

bool ScriptUiHost::consumeClicked(int64_t handle) { return TakeEntry(clickedFlags_, handle, false); }

bool ScriptUiHost::consumeSubmitted(int64_t handle) {
    const bool submitted = TakeEntry(submittedFlags_, handle, false);
    // ClearFocus takes no handle: it acts on whichever input has the focus. A second read finds
    // the flag down and leaves the focus alone.
    if (submitted) VYR::UITextInput::ClearFocus();
    return submitted;
}

bool ScriptUiHost::consumeSelectionChanged(int64_t handle) { return TakeEntry(selectionChangedFlags_, handle, false); }

bool ScriptUiHost::consumeDoubleClicked(int64_t handle) { return TakeEntry(doubleClickedFlags_, handle, false); }

int64_t ScriptUiHost::consumeTabCloseRequested(int64_t handle) {
    // The braces matter: Value is deduced from this argument, and a plain -1 would squeeze the
    // stored index through an int.
    return TakeEntry(tabCloseRequests_, handle, int64_t{-1});
}

std::string ScriptUiHost::layerListConsumeToggled(int64_t handle) {
    auto it = pendingLayerToggles_.find(handle);
    if (it == pendingLayerToggles_.end()) return {};
    std::string record = std::move(it->second);
    // A moved-from string has unspecified contents, so it is emptied explicitly; the next read
    // then gives "".
    it->second.clear();
    return record;
}

std::string ScriptUiHost::propertyGridConsumeChanged(int64_t handle) {
    auto it = propertyChangeRecords_.find(handle);
    if (it == propertyChangeRecords_.end() || it->second.empty()) return {};
    // One record per call, oldest first: with "a" and "b" queued, three calls give "a", "b" and
    // "".
    std::string record = std::move(it->second.front());
    it->second.pop_front();
    return record;
}

// ---------------------------------------------------------------- modal stack, focus, clear

bool ScriptUiHost::pushModalWindow(int64_t handle) {
    if (!dynamic_cast<VYR::UIWindow*>(findView(handle))) return false;
    // A handle pushed twice needs two pops before the window below it gets events again.
    modalStack_.push_back(handle);
    return true;
}

bool ScriptUiHost::popModalWindow() {
    if (modalStack_.empty()) return false;
    modalStack_.pop_back();
    return true;
}

bool ScriptUiHost::requestFocus(int64_t handle) {
    VYR::UIView* view = findView(handle);
    if (!view) return false;
    if (auto* window = dynamic_cast<VYR::UIWindow*>(view)) {
        VYR::UIWindow::SetActiveWindow(window);
        return true;
    }
    if (auto* input = dynamic_cast<VYR::UITextInput*>(view)) {
        input->Focus();
        return true;
    }
    if (auto* list = dynamic_cast<VYR::UIListView*>(view)) {
        VYR::UIListView::Focus(list);
        return true;
    }
    return false;
}

bool ScriptUiHost::clear() {
    // The handle maps are emptied before the windows go, so a callback during deletion finds no
    // flag to raise. nextHandle_ is kept, so an old handle does not soon name a new widget.
    destroyOwnedTextures();
    views_.clear();
    clickedFlags_.clear();
    submittedFlags_.clear();
    selectionChangedFlags_.clear();
    doubleClickedFlags_.clear();
    tabCloseRequests_.clear();
    listItemTexts_.clear();
    windowContentViews_.clear();
    consoles_.clear();
    modalStack_.clear();
    // Only windows are queued, and every one of them is deleted below.
    layoutQueue_.clear();
    VYR::UIWindow::ClearActiveWindow();
    deleteWindows();
    detachedViews_.clear();
    // After the windows: the table views kept pointers to these. The layer
    // toggle records and the property change records stay readable.
    dropTableRecords();
    propertyGridStorages_.clear();
    return true;
}

void ScriptUiHost::deleteWindows() {
    std::vector<VYR::UIWindow*> windows;
    // The member list is already empty when the first destructor runs, so code reached from there
    // sees no half-deleted windows.
    windows.swap(windows_);
    drawings_.clear();
    for (VYR::UIWindow* window : windows) delete window;
}

void ScriptUiHost::destroyOwnedTextures() {
    std::vector<OwnedTexture> textures;
    // Swapping first makes a second call harmless: it finds nothing left to destroy.
    textures.swap(ownedTextures_);
    for (const OwnedTexture& owned : textures) vh::ui::Platform().destroyTexture(owned.texture);
}

// ---------------------------------------------------------------- lookups

VYR::UIView* ScriptUiHost::findView(int64_t handle) const {
    const auto it = views_.find(handle);
    return it == views_.end() ? nullptr : it->second;
}

VYR::UIView* ScriptUiHost::resolveParentView(VYR::UIView* view) const {
    if (!view) return nullptr;
    if (auto* window = dynamic_cast<VYR::UIWindow*>(view)) {
        // A window without a content view, or whose entry layoutWindowContents has dropped, takes
        // children directly.
        const auto it = windowContentViews_.find(window);
        if (it != windowContentViews_.end() && it->second) return it->second;
    }
    return view;
}

void ScriptUiHost::collectSubviewsRecursive(VYR::UIView* view, std::vector<VYR::UIView*>& out) {
    if (!view) return;
    out.push_back(view);
    // A window with children A and B, where A holds A1, yields window, A, A1, B.
    for (VYR::UIView* child : view->GetSubviews()) collectSubviewsRecursive(child, out);
}

// ---------------------------------------------------------------- handles

int64_t ScriptUiHost::issueHandle() {
    const int64_t handle = nextHandle_;
    // The test comes before the addition because overflowing a signed integer is undefined.
    nextHandle_ = nextHandle_ == std::numeric_limits<int64_t>::max() ? 1 : nextHandle_ + 1;
    return handle;
}

int64_t ScriptUiHost::addWindow(VYR::UIWindow* window, VYR::UIView* contentView) {
    if (!window) return -1;
    const int64_t handle = issueHandle();
    views_[handle] = window;
    // Appending puts the new window on top: drawn last, and first in the reverse event walk.
    windows_.push_back(window);
    drawings_.erase(window);  // a drawing kept for a window that had this address
    windowContentViews_[window] = contentView;
    return handle;
}

int64_t ScriptUiHost::addView(VYR::UIView* view, WidgetRecords records) {
    if (!view) return -1;
    const int64_t handle = issueHandle();
    views_[handle] = view;
    // A new kind of widget that reports events needs its entries made here, as neither setFlag nor
    // TakeEntry adds any.
    switch (records) {
        case WidgetRecords::None:
            break;
        case WidgetRecords::Clicked:
            clickedFlags_[handle] = false;
            break;
        case WidgetRecords::Submitted:
            submittedFlags_[handle] = false;
            break;
        case WidgetRecords::SelectionChanged:
            selectionChangedFlags_[handle] = false;
            break;
        case WidgetRecords::TabView:
            selectionChangedFlags_[handle] = false;
            // -1 means no request, since 0 is a valid tab index.
            tabCloseRequests_[handle] = -1;
            break;
        case WidgetRecords::ListBox:
            selectionChangedFlags_[handle] = false;
            doubleClickedFlags_[handle] = false;
            listItemTexts_[handle].clear();
            break;
        case WidgetRecords::TableView:
            selectionChangedFlags_[handle] = false;
            doubleClickedFlags_[handle] = false;
            break;
        case WidgetRecords::LayerList:
            selectionChangedFlags_[handle] = false;
            doubleClickedFlags_[handle] = false;
            // Toggle records survive clear, so a handle given out again after the count wraps must
            // start empty.
            pendingLayerToggles_[handle].clear();
            break;
        case WidgetRecords::PropertyGrid:
            propertyChangeRecords_[handle].clear();
            break;
    }
    return handle;
}

int64_t ScriptUiHost::addMenuItem() {
    const int64_t handle = issueHandle();
    // With no entry in views_, findView gives null for this handle and only consumeClicked answers
    // to it.
    clickedFlags_[handle] = false;
    return handle;
}

void ScriptUiHost::queueLayout(VYR::UIWindow* window) {
    // update checks queued pointers only for null, so a window deleted on its own must leave the
    // queue first.
    if (window) layoutQueue_.insert(window);
}

void ScriptUiHost::setFlag(std::unordered_map<int64_t, bool>& flags, int64_t handle) {
    // Only an existing entry: a widget's late callback never makes one.
    if (const auto it = flags.find(handle); it != flags.end()) it->second = true;
}

}  // namespace Game::Scripting
