#pragma once
// Programs whose arrays move between locals: a generation built afresh that
// replaces the last one (`cur = next`), and a best array kept while
// candidates are built (`best = candidate`), the other double-buffer shapes
// beside relax's swap through a temporary (vm_compare_fresh_programs.h).
// Each function named after its program takes the size as one Int;
// vh_vm_compare enters it through a main that calls it. The Lua twins in
// bench/lua/compare/ do the same operations in the same order and print the
// same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// automaton(n): n generations of the rule-30 cellular automaton on a ring of
// 2048 cells (Ints 0 and 1) from one live cell in the middle. Each
// generation is pushed into a fresh array, cell by cell from the rule table
// (8 Ints, indexed by left * 4 + cell * 2 + right), and then replaces the
// last one. Returns the live cells summed over the generations.
inline void addAutomaton(ProgramBuilder& b) {
    constexpr std::int64_t kCells = 2048;
    // locals: 0 n, 1 cur, 2 next, 3 rule, 4 g, 5 i, 6 cells, 7 live, 8 v
    FunctionBuilder& f = b.function("automaton", 1, 9);
    f.pushInt(kCells).storeLocal(6).pushInt(0).storeLocal(7);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    for (const std::int64_t bit : {0, 1, 1, 1, 1, 0, 0, 0}) {
        f.loadLocal(3).pushInt(bit);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    filledArray(f, "seed", 1, 5, 6, [&] { f.pushInt(0); });
    f.loadLocal(1).pushInt(kCells / 2).pushInt(1).arrStore().pop();
    countedLoop(f, "generation", 4, 0, 0, [&] {
        callLibrary(f, "core", "newArray", 0).storeLocal(2);
        countedLoop(f, "cell", 5, 0, 6, [&] {
            f.loadLocal(3);
            f.loadLocal(1).loadLocal(5).loadLocal(6).addInt().pushInt(1).subInt().loadLocal(6).mod().arrLoad();
            f.pushInt(4).mulInt();
            f.loadLocal(1).loadLocal(5).arrLoad().pushInt(2).mulInt().addInt();
            f.loadLocal(1).loadLocal(5).pushInt(1).addInt().loadLocal(6).mod().arrLoad().addInt();
            f.arrLoad().storeLocal(8);
            f.loadLocal(2).loadLocal(8);
            callLibrary(f, "core", "arrayPush", 2).pop();
            f.loadLocal(7).loadLocal(8).addInt().storeLocal(7);
        });
        f.loadLocal(2).storeLocal(1);
    });
    f.loadLocal(7).ret();
}

// bestmix(n): n rounds of a search that keeps its best array. Each round
// builds a candidate of 256 Floats from the best one, every element moved
// by a step drawn from x = (x * 48271 + 11) mod 1000003 (kept from round to
// round) as (x mod 1001 - 500) / 5000, and scores it as the sum
// over i of (element i - i / 256)^2; a lower score than the best's makes
// the candidate the best (`best = cand`). Returns the best score times 10^6,
// truncated.
inline void addBestMix(ProgramBuilder& b) {
    constexpr std::int64_t kSize = 256;
    // locals: 0 n, 1 best, 2 cand, 3 round, 4 i, 5 size, 6 x, 7 score, 8 bestScore, 9 d
    FunctionBuilder& f = b.function("bestmix", 1, 10);
    f.pushInt(kSize).storeLocal(5).pushInt(1).storeLocal(6);
    filledArray(f, "start", 1, 4, 5, [&] { f.pushFloat(0.5); });
    const auto score = [&](std::uint32_t array, const std::string& name) {
        f.pushFloat(0.0).storeLocal(7);
        countedLoop(f, name, 4, 0, 5, [&] {
            f.loadLocal(array).loadLocal(4).arrLoad().loadLocal(4).toFloat().pushFloat(1.0 / kSize).mul().sub();
            f.storeLocal(9).loadLocal(7).loadLocal(9).loadLocal(9).mul().add().storeLocal(7);
        });
    };
    score(1, "firstScore");
    f.loadLocal(7).storeLocal(8);
    countedLoop(f, "round", 3, 0, 0, [&] {
        callLibrary(f, "core", "newArray", 0).storeLocal(2);
        countedLoop(f, "step", 4, 0, 5, [&] {
            f.loadLocal(6).pushInt(48271).mulInt().pushInt(11).addInt().pushInt(1000003).mod();
            f.storeLocal(6);
            f.loadLocal(2).loadLocal(1).loadLocal(4).arrLoad();
            f.loadLocal(6).pushInt(1001).mod().pushInt(500).subInt().toFloat().pushFloat(5000.0).div().add();
            callLibrary(f, "core", "arrayPush", 2).pop();
        });
        score(2, "score");
        f.loadLocal(7).loadLocal(8).lt().jumpIfFalse("kept");
        f.loadLocal(7).storeLocal(8).loadLocal(2).storeLocal(1);
        f.label("kept");
    });
    f.loadLocal(8).pushFloat(1e6).mul().toInt().ret();
}

}  // namespace VantaHollow::Bench
