#include "demo/demo_program.h"

#include <array>
#include <string>
#include <utility>

#include "demo/demo_layout.h"
#include "tools/bytecode_assembler.h"

namespace VantaHollow::Demo {

namespace {

using Testing::FunctionBuilder;
using Testing::ProgramBuilder;
using F = FunctionBuilder;

// Game states.
constexpr int kTitle = 0;
constexpr int kPlay = 1;
constexpr int kResults = 2;

// Virtual-key codes.
constexpr int kKeyEscape = 0x1B;
constexpr int kKeyEnter = 0x0D;
constexpr int kKeyUse = 0x45;  // E
constexpr int kEventKeyDown = 1;
constexpr int kEventKeyUp = 2;
constexpr int kEventMouseMove = 3;
constexpr int kEventMouseDown = 4;
constexpr int kLeftButton = 1;

constexpr double kPi = 3.14159265358979;
constexpr double kRouteStep = 0.05;
constexpr int kCratesToWin = 2;  // both crates of the level, when a person plays
constexpr int kIconSize = 16;

// Text colours the end-to-end test looks for in the pictures.
constexpr int kTitleColour[3] = {255, 196, 64};
constexpr int kResultsColour[3] = {120, 220, 255};

std::string Fresh(const char* stem) {
    static int serial = 0;
    return std::string(stem) + "_" + std::to_string(++serial);
}

// A host call whose result is not needed.
F& Drop(F& f, const char* module, const char* function, std::uint32_t argc) {
    return f.callHost(module, function, argc).pop();
}

F& SetInt(F& f, const char* global, std::int64_t value) { return f.pushInt(value).storeGlobal(global); }

// global == value, left on the stack.
F& GlobalIs(F& f, const char* global, std::int64_t value) { return f.loadGlobal(global).pushInt(value).eq(); }

// Emits body only while the condition the caller pushed holds.
template <typename Body>
void When(F& f, Body body) {
    const std::string skip = Fresh("skip");
    f.jumpIfFalse(skip);
    body();
    f.label(skip);
}

// Leaves a && b on the stack; b is not evaluated when a is false.
template <typename A, typename B>
void Both(F& f, A a, B b) {
    const std::string no = Fresh("no"), done = Fresh("both");
    a();
    f.jumpIfFalse(no);
    b();
    f.jump(done).label(no).pushBool(false).label(done);
}

template <typename Then, typename Else>
void IfElse(F& f, Then then, Else otherwise) {
    const std::string other = Fresh("else"), done = Fresh("done");
    f.jumpIfFalse(other);
    then();
    f.jump(done).label(other);
    otherwise();
    f.label(done);
}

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

// renderer.drawTextRGBA(font, x, y, colour, text on the stack)
template <typename PushText>
void Text(F& f, const char* font, int x, int y, const int (&rgb)[3], PushText pushText) {
    f.loadGlobal(font).pushInt(x).pushInt(y).pushInt(rgb[0]).pushInt(rgb[1]).pushInt(rgb[2]).pushInt(255);
    pushText();
    Drop(f, "renderer", "drawTextRGBA", 8);
}

void Text(F& f, const char* font, int x, int y, const int (&rgb)[3], const char* text) {
    Text(f, font, x, y, rgb, [&] { f.pushString(text); });
}

void PlaySound(F& f, const char* global) {
    f.loadGlobal(global);
    Drop(f, "audio", "playSound", 1);
}

// Asks the shell for a picture of the next finished frame (only runs that
// enable the screenshot seam answer).
void Shot(F& f, const char* path) {
    f.pushString("vh.screenshot").pushString(path).pushString("demo");
    Drop(f, "notification", "post", 3);
}

void PushBoolText(F& f, const char* global) {
    f.loadGlobal(global);
    IfElse(
        f, [&] { f.pushString("true"); }, [&] { f.pushString("false"); });
}

// A 16 x 16 RGBA picture drawn by pixel(x, y) -> {r, g, b, a}.
template <typename Pixel>
std::string Picture(Pixel pixel) {
    std::string rgba;
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            const auto p = pixel(x, y);
            for (int c : p) rgba.push_back(static_cast<char>(c));
        }
    return rgba;
}

void Texture(F& f, const char* global, const std::string& rgba) {
    f.pushInt(kIconSize).pushInt(kIconSize).pushInt(0).callHost("renderer", "createTexture", 3).storeGlobal(global);
    f.loadGlobal(global).pushString(rgba);
    Drop(f, "renderer", "updateTextureRgba", 2);
}

// ---- main ----------------------------------------------------------------

void BuildMain(ProgramBuilder& b, bool route) {
    F& f = b.function("main", 0, 1);
    f.pushBool(route).storeGlobal("route");
    f.pushString("assets/fonts/ARIALBD.TTF").pushInt(18).callHost("renderer", "loadFont", 2).storeGlobal("hudFont");
    f.pushString("assets/fonts/ARIAL.TTF").pushInt(16).callHost("renderer", "loadFont", 2).storeGlobal("bodyFont");
    Texture(f, "crosshair", Picture([](int x, int y) {
                const bool line = ((x == 7 || x == 8) && (y < 6 || y > 9)) || ((y == 7 || y == 8) && (x < 6 || x > 9));
                return std::array<int, 4>{255, 255, 255, line ? 230 : 0};
            }));
    Texture(f, "crateIcon", Picture([](int x, int y) {
                const bool edge = x < 2 || y < 2 || x > 13 || y > 13 || x == y || x == 15 - y;
                return edge ? std::array<int, 4>{107, 68, 35, 255} : std::array<int, 4>{176, 128, 60, 255};
            }));
    for (const char* name : {"step", "throw", "goal"}) {
        f.pushString(std::string("assets/audio/") + name + ".wav").callHost("audio", "loadSound", 1);
        f.storeGlobal(std::string("sound_") + name);
    }
    // The volume a person chose last time, 80 at first.
    SetInt(f, "volume", 80);
    f.pushString("demo_options.txt").callHost("game", "readTextFile", 1).storeLocal(0);
    f.loadLocal(0).jumpIfNil("no_options");
    f.loadLocal(0).callHost("str", "trim", 1).callHost("str", "parseInt", 1).storeLocal(0);
    f.loadLocal(0).jumpIfNil("no_options");
    f.loadLocal(0).storeGlobal("volume");
    f.label("no_options");
    f.call("applyVolume").pop();

    f.pushInt(14).pushInt(18).pushInt(30).pushInt(255);
    Drop(f, "renderer", "setClearColor", 4);
    SetInt(f, "state", kTitle);
    SetInt(f, "frame", 0);
    SetInt(f, "crates", 0);
    SetInt(f, "crateId", -1);
    SetInt(f, "heldKeys", 0);
    SetInt(f, "goalFrame", -1);
    SetInt(f, "strafeFrame", 0);
    f.pushString("none").storeGlobal("strafe");
    if (route) {
        // The marks beside the start tell which way the opening strafe went.
        for (const auto& [mark, handler] :
             {std::pair{kStrafeMarkRight, "onMarkRight"}, std::pair{kStrafeMarkLeft, "onMarkLeft"}}) {
            f.pushString(std::string(mark) + ".enter").pushString(handler);
            Drop(f, "notification", "addObserver", 2);
        }
    }
    f.pushString("").storeGlobal("countedIds");
    f.pushString("").storeGlobal("frameTimes");
    for (const char* flag : {"started", "levelLoaded", "flashed", "levelShot", "ladderClimbed"})
        f.pushBool(false).storeGlobal(flag);
    // The level's trigger high on the ladder: reached only by climbing it.
    f.pushString("ladder_top.enter").pushString("onLadderTop");
    Drop(f, "notification", "addObserver", 2);
    f.pushFloat(0.0).storeGlobal("elapsed");
    f.pushFloat(0.0).storeGlobal("stepClock");
    f.callHost("time", "nowMs", 0).storeGlobal("lastMs");
    SetInt(f, "frameMs", 0);
    f.call("buildMenu").pop();
    f.pushString(route ? "demo: started (scripted route)" : "demo: started");
    Drop(f, "game", "log", 1);
    f.pushNil().ret();
}

void BuildMenu(ProgramBuilder& b) {
    F& f = b.function("buildMenu", 0, 0);
    f.pushString("Vanta Hollow");
    Ui(f, "createWindow", 1).storeGlobal("menuWin");
    Label(f, "titleLabel", "menuWin", "VANTA HOLLOW", 20, 46, 280, 30);
    f.loadGlobal("titleLabel");
    Drop(f, "ui", "setFontHeader", 1);
    f.loadGlobal("titleLabel").pushInt(kTitleColour[0]).pushInt(kTitleColour[1]).pushInt(kTitleColour[2]).pushInt(255);
    Drop(f, "ui", "setTextColor", 5);
    Label(f, "hintLabel", "menuWin", "Bring the crates to the golden pad.", 20, 80, 290, 20);
    Button(f, "startButton", "menuWin", "Start", 20, 108, 160);
    Button(f, "optionsButton", "menuWin", "Options", 20, 142, 160);
    Button(f, "quitButton", "menuWin", "Quit", 20, 176, 160);

    f.pushString("Options");
    Ui(f, "createWindow", 1).storeGlobal("optionsWin");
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
    Visible(f, "optionsWin", false);
    f.pushNil().ret();
}

// ---- options -----------------------------------------------------------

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

