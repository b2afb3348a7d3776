#include "demo/demo_program.h"

#include <array>
#include <string>

#include "demo/demo_layout.h"
#include "demo/demo_menus.h"
#include "demo/demo_route.h"
#include "demo/script_emit.h"

namespace VantaHollow::Demo {

namespace {

constexpr int kEventKeyDown = 1;
constexpr int kEventKeyUp = 2;
constexpr int kEventMouseMove = 3;
constexpr int kEventMouseDown = 4;
constexpr int kLeftButton = 1;

constexpr int kIconSize = 16;

// A crate rests once it has moved less than kStillDistance (m) from one
// check to the next for kStillChecks checks in a row. Its position, not its
// velocity or sleep: a crate sliding to a stop on the pad counts as soon as it
// has stopped, not only once the physics has waited out its rest time.
constexpr double kStillDistance = 0.002;
constexpr int kStillChecks = 5;
// A crate whose centre is below this height (m) has left the level.
constexpr double kLostBelow = -5.0;
// What distanceSquared answers when a text is no vector.
constexpr double kNoDistance = 1e9;

// The first-person mode's input actions that the program reads too; the
// mode binds their keys (W, S, A, D and their pad buttons; Space and Ctrl for
// up and down) on its first step.
struct Action {
    const char* global;
    const char* name;
};
constexpr Action kMoveActions[] = {{"actionForward", "vh.fps.move_forward"},
                                   {"actionBackward", "vh.fps.move_backward"},
                                   {"actionLeft", "vh.fps.move_left"},
                                   {"actionRight", "vh.fps.move_right"}};
constexpr Action kClimbUp{"actionUp", "vh.fps.move_up"};
constexpr Action kClimbDown{"actionDown", "vh.fps.move_down"};

// Text colours the end-to-end test looks for in the pictures.
constexpr int kResultsColour[3] = {120, 220, 255};
constexpr int kWhite[3] = {255, 255, 255};
constexpr int kSoft[3] = {190, 200, 220};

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

void ActionHeld(F& f, const char* global) { f.loadGlobal(global).callHost("input", "isHeld", 1); }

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
    f.pushString("demo_options.txt").callHost("game", "readTextFile", 1).jumpIfNil("no_options");
    f.callHost("str", "trim", 1).callHost("str", "parseInt", 1).jumpIfNil("no_options");
    f.storeGlobal("volume");
    f.label("no_options");
    f.call("applyVolume").pop();

