#include "demo/demo_route.h"

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "demo/demo_layout.h"
#include "demo/demo_menus.h"
#include "demo/demo_program.h"

namespace VantaHollow::Demo {

namespace {

constexpr double kPi = 3.14159265358979;
// Yaw 0 faces +x, kPi / 2 faces +z, kPi faces -x.
constexpr double kFaceEast = 0.0;
constexpr double kFaceNorth = kPi / 2;
constexpr double kFaceWest = kPi;
// Looking down at a crate two metres ahead from the eye.
constexpr double kCratePitch = -0.58;
// Frames from a crate's count to the level's picture, for the flash and the
// sparks to show.
constexpr int kLevelShotDelay = 2;

// Asks the shell for a picture of the next finished frame (only runs that
// enable the screenshot seam answer).
void Shot(F& f, const char* path) { Post(f, "vh.screenshot", path); }

// Holds or releases a key through the shell's key seam.
void KeyDown(F& f, int key) { Post(f, "vh.key.down", std::to_string(key)); }
void KeyUp(F& f, int key) { Post(f, "vh.key.up", std::to_string(key)); }

// A key pressed as the game's key handler sees it.
void Press(F& f, int key) { f.pushInt(key).call("onKey").pop(); }

// Puts the player's feet at a point on a floor, as it is: the engine's
// ground snap would drop them from the top of the level, onto the store
// room's roof.
void Place(F& f, Point at, double yaw, double pitch) {
    f.pushFloat(at.x).pushFloat(at.y).pushFloat(at.z).pushInt(0);
    Drop(f, "vhbspfps", "setPlayerPos", 4);
    f.pushFloat(yaw).pushFloat(pitch);
    Drop(f, "vhbspfps", "setCameraAngles", 2);
}

void Done(F& f, const char* step) { f.pushString(step).call("routeDone").pop(); }
void Missed(F& f, const char* step) { f.pushString(step).call("routeMissed").pop(); }

template <typename Body>
void AtFrame(F& f, const char* counter, int frame, Body body) {
    GlobalIs(f, counter, frame);
    When(f, body);
}

void PushBoolText(F& f, const char* global) {
    f.loadGlobal(global);
    IfElse(
        f, [&] { f.pushString("true"); }, [&] { f.pushString("false"); });
}

// One step of the route in the level. body runs on every frame of it
// ("stageFrame" counts from 1) before the level's step; over pushes, after
// the step, whether it is done; finish runs once when it ends either way.
struct Stage {
    const char* name;
    int timeout;  // frames
    std::function<void(F&)> body;
    std::function<void(F&)> over;
    std::function<void(F&)> finish;
};

std::vector<Stage> Stages() {
    auto at = [](F& f, int frame, auto body) { AtFrame(f, "stageFrame", frame, body); };
    // The step's frame `frames` after `from`: a global that holds a frame
    // (none while it is below 0), or nothing for the step's start.
    auto after = [](F& f, const std::string& from, int frames, auto body) {
        if (from.empty()) {
            GlobalIs(f, "stageFrame", frames);
        } else {
            Both(
                f, [&] { f.loadGlobal(from).pushInt(0).ge(); },
                [&] { f.loadGlobal("stageFrame").loadGlobal(from).pushInt(frames).add().eq(); });
        }
        When(f, body);
    };
    // From the pad's east edge, facing it: E puts what the player holds down
    // onto the pad at z. From the step's frame `from` on.
    auto putOnPad = [after](F& f, const std::string& from, int frame, double z) {
        after(f, from, frame, [&f, z] { Place(f, {kPadMax.x + 0.6, 0.0, z}, kFaceWest, -0.2); });
        after(f, from, frame + 3, [&f] { Press(f, kKeyE); });
    };
    return {
        // From the start, facing +x, D held: which mark beside the start
        // does the player walk into? (+z is on the picture's right.)
        {"strafe", 20,
         [at](F& f) {
             at(f, 1, [&f] {
                 Place(f, kPlayerStart, kFaceEast, 0.0);
                 KeyDown(f, kKeyD);
             });
             at(f, 10, [&f] { KeyUp(f, kKeyD); });
         },
         [](F& f) {
             Both(
                 f, [&f] { f.loadGlobal("stageFrame").pushInt(12).ge(); },
                 [&f] { f.loadGlobal("strafe").pushString("none").neq(); });
         },
         [](F& f) { KeyUp(f, kKeyD); }},
        // A look over the hall from its far corner.
        {"hall", 5,
         [at](F& f) {
             at(f, 1, [&f] {
                 Place(f, {-7.0, 0.0, -5.0}, 0.45, 0.12);
                 Shot(f, "screenshots/hall.png");
             });
         },
         [](F& f) { f.loadGlobal("stageFrame").pushInt(3).ge(); }, nullptr},
        // Esc opens the pause menu; Esc there resumes (routeTitleTick).
        {"pause", 10, [at](F& f) { at(f, 1, [&f] { Press(f, kKeyEscape); }); },
         [](F& f) { f.loadGlobal("pauseResumed"); }, nullptr},
        // W held from the start, facing the door: the walk reaches the
        // trigger in front of it without stepping onto the ladder.
        {"walkToDoor", 60,
         [at](F& f) {
             at(f, 1, [&f] {
                 Place(f, kPlayerStart, kFaceEast, 0.0);
                 SetBool(f, "ladderEntered", false);
                 SetBool(f, "reachedDoor", false);
             });
             at(f, 2, [&f] { KeyDown(f, kKeyW); });
         },
         [](F& f) { f.loadGlobal("reachedDoor"); },
         [](F& f) {
             KeyUp(f, kKeyW);
             f.loadGlobal("ladderEntered").storeGlobal("ladderOnWalkToDoor");
         }},
        // At the foot of the ladder, Space held: up into "ladder_top".
        {"ladderUp", 60,
         [at](F& f) {
             at(f, 1, [&f] { Place(f, {kLadderCentre.x - 0.15, 0.0, kLadderCentre.z}, kFaceEast, 0.0); });
             at(f, 2, [&f] { KeyDown(f, kKeySpace); });
         },
         [](F& f) { f.loadGlobal("ladderClimbed"); }, [](F& f) { KeyUp(f, kKeySpace); }},
        // Ctrl held on the ladder: down out of "ladder_top".
        {"ladderDown", 60, [at](F& f) { at(f, 1, [&f] { KeyDown(f, kKeyControl); }); },
         [](F& f) { f.loadGlobal("ladderDescended"); }, [](F& f) { KeyUp(f, kKeyControl); }},
        // The balcony's crate: picked up, carried off the balcony westwards
        // with W, then let go over the pad.
        {"crate1", 300,
         [at, putOnPad](F& f) {
             const Point nearCrate{kCrateOnBalcony.x, kBalconyTop, kCrateOnBalcony.z - 2.0};
             at(f, 1, [&f, nearCrate] { Place(f, nearCrate, kFaceNorth, kCratePitch); });
             at(f, 4, [&f] { Press(f, kKeyE); });
             at(f, 6, [&f, nearCrate] { Place(f, nearCrate, kFaceWest, -0.1); });
             at(f, 7, [&f] { KeyDown(f, kKeyW); });
             at(f, 19, [&f] { KeyUp(f, kKeyW); });
             putOnPad(f, "", 24, -0.8);
         },
         // Not before the level's picture of the flash and the burst is taken
         // (the shell takes it a frame after it is asked).
         [](F& f) {
             Both(
                 f, [&f] { f.loadGlobal("crates").pushInt(1).ge(); },
                 [&f] { f.loadGlobal("frame").loadGlobal("goalFrame").pushInt(kLevelShotDelay + 2).add().ge(); });
         },
         [](F& f) { KeyUp(f, kKeyW); }},
        // The store room's crate, from its floor.
        // The store room's crate, from its floor, carried out through the
        // doorway with W until the trigger in front of the door.
        {"crate2", 300,
         [at, putOnPad](F& f) {
             at(f, 1, [&f] {
                 Place(f, {kCrateInStore.x, 0.0, kCrateInStore.z - 2.0}, kFaceNorth, kCratePitch);
                 SetInt(f, "carriedOutFrame", -1);
                 SetBool(f, "reachedDoor", false);
             });
             at(f, 4, [&f] { Press(f, kKeyE); });
             at(f, 6, [&f] { Place(f, {kCrateInStore.x, 0.0, 0.0}, kFaceWest, -0.1); });
             at(f, 7, [&f] { KeyDown(f, kKeyW); });
             Both(
                 f, [&f] { f.loadGlobal("reachedDoor"); }, [&f] { f.loadGlobal("carriedOutFrame").pushInt(0).lt(); });
             When(f, [&f] {
                 KeyUp(f, kKeyW);
                 f.loadGlobal("stageFrame").storeGlobal("carriedOutFrame");
                 f.callHost("vhbspfps", "getHeldDynamicObjectId", 0).pushInt(0).ge().storeGlobal("crateCarriedOut");
             });
             putOnPad(f, "carriedOutFrame", 1, 0.8);
         },
         [](F& f) { f.loadGlobal("crates").pushInt(2).ge(); }, [](F& f) { KeyUp(f, kKeyW); }},
    };
}

void BuildInit(ProgramBuilder& b) {
    F& f = b.function("routeInit", 0, 0);
    SetInt(f, "stage", 0);
    SetInt(f, "stageFrame", 0);
    for (const char* text : {"steps", "missed", "frameTimes"}) f.pushString("").storeGlobal(text);
    f.pushString("none").storeGlobal("strafe");
    for (const char* flag : {"pauseResumed", "reachedDoor", "ladderOnWalkToDoor", "crateCarriedOut", "levelShot"})
        SetBool(f, flag, false);
    for (const char* unset : {"carriedOutFrame", "resultsMs", "resultsShotFrame"}) SetInt(f, unset, -1);
    // The marks beside the start tell which way the strafe went; the
    // trigger in front of the door that the walk got there.
    Observe(f, std::string(kStrafeMarkRight) + ".enter", "onMarkRight");
    Observe(f, std::string(kStrafeMarkLeft) + ".enter", "onMarkLeft");
    Observe(f, "store_door.enter", "onDoorReached");
    f.pushNil().ret();

    for (const auto& [handler, side] : {std::pair{"onMarkRight", "right"}, std::pair{"onMarkLeft", "left"}}) {
        F& h = b.function(handler, 3, 3);
        h.loadGlobal("strafe").pushString("none").eq();  // the first mark reached counts
        When(h, [&h, side = side] { h.pushString(side).storeGlobal("strafe"); });
        h.pushNil().ret();
    }
    F& door = b.function("onDoorReached", 3, 3);
    SetBool(door, "reachedDoor", true);
    door.pushNil().ret();

    // Local 0: a step's name, added to the list of done or missed ones.
    for (const auto& [function, list] : {std::pair{"routeDone", "steps"}, std::pair{"routeMissed", "missed"}}) {
        F& add = b.function(function, 1, 1);
        add.loadGlobal(list).pushString("").neq();
        When(add, [&add, list = list] { add.loadGlobal(list).pushString(",").add().storeGlobal(list); });
        add.loadGlobal(list).pushString("\"").add().loadLocal(0).add().pushString("\"").add().storeGlobal(list);
        if (std::string(function) == "routeMissed") {
            add.pushString("demo: route step missed: ").loadLocal(0).add();
            Drop(add, "game", "log", 1);
        }
        add.pushNil().ret();
    }
}

void BuildStages(ProgramBuilder& b) {
    const std::vector<Stage> stages = Stages();

    F& f = b.function("routeStep", 0, 0);
    // Frame times of the level, for the record.
    f.loadGlobal("frame").pushInt(2).gt();
    When(f, [&] {
        f.loadGlobal("frameTimes").pushString("").neq();
        When(f, [&] { f.loadGlobal("frameTimes").pushString(",").add().storeGlobal("frameTimes"); });
        f.loadGlobal("frameTimes").loadGlobal("frameMs").toString().add().storeGlobal("frameTimes");
    });
    for (const char* axis : {"moveForward", "moveRight", "moveUp"}) f.pushFloat(0.0).storeGlobal(axis);
    Increment(f, "stageFrame");
    for (std::size_t s = 0; s < stages.size(); ++s) {
        GlobalIs(f, "stage", static_cast<std::int64_t>(s));
        When(f, [&] { stages[s].body(f); });
    }
    f.pushNil().ret();

    F& after = b.function("routeAfterStep", 0, 0);
    // The level's picture shows the first crate's flash and burst.
    Both(
        after,
        [&] {
            Both(
                after, [&] { after.loadGlobal("goalFrame").pushInt(0).ge(); },
                [&] { after.loadGlobal("levelShot").logicalNot(); });
        },
        [&] { after.loadGlobal("frame").loadGlobal("goalFrame").pushInt(kLevelShotDelay).add().ge(); });
    When(after, [&] {
        Shot(after, "screenshots/level.png");
        SetBool(after, "levelShot", true);
    });
    auto next = [&] {
        Increment(after, "stage");
        SetInt(after, "stageFrame", 0);
        after.pushNil().ret();
    };
    for (std::size_t s = 0; s < stages.size(); ++s) {
        const Stage& stage = stages[s];
        GlobalIs(after, "stage", static_cast<std::int64_t>(s));
        When(after, [&] {
            stage.over(after);
            When(after, [&] {
                if (stage.finish) stage.finish(after);
                Done(after, stage.name);
                next();
            });
            after.loadGlobal("stageFrame").pushInt(stage.timeout).ge();
            When(after, [&] {
                if (stage.finish) stage.finish(after);
                Missed(after, stage.name);
                next();
            });
            after.pushNil().ret();
        });
    }
    // Past the last step with crates missing: the results all the same.
    after.loadGlobal("levelShot").logicalNot();
    When(after, [&] {
        Shot(after, "screenshots/level.png");
        SetBool(after, "levelShot", true);
    });
    after.loadGlobal("crates").pushInt(kCratesToWin).lt();
    When(after, [&] { after.call("showResults").pop(); });
    after.pushNil().ret();

    // Without a level: its picture and the results.
    F& none = b.function("routeNoLevel", 0, 0);
    Shot(none, "screenshots/level.png");
    SetBool(none, "levelShot", true);
    none.pushNil().ret();
}

void BuildResult(ProgramBuilder& b) {
    F& f = b.function("routeWriteResult", 0, 0);
    f.pushString("{\"levelLoaded\":");
    PushBoolText(f, "levelLoaded");
    f.add().pushString(",\"steps\":[").add().loadGlobal("steps").add().pushString("]").add();
    f.pushString(",\"missed\":[").add().loadGlobal("missed").add().pushString("]").add();
    f.pushString(",\"crates\":").add().loadGlobal("crates").toString().add();
    f.pushString(",\"strafeWithD\":\"").add().loadGlobal("strafe").add().pushString("\"").add();
    for (const auto& [key, global] :
         {std::pair{"pauseResumed", "pauseResumed"}, std::pair{"ladderOnWalkToDoor", "ladderOnWalkToDoor"},
          std::pair{"ladderClimbed", "ladderClimbed"}, std::pair{"ladderDescended", "ladderDescended"},
          std::pair{"crateCarriedOut", "crateCarriedOut"}, std::pair{"flash", "flashed"},
          std::pair{"particles", "particles"}, std::pair{"resultsShown", "resultsShown"}}) {
        f.pushString(std::string(",\"") + key + "\":").add();
        PushBoolText(f, global);
        f.add();
    }
    f.pushString(",\"frameTimesMs\":[").add().loadGlobal("frameTimes").add().pushString("]}\n").add();
    f.storeGlobal("resultText");
    f.pushString("demo_result.json").loadGlobal("resultText");
    Drop(f, "game", "writeTextFile", 2);
    Log(f, "demo: route finished");
    Drop(f, "game", "quit", 0);
    f.pushNil().ret();
}

void BuildTitle(ProgramBuilder& b) {
    F& f = b.function("routeTitleTick", 0, 0);
    auto at = [&](int frame, auto body) { AtFrame(f, "frame", frame, body); };
    // Back on the title after the results: the route is over.
    f.loadGlobal("resultsShown");
    When(f, [&] {
        at(5, [&] { f.call("routeWriteResult").pop(); });
        f.pushNil().ret();
    });
    // The pause menu: Esc resumes.
    f.loadGlobal("started");
    When(f, [&] {
        at(3, [&] {
            Press(f, kKeyEscape);
            Both(
                f, [&] { GlobalIs(f, "state", kPlay); }, [&] { GlobalIs(f, "page", kNoPage); });
            f.storeGlobal("pauseResumed");
        });
        at(6, [&] {
            f.loadGlobal("pauseResumed").logicalNot();
            When(f, [&] { f.call("beginPlay").pop(); });
        });
        f.pushNil().ret();
    });
    // The title: its picture; then the options from the keyboard, full
    // screen on (is the page in the middle of the screen?) and off again;
    // back, and Enter on Start.
    at(30, [&] {
        Shot(f, "screenshots/title.png");
        Done(f, "title");
    });
    const std::pair<int, int> keys[] = {{32, kKeyDown},  {33, kKeyEnter},  {34, kKeyDown}, {35, kKeyEnter},
                                        {40, kKeyEnter}, {43, kKeyEscape}, {44, kKeyUp}};
    for (const auto& [frame, key] : keys) at(frame, [&, key = key] { Press(f, key); });
    at(38, [&] {
        Both(
            f, [&] { f.callHost("window", "getVideoMode", 0).pushInt(0).neq(); },
            [&] { f.loadGlobal("optionsWin").call("routeWindowCentred"); });
        IfElse(
            f, [&] { Done(f, "fullScreen"); }, [&] { Missed(f, "fullScreen"); });
    });
    at(46, [&] {
        Press(f, kKeyEnter);
        Both(
            f, [&] { GlobalIs(f, "state", kPlay); }, [&] { f.callHost("window", "getVideoMode", 0).pushInt(0).eq(); });
        IfElse(
            f, [&] { Done(f, "start"); },
            [&] {
                Missed(f, "start");
                f.call("beginPlay").pop();
            });
    });
    f.pushNil().ret();

    // Whether the UI window whose handle is local 0 lies in the middle of the
    // screen, to a pixel: |2 x + w - W| <= 1, and the same down. Locals: the
    // handle, its frame's parts ("x|y|w|h"), the difference.
    F& centred = b.function("routeWindowCentred", 1, 3);
    centred.loadLocal(0)
        .callHost("ui", "getAbsoluteFrame", 1)
        .pushString("|")
        .callHost("str", "split", 2)
        .storeLocal(1);
    centred.loadLocal(1).callHost("list", "len", 1).pushInt(4).neq().jumpIfTrue("off");
    for (const auto& [at, size, screen] : {std::tuple{0, 2, "getWidth"}, std::tuple{1, 3, "getHeight"}}) {
        centred.loadLocal(1).pushInt(at).arrLoad().callHost("str", "parseInt", 1).jumpIfNil("off");
        centred.pushInt(2).mul();
        centred.loadLocal(1).pushInt(size).arrLoad().callHost("str", "parseInt", 1).jumpIfNil("off_pop");
        centred.add().callHost("window", screen, 0).sub().storeLocal(2);
        centred.loadLocal(2).pushInt(1).gt().jumpIfTrue("off");
        centred.loadLocal(2).pushInt(-1).lt().jumpIfTrue("off");
    }
    centred.pushBool(true).ret();
    centred.label("off_pop");  // twice x is still on the stack
    centred.pop();
    centred.label("off");
    centred.pushBool(false).ret();
}

// The results' picture waits for the screen effects of the last crate,
// which run on the wall clock, to fade.
constexpr int kEffectsFadeMs = 500;

void BuildResults(ProgramBuilder& b) {
    F& f = b.function("routeResultsTick", 0, 0);
    f.loadGlobal("resultsMs").pushInt(0).lt();
    When(f, [&] { f.callHost("time", "nowMs", 0).storeGlobal("resultsMs"); });
    Both(
        f, [&] { f.loadGlobal("resultsShotFrame").pushInt(0).lt(); },
        [&] { f.callHost("time", "nowMs", 0).loadGlobal("resultsMs").sub().pushInt(kEffectsFadeMs).ge(); });
    When(f, [&] {
        Shot(f, "screenshots/results.png");
        Done(f, "results");
        f.loadGlobal("frame").storeGlobal("resultsShotFrame");
    });
    Both(
        f, [&] { f.loadGlobal("resultsShotFrame").pushInt(0).ge(); },
        [&] { f.loadGlobal("frame").loadGlobal("resultsShotFrame").pushInt(3).add().eq(); });
    When(f, [&] {
        Press(f, kKeyEnter);
        Both(
            f, [&] { GlobalIs(f, "state", kTitle); }, [&] { GlobalIs(f, "page", kTitlePage); });
        IfElse(
            f, [&] { Done(f, "backToTitle"); },
            [&] {
                Missed(f, "backToTitle");
                f.call("backToTitle").pop();
            });
    });
    f.pushNil().ret();
}

}  // namespace

void BuildRoute(ProgramBuilder& b) {
    BuildInit(b);
    BuildStages(b);
    BuildResult(b);
    BuildTitle(b);
    BuildResults(b);
}

}  // namespace VantaHollow::Demo
