/*
 * Fills the `ui` table of a HostApi with callable members, most of which pass their arguments on
 * to a ScriptUiHost. The overload that takes a layer builds the dialog callbacks and then calls
 * the other overload, which does the assigning. Closures that need the host getter or the
 * callbacks hold them by value, so those arguments need not outlive the attach call. At a script
 * call the getter is asked for the host, which then answers, or a fixed failure value does.
 * Dialogs go through the callbacks instead, and the bitmap frame switch needs neither.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/host_api_binder.h"
#include "bindings/ui_theme_presets.h"
#include "scriptui/script_ui_dialogs.h"
#include "scriptui/script_ui_host.h"
#include "ui/file_dialog.h"
#include "ui/window.h"

// The "ui" module. Whether there is a host is decided at each call: the game
// layer may replace or drop its host while this table lives.
namespace BrackwenFrameWork {
namespace {

using Game::Scripting::ScriptUiHost;
using std::int64_t;
using std::string_view;
using OptionalText = std::optional<std::string>;

// An empty getter and a getter that returns null both come out as null, so callers have a single
// case to test.
ScriptUiHost* HostOf(const ScriptUiHostGetter& getter) { return getter ? getter() : nullptr; }

}  // namespace

// The script arguments go to the host method of the same name in order; the
// failure value answers while there is no host.
#define VH_UI_FORWARD(member, failure)                                      \
    api.ui.member = [getter = hostGetter](auto... args) {                   \
        ScriptUiHost* host = HostOf(getter);                                \
        using Result = decltype(host->member(args...));                     \
        return host ? host->member(args...) : static_cast<Result>(failure); \
    }

// The macro's closures take whatever arguments the table member passes, and decltype finds the
// host method's return type without calling it. Casting the failure value to that type lets both
// arms of the conditional agree. A host method must therefore accept the member's arguments and
// return something its failure value converts to, or the build stops.
void AttachHostApiUi(Game::Scripting::HostApi& api, const ScriptUiHostGetter& hostGetter,
                     const ScriptUiHostApiCallbacks& callbacks) {
    // Handles, failure -1.
    VH_UI_FORWARD(createWindow, -1);
    VH_UI_FORWARD(createConsoleWindow, -1);
    VH_UI_FORWARD(createButton, -1);
    VH_UI_FORWARD(createToolbar, -1);
    VH_UI_FORWARD(toolbarAddSpriteButton, -1);
    VH_UI_FORWARD(createMenuBar, -1);
    VH_UI_FORWARD(addMenu, -1);
    VH_UI_FORWARD(addMenuItem, -1);
    VH_UI_FORWARD(addSubMenu, -1);
    VH_UI_FORWARD(createLabel, -1);
    VH_UI_FORWARD(createTextInput, -1);
    VH_UI_FORWARD(createDropdown, -1);
    VH_UI_FORWARD(createTabView, -1);
    VH_UI_FORWARD(createListBox, -1);
    VH_UI_FORWARD(createGridView, -1);
    VH_UI_FORWARD(createTilePalette, -1);
    VH_UI_FORWARD(createTableView, -1);
    VH_UI_FORWARD(createPropertyGrid, -1);
    VH_UI_FORWARD(createLayerListView, -1);
    VH_UI_FORWARD(createSlider, -1);

    // Indices and values, failure -1; the header height 0.
    VH_UI_FORWARD(consumeTabCloseRequested, -1);
    VH_UI_FORWARD(tilePaletteGetSelectedTileIndex, -1);
    VH_UI_FORWARD(getSliderValue, -1);
    VH_UI_FORWARD(getSelectedIndex, -1);
    // Zero rather than -1, so a script that adds the height to an offset without testing it keeps
    // the offset it had: 10 + 0 is still 10.
    VH_UI_FORWARD(tabViewGetHeaderHeight, 0);

    // Commands and predicates, failure false.
    VH_UI_FORWARD(consoleAppend, false);
    VH_UI_FORWARD(consoleClear, false);
    VH_UI_FORWARD(consoleSetStatus, false);
    VH_UI_FORWARD(clipboardSetText, false);
    VH_UI_FORWARD(setWindowTitle, false);
    VH_UI_FORWARD(toolbarAddSeparator, false);
    VH_UI_FORWARD(isHovered, false);
    VH_UI_FORWARD(tabViewSetCloseIcon, false);
    VH_UI_FORWARD(addColorItem, false);
    VH_UI_FORWARD(setGridItemSize, false);
    VH_UI_FORWARD(setGridSpacing, false);
    VH_UI_FORWARD(tilePaletteSetTilesetSpDoc, false);
    VH_UI_FORWARD(tilePaletteSetTileSize, false);
    VH_UI_FORWARD(tilePaletteSetSelectedTileIndex, false);
    VH_UI_FORWARD(tilePaletteSetUsedTiles, false);
    VH_UI_FORWARD(propertyGridClear, false);
    VH_UI_FORWARD(propertyGridSetData, false);
    VH_UI_FORWARD(clearItems, false);
    VH_UI_FORWARD(addItem, false);
    VH_UI_FORWARD(setTableRowHeight, false);
    VH_UI_FORWARD(setTableRowText, false);
    VH_UI_FORWARD(setSelectedIndex, false);
    VH_UI_FORWARD(consumeSelectionChanged, false);
    VH_UI_FORWARD(consumeDoubleClicked, false);
    VH_UI_FORWARD(layerListSetData, false);
    VH_UI_FORWARD(setSliderRange, false);
    VH_UI_FORWARD(setSliderValue, false);
    VH_UI_FORWARD(setFrame, false);
    VH_UI_FORWARD(isVisible, false);
    VH_UI_FORWARD(consumeClicked, false);
    VH_UI_FORWARD(setText, false);
    VH_UI_FORWARD(setTextColor, false);
    VH_UI_FORWARD(setFontHeader, false);
    VH_UI_FORWARD(setPlaceholder, false);
    VH_UI_FORWARD(consumeSubmitted, false);
    VH_UI_FORWARD(requestFocus, false);
    VH_UI_FORWARD(clear, false);
    VH_UI_FORWARD(pushModalWindow, false);
    VH_UI_FORWARD(popModalWindow, false);
    VH_UI_FORWARD(setWindowFrameTexturePath, false);
    VH_UI_FORWARD(setWindowFrameUsableRect, false);

    // Texts, failure the empty text.
    VH_UI_FORWARD(consoleGetText, "");
    VH_UI_FORWARD(getAbsoluteFrame, "");
    VH_UI_FORWARD(propertyGridConsumeChanged, "");
    VH_UI_FORWARD(layerListConsumeToggled, "");
    VH_UI_FORWARD(getSelectedText, "");
    VH_UI_FORWARD(getText, "");
    VH_UI_FORWARD(getWindowFrameTexturePath, "");

    // Without a host the usable rectangle is the whole frame texture.
    VH_UI_FORWARD(getWindowFrameUsableU0, 0);
    VH_UI_FORWARD(getWindowFrameUsableV0, 0);
    // The whole texture runs from 0 to 1000000 on both axes, so these coordinates are whole
    // numbers in millionths of its size: 250000 is a quarter of the way across.
    VH_UI_FORWARD(getWindowFrameUsableU1, 1000000);
    VH_UI_FORWARD(getWindowFrameUsableV1, 1000000);

    // Flags arrive as Ints: anything but 0 is true.
    api.ui.setVisible = [getter = hostGetter](int64_t view, int64_t flag) {
        // The macro passes arguments on unchanged. This closure and the next are written out to
        // turn the Int into a bool first, so 2 and -1 both reach the host as true.
        ScriptUiHost* host = HostOf(getter);
        return host ? host->setVisible(view, flag != 0) : false;
    };
    api.ui.tabViewSetAutoSize = [getter = hostGetter](int64_t tabView, int64_t flag) {
        ScriptUiHost* host = HostOf(getter);
        return host ? host->tabViewSetAutoSize(tabView, flag != 0) : false;
    };

    // The toolkit's switch is process-wide and works without a host.
    api.ui.setUseBitmapWindowFrames = [](int64_t flag) {
        // With no host to miss, the answer is true whatever the flag was; it does not tell whether
        // the switch is now on.
        VYR::UIWindow::SetUseBitmapWindowFrames(flag != 0);
        return true;
    };
    // Asks the toolkit each time instead of keeping a copy here, so a change made elsewhere in the
    // process shows up too.
    api.ui.getUseBitmapWindowFrames = [] { return VYR::UIWindow::GetUseBitmapWindowFrames(); };

    // A null host is passed on as it is: ApplyScriptUiTheme tests for it and answers false.
    api.ui.setTheme = [getter = hostGetter](string_view name) { return ApplyScriptUiTheme(HostOf(getter), name); };

    // The dialogs, each with its fallback for an empty callback.
    api.ui.confirm = [cb = callbacks](string_view title, string_view message) {
        // Each dialog closure has its own copy of the whole callback set, so changing the caller's
        // struct after attaching has no effect here. False as the fallback keeps a script from
        // going ahead with something nobody confirmed.
        return cb.confirm ? cb.confirm(title, message) : false;
    };
    api.ui.confirm3 = [cb = callbacks](string_view title, string_view message, string_view label0, string_view label1,
                                       string_view label2) {
        // The lambda's return type is deduced from this conditional, so the fallback is spelled
        // with its type to give both arms a common one. The text dialogs below do the same.
        return cb.confirm3 ? cb.confirm3(title, message, label0, label1, label2) : int64_t{0};
    };
    api.ui.comboDialog = [cb = callbacks](string_view a, string_view b, string_view c, string_view d, string_view e,
                                          string_view f, string_view g) {
        // The seven texts pass through in order. The layer overload receives them as title,
        // message, two item texts and three labels.
        return cb.comboDialog ? cb.comboDialog(a, b, c, d, e, f, g) : std::string();
    };
    api.ui.twoInputDialog = [cb = callbacks](string_view a, string_view b, string_view c, string_view d, string_view e,
                                             string_view f, string_view g) {
        // Here the seven texts are title, message, first label and text, second label and text,
        // and one text for the buttons. The plain string result means that a missing callback
        // looks the same as an empty answer.
        return cb.twoInputDialog ? cb.twoInputDialog(a, b, c, d, e, f, g) : std::string();
    };
    api.ui.promptText = [cb = callbacks](string_view title, string_view message, string_view initial) {
        // An optional without a value differs from an empty string, so the caller can tell no
        // answer from an empty entry. The dialogs below use the same fallback.
        return cb.promptText ? cb.promptText(title, message, initial) : OptionalText();
    };
    api.ui.colorPickerDialog = [cb = callbacks](string_view title, string_view initial) {
        return cb.colorPickerDialog ? cb.colorPickerDialog(title, initial) : OptionalText();
    };
    api.ui.openFileDialog = [cb = callbacks](string_view title, string_view filters) {
        return cb.openFileDialog ? cb.openFileDialog(title, filters) : OptionalText();
    };
    api.ui.saveFileDialog = [cb = callbacks](string_view title, string_view filters) {
        return cb.saveFileDialog ? cb.saveFileDialog(title, filters) : OptionalText();
    };
}

#undef VH_UI_FORWARD

// Supplies the modal dialogs and leaves the rest to the other overload; the type of the second
// argument selects between the two. The layer is captured as a plain pointer, so it must live for
// as long as a script can open a dialog from this table.
void AttachHostApiUi(Game::Scripting::HostApi& api, Game::UILayer* layer, const ScriptUiHostGetter& hostGetter) {
    ScriptUiHostApiCallbacks callbacks;
    callbacks.confirm = [layer, getter = hostGetter](string_view title, string_view message) {
        // Unlike the forwarded members, the dialog is called even when the host is null, and the
        // modal function receives that null.
        return ScriptUiConfirmModal(layer, HostOf(getter), title, message);
    };
    callbacks.confirm3 = [layer, getter = hostGetter](string_view title, string_view message, string_view label0,
                                                      string_view label1, string_view label2) {
        return ScriptUiConfirm3Modal(layer, HostOf(getter), title, message, label0, label1, label2);
    };
    // The parameter order must match the call in the other overload. All seven are string_view, so
    // two swapped texts would still compile.
    callbacks.comboDialog = [layer, getter = hostGetter](string_view title, string_view message, string_view firstItems,
                                                         string_view secondItems, string_view label0,
                                                         string_view label1, string_view label2) {
        return ScriptUiComboDialogModal(layer, HostOf(getter), title, message, firstItems, secondItems, label0, label1,
                                        label2);
    };
    callbacks.twoInputDialog = [layer, getter = hostGetter](string_view title, string_view message,
                                                            string_view firstLabel, string_view firstText,
                                                            string_view secondLabel, string_view secondText,
                                                            string_view buttons) {
        // `buttons` is handed over whole; nothing here splits it into single labels.
        return ScriptUiTwoInputDialogModal(layer, HostOf(getter), title, message, firstLabel, firstText, secondLabel,
                                           secondText, buttons);
    };
    callbacks.promptText = [layer, getter = hostGetter](string_view title, string_view label, string_view initial) {
        return ScriptUiPromptTextModal(layer, HostOf(getter), title, label, initial);
    };
    callbacks.colorPickerDialog = [layer, getter = hostGetter](string_view title, string_view initial) {
        return ScriptUiColorPickerDialogModal(layer, HostOf(getter), title, initial);
    };
    callbacks.openFileDialog = [layer, getter = hostGetter](string_view title, string_view filters) {
        // Opening and saving share one modal function and differ only in the mode passed.
        return ScriptUiFileDialogModal(layer, HostOf(getter), VYR::UIFileDialog::Mode::Open, title, filters);
    };
    callbacks.saveFileDialog = [layer, getter = hostGetter](string_view title, string_view filters) {
        return ScriptUiFileDialogModal(layer, HostOf(getter), VYR::UIFileDialog::Mode::Save, title, filters);
    };
    // This comes last because the closures copy the callbacks during the call; one set afterwards
    // would not reach the table. All eight are set by now, so the fallbacks for empty callbacks do
    // not come into play.
    AttachHostApiUi(api, hostGetter, callbacks);
}

}  // namespace BrackwenFrameWork
