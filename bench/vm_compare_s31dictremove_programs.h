#pragma once
// Dictionaries of Int keys that come and go, in three more orders: a queue
// of ids taken from its head in pairs, handles opened and closed at random,
// and sessions that mostly expire oldest first while some close early. As in
// vm_compare_fresh_programs.h, the function named after the program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twin in bench/lua/compare/ does the same operations in the same order and
// prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// queueids(n): n steps; step i stores i mod 1000 under the next id (0, 1,
// 2, ...) and, on every odd step from 8192 on, removes the two oldest ids,
// adding the values removed to the total (the queue holds about 8192 ids).
// Returns the total times 8 plus the count left.
inline void addQueueIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 head, 4 total
    FunctionBuilder& f = b.function("queueids", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(4);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).loadLocal(2).pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.loadLocal(2).pushInt(8192).ltInt().jumpIfTrue("next");
        f.loadLocal(2).pushInt(2).mod().pushInt(1).neqInt().jumpIfTrue("next");
        for (int pop = 0; pop < 2; ++pop) {
            f.loadLocal(4).loadLocal(1).loadLocal(3);
            callLibrary(f, "core", "dictRemove", 2).addInt().storeLocal(4);
            f.loadLocal(3).pushInt(1).addInt().storeLocal(3);
        }
        f.label("next");
    });
    f.loadLocal(4).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// handleset(n): n steps; step i draws a handle, the state of a linear
// congruential generator (s = (s * 1103515245 + 12345) mod 2^31, from s = 1)
// mod 50021, times 8; where the dictionary holds it, it is closed (removed,
// its value added to the total), else opened with i mod 1000. Returns the
// total times 8 plus the count left.
inline void addHandleSet(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 key, 4 total, 5 s
    FunctionBuilder& f = b.function("handleset", 1, 6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4).pushInt(1).storeLocal(5);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(5).pushInt(1103515245).mulInt().pushInt(12345).addInt().pushInt(2147483648).mod().storeLocal(5);
        f.loadLocal(5).pushInt(50021).mod().pushInt(8).mulInt().storeLocal(3);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("open");
        f.loadLocal(4).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictRemove", 2).addInt().storeLocal(4).jump("next");
        f.label("open").loadLocal(1).loadLocal(3).loadLocal(2).pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("next");
    });
    f.loadLocal(4).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// sessionids(n): n steps; step i opens session 5i with i mod 1000, then
// closes session 5j early, j = i - 1 - (s mod 2000) with s drawn as in
// handleset, and session 5 (i - 2000), which expires, each where it is still
// open (removed, its value added to the total). Returns the total times 8
// plus the count left.
inline void addSessionIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 key, 4 total, 5 s
    FunctionBuilder& f = b.function("sessionids", 1, 6);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4).pushInt(1).storeLocal(5);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(5).mulInt().loadLocal(2).pushInt(1000).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.loadLocal(5).pushInt(1103515245).mulInt().pushInt(12345).addInt().pushInt(2147483648).mod().storeLocal(5);
        f.loadLocal(2).pushInt(1).subInt().loadLocal(5).pushInt(2000).mod().subInt().pushInt(5).mulInt().storeLocal(3);
        const auto closeIfOpen = [&](const std::string& done) {
            f.loadLocal(3).pushInt(0).ltInt().jumpIfTrue(done);
            f.loadLocal(1).loadLocal(3);
            callLibrary(f, "core", "dictContains", 2).jumpIfFalse(done);
            f.loadLocal(4).loadLocal(1).loadLocal(3);
            callLibrary(f, "core", "dictRemove", 2).addInt().storeLocal(4);
            f.label(done);
        };
        closeIfOpen("early");
        f.loadLocal(2).pushInt(2000).subInt().pushInt(5).mulInt().storeLocal(3);
        closeIfOpen("expired");
    });
    f.loadLocal(4).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

}  // namespace VantaHollow::Bench
