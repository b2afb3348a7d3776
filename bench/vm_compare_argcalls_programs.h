#pragma once
// Programs whose time goes to small functions handed an array at every call
// from a loop: each call does a little work on the array (a sum over a slice
// of it, a binary search in it) and returns one number, so the call, its
// frame and the array argument's share weigh about as much as the work. Each
// function named after its program takes the size as one Int; vh_vm_compare
// enters it through a main that calls it. The Lua twins in
// bench/lua/compare/ do the same operations in the same order and print the
// same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// slicemeans(n): 256 Float readings, reading k = ((37k) mod 101) / 4; n
// sums of a slice of them by sliceSum(readings, lo, hi), the slice starting
// at (13q) mod 200 and 8 + q mod 49 long for query q. Returns the sum of the
// sums.
inline void addSliceMeans(ProgramBuilder& b) {
    // sliceSum(readings, lo, hi): locals 3 k, 4 sum
    {
        FunctionBuilder& f = b.function("sliceSum", 3, 5);
        f.pushFloat(0.0).storeLocal(4).loadLocal(1).storeLocal(3);
        f.label("sum").loadLocal(3).loadLocal(2).ltInt().jumpIfFalse("summed");
        f.loadLocal(4).loadLocal(0).loadLocal(3).arrLoad().add().storeLocal(4);
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("sum");
        f.label("summed").loadLocal(4).ret();
    }
    // slicemeans(n): locals 0 n, 1 readings, 2 k, 3 count, 4 total, 5 lo
    FunctionBuilder& f = b.function("slicemeans", 1, 6);
    f.pushInt(256).storeLocal(3);
    filledArray(f, "readings", 1, 2, 3,
                [&] { f.loadLocal(2).pushInt(37).mulInt().pushInt(101).mod().toFloat().pushFloat(0.25).mul(); });
    f.pushFloat(0.0).storeLocal(4);
    countedLoop(f, "queries", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(13).mulInt().pushInt(200).mod().storeLocal(5);
        f.loadLocal(4).loadLocal(1).loadLocal(5).loadLocal(5).pushInt(8).addInt();
        f.loadLocal(2).pushInt(49).mod().addInt().call("sliceSum").add().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

// binsearches(n): 1024 sorted Ints, key k = 3k + k mod 2; n binary searches
// by find(keys, x) for x = (7919q) mod 3100, each giving the first position
// whose key is not below x. Returns the sum of the positions.
inline void addBinSearches(ProgramBuilder& b) {
    // find(keys, x): locals 2 lo, 3 hi, 4 mid
    {
        FunctionBuilder& f = b.function("find", 2, 5);
        f.pushInt(0).storeLocal(2).pushInt(1024).storeLocal(3);
        f.label("halve").loadLocal(2).loadLocal(3).ltInt().jumpIfFalse("found");
        f.loadLocal(2).loadLocal(3).addInt().pushInt(1).shr().storeLocal(4);
        f.loadLocal(0).loadLocal(4).arrLoad().loadLocal(1).ltInt().jumpIfFalse("left");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(2).jump("halve");
        f.label("left").loadLocal(4).storeLocal(3).jump("halve");
        f.label("found").loadLocal(2).ret();
    }
    // binsearches(n): locals 0 n, 1 keys, 2 k, 3 count, 4 total
    FunctionBuilder& f = b.function("binsearches", 1, 5);
    f.pushInt(1024).storeLocal(3);
    filledArray(f, "keys", 1, 2, 3, [&] { f.loadLocal(2).pushInt(3).mulInt().loadLocal(2).pushInt(2).mod().addInt(); });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "queries", 2, 0, 0, [&] {
        f.loadLocal(4).loadLocal(1).loadLocal(2).pushInt(7919).mulInt().pushInt(3100).mod().call("find");
        f.addInt().storeLocal(4);
    });
    f.loadLocal(4).ret();
}

}  // namespace VantaHollow::Bench