    f.pushInt(14).pushInt(18).pushInt(30).pushInt(255);
    Drop(f, "renderer", "setClearColor", 4);
    SetInt(f, "state", kTitle);
    SetInt(f, "frame", 0);
    SetInt(f, "crates", 0);
    SetInt(f, "goalFrame", -1);
    SetInt(f, "page", kNoPage);
    SetInt(f, "focus", 0);
    SetInt(f, "quitReturnPage", kNoPage);
    for (const char* flag : {"started", "levelLoaded", "flashed", "particles", "shiftHeld", "onLadder", "ladderEntered",
                             "ladderClimbed", "ladderDescended", "resultsShown"})
        SetBool(f, flag, false);
    // The same actions as the first-person mode's: registering a name again
    // gives the index it already has.
    for (const Action& action :
         {kMoveActions[0], kMoveActions[1], kMoveActions[2], kMoveActions[3], kClimbUp, kClimbDown})
        f.pushString(action.name).callHost("input", "registerAction", 1).storeGlobal(action.global);
    // The ladder's own volume, and the trigger high on it that only a climb
    // reaches.
    Observe(f, "ladder.enter", "onLadderEnter");
    Observe(f, "ladder.exit", "onLadderExit");
    Observe(f, "ladder_top.enter", "onLadderTop");
    Observe(f, "ladder_top.exit", "onLadderTopExit");
    if (route) f.call("routeInit").pop();
    f.pushFloat(0.0).storeGlobal("elapsed");
    f.pushFloat(0.0).storeGlobal("stepClock");
    f.callHost("time", "nowMs", 0).storeGlobal("lastMs");
    SetInt(f, "frameMs", 0);
    f.call("buildMenu").pop();
    Log(f, route ? "demo: started (scripted route)" : "demo: started");
    f.pushNil().ret();
}

// ---- states --------------------------------------------------------------

void BuildStates(ProgramBuilder& b) {
    // Start, or resume from the pause menu.
    F& play = b.function("beginPlay", 0, 0);
    play.pushInt(kNoPage).pushInt(0).call("showPage").pop();
    play.loadGlobal("started").logicalNot();
    When(play, [&] {
        SetBool(play, "started", true);
        play.pushString(kLevelPath).callHost("vhbspfps", "load", 1).storeGlobal("levelLoaded");
        play.loadGlobal("levelLoaded").logicalNot();
        When(play, [&] { Log(play, "demo: the first-person level could not be loaded; title and results only"); });
        play.pushFloat(0.0).pushFloat(0.0);
        Drop(play, "vhbspfps", "setCameraAngles", 2);
        play.pushFloat(0.0).storeGlobal("elapsed");
        SetInt(play, "crates", 0);
        SetInt(play, "goalFrame", -1);
        SetBool(play, "onLadder", false);
        for (const char* crates : {"watchedCrates", "stillFrames", "countedCrates", "crateHomes"})
            play.callHost("core", "newDict", 0).storeGlobal(crates);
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

    auto cursorBack = [](F& f) {
        Drop(f, "vhbspfps", "onRightMouseUp", 0);
        f.pushInt(1);
        Drop(f, "window", "setCursorVisible", 1);
    };

    F& pause = b.function("openPause", 0, 0);
    SetInt(pause, "state", kTitle);
    SetInt(pause, "frame", 0);
    pause.loadGlobal("startButton").pushString("Resume");
    Drop(pause, "ui", "setText", 2);
    pause.pushInt(kTitlePage).pushInt(0).call("showPage").pop();
    cursorBack(pause);
    pause.pushNil().ret();

    F& results = b.function("showResults", 0, 0);
    SetInt(results, "state", kResults);
    SetInt(results, "frame", 0);
    SetBool(results, "resultsShown", true);
    cursorBack(results);
    results.pushString("demo: results, crates at goal ").loadGlobal("crates").toString().add();
    Drop(results, "game", "log", 1);
    results.pushNil().ret();

    // Back to the title for a new game; the next start loads the level anew.
    F& title = b.function("backToTitle", 0, 0);
    SetInt(title, "state", kTitle);
    SetInt(title, "frame", 0);
    SetBool(title, "started", false);
    title.loadGlobal("startButton").pushString("Start");
    Drop(title, "ui", "setText", 2);
    title.pushInt(kTitlePage).pushInt(0).call("showPage").pop();
    title.pushNil().ret();
}

// ---- playing -------------------------------------------------------------

// Picks up what the crosshair is on; with something held, throws it (local 0
// true: the left button) or puts it down, letting it drop from the hands (E).
void BuildUse(ProgramBuilder& b) {
    F& f = b.function("useObject", 1, 1);
    f.callHost("vhbspfps", "getHeldDynamicObjectId", 0).pushInt(0).ge();
    When(f, [&] {
        f.loadLocal(0);
        IfElse(
            f,
            [&] {
                f.pushFloat(1.0).callHost("vhbspfps", "throwHeldDynamicObject", 1);
                When(f, [&] { PlaySound(f, "sound_throw"); });
            },
            [&] { Drop(f, "vhbspfps", "dropHeldDynamicObject", 0); });
        f.pushNil().ret();
    });
    // Where a crate lay when it was first picked up, for returnIfLost.
    f.pushInt(-1).callHost("vhbspfps", "pickupDynamicObject", 1);
    When(f, [&] {
        f.callHost("vhbspfps", "getHeldDynamicObjectId", 0).storeLocal(0);
        f.loadGlobal("crateHomes").loadLocal(0).callHost("core", "dictGet", 2).jumpIfNil("first_pickup");
        f.pushNil().ret();
        f.label("first_pickup");
        f.loadGlobal("crateHomes").loadLocal(0).loadLocal(0).callHost("vhbspfps", "getDynamicObjectPosStr", 1);
        Drop(f, "core", "dictSet", 3);
    });
    f.pushNil().ret();
}

// The crates that count are those the player has held: "watchedCrates" maps
// their ids to where each was at the last check and "stillFrames" to the
// checks since it last moved; "countedCrates" holds the ids counted.
void BuildGoal(ProgramBuilder& b) {
    // Locals 0 and 1: two vectors as "x|y|z", then their parts; 2: the sum;
    // 3: a part's difference.
    F& distance = b.function("distanceSquared", 2, 4);
    for (std::uint32_t v = 0; v < 2; ++v) {
        distance.loadLocal(v).pushString("|").callHost("str", "split", 2).storeLocal(v);
        distance.loadLocal(v).callHost("list", "len", 1).pushInt(3).neq().jumpIfTrue("not_vectors");
    }
    distance.pushFloat(0.0).storeLocal(2);
    for (int axis = 0; axis < 3; ++axis) {
        for (std::uint32_t v = 0; v < 2; ++v) {
            distance.loadLocal(v).pushInt(axis).arrLoad().callHost("str", "parseFloat", 1);
            distance.jumpIfNil(v == 0 ? "not_vectors" : "not_vectors_pop");
        }
        distance.sub().storeLocal(3);
        distance.loadLocal(2).loadLocal(3).loadLocal(3).mul().add().storeLocal(2);
    }
    distance.loadLocal(2).ret();
    distance.label("not_vectors_pop");  // the first vector's part is still on the stack
    distance.pop();
    distance.label("not_vectors");
    distance.pushFloat(kNoDistance).ret();

    // A crate that left the level (a carried crate can be pushed through a
    // wall) goes back to where it was first picked up, so the game can still
    // be finished. Locals 0 and 1: the id and its position as "x|y|z", then
    // its home's parts; 2: a coordinate. True when it was put back.
    F& lost = b.function("returnIfLost", 2, 3);
    lost.loadLocal(1).pushString("|").callHost("str", "split", 2).pushInt(1).arrLoad();
    lost.callHost("str", "parseFloat", 1).jumpIfNil("not_lost").pushFloat(kLostBelow).lt().jumpIfFalse("not_lost");
    lost.loadGlobal("crateHomes").loadLocal(0).callHost("core", "dictGet", 2).jumpIfNil("not_lost");
    lost.pushString("|").callHost("str", "split", 2).storeLocal(1);
    for (int axis = 0; axis < 3; ++axis)
        lost.loadLocal(1)
            .pushInt(axis)
            .arrLoad()
            .callHost("str", "parseFloat", 1)
            .jumpIfNil("no_home_pop" + std::to_string(axis));
    lost.loadLocal(0);
    Drop(lost, "vhbspfps", "setDynamicObjectPos", 4);
    for (const char* velocity : {"setDynamicObjectLinearVelocity", "setDynamicObjectAngularVelocity"}) {
        lost.pushFloat(0.0).pushFloat(0.0).pushFloat(0.0).loadLocal(0);
        Drop(lost, "vhbspfps", velocity, 4);
    }
    Log(lost, "demo: a crate fell out of the level and is back where it was found");
    lost.pushBool(true).ret();
    // The coordinates read before a part that is no number.
    lost.label("no_home_pop2");
    lost.pop();
    lost.label("no_home_pop1");
    lost.pop();
    lost.label("no_home_pop0");
    lost.label("not_lost");
    lost.pushBool(false).ret();

    // Counts a crate once it rests over the pad: on it, or on a crate lying on
    // it. Local 0: the id; 1: its position, then its parts; 2: a part.
    F& crate = b.function("checkCrate", 1, 3);
    crate.loadGlobal("countedCrates").loadLocal(0).callHost("core", "dictGet", 2).jumpIfNil("not_counted");
    crate.pushNil().ret();
    crate.label("not_counted");
    crate.loadLocal(0).callHost("vhbspfps", "getDynamicObjectPosStr", 1).storeLocal(1);
    crate.loadLocal(1).pushString("").eq();
    When(crate, [&] { crate.pushNil().ret(); });
    crate.loadLocal(0).loadLocal(1).call("returnIfLost");
    When(crate, [&] { crate.pushNil().ret(); });
    // Still: it moved less than kStillDistance since the last check, for
    // kStillChecks checks in a row.
    crate.loadGlobal("stillFrames").loadLocal(0);
    crate.loadLocal(1).loadGlobal("watchedCrates").loadLocal(0).callHost("core", "dictGet", 2).call("distanceSquared");
    crate.pushFloat(kStillDistance * kStillDistance).lt();
    IfElse(
        crate, [&] { crate.loadGlobal("stillFrames").loadLocal(0).callHost("core", "dictGet", 2).pushInt(1).add(); },
        [&] { crate.pushInt(0); });
    Drop(crate, "core", "dictSet", 3);
    crate.loadGlobal("watchedCrates").loadLocal(0).loadLocal(1);
    Drop(crate, "core", "dictSet", 3);
    crate.loadGlobal("stillFrames").loadLocal(0).callHost("core", "dictGet", 2).pushInt(kStillChecks).lt();
    When(crate, [&] { crate.pushNil().ret(); });
    crate.loadLocal(1).pushString("|").callHost("str", "split", 2).storeLocal(1);
    const double low[3] = {kPadMin.x, kPadMax.y, kPadMin.z};
    const double high[3] = {kPadMax.x, kPadMax.y + 4 * kCrateHalf, kPadMax.z};
    for (int axis = 0; axis < 3; ++axis) {
        crate.loadLocal(1).pushInt(axis).arrLoad().callHost("str", "parseFloat", 1).jumpIfNil("away").storeLocal(2);
        crate.loadLocal(2).pushFloat(low[axis]).lt().jumpIfTrue("away");
        crate.loadLocal(2).pushFloat(high[axis]).gt().jumpIfTrue("away");
    }
    crate.loadGlobal("countedCrates").loadLocal(0).pushBool(true);
    Drop(crate, "core", "dictSet", 3);
    Increment(crate, "crates");
    crate.call("celebrate").pop();
    crate.label("away");
    crate.pushNil().ret();

    // Every crate the player has held, but the one held now, which starts
    // over as moving. Locals: the held id, the watched ids, their count, the
    // index, an id.
    F& f = b.function("checkGoal", 0, 5);
    f.callHost("vhbspfps", "getHeldDynamicObjectId", 0).storeLocal(0);
    f.loadLocal(0).pushInt(0).ge();
    When(f, [&] {
        f.loadGlobal("watchedCrates").loadLocal(0).pushString("");
        Drop(f, "core", "dictSet", 3);
        f.loadGlobal("stillFrames").loadLocal(0).pushInt(0);
        Drop(f, "core", "dictSet", 3);
    });
    f.loadGlobal("watchedCrates").callHost("core", "dictKeysSnapshot", 1).storeLocal(1);
    f.loadLocal(1).callHost("list", "len", 1).storeLocal(2);
    f.pushInt(0).storeLocal(3);
    f.label("next");
    f.loadLocal(3).loadLocal(2).lt().jumpIfFalse("done");
    f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(4);
    f.loadLocal(3).pushInt(1).add().storeLocal(3);
    f.loadLocal(4).loadLocal(0).eq().jumpIfTrue("next");
    f.loadLocal(4).call("checkCrate").pop();
    f.jump("next");
    f.label("done");
    f.pushNil().ret();

    F& c = b.function("celebrate", 0, 0);
    c.pushString("large_flash").callHost("effects", "flash_screen", 1);
    When(c, [&] { SetBool(c, "flashed", true); });
    c.pushString("spark_burst");
    c.callHost("window", "getWidth", 0).toFloat().pushFloat(0.5).mul();
    c.callHost("window", "getHeight", 0).toFloat().pushFloat(0.5).mul();
    Drop(c, "effects", "spawn", 3);
    c.pushInt(kSparksPreset).callHost("vhbspfps", "debugSpawnPfx", 1);
    When(c, [&] { SetBool(c, "particles", true); });
    PlaySound(c, "sound_goal");
    c.loadGlobal("frame").storeGlobal("goalFrame");
    c.pushString("demo: crate at goal, ").loadGlobal("crates").toString().add();
    Drop(c, "game", "log", 1);
    c.pushNil().ret();
}

// Observers of the ladder's volumes (name, payload, sender). The ladder's
// own volume lists its exits before those of "ladder_top", which lies in its
// upper part: leaving "ladder_top" while still on the ladder is a climb down.
void BuildLadder(ProgramBuilder& b) {
    F& enter = b.function("onLadderEnter", 3, 3);
    SetBool(enter, "onLadder", true);
    SetBool(enter, "ladderEntered", true);
    enter.pushNil().ret();

    F& exit = b.function("onLadderExit", 3, 3);
    SetBool(exit, "onLadder", false);
    exit.pushNil().ret();

    F& top = b.function("onLadderTop", 3, 3);
    top.loadGlobal("ladderClimbed");
    When(top, [&] { top.pushNil().ret(); });
    SetBool(top, "ladderClimbed", true);
    Log(top, "demo: climbed the ladder");
    top.pushNil().ret();

    F& down = b.function("onLadderTopExit", 3, 3);
    Both(
        down, [&] { down.loadGlobal("onLadder"); }, [&] { down.loadGlobal("ladderDescended").logicalNot(); });
    When(down, [&] {
        SetBool(down, "ladderDescended", true);
        Log(down, "demo: climbed down the ladder");
    });
    down.pushNil().ret();
}

// Local 0: the time step the game runs on.
void BuildPlayTick(ProgramBuilder& b, bool route) {
    F& f = b.function("playTick", 1, 1);
    f.loadGlobal("elapsed").loadLocal(0).add().storeGlobal("elapsed");
    if (route) {
        f.call("routeStep").pop();
        // The route may just have left the level (the pause menu).
        GlobalIs(f, "state", kPlay).logicalNot();
        When(f, [&] { f.pushNil().ret(); });
    } else {
        for (const char* axis : {"moveForward", "moveRight", "moveUp"}) f.pushFloat(0.0).storeGlobal(axis);
    }
    // The first-person mode climbs with the forward axis only: Space and Ctrl
    // climb and go down while the player is on the ladder.
    f.loadGlobal("onLadder");
    When(f, [&] {
        ActionHeld(f, kClimbUp.global);
        When(f, [&] { f.loadGlobal("moveForward").pushFloat(1.0).add().storeGlobal("moveForward"); });
        ActionHeld(f, kClimbDown.global);
        When(f, [&] { f.loadGlobal("moveForward").pushFloat(1.0).sub().storeGlobal("moveForward"); });
    });
    f.loadGlobal("levelLoaded");
    When(f, [&] {
        f.loadLocal(0).loadGlobal("moveForward").loadGlobal("moveRight").loadGlobal("moveUp").pushInt(0);
        Drop(f, "vhbspfps", "step", 5);
        f.call("checkGoal").pop();
    });
    if (route) f.call("routeAfterStep").pop();
    // Footsteps while walking.
    f.loadGlobal("stepClock").loadLocal(0).add().storeGlobal("stepClock");
    Both(
        f,
        [&] {
            const std::string held = Fresh("held"), done = Fresh("any_held");
            for (const Action& action : kMoveActions) {
                ActionHeld(f, action.global);
                f.jumpIfTrue(held);
            }
            f.pushBool(false).jump(done).label(held).pushBool(true).label(done);
        },
        [&] { f.loadGlobal("stepClock").pushFloat(0.4).gt(); });
    When(f, [&] {
        PlaySound(f, "sound_step");
        f.pushFloat(0.0).storeGlobal("stepClock");
    });
    f.loadGlobal("crates").pushInt(kCratesToWin).ge();
    When(f, [&] {
        f.call("showResults").pop();
        f.pushNil().ret();
    });
    // Without the first-person module there is nothing to play.
    Both(
        f, [&] { f.loadGlobal("levelLoaded").logicalNot(); }, [&] { f.loadGlobal("frame").pushInt(60).gt(); });
    When(f, [&] {
        if (route) f.call("routeNoLevel").pop();
        f.call("showResults").pop();
    });
    f.pushNil().ret();
}

// Local 0: the time step the game runs on.
void BuildTick(ProgramBuilder& b, bool route) {
    F& f = b.function("tick", 1, 1);
    // The shell caps the time step; the wall clock gives the true frame time.
    f.callHost("time", "nowMs", 0).dup().loadGlobal("lastMs").sub().storeGlobal("frameMs").storeGlobal("lastMs");
    // The route runs on fixed steps, so it plays the same on any machine.
    if (route) f.pushFloat(kRouteStep).storeLocal(0);
    Increment(f, "frame");
    f.call("menuTick").pop();
    if (route) {
        GlobalIs(f, "state", kTitle);
        When(f, [&] { f.call("routeTitleTick").pop(); });
    }
    GlobalIs(f, "state", kPlay);
    When(f, [&] { f.loadLocal(0).call("playTick").pop(); });
    if (route) {
        GlobalIs(f, "state", kResults);
        When(f, [&] { f.call("routeResultsTick").pop(); });
    }
    f.pushNil().ret();
}

// ---- events --------------------------------------------------------------

// A key pressed: the menu's when one shows, else the level's or the
// results'. Local 0: the key.
void BuildKeys(ProgramBuilder& b) {
    F& f = b.function("onKey", 1, 1);
    auto keyIs = [&](int key) { f.loadLocal(0).pushInt(key).eq(); };
    GlobalIs(f, "page", kNoPage).logicalNot();
    When(f, [&] {
        f.loadLocal(0).call("menuKey").pop();
        f.pushNil().ret();
    });
    GlobalIs(f, "state", kPlay);
    When(f, [&] {
        keyIs(kKeyEscape);
        When(f, [&] { f.call("openPause").pop(); });
        keyIs(kKeyE);
        When(f, [&] { f.pushBool(false).call("useObject").pop(); });
        f.pushNil().ret();
    });
    GlobalIs(f, "state", kResults);
    When(f, [&] {
        keyIs(kKeyEnter);
        When(f, [&] { f.call("backToTitle").pop(); });
        keyIs(kKeyEscape);
        When(f, [&] { f.call("showQuit").pop(); });
    });
    f.pushNil().ret();
}

void BuildHandleEvent(ProgramBuilder& b, bool route) {
    F& f = b.function("handleEvent", 1, 3);
    if (route) {
        // The route plays by itself: a stray key or click changes nothing.
        f.pushNil().ret();
        return;
    }
    f.loadLocal(0).getField("type").storeLocal(1);
    f.loadLocal(0).getField("key").storeLocal(2);
    f.loadLocal(1).pushInt(kEventKeyDown).eq();
    When(f, [&] {
        f.loadLocal(2).pushInt(kKeyShift).eq();
        When(f, [&] { SetBool(f, "shiftHeld", true); });
        f.loadLocal(2).call("onKey").pop();
        f.pushNil().ret();
    });
    Both(
        f, [&] { f.loadLocal(1).pushInt(kEventKeyUp).eq(); }, [&] { f.loadLocal(2).pushInt(kKeyShift).eq(); });
    When(f, [&] { SetBool(f, "shiftHeld", false); });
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
    When(f, [&] { f.pushBool(true).call("useObject").pop(); });
    f.pushNil().ret();
}

// ---- drawing -------------------------------------------------------------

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

    // Over the UI: the menu's focus.
    F& overlay = b.function("renderOverlay", 0, 0);
    overlay.call("drawMenuFocus").pop();
    overlay.pushNil().ret();
}

}  // namespace

std::vector<std::uint8_t> BuildDemoProgram(bool route) {
    ProgramBuilder b;
    BuildMain(b, route);
    BuildMenus(b);
    BuildStates(b);
    BuildUse(b);
    BuildGoal(b);
    BuildLadder(b);
    if (route) BuildRoute(b);
    BuildPlayTick(b, route);
    BuildTick(b, route);
    BuildKeys(b);
    BuildHandleEvent(b, route);
    BuildRender(b);
    return b.build();
}

}  // namespace VantaHollow::Demo
