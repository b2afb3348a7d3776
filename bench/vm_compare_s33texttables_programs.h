#pragma once
// Small dictionaries and sets keyed by text, in two shapes beside
// vm_compare_s32textkeys_programs.h's: a state machine whose next state's
// name the table gives for the current one, and a tally of option names
// per request, counted where a set of enabled options holds them. As in
// vm_compare_fresh_programs.h, the function named after the program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// phasewalk(n): a machine of six phases (idle, warmup, active, cooldown,
// paused, stopped), each with a next phase for a tick (idle warmup, warmup
// active, active cooldown, cooldown idle, paused active, stopped idle) and
// a weight (1 to 6 in that order). Step i moves the phase to its next one,
// except that every fifth step (i mod 5 == 4) moves it to the phase the
// event list names, events[i mod 4] (paused, stopped, paused, active), and
// adds the new phase's weight times (i mod 3 + 1). Starts idle. Returns the
// total.
inline void addPhaseWalk(ProgramBuilder& b) {
    // locals: 0 n, 1 next, 2 weight, 3 events, 4 i, 5 phase, 6 total
    FunctionBuilder& f = b.function("phasewalk", 1, 7);
    const char* phases[] = {"idle", "warmup", "active", "cooldown", "paused", "stopped"};
    const char* nexts[] = {"warmup", "active", "cooldown", "idle", "active", "idle"};
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    for (std::int64_t k = 0; k < 6; ++k) {
        f.loadLocal(1).pushString(phases[k]).pushString(nexts[k]);
        callLibrary(f, "core", "dictSet", 3).pop();
        f.loadLocal(2).pushString(phases[k]).pushInt(k + 1);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    for (const char* event : {"paused", "stopped", "paused", "active"}) {
        f.loadLocal(3).pushString(event);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    f.pushString("idle").storeLocal(5);
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "tick", 4, 0, 0, [&] {
        f.loadLocal(4).pushInt(5).mod().pushInt(4).eqInt().jumpIfFalse("step");
        f.loadLocal(3).loadLocal(4).pushInt(4).mod().arrLoad().storeLocal(5);
        f.jump("weigh");
        f.label("step").loadLocal(1).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2).storeLocal(5);
        f.label("weigh").loadLocal(6).loadLocal(2).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2);
        f.loadLocal(4).pushInt(3).mod().pushInt(1).addInt().mulInt().addInt().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// optiontally(n): n requests, request i naming options[i mod 9] (verbose,
// color, quiet, depth, color, trace, verbose, color, width); a name the set
// of enabled options holds (verbose, color, depth, width) has its count in
// the counts table raised by i mod 4 + 1 (each count from 0), any other
// adds one to the skipped. Returns the sum of count k * (k + 1) over the
// enabled options in that order plus 11 * skipped.
inline void addOptionTally(ProgramBuilder& b) {
    // locals: 0 n, 1 options, 2 enabled, 3 counts, 4 i, 5 name, 6 skipped, 7 x
    FunctionBuilder& f = b.function("optiontally", 1, 8);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (const char* option : {"verbose", "color", "quiet", "depth", "color", "trace", "verbose", "color", "width"}) {
        f.loadLocal(1).pushString(option);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    const char* enabled[] = {"verbose", "color", "depth", "width"};
    callLibrary(f, "core", "setNew", 0).storeLocal(2);
    callLibrary(f, "core", "newDict", 0).storeLocal(3);
    for (const char* option : enabled) {
        f.loadLocal(2).pushString(option);
        callLibrary(f, "core", "setInsert", 2).pop();
        f.loadLocal(3).pushString(option).pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "request", 4, 0, 0, [&] {
        f.loadLocal(1).loadLocal(4).pushInt(9).mod().arrLoad().storeLocal(5);
        f.loadLocal(2).loadLocal(5);
        callLibrary(f, "core", "setContains", 2).jumpIfFalse("skip");
        f.loadLocal(4).pushInt(4).mod().pushInt(1).addInt().storeLocal(7);
        f.loadLocal(3).loadLocal(5).loadLocal(3).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2).loadLocal(7).addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.jump("next");
        f.label("skip").loadLocal(6).pushInt(1).addInt().storeLocal(6);
        f.label("next");
    });
    f.loadLocal(6).pushInt(11).mulInt();
    for (std::int64_t k = 0; k < 4; ++k) {
        f.loadLocal(3).pushString(enabled[k]);
        callLibrary(f, "core", "dictGet", 2).pushInt(k + 1).mulInt().addInt();
    }
    f.ret();
}

}  // namespace VantaHollow::Bench