    // The UI has no check box: a button shows the box and toggles it.
    F& box = b.function("showFullScreenBox", 0, 0);
    box.loadGlobal("fullScreenButton");
    box.callHost("window", "getVideoMode", 0).pushInt(0).eq();
    IfElse(
        box, [&] { box.pushString("[  ] Full screen"); }, [&] { box.pushString("[x] Full screen"); });
    Drop(box, "ui", "setText", 2);
    box.pushNil().ret();

    // Applying a mode saves it to the settings at once.
    F& toggle = b.function("toggleFullScreen", 0, 0);
    toggle.callHost("window", "getVideoMode", 0).pushInt(0).eq();
    IfElse(
        toggle, [&] { toggle.pushInt(1).pushInt(0).pushInt(0); }, [&] { toggle.pushInt(0).pushInt(800).pushInt(600); });
    Drop(toggle, "window", "applyVideoMode", 3);
    toggle.call("showFullScreenBox").pop();
    toggle.pushNil().ret();

    F& quit = b.function("askQuit", 0, 0);
    quit.pushString("Quit").pushString("Leave Vanta Hollow?");
    Ui(quit, "confirm", 2);
    When(quit, [&] { Drop(quit, "game", "quit", 0); });
    quit.pushNil().ret();
}

// ---- states --------------------------------------------------------------

