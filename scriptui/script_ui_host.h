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

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/vyr_types.h"
#include "ui/retained_draw.h"

struct VYR_Font;

namespace VYR {
class UIStatusBar;
class UITableView;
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

    // Rows of a script table: one line of text, or up to five lines.
    struct TableRow {
        std::string text;
        std::array<std::string, 5> lines;
        int32_t lineCount = 1;
        bool multiLine = false;
        bool operator==(const TableRow&) const = default;
    };
    struct TableViewStorage {
        std::vector<TableRow> rows;
        float rowHeight = 28;
    };
    struct LayerRow {
        int32_t id = 0;
        std::string name;
        bool visible = true;
        bool operator==(const LayerRow&) const = default;
    };
    struct LayerListStorage {
        std::vector<LayerRow> rows;
        float rowHeight = 26;
    };
    // Kinds: 0 bool, 1 int, 2 float, 3 text, 4 action.
    struct PropertyRow {
        std::string section;
        std::string name;
        int32_t kind = 3;
        bool boolValue = false;
        int32_t intValue = 0;
        float floatValue = 0;
        std::string textValue;
    };
    struct PropertyGridStorage {
        std::vector<PropertyRow> rows;
        // Bumped whenever the rows are replaced or emptied. The grid may keep
        // an editor of the old rows alive (it holds back a reload while one of
        // its inputs has the focus); once the generation moved on, its getter
        // and setter find their row again by section, name and kind, so an
        // old editor writes only into the new row that stands for its own.
        uint64_t generation = 0;
    };
    class TableViewDataSource;
    class TableViewDelegate;
    class LayerListDataSource;
    class LayerListDelegate;

    // A script table grows to at most this many rows through a row index: a
    // script's index is any int64, and each row costs memory.
    static constexpr size_t kMaxTableRows = 100000;

    ScriptUiHost();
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
    // The host's windows in drawing order, the topmost last.
    const std::vector<VYR::UIWindow*>& windows() const { return windows_; }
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

    // ---- Widget creation and access. Each returns its failure value (-1,
    // false, 0 or "") when the handle names nothing or the wrong kind of
    // widget. Creators, addMenu, addSubMenu, toolbarAddSeparator,
    // setFontHeader, tabViewSetAutoSize, setWindowFrameTexturePath and the
    // close-icon and toolbar-sprite functions load the UI fonts first.

    // A window as large as the back buffer, made active and visible.
    int64_t createWindow(std::string_view title);
    // Children go into a window's content view, else into the view itself.
    int64_t createButton(int64_t parent, std::string_view title);
    int64_t createLabel(int64_t parent, std::string_view text);
    int64_t createTextInput(int64_t parent, std::string_view text);
    int64_t createDropdown(int64_t parent);
    int64_t createTabView(int64_t parent);
    int64_t createListBox(int64_t parent);
    int64_t createGridView(int64_t parent);
    int64_t createSlider(int64_t parent);
    int64_t createTilePalette(int64_t parent);
    // A second bar replaces the first, which keeps its handle until clear.
    int64_t createMenuBar(int64_t window);
    int64_t addMenu(int64_t menuBar, std::string_view title);
    int64_t addSubMenu(int64_t menu, std::string_view title);
    // The item's handle has a clicked flag but no view.
    int64_t addMenuItem(int64_t menu, std::string_view title);
    int64_t createToolbar(int64_t window);
    bool toolbarAddSeparator(int64_t toolbar);
    // Channels 0 to 255, clamped.
    bool addColorItem(int64_t grid, int64_t r, int64_t g, int64_t b, int64_t a);

    // Tab views, dropdowns, list boxes and script tables.
    bool addItem(int64_t handle, std::string_view text);
    // Also grid views.
    bool clearItems(int64_t handle);
    // An index outside the 32-bit range is ignored like any other index out
    // of range (still true).
    bool setSelectedIndex(int64_t handle, int64_t index);
    int64_t getSelectedIndex(int64_t handle);
    std::string getSelectedText(int64_t handle);
    // Labels, text inputs and button titles.
    bool setText(int64_t handle, std::string_view text);
    std::string getText(int64_t handle);
    bool setTextColor(int64_t label, int64_t r, int64_t g, int64_t b, int64_t a);
    bool setFontHeader(int64_t label);
    bool setPlaceholder(int64_t textInput, std::string_view text);
    bool setWindowTitle(int64_t window, std::string_view title);
    // Negative sizes become 0; the view's window is laid out at the next
    // update, once however many frames changed.
    bool setFrame(int64_t handle, int64_t x, int64_t y, int64_t w, int64_t h);
    // "x|y|width|height" on the screen, each rounded half away from zero.
    std::string getAbsoluteFrame(int64_t handle);
    bool setVisible(int64_t handle, bool visible);
    bool isVisible(int64_t handle);
    bool isHovered(int64_t handle);
    bool setSliderRange(int64_t slider, int64_t a, int64_t b);
    bool setSliderValue(int64_t slider, int64_t value);
    // Rounded half away from zero.
    int64_t getSliderValue(int64_t slider);
    bool setGridItemSize(int64_t grid, int64_t w, int64_t h);
    bool setGridSpacing(int64_t grid, int64_t spacing);
    bool tabViewSetAutoSize(int64_t tabView, bool autoSize);
    int64_t tabViewGetHeaderHeight(int64_t tabView);
    bool tilePaletteSetTileSize(int64_t palette, int64_t w, int64_t h);
    int64_t tilePaletteGetSelectedTileIndex(int64_t palette);
    bool tilePaletteSetSelectedTileIndex(int64_t palette, int64_t index);
    // Decimal 32-bit numbers separated by blanks, tabs, line breaks, "," or
    // ";"; other tokens are dropped.
    bool tilePaletteSetUsedTiles(int64_t palette, std::string_view list);
    // UTF-8; an empty text empties the clipboard text and is true.
    bool clipboardSetText(std::string_view text);
    // "" turns bitmap window frames off; a texture that does not load leaves
    // the theme without frame texture (false).
    bool setWindowFrameTexturePath(std::string_view path);
    std::string getWindowFrameTexturePath();
    // Millionths of the frame texture, clamped to 0..1000000; an empty
    // rectangle resets it to the whole texture and is false.
    bool setWindowFrameUsableRect(int64_t u0, int64_t v0, int64_t u1, int64_t v1);
    int64_t getWindowFrameUsableU0();
    int64_t getWindowFrameUsableV0();
    int64_t getWindowFrameUsableU1();
    int64_t getWindowFrameUsableV1();

