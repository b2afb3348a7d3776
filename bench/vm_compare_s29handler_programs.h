#pragma once
// Handlers called through function fields of records, beside
// vm_compare_s28handler_programs.h's eventbus and gatesteps, in two other
// shapes: a signal router whose routes are records {handle} found in a
// dictionary by sparse Int codes and handed Ints, and a lexer whose states
// are records {step} in an array, found by the state. Each handler takes an
// Int array and two Ints. As in vm_compare_fresh_programs.h, the function
// named after the program takes the size as one Int and is entered through
// a main that calls it; the Lua twins in bench/lua/compare/ do the same
// operations in the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// signalroute(n): n signals, signal i carrying the code codes[i mod 8]
// (1000 + 37 k^2 for k = 0..7) and the payload i mod 13, each handed to the
// route of its code with stats [count, peak, mix, drift] and i. The route of
// code k runs handler k mod 4: count adds one and answers the payload; peak
// keeps the largest payload and answers it; mix folds the payload and i into
// (31 mix + p + i) mod 1000003 and answers it mod 7; drift folds p i into
// (drift + p i) mod 65521 and answers 1. Returns the answers' sum plus the
// four stats.
inline void addSignalRoute(ProgramBuilder& b) {
    // Each handler(stats, p, i).
    FunctionBuilder& count = b.function("routeCount", 3, 3);
    count.loadLocal(0).pushInt(0).loadLocal(0).pushInt(0).arrLoad().pushInt(1).addInt().arrStore().pop();
    count.loadLocal(1).ret();
    FunctionBuilder& peak = b.function("routePeak", 3, 3);
    peak.loadLocal(1).loadLocal(0).pushInt(1).arrLoad().gtInt().jumpIfFalse("keep");
    peak.loadLocal(0).pushInt(1).loadLocal(1).arrStore().pop();
    peak.label("keep").loadLocal(0).pushInt(1).arrLoad().ret();
    FunctionBuilder& mix = b.function("routeMix", 3, 3);
    mix.loadLocal(0).pushInt(2).loadLocal(0).pushInt(2).arrLoad().pushInt(31).mulInt().loadLocal(1).addInt();
    mix.loadLocal(2).addInt().pushInt(1000003).mod().arrStore().pop();
    mix.loadLocal(0).pushInt(2).arrLoad().pushInt(7).mod().ret();
    FunctionBuilder& drift = b.function("routeDrift", 3, 3);
    drift.loadLocal(0).pushInt(3).loadLocal(0).pushInt(3).arrLoad().loadLocal(1).loadLocal(2).mulInt().addInt();
    drift.pushInt(65521).mod().arrStore().pop().pushInt(1).ret();
    // route(codes, routes, stats, n): locals 4 i, 5 sum
    {
        FunctionBuilder& f = b.function("route", 4, 6);
        f.pushInt(0).storeLocal(5);
        countedLoop(f, "signal", 4, 0, 3, [&] {
            f.loadLocal(5).loadLocal(1).loadLocal(0).loadLocal(4).pushInt(8).mod().arrLoad();
            callLibrary(f, "core", "dictGet", 2).getField("handle");
            f.loadLocal(2).loadLocal(4).pushInt(13).mod().loadLocal(4).callValue(3).addInt().storeLocal(5);
        });
        f.loadLocal(5);
        for (std::int64_t s = 0; s < 4; ++s) f.loadLocal(2).pushInt(s).arrLoad().addInt();
        f.ret();
    }
    // signalroute(n): locals 0 n, 1 codes, 2 routes, 3 stats, 4 k, 5 count
    FunctionBuilder& f = b.function("signalroute", 1, 6);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    const char* handlers[] = {"routeCount", "routePeak", "routeMix", "routeDrift"};
    for (std::int64_t k = 0; k < 8; ++k) {
        const std::int64_t code = 1000 + 37 * k * k;
        f.loadLocal(1).pushInt(code);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).pushInt(code).newStruct("Route").makeFunction(handlers[k % 4]).setField("handle");
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(4).storeLocal(5);
    filledArray(f, "stats", 3, 4, 5, [&] { f.pushInt(0); });
    f.loadLocal(1).loadLocal(2).loadLocal(3).loadLocal(0).call("route").ret();
}

