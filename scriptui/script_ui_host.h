#pragma once
// Game::Scripting::ScriptUiHost: the object behind the `ui` script module,
// owned by the game layer for the life of the scripts. It owns the top-level
// windows that scripts create, hands scripts 64-bit handles to widgets, keeps
// read-and-clear event flags and text records per handle, and runs the
// windows once per frame (events, update, draw). The blocking dialogs call
// update, render and the font functions from their nested frame loops.
//
// Handles start at 1 and are never 0 or negative; after the largest int64
// the count starts again at 1. Every failing lookup gives the operation's
// failure value (false, -1 or "") without a log line.
//
// Main thread only; not copied.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/vyr_types.h"

struct VYR_Font;

namespace VYR {
class UIStatusBar;
class UITextView;
class UITheme;
class UIView;
class UIWindow;
}  // namespace VYR

namespace Game::Scripting {

class ScriptUiHost {
public:
    // What a new handle gets beside its entry in `views`.
    enum class WidgetRecords {
        None,              // label, slider, menu bar, menu, toolbar
        Clicked,           // button, toolbar sprite button
        Submitted,         // text input
        SelectionChanged,  // dropdown, grid view, tile palette
        TabView,           // selection changed, tab close request
        ListBox,           // selection changed, double click, item texts
        TableView,         // selection changed, double click
        LayerList,         // selection changed, double click, pending toggle
        PropertyGrid,      // change-record queue
    };

    struct ConsoleState {
        VYR::UITextView* textView = nullptr;
        VYR::UIStatusBar* statusBar = nullptr;
        std::string buffer;
    };

    // A texture the host made from a sprite document, with the window of the
    // widget that shows it (null when none).
    struct OwnedTexture {
        VYR_Texture* texture = nullptr;
        VYR::UIWindow* window = nullptr;
    };

    ScriptUiHost() = default;
    ScriptUiHost(const ScriptUiHost&) = delete;
    ScriptUiHost& operator=(const ScriptUiHost&) = delete;
    // Destroys the owned textures and windows, and takes the host's fonts and
    // the window frame texture out of the current theme.
    ~ScriptUiHost();

    // Lays out window contents and queued windows, then updates every window;
    // dt in seconds.
    void update(float dt);
    // Draws every window in creation order; nothing without a device.
    void render(GraphicsDevice* device);
    // While a modal window is pushed only it sees events, and every event
    // counts as consumed; otherwise the active window, then every window from
    // the top. True when the UI consumed the event.
    bool handleEvent(const VYR_Event& event);

    // Loads the fonts that are still missing (a failed one is tried again at
    // the next call) and installs the loaded ones into the current theme.
    // Null, loading nothing, while there is no graphics device.
    VYR::UITheme* ensureDefaultFonts();
    VYR_Font* getDefaultFont() const { return defaultFont_; }  // 16 px regular
    VYR_Font* getBoldFont() const { return boldFont_; }        // 18 px bold
    VYR_Font* getSmallFont() const { return smallFont_; }      // 12 px regular
    // ApplyTheme on every view of every window, parents first.
    void applyThemeToAllViews();

    // Read and clear: the flag, then false (false for an unknown handle).
    bool consumeClicked(int64_t handle);
    // When it was set, the focused text input also loses its focus.
    bool consumeSubmitted(int64_t handle);
    bool consumeSelectionChanged(int64_t handle);
    bool consumeDoubleClicked(int64_t handle);
    // The tab index, then -1 (-1 for an unknown handle).
    int64_t consumeTabCloseRequested(int64_t handle);
    // The pending toggle record, then "" ("" without one).
    std::string layerListConsumeToggled(int64_t handle);
    // The oldest change record, removed ("" when none).
    std::string propertyGridConsumeChanged(int64_t handle);

    // Only handles of windows; the same handle may be pushed twice.
    bool pushModalWindow(int64_t handle);
    bool popModalWindow();
    // A window becomes the active one (not shown), a text input takes the
    // focus, a list view the keyboard focus; false for anything else.
    bool requestFocus(int64_t handle);
    // Deletes every window and forgets every handle, keeping the handle count,
    // the fonts, and the layer-list and property-grid records. Always true.
    bool clear();

    // For the widget functions.
    VYR::UIView* findView(int64_t handle) const;
    // The view new children of `view` go into: a script window's content
    // view, else the view itself.
    VYR::UIView* resolveParentView(VYR::UIView* view) const;
    // `view`, then its descendants in pre-order.
    static void collectSubviewsRecursive(VYR::UIView* view, std::vector<VYR::UIView*>& out);
    // Sizes each window's content view (and a console's text view) to the
    // window's content frame; forgets entries of windows that are gone.
    void layoutWindowContents();

private:
    friend struct ScriptUiHostTestAccess;

    // The next handle, or -1 when there is nothing to give it to; a failed
    // creation therefore uses up no handle.
    int64_t issueHandle();
    int64_t addWindow(VYR::UIWindow* window, VYR::UIView* contentView);
    int64_t addView(VYR::UIView* view, WidgetRecords records);
    // Menu items get a clicked flag but no view.
    int64_t addMenuItem();
    // Laid out once at the next update, however often it was queued.
    void queueLayout(VYR::UIWindow* window);
    void deleteWindows();
    void destroyOwnedTextures();

    int64_t nextHandle_ = 1;
    std::vector<VYR::UIWindow*> windows_;  // owned; drawing order, reversed for events
    std::unordered_map<VYR::UIWindow*, VYR::UIView*> windowContentViews_;
    std::unordered_map<VYR::UIWindow*, ConsoleState> consoles_;
    std::unordered_map<int64_t, VYR::UIView*> views_;  // not owned
    std::unordered_map<int64_t, bool> clickedFlags_;
    std::unordered_map<int64_t, bool> submittedFlags_;
    std::unordered_map<int64_t, bool> selectionChangedFlags_;
    std::unordered_map<int64_t, bool> doubleClickedFlags_;
    std::unordered_map<int64_t, int64_t> tabCloseRequests_;
    std::unordered_map<int64_t, std::vector<std::string>> listItemTexts_;
    std::unordered_map<int64_t, std::string> pendingLayerToggles_;
    std::unordered_map<int64_t, std::deque<std::string>> propertyChangeRecords_;
    VYR_Font* defaultFont_ = nullptr;
    VYR_Font* boldFont_ = nullptr;
    VYR_Font* smallFont_ = nullptr;
    std::vector<OwnedTexture> ownedTextures_;
    std::unordered_set<VYR::UIView*> layoutQueue_;
    std::vector<int64_t> modalStack_;  // top last
};

}  // namespace Game::Scripting