void BuildStates(ProgramBuilder& b) {
    // Start, or resume after Esc.
    F& play = b.function("beginPlay", 0, 0);
    Visible(play, "menuWin", false);
    Visible(play, "optionsWin", false);
    play.loadGlobal("started").logicalNot();
    When(play, [&] {
        play.pushBool(true).storeGlobal("started");
        play.pushString(kLevelPath).callHost("vhbspfps", "load", 1).storeGlobal("levelLoaded");
        play.loadGlobal("levelLoaded").logicalNot();
        When(play, [&] {
            play.pushString("demo: the first-person level could not be loaded; title and results only");
            Drop(play, "game", "log", 1);
        });
        play.pushFloat(0.0).pushFloat(0.0);
        Drop(play, "vhbspfps", "setCameraAngles", 2);
        play.pushFloat(0.0).storeGlobal("elapsed");
        SetInt(play, "crates", 0);
        SetInt(play, "goalFrame", -1);
        play.pushString("").storeGlobal("countedIds");
    });
    SetInt(play, "state", kPlay);
    SetInt(play, "frame", 0);
    play.loadGlobal("route").logicalNot();
    When(play, [&] {
        // Mouse look while playing, the cursor back for the menus.
        Drop(play, "vhbspfps", "onRightMouseDown", 0);
        play.pushInt(0);
        Drop(play, "window", "setCursorVisible", 1);
    });
    play.pushNil().ret();

    F& menu = b.function("openMenu", 0, 0);
    SetInt(menu, "state", kTitle);
    menu.loadGlobal("startButton").pushString("Resume");
    Drop(menu, "ui", "setText", 2);
    Visible(menu, "menuWin", true);
    Drop(menu, "vhbspfps", "onRightMouseUp", 0);
    menu.pushInt(1);
    Drop(menu, "window", "setCursorVisible", 1);
    menu.pushNil().ret();

    F& results = b.function("showResults", 0, 0);
    SetInt(results, "state", kResults);
    SetInt(results, "frame", 0);
    Drop(results, "vhbspfps", "onRightMouseUp", 0);
    results.pushInt(1);
    Drop(results, "window", "setCursorVisible", 1);
    results.pushString("demo: results, crates at goal ").loadGlobal("crates").toString().add();
    Drop(results, "game", "log", 1);
    results.pushNil().ret();

    // Back to the title for a new game; the next start loads the level anew.
    F& title = b.function("backToTitle", 0, 0);
    SetInt(title, "state", kTitle);
    title.pushBool(false).storeGlobal("started");
    title.loadGlobal("startButton").pushString("Start");
    Drop(title, "ui", "setText", 2);
    Visible(title, "menuWin", true);
    title.pushNil().ret();
}