    // ---- Script tables and layer lists.
    int64_t createTableView(int64_t parent);
    int64_t createLayerListView(int64_t parent);
    // Clamped to 10..500; only script tables.
    bool setTableRowHeight(int64_t table, int64_t height);
    // Grows the table to the row (at most kMaxTableRows rows); a text with
    // line feeds makes a multi-line row.
    bool setTableRowText(int64_t table, int64_t row, std::string_view text);
    // Lines of "id|name|visible"; malformed lines are skipped.
    bool layerListSetData(int64_t list, std::string_view text);
    struct SplitLines {
        std::array<std::string, 5> lines;
        bool multiLine = false;
        int32_t count = 1;
    };
    // Up to five lines, one trailing carriage return dropped from each; a
    // final line feed counts an empty last line.
    static SplitLines splitTableRowLines(std::string_view text);

    // ---- Property grids. Rows are "section|name|type|value" lines.
    int64_t createPropertyGrid(int64_t parent);
    bool propertyGridSetData(int64_t grid, std::string_view rows);
    bool propertyGridClear(int64_t grid);

    // ---- Console windows: docked to the bottom, a log of at most
    // kConsoleBufferBytes (the oldest bytes go first) and a status line.
    static constexpr size_t kConsoleBufferBytes = 20000;
    int64_t createConsoleWindow(int64_t height);
    bool consoleAppend(int64_t console, std::string_view text);
    bool consoleClear(int64_t console);
    bool consoleSetStatus(int64_t console, std::string_view text);
    std::string consoleGetText(int64_t console);

    // ---- Images of sprite documents. Each texture made lives until clear.
    bool tabViewSetCloseIcon(int64_t tabView, std::string_view path, std::string_view name);
    bool tilePaletteSetTilesetSpDoc(int64_t palette, std::string_view path, std::string_view name);
    int64_t toolbarAddSpriteButton(int64_t toolbar, std::string_view path, std::string_view name);

    // Texture creation for the sprite-document images; tests install their
    // own. Null restores the platform's.
    struct TextureCalls {
        VYR_Texture* (*create)(GraphicsDevice* device, int width, int height, int kind) = nullptr;
        void (*update)(GraphicsDevice* device, VYR_Texture* texture, const uint8_t* rgba, int pitch) = nullptr;
    };
    static void SetTextureCalls(const TextureCalls* calls);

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

    // Steps shared by the child creators: the fonts, the parent's container
    // (null when the parent names no view).
    VYR::UIView* beginChild(int64_t parent);
    // Registers a finished child, adds it to the container and themes it.
    int64_t finishChild(VYR::UIView* container, VYR::UIView* child, WidgetRecords records, bool applyTheme = true);
    // A bar a window let go of stays alive (its handle still names it) until
    // clear.
    void keepDetached(VYR::UIView* view);
    // LayoutSubviews of the view's window, or of the view in no window.
    static void relayout(VYR::UIView* view);
    void setFlag(std::unordered_map<int64_t, bool>& flags, int64_t handle);
    TableViewStorage* tableStorage(int64_t handle);
    VYR::UITableView* scriptTable(int64_t handle);
    int64_t createTable(int64_t parent, bool layerList);
    void toggleLayer(int64_t handle, int row);
    void pushPropertyChange(int64_t handle, std::string record);
    ConsoleState* findConsole(int64_t handle);
    // The image of a sprite document as a new texture, recorded for the
    // widget's window; null on any failure, nothing created.
    VYR_Texture* loadSpriteTexture(std::string_view path, std::string_view name);
    void recordTexture(VYR_Texture* texture, VYR::UIView* user);
    // Destroys a texture this host made once no view in the tree of `user`
    // shows it any more; anything else is left alone.
    void releaseIfUnused(VYR_Texture* texture, VYR::UIView* user);
    void dropTableRecords();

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
    std::unordered_map<const VYR::UIWindow*, VYR::RetainedDrawing> drawings_;  // per window in windows_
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
    std::unordered_map<int64_t, std::shared_ptr<TableViewStorage>> tableStorages_;
    std::unordered_map<int64_t, std::unique_ptr<TableViewDataSource>> tableDataSources_;
    std::unordered_map<int64_t, std::unique_ptr<TableViewDelegate>> tableDelegates_;
    std::unordered_map<int64_t, std::shared_ptr<LayerListStorage>> layerStorages_;
    std::unordered_map<int64_t, std::unique_ptr<LayerListDataSource>> layerDataSources_;
    std::unordered_map<int64_t, std::unique_ptr<LayerListDelegate>> layerDelegates_;
    std::unordered_map<int64_t, std::shared_ptr<PropertyGridStorage>> propertyGridStorages_;
    std::vector<std::unique_ptr<VYR::UIView>> detachedViews_;
};

}  // namespace Game::Scripting
