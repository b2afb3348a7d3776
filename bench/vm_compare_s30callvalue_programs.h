#pragma once
// Handlers called through function fields of records a library get finds,
// their arguments pushed straight from locals, beside
// vm_compare_s28handler_programs.h's eventbus and gatesteps, in two other
// shapes: a fold whose steps are records {apply} in an array, read by the
// library's get and handed two Ints, and a router whose routes are records
// {handle} in a dictionary keyed by text, handed an Int array and an Int. As
// in vm_compare_fresh_programs.h, the function named after the program
// takes the size as one Int and is entered through a main that calls it;
// the Lua twins in bench/lua/compare/ do the same operations in the same
// order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// foldsteps(n): acc from 1 through n steps, step i applying ops[i mod 5] to
// (acc, i): (acc + i) mod 1000003; (3 acc + 1) mod 1000003; acc / 2;
// (acc + 7 i) mod 1000003; acc + 5. Returns acc.
inline void addFoldSteps(ProgramBuilder& b) {
    // Each apply(acc, i).
    b.function("foldAdd", 2, 2).loadLocal(0).loadLocal(1).addInt().pushInt(1000003).mod().ret();
    b.function("foldTriple", 2, 2).loadLocal(0).pushInt(3).mulInt().pushInt(1).addInt().pushInt(1000003).mod().ret();
    b.function("foldHalve", 2, 2).loadLocal(0).pushInt(2).div().ret();
    b.function("foldSeven", 2, 2).loadLocal(1).pushInt(7).mulInt().loadLocal(0).addInt().pushInt(1000003).mod().ret();
    b.function("foldFive", 2, 2).loadLocal(0).pushInt(5).addInt().ret();
    // fold(ops, n): locals 2 i, 3 acc
    {
        FunctionBuilder& f = b.function("fold", 2, 4);
        f.pushInt(1).storeLocal(3);
        countedLoop(f, "step", 2, 0, 1, [&] {
            f.loadLocal(0).loadLocal(2).pushInt(5).mod();
            callLibrary(f, "core", "arrayGet", 2).getField("apply");
            f.loadLocal(3).loadLocal(2).callValue(2).storeLocal(3);
        });
        f.loadLocal(3).ret();
    }
    // foldsteps(n): locals 0 n, 1 ops
    FunctionBuilder& f = b.function("foldsteps", 1, 2);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (const char* step : {"foldAdd", "foldTriple", "foldHalve", "foldSeven", "foldFive"}) {
        f.loadLocal(1).newStruct("Op").makeFunction(step).setField("apply");
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    f.loadLocal(1).loadLocal(0).call("fold").ret();
}

// textroutes(n): n requests, request i naming names[i mod 6] (north, east,
// south, west, east, north), each handed to the route of its name with
// tallies [north, east, south, west] and i: route k adds i mod 10 to tally k
// and answers the tally mod 100. Returns the answers' sum plus the four
// tallies.
inline void addTextRoutes(ProgramBuilder& b) {
    const char* routes[] = {"routeNorth", "routeEast", "routeSouth", "routeWest"};
    for (std::int64_t k = 0; k < 4; ++k) {
        // handle(tallies, i)
        FunctionBuilder& h = b.function(routes[k], 2, 2);
        h.loadLocal(0).pushInt(k).loadLocal(0).pushInt(k).arrLoad().loadLocal(1).pushInt(10).mod().addInt();
        h.arrStore().pop().loadLocal(0).pushInt(k).arrLoad().pushInt(100).mod().ret();
    }
    // serve(names, table, tallies, n): locals 4 i, 5 name, 6 sum
    {
        FunctionBuilder& f = b.function("serve", 4, 7);
        f.pushInt(0).storeLocal(6);
        countedLoop(f, "request", 4, 0, 3, [&] {
            f.loadLocal(0).loadLocal(4).pushInt(6).mod().arrLoad().storeLocal(5);
            f.loadLocal(6).loadLocal(1).loadLocal(5);
            callLibrary(f, "core", "dictGet", 2).getField("handle");
            f.loadLocal(2).loadLocal(4).callValue(2).addInt().storeLocal(6);
        });
        f.loadLocal(6);
        for (std::int64_t k = 0; k < 4; ++k) f.loadLocal(2).pushInt(k).arrLoad().addInt();
        f.ret();
    }
    // textroutes(n): locals 0 n, 1 names, 2 table, 3 tallies, 4 k, 5 count
    FunctionBuilder& f = b.function("textroutes", 1, 6);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (const char* name : {"north", "east", "south", "west", "east", "north"}) {
        f.loadLocal(1).pushString(name);
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    const char* names[] = {"north", "east", "south", "west"};
    for (std::int64_t k = 0; k < 4; ++k) {
        f.loadLocal(2).pushString(names[k]).newStruct("Route").makeFunction(routes[k]).setField("handle");
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(4).storeLocal(5);
    filledArray(f, "tallies", 3, 4, 5, [&] { f.pushInt(0); });
    f.loadLocal(1).loadLocal(2).loadLocal(3).loadLocal(0).call("serve").ret();
}

}  // namespace VantaHollow::Bench