void BuildTitleTick(ProgramBuilder& b, bool route) {
    F& f = b.function("titleTick", 0, 0);
    if (route) {
        GlobalIs(f, "frame", 30);
        When(f, [&] { Shot(f, "screenshots/title.png"); });
        GlobalIs(f, "frame", 40);
        When(f, [&] { f.call("beginPlay").pop(); });
        f.pushNil().ret();
        return;
    }
    auto clicked = [&](const char* button, auto body) {
        f.loadGlobal(button);
        Ui(f, "consumeClicked", 1);
        When(f, body);
    };
    clicked("startButton", [&] { f.call("beginPlay").pop(); });
    clicked("optionsButton", [&] {
        Visible(f, "menuWin", false);
        Visible(f, "optionsWin", true);
    });
    clicked("backButton", [&] {
        Visible(f, "optionsWin", false);
        Visible(f, "menuWin", true);
        f.call("saveVolume").pop();
    });
    clicked("fullScreenButton", [&] { f.call("toggleFullScreen").pop(); });
    clicked("quitButton", [&] { f.call("askQuit").pop(); });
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

// ---- playing -------------------------------------------------------------

// Picks up what the crosshair is on, or throws what is held.
void BuildUse(ProgramBuilder& b) {
    F& f = b.function("useObject", 0, 0);
    f.callHost("vhbspfps", "getHeldDynamicObjectId", 0).pushInt(0).ge();
    IfElse(
        f,
        [&] {
            f.pushFloat(1.0).callHost("vhbspfps", "throwHeldDynamicObject", 1);
            When(f, [&] { PlaySound(f, "sound_throw"); });
        },
        [&] {
            f.pushInt(-1);
            Drop(f, "vhbspfps", "pickupDynamicObject", 1);
        });
    f.pushNil().ret();
}

// A crate counts once, when its centre rests in the goal box while nobody
// holds it. Local 0: the crate's position as "x|y|z", then its parts.
void BuildGoal(ProgramBuilder& b) {
    F& f = b.function("checkGoal", 0, 4);
    f.callHost("vhbspfps", "getHeldDynamicObjectId", 0).storeLocal(1);
    f.loadLocal(1).pushInt(0).ge();
    When(f, [&] {
        f.loadLocal(1).storeGlobal("crateId");
        f.pushNil().ret();
    });
    f.loadGlobal("crateId").pushInt(0).lt();
    When(f, [&] { f.pushNil().ret(); });
    f.loadGlobal("crateId").callHost("vhbspfps", "getDynamicObjectPosStr", 1).storeLocal(0);
    f.loadLocal(0).pushString("").eq();
    When(f, [&] {
        SetInt(f, "crateId", -1);
        f.pushNil().ret();
    });
    f.loadLocal(0).pushString("|").callHost("str", "split", 2).storeLocal(0);
    const char* axes[3] = {"x", "y", "z"};
    const double low[3] = {kGoalMin.x, kGoalMin.y, kGoalMin.z};
    const double high[3] = {kGoalMax.x, kGoalMax.y, kGoalMax.z};
    for (int axis = 0; axis < 3; ++axis) {
        const std::string outside = std::string("outside_") + axes[axis];
        f.loadLocal(0).pushInt(axis).arrLoad().callHost("str", "parseFloat", 1).storeLocal(2);
        f.loadLocal(2).jumpIfNil("away");
        f.loadLocal(2).pushFloat(low[axis]).lt().jumpIfTrue("away");
        f.loadLocal(2).pushFloat(high[axis]).gt().jumpIfTrue("away");
    }
    // In the goal: count it unless it already was.
    f.pushString("|").loadGlobal("crateId").toString().add().pushString("|").add().storeLocal(3);
    f.loadGlobal("countedIds").loadLocal(3).callHost("str", "contains", 2).jumpIfTrue("counted");
    f.loadGlobal("countedIds").loadLocal(3).add().storeGlobal("countedIds");
    f.loadGlobal("crates").pushInt(1).add().storeGlobal("crates");
    f.call("celebrate").pop();
    f.label("counted");
    SetInt(f, "crateId", -1);
    f.label("away");
    f.pushNil().ret();

    F& c = b.function("celebrate", 0, 0);
    c.pushString("large_flash").callHost("effects", "flash_screen", 1);
    When(c, [&] { c.pushBool(true).storeGlobal("flashed"); });
    c.pushString("spark_burst");
    c.callHost("window", "getWidth", 0).toFloat().pushFloat(0.5).mul();
    c.callHost("window", "getHeight", 0).toFloat().pushFloat(0.5).mul();
    Drop(c, "effects", "spawn", 3);
    c.pushInt(0);
    Drop(c, "vhbspfps", "debugSpawnPfx", 1);
    PlaySound(c, "sound_goal");
    c.loadGlobal("frame").storeGlobal("goalFrame");
    c.pushString("demo: crate at goal, ").loadGlobal("crates").toString().add();
    Drop(c, "game", "log", 1);
    c.pushNil().ret();

    // Observer of the trigger high on the ladder (name, payload, sender).
    F& l = b.function("onLadderTop", 3, 3);
    l.loadGlobal("ladderClimbed");
    When(l, [&] { l.pushNil().ret(); });
    l.pushBool(true).storeGlobal("ladderClimbed");
    l.pushString("demo: climbed the ladder");
    Drop(l, "game", "log", 1);
    l.pushNil().ret();
}

// The scripted route: held axes over frame ranges, and one-off actions on
// given frames. The player is put back on known spots between legs, so a
// slow machine cannot send the route astray.
struct Leg {
    int from, to;
    double forward, right, up;
};

constexpr Leg kLegs[] = {
    {4, 34, 1, 0, 0},   // walk to the ladder and climb it onto the balcony
    {41, 63, 1, 0, 0},  // carry the crate off the balcony and across the hall
};

// Before the route proper: from the start, facing +x, hold D (through the
// shell's key seam, so the first-person input actions read it as a player's
// key) and note which mark beside the start the player walks into. The
// route's own frames count from the end of it.
constexpr int kKeyD = 0x44;
constexpr int kStrafeFrames = 10;

void BuildStrafe(ProgramBuilder& b) {
    for (const auto& [handler, side] : {std::pair{"onMarkRight", "right"}, std::pair{"onMarkLeft", "left"}}) {
        F& h = b.function(handler, 3, 3);
        h.loadGlobal("strafe").pushString("none").eq();  // the first mark reached counts
        When(h, [&] { h.pushString(side).storeGlobal("strafe"); });
        h.pushNil().ret();
    }
    F& f = b.function("strafeStep", 0, 0);
    f.loadGlobal("strafeFrame").pushInt(1).add().storeGlobal("strafeFrame");
    for (const char* axis : {"moveForward", "moveRight", "moveUp"}) f.pushFloat(0.0).storeGlobal(axis);
    auto key = [&](const char* notification) {
        f.pushString(notification).pushString(std::to_string(kKeyD)).pushString("demo");
        Drop(f, "notification", "post", 3);
    };
    GlobalIs(f, "strafeFrame", 1);
    When(f, [&] {
        f.pushFloat(kPlayerStart.x).pushFloat(kPlayerStart.y).pushFloat(kPlayerStart.z).pushInt(1);
        Drop(f, "vhbspfps", "setPlayerPos", 4);
        f.pushFloat(0.0).pushFloat(0.0);
        Drop(f, "vhbspfps", "setCameraAngles", 2);
        key("vh.key.down");
    });
    GlobalIs(f, "strafeFrame", kStrafeFrames);
    When(f, [&] { key("vh.key.up"); });
    SetInt(f, "frame", 0);
    f.pushNil().ret();
}

void BuildRoute(ProgramBuilder& b) {
    F& f = b.function("routeStep", 0, 0);
    f.pushFloat(0.0).storeGlobal("moveForward");
    f.pushFloat(0.0).storeGlobal("moveRight");
    f.pushFloat(0.0).storeGlobal("moveUp");
    for (const Leg& leg : kLegs) {
        Both(
            f, [&] { f.loadGlobal("frame").pushInt(leg.from).ge(); },
            [&] { f.loadGlobal("frame").pushInt(leg.to).lt(); });
        When(f, [&] {
            f.pushFloat(leg.forward).storeGlobal("moveForward");
            f.pushFloat(leg.right).storeGlobal("moveRight");
            f.pushFloat(leg.up).storeGlobal("moveUp");
        });
    }
    auto at = [&](int frame, auto body) {
        GlobalIs(f, "frame", frame);
        When(f, body);
    };
    auto place = [&](double x, double y, double z, double yaw, double pitch) {
        f.pushFloat(x).pushFloat(y).pushFloat(z).pushInt(1);
        Drop(f, "vhbspfps", "setPlayerPos", 4);
        f.pushFloat(yaw).pushFloat(pitch);
        Drop(f, "vhbspfps", "setCameraAngles", 2);
    };
    // A look over the hall from its far corner first, then the walk.
    at(1, [&] {
        place(-7.0, 0.0, -5.0, 0.45, 0.12);
        Shot(f, "screenshots/hall.png");
    });
    at(3, [&] { place(kPlayerStart.x, kPlayerStart.y, kPlayerStart.z, 0.0, 0.0); });
    // On the balcony, looking down at the crate beside the ladder's top.
    at(34, [&] { place(kCrateOnBalcony.x, kBalconyTop, kCrateOnBalcony.z - 2.0, kPi / 2, -0.58); });
    at(37, [&] {
        f.pushInt(-1);
        Drop(f, "vhbspfps", "pickupDynamicObject", 1);
    });
    // Step aside of the ladder and face the goal across the hall.
    at(40, [&] { place(kCrateOnBalcony.x, kBalconyTop, kCrateOnBalcony.z + 1.2, kPi, -0.1); });
    // Stand short of the pad and let the crate go with the gentlest throw.
    at(64, [&] { place(kGoalMax.x + 0.6, 0.0, 0.0, kPi, -0.2); });
    at(67, [&] {
        f.pushFloat(0.1).callHost("vhbspfps", "throwHeldDynamicObject", 1);
        When(f, [&] { PlaySound(f, "sound_throw"); });
    });
    // The level's picture shows the flash and the burst; the results follow.
    Both(
        f, [&] { f.loadGlobal("goalFrame").pushInt(0).ge(); },
        [&] { f.loadGlobal("frame").loadGlobal("goalFrame").pushInt(2).add().eq(); });
    When(f, [&] {
        Shot(f, "screenshots/level.png");
        f.pushBool(true).storeGlobal("levelShot");
    });
    Both(
        f, [&] { f.loadGlobal("goalFrame").pushInt(0).ge(); },
        [&] { f.loadGlobal("frame").loadGlobal("goalFrame").pushInt(6).add().eq(); });
    When(f, [&] { f.call("showResults").pop(); });
    // Without a crate at the goal the route still ends, with its picture.
    at(134, [&] {
        f.loadGlobal("levelShot").logicalNot();
        When(f, [&] { Shot(f, "screenshots/level.png"); });
    });
    at(135, [&] { f.call("showResults").pop(); });
    f.pushNil().ret();
}

// Local 0: the time step the game runs on.
void BuildPlayTick(ProgramBuilder& b, bool route) {
    F& f = b.function("playTick", 1, 1);
    f.loadGlobal("elapsed").loadLocal(0).add().storeGlobal("elapsed");
    if (route) {
        // Frame times of the level, for the record.
        f.loadGlobal("frame").pushInt(2).gt();
        When(f, [&] {
            f.loadGlobal("frameTimes").pushString("").neq();
            When(f, [&] { f.loadGlobal("frameTimes").pushString(",").add().storeGlobal("frameTimes"); });
            f.loadGlobal("frameTimes").loadGlobal("frameMs").toString().add();
            f.storeGlobal("frameTimes");
        });
        f.loadGlobal("strafeFrame").pushInt(kStrafeFrames).lt();
        IfElse(
            f, [&] { f.call("strafeStep").pop(); }, [&] { f.call("routeStep").pop(); });
        // The route may just have ended the level.
        GlobalIs(f, "state", kPlay).logicalNot();
        When(f, [&] { f.pushNil().ret(); });
    } else {
        f.pushFloat(0.0).storeGlobal("moveForward");
        f.pushFloat(0.0).storeGlobal("moveRight");
        f.pushFloat(0.0).storeGlobal("moveUp");
    }
    f.loadGlobal("levelLoaded");
    When(f, [&] {
        f.loadLocal(0).loadGlobal("moveForward").loadGlobal("moveRight").loadGlobal("moveUp").pushInt(0);
        Drop(f, "vhbspfps", "step", 5);
        f.call("checkGoal").pop();
    });
    // Footsteps while walking.
    f.loadGlobal("stepClock").loadLocal(0).add().storeGlobal("stepClock");
    Both(
        f,
        [&] {
            if (route)
                f.loadGlobal("moveForward").pushFloat(0.0).neq();
            else
                f.loadGlobal("heldKeys").pushInt(0).neq();
        },
        [&] { f.loadGlobal("stepClock").pushFloat(0.4).gt(); });
    When(f, [&] {
        PlaySound(f, "sound_step");
        f.pushFloat(0.0).storeGlobal("stepClock");
    });
    if (!route) {
        f.loadGlobal("crates").pushInt(kCratesToWin).ge();
        When(f, [&] { f.call("showResults").pop(); });
        // Without the first-person module there is nothing to play.
        Both(
            f, [&] { f.loadGlobal("levelLoaded").logicalNot(); }, [&] { f.loadGlobal("frame").pushInt(180).gt(); });
        When(f, [&] { f.call("showResults").pop(); });
    } else {
        Both(
            f, [&] { f.loadGlobal("levelLoaded").logicalNot(); }, [&] { f.loadGlobal("frame").pushInt(60).eq(); });
        When(f, [&] {
            Shot(f, "screenshots/level.png");
            f.call("showResults").pop();
        });
    }
    f.pushNil().ret();
}

void BuildResultsTick(ProgramBuilder& b, bool route) {
    F& f = b.function("resultsTick", 0, 1);
    if (route) {
        GlobalIs(f, "frame", 3);
        When(f, [&] { Shot(f, "screenshots/results.png"); });
        GlobalIs(f, "frame", 5);
        When(f, [&] {
            f.pushString("{\"levelLoaded\":");
            PushBoolText(f, "levelLoaded");
            f.add().pushString(",\"crates\":").add().loadGlobal("crates").toString().add();
            f.pushString(",\"ladderClimbed\":").add();
            PushBoolText(f, "ladderClimbed");
            f.add();
            f.pushString(",\"flash\":").add();
            PushBoolText(f, "flashed");
            f.add().pushString(",\"strafeWithD\":\"").add().loadGlobal("strafe").add().pushString("\"").add();
            f.pushString(",\"titleShown\":true,\"resultsShown\":true,\"frameTimesMs\":[").add();
            f.loadGlobal("frameTimes").add().pushString("]}\n").add().storeLocal(0);
            f.pushString("demo_result.json").loadLocal(0);
            Drop(f, "game", "writeTextFile", 2);
            f.pushString("demo: route finished");
            Drop(f, "game", "log", 1);
            Drop(f, "game", "quit", 0);
        });
    }
    f.pushNil().ret();
}

// Local 0: the time step the game runs on.
void BuildTick(ProgramBuilder& b, bool route) {
    F& f = b.function("tick", 1, 1);
    // The shell caps the time step; the wall clock gives the true frame time.
    f.callHost("time", "nowMs", 0).dup().loadGlobal("lastMs").sub().storeGlobal("frameMs").storeGlobal("lastMs");
    // The route runs on fixed steps, so it plays the same on any machine.
    if (route) f.pushFloat(kRouteStep).storeLocal(0);
    f.loadGlobal("frame").pushInt(1).add().storeGlobal("frame");
    GlobalIs(f, "state", kTitle);
    When(f, [&] { f.call("titleTick").pop(); });
    GlobalIs(f, "state", kPlay);
    When(f, [&] { f.loadLocal(0).call("playTick").pop(); });
    GlobalIs(f, "state", kResults);
    When(f, [&] { f.call("resultsTick").pop(); });
    f.pushNil().ret();
}

// ---- events --------------------------------------------------------------

// W, A, S and D as bits of heldKeys, for the footsteps.
constexpr int kMoveKeys[4] = {0x57, 0x41, 0x53, 0x44};

void BuildHandleEvent(ProgramBuilder& b, bool route) {
    F& f = b.function("handleEvent", 1, 3);
    f.loadLocal(0).getField("type").storeLocal(1);
    f.loadLocal(0).getField("key").storeLocal(2);
    if (route) {
        f.pushNil().ret();
        return;
    }
    f.loadLocal(1).pushInt(kEventKeyDown).eq();
    When(f, [&] {
        f.loadLocal(2).pushInt(kKeyEscape).eq();
        When(f, [&] {
            GlobalIs(f, "state", kPlay);
            When(f, [&] {
                f.call("openMenu").pop();
                f.pushNil().ret();
            });
            GlobalIs(f, "state", kTitle);
            When(f, [&] {
                f.loadGlobal("optionsWin");
                Ui(f, "isVisible", 1);
                When(f, [&] {
                    Visible(f, "optionsWin", false);
                    Visible(f, "menuWin", true);
                    f.call("saveVolume").pop();
                    f.pushNil().ret();
                });
            });
            f.call("askQuit").pop();
            f.pushNil().ret();
        });
        Both(
            f, [&] { f.loadLocal(2).pushInt(kKeyEnter).eq(); }, [&] { GlobalIs(f, "state", kResults); });
        When(f, [&] { f.call("backToTitle").pop(); });
        Both(
            f, [&] { f.loadLocal(2).pushInt(kKeyUse).eq(); }, [&] { GlobalIs(f, "state", kPlay); });
        When(f, [&] { f.call("useObject").pop(); });
        for (int i = 0; i < 4; ++i) {
            f.loadLocal(2).pushInt(kMoveKeys[i]).eq();
            When(f, [&] { f.loadGlobal("heldKeys").pushInt(1 << i).bitOr().storeGlobal("heldKeys"); });
        }
    });
    f.loadLocal(1).pushInt(kEventKeyUp).eq();
    When(f, [&] {
        for (int i = 0; i < 4; ++i) {
            f.loadLocal(2).pushInt(kMoveKeys[i]).eq();
            When(f, [&] { f.loadGlobal("heldKeys").pushInt(~(1 << i)).bitAnd().storeGlobal("heldKeys"); });
        }
    });
    Both(
        f, [&] { f.loadLocal(1).pushInt(kEventMouseMove).eq(); }, [&] { GlobalIs(f, "state", kPlay); });
    When(f, [&] {
        f.loadLocal(0).getField("x").loadLocal(0).getField("y");
        Drop(f, "vhbspfps", "onMouseMotion", 2);
    });
    Both(
        f, [&] { f.loadLocal(1).pushInt(kEventMouseDown).eq(); },
        [&] {
            Both(
                f, [&] { f.loadLocal(0).getField("button").pushInt(kLeftButton).eq(); },
                [&] { GlobalIs(f, "state", kPlay); });
        });
    When(f, [&] { f.call("useObject").pop(); });
    f.pushNil().ret();
}

// ---- drawing -------------------------------------------------------------

constexpr int kWhite[3] = {255, 255, 255};
constexpr int kSoft[3] = {190, 200, 220};

void BuildRender(ProgramBuilder& b) {
    F& hud = b.function("drawHud", 0, 0);
    // A dark band keeps the counter and the timer readable over any wall.
    hud.pushInt(0)
        .pushInt(0)
        .callHost("window", "getWidth", 0)
        .pushInt(42)
        .pushInt(0)
        .pushInt(0)
        .pushInt(0)
        .pushInt(150);
    Drop(hud, "renderer", "drawFilledRectRGBA", 8);
    hud.loadGlobal("crosshair");
    hud.callHost("window", "getWidth", 0).pushInt(2).div().pushInt(kIconSize / 2).sub();
    hud.callHost("window", "getHeight", 0).pushInt(2).div().pushInt(kIconSize / 2).sub();
    hud.pushInt(kIconSize).pushInt(kIconSize);
    Drop(hud, "renderer", "drawTexture", 5);
    hud.loadGlobal("crateIcon").pushInt(10).pushInt(10).pushInt(22).pushInt(22);
    Drop(hud, "renderer", "drawTexture", 5);
    Text(hud, "hudFont", 40, 12, kWhite, [&] { hud.pushString("x ").loadGlobal("crates").toString().add(); });
    hud.loadGlobal("hudFont");
    hud.callHost("window", "getWidth", 0).pushInt(90).sub().pushInt(12);
    for (int c : kWhite) hud.pushInt(c);
    hud.pushInt(255);
    hud.loadGlobal("elapsed").toInt().toString().pushString(" s").add();
    Drop(hud, "renderer", "drawTextRGBA", 8);
    hud.pushNil().ret();

    F& results = b.function("drawResults", 0, 0);
    Text(results, "hudFont", 20, 40, kResultsColour, "RESULTS");
    Text(results, "bodyFont", 20, 80, kWhite,
         [&] { results.pushString("Crates at the goal: ").loadGlobal("crates").toString().add(); });
    Text(results, "bodyFont", 20, 104, kWhite,
         [&] { results.pushString("Time: ").loadGlobal("elapsed").toInt().toString().add().pushString(" s").add(); });
    Text(results, "bodyFont", 20, 140, kSoft, "Enter: title    Esc: quit");
    results.pushNil().ret();

    F& f = b.function("render", 0, 0);
    GlobalIs(f, "state", kPlay);
    When(f, [&] {
        f.loadGlobal("levelLoaded");
        IfElse(
            f, [&] { Drop(f, "vhbspfps", "render3D", 0); },
            [&] { Text(f, "bodyFont", 20, 60, kSoft, "The first-person level is not available in this build."); });
        f.call("drawHud").pop();
    });
    GlobalIs(f, "state", kResults);
    When(f, [&] { f.call("drawResults").pop(); });
    f.pushNil().ret();
}

}  // namespace

std::vector<std::uint8_t> BuildDemoProgram(bool route) {
    ProgramBuilder b;
    BuildMain(b, route);
    BuildMenu(b);
    BuildOptions(b);
    BuildStates(b);
    BuildTitleTick(b, route);
    BuildUse(b);
    BuildGoal(b);
    BuildStrafe(b);
    BuildRoute(b);
    BuildPlayTick(b, route);
    BuildResultsTick(b, route);
    BuildTick(b, route);
    BuildHandleEvent(b, route);
    BuildRender(b);
    return b.build();
}

}  // namespace VantaHollow::Demo