// lexsteps(n): a lexer fed n character classes, class i being
// classes[i mod 40] (for k: 0 digit where (7k + 3) mod 11 < 4, else 1
// letter below 7, else 2 space below 9, else 3 dot), each handed to the
// record of the current state (an array of four) with tally [numbers,
// words, fractions, stray dots] and i; the record's step answers the next
// state. Idle (0): a digit starts a number, a letter a word, a dot is
// stray. Number (1): a digit stays, a dot starts the fraction, else the
// number is counted and a letter starts a word. Word (2): a digit or letter
// stays, else the word is counted and a dot is stray. Fraction (3): a digit
// stays, else the fraction is counted and a letter starts a word. Returns
// numbers + 3 words + 5 fractions + 7 stray dots + the last state.
inline void addLexSteps(ProgramBuilder& b) {
    // bump(tally, t): tally[t] = tally[t] + 1.
    const auto bump = [](FunctionBuilder& h, std::int64_t t) {
        h.loadLocal(0).pushInt(t).loadLocal(0).pushInt(t).arrLoad().pushInt(1).addInt().arrStore().pop();
    };
    // is(h, c, label): jumps to label unless the class is c.
    const auto unless = [](FunctionBuilder& h, std::int64_t c, const std::string& label) {
        h.loadLocal(1).pushInt(c).eqInt().jumpIfFalse(label);
    };
    // Each step(tally, c, i).
    FunctionBuilder& idle = b.function("lexIdle", 3, 3);
    unless(idle, 0, "notDigit");
    idle.pushInt(1).ret();
    idle.label("notDigit");
    unless(idle, 1, "notLetter");
    idle.pushInt(2).ret();
    idle.label("notLetter");
    unless(idle, 3, "rest");
    bump(idle, 3);
    idle.label("rest").pushInt(0).ret();
    FunctionBuilder& number = b.function("lexNumber", 3, 3);
    unless(number, 0, "notDigit");
    number.pushInt(1).ret();
    number.label("notDigit");
    unless(number, 3, "ended");
    number.pushInt(3).ret();
    number.label("ended");
    bump(number, 0);
    unless(number, 1, "idle");
    number.pushInt(2).ret();
    number.label("idle").pushInt(0).ret();
    FunctionBuilder& word = b.function("lexWord", 3, 3);
    word.loadLocal(1).pushInt(2).ltInt().jumpIfFalse("ended").pushInt(2).ret();
    word.label("ended");
    bump(word, 1);
    unless(word, 3, "idle");
    bump(word, 3);
    word.label("idle").pushInt(0).ret();
    FunctionBuilder& fraction = b.function("lexFraction", 3, 3);
    unless(fraction, 0, "ended");
    fraction.pushInt(3).ret();
    fraction.label("ended");
    bump(fraction, 2);
    unless(fraction, 1, "idle");
    fraction.pushInt(2).ret();
    fraction.label("idle").pushInt(0).ret();
    // scan(classes, states, tally, n): locals 4 i, 5 state
    {
        FunctionBuilder& f = b.function("scan", 4, 6);
        f.pushInt(0).storeLocal(5);
        countedLoop(f, "char", 4, 0, 3, [&] {
            f.loadLocal(1).loadLocal(5).arrLoad().getField("step");
            f.loadLocal(2).loadLocal(0).loadLocal(4).pushInt(40).mod().arrLoad().loadLocal(4).callValue(3);
            f.storeLocal(5);
        });
        f.loadLocal(2).pushInt(0).arrLoad();
        f.loadLocal(2).pushInt(1).arrLoad().pushInt(3).mulInt().addInt();
        f.loadLocal(2).pushInt(2).arrLoad().pushInt(5).mulInt().addInt();
        f.loadLocal(2).pushInt(3).arrLoad().pushInt(7).mulInt().addInt();
        f.loadLocal(5).addInt().ret();
    }
    // lexsteps(n): locals 0 n, 1 classes, 2 states, 3 tally, 4 k, 5 count
    FunctionBuilder& f = b.function("lexsteps", 1, 6);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (std::int64_t k = 0; k < 40; ++k) {
        const std::int64_t r = (7 * k + 3) % 11;
        const std::int64_t c = r < 4 ? 0 : r < 7 ? 1 : r < 9 ? 2 : 3;
        f.loadLocal(1).pushInt(c);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    const char* steps[] = {"lexIdle", "lexNumber", "lexWord", "lexFraction"};
    for (const char* step : steps) {
        f.loadLocal(2).newStruct("LexState").makeFunction(step).setField("step");
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    f.pushInt(4).storeLocal(5);
    filledArray(f, "tally", 3, 4, 5, [&] { f.pushInt(0); });
    f.loadLocal(1).loadLocal(2).loadLocal(3).loadLocal(0).call("scan").ret();
}

}  // namespace VantaHollow::Bench
