#include "demo/demo_menus.h"

#include <array>
#include <cstddef>
#include <vector>

namespace VantaHollow::Demo {

namespace {

// One item that takes the focus; action is the script function that Enter,
// Space or a click on it runs (none for the slider, which Left and Right
// move).
struct Item {
    const char* global;
    const char* action;
};

struct Page {
    const char* window;
    int width, height;  // the window's size, centred on the screen
    std::vector<Item> items;
};

const std::array<Page, 3>& Pages() {
    static const std::array<Page, 3> pages{{
        {"menuWin",
         330,
         258,
         {{"startButton", "beginPlay"}, {"optionsButton", "showOptions"}, {"quitButton", "showQuit"}}},
        {"optionsWin",
         260,
         226,
         {{"volumeSlider", nullptr}, {"fullScreenButton", "toggleFullScreen"}, {"backButton", "closeOptions"}}},
        {"quitWin", 300, 140, {{"quitYesButton", "quitGame"}, {"quitNoButton", "cancelQuit"}}},
    }};
    return pages;
}

constexpr int kVolumeStep = 5;
constexpr int kFocusColour[4] = {kTitleColour[0], kTitleColour[1], kTitleColour[2], 255};

F& Ui(F& f, const char* function, std::uint32_t argc) { return f.callHost("ui", function, argc); }

// ui.setFrame(global, x, y, w, h)
void Frame(F& f, const char* global, int x, int y, int w, int h) {
    f.loadGlobal(global).pushInt(x).pushInt(y).pushInt(w).pushInt(h);
    Drop(f, "ui", "setFrame", 5);
}

void Visible(F& f, const char* global, bool visible) {
    f.loadGlobal(global).pushInt(visible ? 1 : 0);
    Drop(f, "ui", "setVisible", 2);
}

void Window(F& f, const char* global, const char* title) {
    f.pushString(title);
    Ui(f, "createWindow", 1).storeGlobal(global);
}

void Button(F& f, const char* global, const char* parent, const char* text, int x, int y, int w) {
    f.loadGlobal(parent).pushString(text);
    Ui(f, "createButton", 2).storeGlobal(global);
    Frame(f, global, x, y, w, 28);
}

void Label(F& f, const char* global, const char* parent, const char* text, int x, int y, int w, int h) {
    f.loadGlobal(parent).pushString(text);
    Ui(f, "createLabel", 2).storeGlobal(global);
    Frame(f, global, x, y, w, h);
}

// Runs body for the focused item of every page: (page, index, item).
template <typename Body>
void ForFocused(F& f, Body body) {
    const auto& pages = Pages();
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (std::size_t i = 0; i < pages[p].items.size(); ++i) {
            Both(
                f, [&] { GlobalIs(f, "page", static_cast<std::int64_t>(p)); },
                [&] { GlobalIs(f, "focus", static_cast<std::int64_t>(i)); });
            When(f, [&] { body(pages[p].items[i]); });
        }
}

// Coordinates inside a window count from its top left corner, title bar
// included (40 pixels high).
void BuildWindows(ProgramBuilder& b) {
    F& f = b.function("buildMenu", 0, 0);
    SetInt(f, "windowedWidth", 800);
    SetInt(f, "windowedHeight", 600);
    Window(f, "menuWin", "Vanta Hollow");
    Label(f, "titleLabel", "menuWin", "VANTA HOLLOW", 20, 46, 290, 30);
    f.loadGlobal("titleLabel");
    Drop(f, "ui", "setFontHeader", 1);
    f.loadGlobal("titleLabel").pushInt(kTitleColour[0]).pushInt(kTitleColour[1]).pushInt(kTitleColour[2]).pushInt(255);
    Drop(f, "ui", "setTextColor", 5);
    Label(f, "hintLabel", "menuWin", "Bring the crates to the golden pad.", 20, 80, 290, 20);
    Button(f, "startButton", "menuWin", "Start", 20, 108, 160);
    Button(f, "optionsButton", "menuWin", "Options", 20, 142, 160);
    Button(f, "quitButton", "menuWin", "Quit", 20, 176, 160);
    Label(f, "menuKeysLabel", "menuWin", "Arrows or Tab choose, Enter selects.", 20, 218, 290, 20);

    Window(f, "optionsWin", "Options");
    Label(f, "volumeLabel", "optionsWin", "Volume", 20, 50, 200, 20);
    f.loadGlobal("optionsWin");
    Ui(f, "createSlider", 1).storeGlobal("volumeSlider");
    f.loadGlobal("volumeSlider").pushInt(0).pushInt(100);
    Drop(f, "ui", "setSliderRange", 3);
    f.loadGlobal("volumeSlider").loadGlobal("volume");
    Drop(f, "ui", "setSliderValue", 2);
    Frame(f, "volumeSlider", 20, 74, 220, 24);
    Button(f, "fullScreenButton", "optionsWin", "", 20, 108, 220);
    f.call("showFullScreenBox").pop();
    Button(f, "backButton", "optionsWin", "Back", 20, 146, 160);
    Label(f, "optionsKeysLabel", "optionsWin", "Left and Right: volume", 20, 186, 220, 20);

    Window(f, "quitWin", "Quit");
    Label(f, "quitLabel", "quitWin", "Leave Vanta Hollow?", 20, 50, 260, 20);
    Button(f, "quitYesButton", "quitWin", "Quit", 20, 90, 120);
    Button(f, "quitNoButton", "quitWin", "Cancel", 160, 90, 120);

    f.call("layoutMenus").pop();
    f.pushInt(kTitlePage).pushInt(0).call("showPage").pop();
    f.pushNil().ret();

    // The windows in the middle of the screen; the size changes with the
    // window mode.
    F& layout = b.function("layoutMenus", 0, 2);
    layout.callHost("window", "getWidth", 0).dup().storeGlobal("menuScreenWidth").storeLocal(0);
    layout.callHost("window", "getHeight", 0).dup().storeGlobal("menuScreenHeight").storeLocal(1);
    for (const Page& page : Pages()) {
        layout.loadGlobal(page.window);
        layout.loadLocal(0).pushInt(page.width).sub().pushInt(2).div();
        layout.loadLocal(1).pushInt(page.height).sub().pushInt(2).div();
        layout.pushInt(page.width).pushInt(page.height);
        Drop(layout, "ui", "setFrame", 5);
    }
    layout.pushNil().ret();

    // Shows one page (kNoPage: none) with the focus on one of its items.
    F& show = b.function("showPage", 2, 2);
    for (const Page& page : Pages()) Visible(show, page.window, false);
    const auto& pages = Pages();
    for (std::size_t p = 0; p < pages.size(); ++p) {
        show.loadLocal(0).pushInt(static_cast<std::int64_t>(p)).eq();
        When(show, [&] { Visible(show, pages[p].window, true); });
    }
    show.loadLocal(0).storeGlobal("page");
    show.loadLocal(1).storeGlobal("focus");
    show.pushNil().ret();
}

void BuildOptions(ProgramBuilder& b) {
    F& apply = b.function("applyVolume", 0, 0);
    apply.loadGlobal("volume");
    Drop(apply, "audio", "setSoundVolume", 1);
    apply.loadGlobal("volume");
    Drop(apply, "audio", "setMusicVolume", 1);
    apply.pushNil().ret();

    // The engine's settings hold the window mode; the volume is the demo's
    // own, kept in a file of its own beside them.
    F& save = b.function("saveVolume", 0, 0);
    save.pushString("demo_options.txt").loadGlobal("volume").toString();
    Drop(save, "game", "writeTextFile", 2);
    save.pushNil().ret();

    // Local 0: the change; the volume stays within 0..100.
    F& step = b.function("stepVolume", 1, 1);
    step.loadGlobal("volume").loadLocal(0).add().storeGlobal("volume");
    step.loadGlobal("volume").pushInt(0).lt();
    When(step, [&] { SetInt(step, "volume", 0); });
    step.loadGlobal("volume").pushInt(100).gt();
    When(step, [&] { SetInt(step, "volume", 100); });
    step.loadGlobal("volumeSlider").loadGlobal("volume");
    Drop(step, "ui", "setSliderValue", 2);
    step.call("applyVolume").pop();
    step.pushNil().ret();

    // The UI has no check box: a button shows the box and toggles it.
    F& box = b.function("showFullScreenBox", 0, 0);
    box.loadGlobal("fullScreenButton");
    box.callHost("window", "getVideoMode", 0).pushInt(0).eq();
    IfElse(
        box, [&] { box.pushString("[  ] Full screen"); }, [&] { box.pushString("[x] Full screen"); });
    Drop(box, "ui", "setText", 2);
    box.pushNil().ret();

    // Applying a mode saves it to the settings at once. Back from full screen
    // the window takes the size it had (800 x 600 for a game started in full
    // screen).
    F& toggle = b.function("toggleFullScreen", 0, 0);
    toggle.callHost("window", "getVideoMode", 0).pushInt(0).eq();
    IfElse(
        toggle,
        [&] {
            toggle.callHost("window", "getWidth", 0).storeGlobal("windowedWidth");
            toggle.callHost("window", "getHeight", 0).storeGlobal("windowedHeight");
            toggle.pushInt(1).pushInt(0).pushInt(0);
        },
        [&] { toggle.pushInt(0).loadGlobal("windowedWidth").loadGlobal("windowedHeight"); });
    Drop(toggle, "window", "applyVideoMode", 3);
    toggle.call("showFullScreenBox").pop();
    toggle.call("layoutMenus").pop();
    toggle.pushNil().ret();
}

// The items' actions besides the game's beginPlay() and toggleFullScreen().
void BuildActions(ProgramBuilder& b) {
    F& options = b.function("showOptions", 0, 0);
    options.pushInt(kOptionsPage).pushInt(0).call("showPage").pop();
    options.pushNil().ret();

    F& close = b.function("closeOptions", 0, 0);
    close.call("saveVolume").pop();
    close.pushInt(kTitlePage).pushInt(1).call("showPage").pop();  // back on "Options"
    close.pushNil().ret();

    // Asked from the title or from the results (no page): Cancel goes back
    // there. The focus starts on Cancel.
    F& ask = b.function("showQuit", 0, 0);
    ask.loadGlobal("page").storeGlobal("quitReturnPage");
    ask.pushInt(kQuitPage).pushInt(1).call("showPage").pop();
    ask.pushNil().ret();

    F& cancel = b.function("cancelQuit", 0, 0);
    cancel.loadGlobal("quitReturnPage");
    GlobalIs(cancel, "quitReturnPage", kTitlePage);
    IfElse(
        cancel, [&] { cancel.pushInt(2); }, [&] { cancel.pushInt(0); });  // back on "Quit"
    cancel.call("showPage").pop();
    cancel.pushNil().ret();

    F& quit = b.function("quitGame", 0, 0);
    Drop(quit, "game", "quit", 0);
    quit.pushNil().ret();

    // Esc on a page: the pause menu resumes, the title asks before quitting,
    // the others go back.
    F& back = b.function("menuBack", 0, 0);
    GlobalIs(back, "page", kTitlePage);
    When(back, [&] {
        back.loadGlobal("started");
        IfElse(
            back, [&] { back.call("beginPlay").pop(); }, [&] { back.call("showQuit").pop(); });
        back.pushNil().ret();
    });
    GlobalIs(back, "page", kOptionsPage);
    When(back, [&] { back.call("closeOptions").pop(); });
    GlobalIs(back, "page", kQuitPage);
    When(back, [&] { back.call("cancelQuit").pop(); });
    back.pushNil().ret();

    F& activate = b.function("menuActivate", 0, 0);
    ForFocused(activate, [&](const Item& item) {
        if (!item.action) return;
        activate.call(item.action).pop();
        activate.pushNil().ret();
    });
    activate.pushNil().ret();
}

// Local 0: the key; 1: the number of items of the page; 2: the move of the
// focus.
void BuildKeys(ProgramBuilder& b) {
    F& f = b.function("menuKey", 1, 3);
    f.pushInt(1).storeLocal(1);
    const auto& pages = Pages();
    for (std::size_t p = 0; p < pages.size(); ++p) {
        GlobalIs(f, "page", static_cast<std::int64_t>(p));
        When(f, [&] { f.pushInt(static_cast<std::int64_t>(pages[p].items.size())).storeLocal(1); });
    }
    auto keyIs = [&](int key) { f.loadLocal(0).pushInt(key).eq(); };
    f.pushInt(0).storeLocal(2);
    keyIs(kKeyUp);
    When(f, [&] { f.pushInt(-1).storeLocal(2); });
    keyIs(kKeyDown);
    When(f, [&] { f.pushInt(1).storeLocal(2); });
    keyIs(kKeyTab);
    When(f, [&] {
        f.loadGlobal("shiftHeld");
        IfElse(
            f, [&] { f.pushInt(-1).storeLocal(2); }, [&] { f.pushInt(1).storeLocal(2); });
    });
    // Left and Right move the slider when it has the focus, else the focus.
    for (const auto& [key, step] : {std::pair{kKeyLeft, -1}, std::pair{kKeyRight, 1}}) {
        keyIs(key);
        When(f, [&] {
            Both(
                f, [&] { GlobalIs(f, "page", kOptionsPage); }, [&] { GlobalIs(f, "focus", 0); });
            When(f, [&] {
                f.pushInt(step * kVolumeStep).call("stepVolume").pop();
                f.pushNil().ret();
            });
            f.pushInt(step).storeLocal(2);
        });
    }
    f.loadLocal(2).pushInt(0).neq();
    When(f, [&] {
        f.loadGlobal("focus").loadLocal(2).add().loadLocal(1).add().loadLocal(1).mod().storeGlobal("focus");
        f.pushNil().ret();
    });
    Either(
        f, [&] { keyIs(kKeyEnter); }, [&] { keyIs(kKeySpace); });
    When(f, [&] {
        f.call("menuActivate").pop();
        f.pushNil().ret();
    });
    keyIs(kKeyEscape);
    When(f, [&] { f.call("menuBack").pop(); });
    f.pushNil().ret();
}

void BuildTick(ProgramBuilder& b) {
    F& f = b.function("menuTick", 0, 0);
    // The screen's size changes with the window mode.
    Either(
        f, [&] { f.callHost("window", "getWidth", 0).loadGlobal("menuScreenWidth").neq(); },
        [&] { f.callHost("window", "getHeight", 0).loadGlobal("menuScreenHeight").neq(); });
    When(f, [&] { f.call("layoutMenus").pop(); });
    GlobalIs(f, "page", kNoPage);
    When(f, [&] { f.pushNil().ret(); });
    // Clicks: one action a frame, as a key press would run it.
    for (const Page& page : Pages())
        for (const Item& item : page.items) {
            if (!item.action) continue;
            f.loadGlobal(item.global);
            Ui(f, "consumeClicked", 1);
            When(f, [&] {
                f.call(item.action).pop();
                f.pushNil().ret();
            });
        }
    // The slider applies as it moves.
    f.loadGlobal("volumeSlider");
    Ui(f, "getSliderValue", 1).loadGlobal("volume").neq();
    When(f, [&] {
        f.loadGlobal("volumeSlider");
        Ui(f, "getSliderValue", 1).storeGlobal("volume");
        f.call("applyVolume").pop();
    });
    f.pushNil().ret();
}

// A frame round the focused item, over the UI. Locals: the item's frame as
// "x|y|w|h", then its parts.
void BuildFocusFrame(ProgramBuilder& b) {
    F& item = b.function("focusedItem", 0, 0);
    ForFocused(item, [&](const Item& focused) { item.loadGlobal(focused.global).ret(); });
    item.pushInt(-1).ret();

    F& f = b.function("drawMenuFocus", 0, 5);
    GlobalIs(f, "page", kNoPage);
    When(f, [&] { f.pushNil().ret(); });
    f.call("focusedItem");
    Ui(f, "getAbsoluteFrame", 1).storeLocal(0);
    f.loadLocal(0).pushString("").eq();
    When(f, [&] { f.pushNil().ret(); });
    f.loadLocal(0).pushString("|").callHost("str", "split", 2).storeLocal(0);
    for (std::uint32_t part = 0; part < 4; ++part) {
        f.loadLocal(0)
            .pushInt(part)
            .arrLoad()
            .callHost("str", "parseInt", 1)
            .jumpIfNil("no_frame")
            .storeLocal(1 + part);
    }
    // Two outlines, 3 and 4 pixels out: a frame 2 pixels wide.
    for (int out : {3, 4}) {
        f.loadLocal(1).pushInt(out).sub().loadLocal(2).pushInt(out).sub();
        f.loadLocal(3).pushInt(2 * out).add().loadLocal(4).pushInt(2 * out).add();
        for (int c : kFocusColour) f.pushInt(c);
        Drop(f, "renderer", "drawRectRGBA", 8);
    }
    f.label("no_frame");
    f.pushNil().ret();
}

}  // namespace

void BuildMenus(ProgramBuilder& b) {
    BuildWindows(b);
    BuildOptions(b);
    BuildActions(b);
    BuildKeys(b);
    BuildTick(b);
    BuildFocusFrame(b);
}

}  // namespace VantaHollow::Demo
