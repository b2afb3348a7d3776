#pragma once
// Small dictionaries keyed by text, looked up by a text a local holds after
// it was read from an array of requests, in two shapes beside
// vm_compare_s30callvalue_programs.h's textroutes: a command table giving
// each verb its code, and a tally of the words of a small vocabulary, where
// some requests name words it lacks. As in vm_compare_fresh_programs.h, the
// function named after the program takes the size as one Int and is entered
// through a main that calls it; the Lua twins in bench/lua/compare/ do the
// same operations in the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// verbcodes(n): n requests, request i naming verbs[i mod 8] (look, take,
// drop, open, look, go, take, use), whose code the table gives (look 1, take
// 2, drop 3, open 4, go 5, use 6); the total adds code * (i mod 7 + 1).
// Returns the total.
inline void addVerbCodes(ProgramBuilder& b) {
    // locals: 0 n, 1 verbs, 2 table, 3 i, 4 verb, 5 total
    FunctionBuilder& f = b.function("verbcodes", 1, 6);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (const char* verb : {"look", "take", "drop", "open", "look", "go", "take", "use"}) {
        f.loadLocal(1).pushString(verb);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    const char* codes[] = {"look", "take", "drop", "open", "go", "use"};
    for (std::int64_t k = 0; k < 6; ++k) {
        f.loadLocal(2).pushString(codes[k]).pushInt(k + 1);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "request", 3, 0, 0, [&] {
        f.loadLocal(1).loadLocal(3).pushInt(8).mod().arrLoad().storeLocal(4);
        f.loadLocal(5).loadLocal(2).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2);
        f.loadLocal(3).pushInt(7).mod().pushInt(1).addInt().mulInt().addInt().storeLocal(5);
    });
    f.loadLocal(5).ret();
}

// vocabtally(n): n words, word i being words[i mod 10] (red, green, blue,
// gray, red, cyan, blue, red, pink, green); a word of the vocabulary (red,
// green, blue, gray, cyan, each from 0) has its count raised by one, any
// other is a miss. Returns the sum of count k * (k + 1) over the vocabulary
// in that order plus 7 * misses.
inline void addVocabTally(ProgramBuilder& b) {
    // locals: 0 n, 1 words, 2 counts, 3 i, 4 word, 5 misses
    FunctionBuilder& f = b.function("vocabtally", 1, 6);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (const char* word : {"red", "green", "blue", "gray", "red", "cyan", "blue", "red", "pink", "green"}) {
        f.loadLocal(1).pushString(word);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    const char* vocabulary[] = {"red", "green", "blue", "gray", "cyan"};
    for (const char* word : vocabulary) {
        f.loadLocal(2).pushString(word).pushInt(0);
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "word", 3, 0, 0, [&] {
        f.loadLocal(1).loadLocal(3).pushInt(10).mod().arrLoad().storeLocal(4);
        f.loadLocal(2).loadLocal(4);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("miss");
        f.loadLocal(2).loadLocal(4).loadLocal(2).loadLocal(4);
        callLibrary(f, "core", "dictGet", 2).pushInt(1).addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.jump("next");
        f.label("miss").loadLocal(5).pushInt(1).addInt().storeLocal(5);
        f.label("next");
    });
    f.loadLocal(5).pushInt(7).mulInt();
    for (std::int64_t k = 0; k < 5; ++k) {
        f.loadLocal(2).pushString(vocabulary[k]);
        callLibrary(f, "core", "dictGet", 2).pushInt(k + 1).mulInt().addInt();
    }
    f.ret();
}

}  // namespace VantaHollow::Bench
