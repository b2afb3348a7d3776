#pragma once
// A second set of programs of the shapes the interpreter and the JIT are
// measured on, written after the engine was tuned and unlike the ones before
// them: graph colouring by backtracking, a quicksort with an explicit stack,
// springs that hold their two ends as records, a Julia set kept in a Float
// array, text built by + from numbers, a register machine whose handlers are
// functions found in a dictionary, a sieve striking with a stride in its own
// function, two functions of three Ints that call each other, and a loop
// handing records to a small function (written while looking into the
// register machine). As in vm_compare_fresh_programs.h, each function named
// after its program takes the size as one Int and is entered through a main
// that calls it; the Lua twins in bench/lua/compare/ do the same operations
// in the same order and print the same result.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "bench/vm_compare_key_programs.h"

namespace VantaHollow::Bench {

// colourings(n): the colourings in 4 colours of a graph of n vertices, vertex
// v joined to v - 1, v - 2 and v - 5, counted by colouring the vertices in
// order and backing out of every clash. The earlier neighbours of v are the
// entries first[v] .. first[v + 1] - 1 of the Int array nbr.
inline void addColourings(ProgramBuilder& b) {
    // paint(v, n, colour, first, nbr): locals 5 count, 6 c, 7 e, 8 stop
    {
        FunctionBuilder& f = b.function("paint", 5, 9);
        f.loadLocal(0).loadLocal(1).eqInt().jumpIfFalse("open").pushInt(1).ret();
        f.label("open").pushInt(0).storeLocal(5);
        f.loadLocal(3).loadLocal(0).pushInt(1).addInt().arrLoad().storeLocal(8);
        f.pushInt(0).storeLocal(6);
        f.label("hue").loadLocal(6).pushInt(4).ltInt().jumpIfFalse("tried");
        f.loadLocal(3).loadLocal(0).arrLoad().storeLocal(7);
        f.label("check").loadLocal(7).loadLocal(8).ltInt().jumpIfFalse("fits");
        f.loadLocal(2).loadLocal(4).loadLocal(7).arrLoad().arrLoad().loadLocal(6).eqInt().jumpIfTrue("clash");
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).jump("check");
        f.label("fits").loadLocal(2).loadLocal(0).loadLocal(6).arrStore().pop();
        f.loadLocal(5).loadLocal(0).pushInt(1).addInt().loadLocal(1).loadLocal(2).loadLocal(3).loadLocal(4);
        f.call("paint").addInt().storeLocal(5);
        f.label("clash").loadLocal(6).pushInt(1).addInt().storeLocal(6).jump("hue");
        f.label("tried").loadLocal(5).ret();
    }
    // colourings(n): locals 0 n, 1 colour, 2 first, 3 nbr, 4 v, 5 u
    FunctionBuilder& f = b.function("colourings", 1, 6);
    filledArray(f, "blank", 1, 4, 0, [&] { f.pushInt(-1); });
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    const auto startRun = [&] {
        f.loadLocal(2).loadLocal(3);
        callLibrary(f, "core", "arrayCount", 1);
        callLibrary(f, "core", "arrayPush", 2).pop();
    };
    countedLoop(f, "edges", 4, 0, 0, [&] {
        startRun();
        for (const std::int64_t back : {1, 2, 5}) {
            const std::string none = "none" + std::to_string(back);
            f.loadLocal(4).pushInt(back).subInt().storeLocal(5);
            f.loadLocal(5).pushInt(0).geInt().jumpIfFalse(none);
            f.loadLocal(3).loadLocal(5);
            callLibrary(f, "core", "arrayPush", 2).pop();
            f.label(none);
        }
    });
    startRun();
    f.pushInt(0).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("paint").ret();
}

// quicksorts(n): n rounds of sorting 2000 Ints, x mod 100000 for x drawn from
// x = 48271x mod 2147483647 (kept from round to round), by a quicksort whose
// pending ranges wait on an explicit stack (an Int array of bounds); it
// partitions around the range's first element and finishes ranges of fewer
// than 16 elements by insertion sort. Returns the sum over rounds of the
// smallest, middle and largest element.
inline void addQuickSorts(ProgramBuilder& b) {
    // sortAll(a, stack, count): locals 3 sp, 4 lo, 5 hi, 6 i, 7 j, 8 p, 9 t
    {
        FunctionBuilder& f = b.function("sortAll", 3, 10);
        const auto push = [&](std::uint32_t from, std::uint32_t to) {
            f.loadLocal(1).loadLocal(3).loadLocal(from).arrStore().pop();
            f.loadLocal(1).loadLocal(3).pushInt(1).addInt().loadLocal(to).arrStore().pop();
            f.loadLocal(3).pushInt(2).addInt().storeLocal(3);
        };
        const auto swap = [&](std::uint32_t x, std::uint32_t y) {
            f.loadLocal(0).loadLocal(x).arrLoad().storeLocal(9);
            f.loadLocal(0).loadLocal(x).loadLocal(0).loadLocal(y).arrLoad().arrStore().pop();
            f.loadLocal(0).loadLocal(y).loadLocal(9).arrStore().pop();
        };
        f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(4).loadLocal(2).pushInt(1).subInt().storeLocal(5);
        push(4, 5);
        f.label("pop").loadLocal(3).pushInt(0).gtInt().jumpIfFalse("sorted");
        f.loadLocal(3).pushInt(2).subInt().storeLocal(3);
        f.loadLocal(1).loadLocal(3).arrLoad().storeLocal(4);
        f.loadLocal(1).loadLocal(3).pushInt(1).addInt().arrLoad().storeLocal(5);
        f.loadLocal(5).loadLocal(4).subInt().pushInt(16).ltInt().jumpIfFalse("partition");
        // Insertion sort of a[lo .. hi].
        f.loadLocal(4).pushInt(1).addInt().storeLocal(6);
        f.label("insert").loadLocal(6).loadLocal(5).leInt().jumpIfFalse("pop");
        f.loadLocal(0).loadLocal(6).arrLoad().storeLocal(9).loadLocal(6).pushInt(1).subInt().storeLocal(7);
        f.label("shift").loadLocal(7).loadLocal(4).geInt().jumpIfFalse("place");
        f.loadLocal(0).loadLocal(7).arrLoad().loadLocal(9).gtInt().jumpIfFalse("place");
        f.loadLocal(0).loadLocal(7).pushInt(1).addInt().loadLocal(0).loadLocal(7).arrLoad().arrStore().pop();
        f.loadLocal(7).pushInt(1).subInt().storeLocal(7).jump("shift");
        f.label("place").loadLocal(0).loadLocal(7).pushInt(1).addInt().loadLocal(9).arrStore().pop();
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6).jump("insert");
        // Hoare's partition around p = a[lo].
        f.label("partition").loadLocal(0).loadLocal(4).arrLoad().storeLocal(8);
        f.loadLocal(4).storeLocal(6).loadLocal(5).storeLocal(7);
        f.label("scan").loadLocal(0).loadLocal(6).arrLoad().loadLocal(8).ltInt().jumpIfFalse("scanDown");
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6).jump("scan");
        f.label("scanDown").loadLocal(0).loadLocal(7).arrLoad().loadLocal(8).gtInt().jumpIfFalse("meet");
        f.loadLocal(7).pushInt(1).subInt().storeLocal(7).jump("scanDown");
        f.label("meet").loadLocal(6).loadLocal(7).leInt().jumpIfFalse("split");
        swap(6, 7);
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6).loadLocal(7).pushInt(1).subInt().storeLocal(7);
        f.loadLocal(6).loadLocal(7).leInt().jumpIfTrue("scan");
        f.label("split").loadLocal(4).loadLocal(7).ltInt().jumpIfFalse("right");
        push(4, 7);
        f.label("right").loadLocal(6).loadLocal(5).ltInt().jumpIfFalse("pop");
        push(6, 5);
        f.jump("pop");
        f.label("sorted").pushNil().ret();
    }
    // quicksorts(n): locals 0 n, 1 a, 2 stack, 3 round, 4 i, 5 x, 6 total, 7 count, 8 depth
    FunctionBuilder& f = b.function("quicksorts", 1, 9);
    f.pushInt(2000).storeLocal(7).pushInt(1024).storeLocal(8);
    filledArray(f, "make", 1, 4, 7, [&] { f.pushInt(0); });
    filledArray(f, "bounds", 2, 4, 8, [&] { f.pushInt(0); });
    f.pushInt(1).storeLocal(5).pushInt(0).storeLocal(6);
    countedLoop(f, "round", 3, 0, 0, [&] {
        countedLoop(f, "draw", 4, 0, 7, [&] {
            f.loadLocal(5).pushInt(48271).mulInt().pushInt(2147483647).mod().storeLocal(5);
            f.loadLocal(1).loadLocal(4).loadLocal(5).pushInt(100000).mod().arrStore().pop();
        });
        f.loadLocal(1).loadLocal(2).loadLocal(7).call("sortAll").pop();
        f.loadLocal(6).loadLocal(1).pushInt(0).arrLoad().addInt();
        f.loadLocal(1).pushInt(1000).arrLoad().addInt().loadLocal(1).pushInt(1999).arrLoad().addInt().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

// springnet(n): 100 points (records of position and velocity, point i at
// (i mod 10, 7i mod 11)) joined by 200 springs, records that hold their two
// end points and a rest length: spring i joins point i mod 100 to point
// (i + 1 + i mod 13) mod 100 with rest length 1 + (i mod 5) / 10. Each of n
// steps pushes the ends of every spring apart or together, then damps,
// pulls down and moves every point. Returns the sum over points of x * y
// (the sum of the coordinates would follow from the damping and the pull
// alone, the springs' pushes cancelling in it).
inline void addSpringNet(ProgramBuilder& b) {
    // locals: 0 n, 1 points, 2 springs, 3 step, 4 i, 5 s, 6 p, 7 q, 8 dx, 9 dy, 10 d, 11 f, 12 sum,
    // 13 pointCount, 14 springCount
    FunctionBuilder& f = b.function("springnet", 1, 15);
    f.pushInt(100).storeLocal(13).pushInt(200).storeLocal(14);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "points", 4, 0, 13, [&] {
        f.loadLocal(1).newStruct("Point");
        f.loadLocal(4).pushInt(10).mod().toFloat().setField("x");
        f.loadLocal(4).pushInt(7).mulInt().pushInt(11).mod().toFloat().setField("y");
        f.pushFloat(0.0).setField("vx").pushFloat(0.0).setField("vy");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    countedLoop(f, "springs", 4, 0, 14, [&] {
        f.loadLocal(2).newStruct("Spring");
        f.loadLocal(1).loadLocal(4).pushInt(100).mod().arrLoad().setField("a");
        f.loadLocal(1).loadLocal(4).pushInt(1).addInt().loadLocal(4).pushInt(13).mod().addInt().pushInt(100).mod();
        f.arrLoad().setField("b");
        f.pushFloat(1.0).loadLocal(4).pushInt(5).mod().toFloat().pushFloat(0.1).mul().add().setField("rest");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    // point.<v> = point.<v> <op> f * <d>, for the point in local `point`
    const auto nudge = [&](std::uint32_t point, const char* v, std::uint32_t d, bool add) {
        f.loadLocal(point).loadLocal(point).getField(v).loadLocal(11).loadLocal(d).mul();
        if (add) {
            f.add();
        } else {
            f.sub();
        }
        f.setField(v).pop();
    };
    countedLoop(f, "steps", 3, 0, 0, [&] {
        countedLoop(f, "pull", 4, 0, 14, [&] {
            f.loadLocal(2).loadLocal(4).arrLoad().storeLocal(5);
            f.loadLocal(5).getField("a").storeLocal(6).loadLocal(5).getField("b").storeLocal(7);
            f.loadLocal(7).getField("x").loadLocal(6).getField("x").sub().storeLocal(8);
            f.loadLocal(7).getField("y").loadLocal(6).getField("y").sub().storeLocal(9);
            f.loadLocal(8).loadLocal(8).mul().loadLocal(9).loadLocal(9).mul().add();
            callLibrary(f, "math", "sqrt", 1).storeLocal(10);
            f.loadLocal(10).loadLocal(5).getField("rest").sub().loadLocal(10).div().pushFloat(0.05).mul().storeLocal(
                11);
            nudge(6, "vx", 8, true);
            nudge(6, "vy", 9, true);
            nudge(7, "vx", 8, false);
            nudge(7, "vy", 9, false);
        });
        countedLoop(f, "move", 4, 0, 13, [&] {
            f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(6);
            f.loadLocal(6).loadLocal(6).getField("vx").pushFloat(0.98).mul().setField("vx").pop();
            f.loadLocal(6)
                .loadLocal(6)
                .getField("vy")
                .pushFloat(0.98)
                .mul()
                .pushFloat(0.001)
                .sub()
                .setField("vy")
                .pop();
            f.loadLocal(6).loadLocal(6).getField("x").loadLocal(6).getField("vx").pushFloat(0.1).mul().add();
            f.setField("x").pop();
            f.loadLocal(6).loadLocal(6).getField("y").loadLocal(6).getField("vy").pushFloat(0.1).mul().add();
            f.setField("y").pop();
        });
    });
    f.pushFloat(0.0).storeLocal(12);
    countedLoop(f, "sum", 4, 0, 13, [&] {
        f.loadLocal(1).loadLocal(4).arrLoad().storeLocal(6);
        f.loadLocal(12).loadLocal(6).getField("x").loadLocal(6).getField("y").mul().add().storeLocal(12);
    });
    f.loadLocal(12).ret();
}

// juliaset(n): the escape times of z -> z^2 + c, c = -0.8 + 0.156i, from
// every point of an n by n grid over [-1.5, 1.5) x [-1, 1) (at most 200
// steps, escaping past |z| = 2), each kept in a Float array as the steps
// plus |z|^2 / 1000 where it stopped. Returns the sum of the array.
inline void addJuliaSet(ProgramBuilder& b) {
    // locals: 0 n, 1 res, 2 y, 3 x, 4 zr, 5 zi, 6 zr2, 7 zi2, 8 it, 9 sx, 10 sy, 11 cells, 12 i,
    // 13 sum, 14 fy
    FunctionBuilder& f = b.function("juliaset", 1, 15);
    f.loadLocal(0).loadLocal(0).mulInt().storeLocal(11);
    f.pushFloat(3.0).loadLocal(0).toFloat().div().storeLocal(9);
    f.pushFloat(2.0).loadLocal(0).toFloat().div().storeLocal(10);
    filledArray(f, "blank", 1, 12, 11, [&] { f.pushFloat(0.0); });
    countedLoop(f, "rows", 2, 0, 0, [&] {
        f.loadLocal(2).toFloat().loadLocal(10).mul().pushFloat(1.0).sub().storeLocal(14);
        countedLoop(f, "cols", 3, 0, 0, [&] {
            f.loadLocal(3).toFloat().loadLocal(9).mul().pushFloat(1.5).sub().storeLocal(4);
            f.loadLocal(14).storeLocal(5).pushInt(0).storeLocal(8);
            f.label("iterate").loadLocal(8).pushInt(200).ltInt().jumpIfFalse("stopped");
            f.loadLocal(4).loadLocal(4).mul().storeLocal(6).loadLocal(5).loadLocal(5).mul().storeLocal(7);
            f.loadLocal(6).loadLocal(7).add().pushFloat(4.0).gt().jumpIfTrue("stopped");
            f.pushFloat(2.0).loadLocal(4).mul().loadLocal(5).mul().pushFloat(0.156).add().storeLocal(5);
            f.loadLocal(6).loadLocal(7).sub().pushFloat(0.8).sub().storeLocal(4);
            f.loadLocal(8).pushInt(1).addInt().storeLocal(8).jump("iterate");
            f.label("stopped").loadLocal(1).loadLocal(2).loadLocal(0).mulInt().loadLocal(3).addInt();
            f.loadLocal(8).toFloat().loadLocal(4).loadLocal(4).mul().loadLocal(5).loadLocal(5).mul().add();
            f.pushFloat(0.001).mul().add().arrStore().pop();
        });
    });
    f.pushFloat(0.0).storeLocal(13);
    countedLoop(f, "sum", 12, 0, 11,
                [&] { f.loadLocal(13).loadLocal(1).loadLocal(12).arrLoad().add().storeLocal(13); });
    f.loadLocal(13).ret();
}

// numtext(n): text built by + from numbers: for i below n the line
// "<i>:<37i mod 1000 - 500>,<i^2 mod 9973>;" is added to a running text,
// which is measured, and started again once it is longer than 1000 bytes.
// Returns the lengths of the texts started again plus the last one's.
inline void addNumText(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 s, 3 total, 4 length
    FunctionBuilder& f = b.function("numtext", 1, 5);
    f.pushString("").storeLocal(2).pushInt(0).storeLocal(3);
    countedLoop(f, "lines", 1, 0, 0, [&] {
        f.loadLocal(2).loadLocal(1).toString().add().pushString(":").add();
        f.loadLocal(1).pushInt(37).mulInt().pushInt(1000).mod().pushInt(500).subInt().toString().add();
        f.pushString(",").add().loadLocal(1).loadLocal(1).mulInt().pushInt(9973).mod().toString().add();
        f.pushString(";").add().storeLocal(2);
        f.loadLocal(2);
        callLibrary(f, "str", "len", 1).storeLocal(4);
        f.loadLocal(4).pushInt(1000).gtInt().jumpIfFalse("short");
        f.loadLocal(3).loadLocal(4).addInt().storeLocal(3).pushString("").storeLocal(2);
        f.label("short");
    });
    f.loadLocal(3).loadLocal(2);
    callLibrary(f, "str", "len", 1).addInt().ret();
}

// handlervm(n): a register machine written in the script whose instructions
// are records (op, a, b, c) in an array and whose registers are an Int array;
// each op's handler is a function in a record found in a dictionary keyed by
// the op, called with the registers, the instruction and the position and
// returning the next position (-1 to halt). The program sums (5i + 3) mod 9
// for i below n. Returns the sum.
inline void addHandlerVm(ProgramBuilder& b) {
    enum Op : std::int64_t { SetI, AddR, MulI, AddI, ModI, Copy, JumpLess, Halt };
    // Each handler(regs, ins, pc).
    const auto handler = [&](const char* name, const std::function<void(FunctionBuilder&)>& body) {
        FunctionBuilder& h = b.function(name, 3, 3);
        body(h);
    };
    // regs[ins.a] = <value>; return pc + 1
    const auto setA = [](FunctionBuilder& h, const std::function<void()>& value) {
        h.loadLocal(0).loadLocal(1).getField("a");
        value();
        h.arrStore().pop().loadLocal(2).pushInt(1).addInt().ret();
    };
    const auto regA = [](FunctionBuilder& h) { h.loadLocal(0).loadLocal(1).getField("a").arrLoad(); };
    handler("opSetI", [&](FunctionBuilder& h) { setA(h, [&] { h.loadLocal(1).getField("b"); }); });
    handler("opAddR", [&](FunctionBuilder& h) {
        setA(h, [&] {
            regA(h);
            h.loadLocal(0).loadLocal(1).getField("b").arrLoad().addInt();
        });
    });
    handler("opMulI", [&](FunctionBuilder& h) {
        setA(h, [&] {
            regA(h);
            h.loadLocal(1).getField("b").mulInt();
        });
    });
    handler("opAddI", [&](FunctionBuilder& h) {
        setA(h, [&] {
            regA(h);
            h.loadLocal(1).getField("b").addInt();
        });
    });
    handler("opModI", [&](FunctionBuilder& h) {
        setA(h, [&] {
            regA(h);
            h.loadLocal(1).getField("b").mod();
        });
    });
    handler("opCopy",
            [&](FunctionBuilder& h) { setA(h, [&] { h.loadLocal(0).loadLocal(1).getField("b").arrLoad(); }); });
    handler("opJumpLess", [&](FunctionBuilder& h) {
        regA(h);
        h.loadLocal(0).loadLocal(1).getField("b").arrLoad().ltInt().jumpIfFalse("on");
        h.loadLocal(1).getField("c").ret();
        h.label("on").loadLocal(2).pushInt(1).addInt().ret();
    });
    handler("opHalt", [&](FunctionBuilder& h) { h.pushInt(-1).ret(); });
    // run(code, handlers, regs): locals 3 pc, 4 ins
    {
        FunctionBuilder& f = b.function("run", 3, 5);
        f.pushInt(0).storeLocal(3);
        f.label("step").loadLocal(3).pushInt(0).geInt().jumpIfFalse("halted");
        f.loadLocal(0).loadLocal(3).arrLoad().storeLocal(4);
        f.loadLocal(1).loadLocal(4).getField("op");
        callLibrary(f, "core", "dictGet", 2).getField("run");
        f.loadLocal(2).loadLocal(4).loadLocal(3).callValue(3).storeLocal(3).jump("step");
        f.label("halted").loadLocal(2).pushInt(2).arrLoad().ret();
    }
    // handlervm(n): locals 0 n, 1 code, 2 handlers, 3 regs, 4 i, 5 count
    FunctionBuilder& f = b.function("handlervm", 1, 6);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    // b < 0: the machine's n.
    const auto instr = [&](std::int64_t op, std::int64_t x, std::int64_t y, std::int64_t z) {
        f.loadLocal(1).newStruct("Instr").pushInt(op).setField("op").pushInt(x).setField("a");
        if (y < 0) {
            f.loadLocal(0);
        } else {
            f.pushInt(y);
        }
        f.setField("b").pushInt(z).setField("c");
        callLibrary(f, "core", "arrayPush", 2).pop();
    };
    instr(SetI, 0, 0, 0);      // 0: r0 = 0 (i)
    instr(SetI, 1, -1, 0);     // 1: r1 = n
    instr(SetI, 2, 0, 0);      // 2: r2 = 0 (sum)
    instr(JumpLess, 0, 1, 5);  // 3: if r0 < r1 goto 5
    instr(Halt, 0, 0, 0);      // 4
    instr(Copy, 3, 0, 0);      // 5: r3 = r0
    instr(MulI, 3, 5, 0);      // 6: r3 = r3 * 5
    instr(AddI, 3, 3, 0);      // 7: r3 = r3 + 3
    instr(ModI, 3, 9, 0);      // 8: r3 = r3 mod 9
    instr(AddR, 2, 3, 0);      // 9: r2 = r2 + r3
    instr(AddI, 0, 1, 0);      // 10: r0 = r0 + 1
    instr(JumpLess, 0, 1, 5);  // 11: if r0 < r1 goto 5
    instr(Halt, 0, 0, 0);      // 12
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    const std::pair<Op, const char*> handlers[] = {{SetI, "opSetI"},         {AddR, "opAddR"}, {MulI, "opMulI"},
                                                   {AddI, "opAddI"},         {ModI, "opModI"}, {Copy, "opCopy"},
                                                   {JumpLess, "opJumpLess"}, {Halt, "opHalt"}};
    for (const auto& [op, name] : handlers) {
        f.loadLocal(2).pushInt(op).newStruct("Handler").makeFunction(name).setField("run");
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(8).storeLocal(5);
    filledArray(f, "regs", 3, 4, 5, [&] { f.pushInt(0); });
    f.loadLocal(1).loadLocal(2).loadLocal(3).call("run").ret();
}

// stridesieve(m): ten rounds of a sieve over the odd numbers below 2m (flag
// i stands for 2i + 1, an array of Bool set again each round), each prime's
// multiples struck by strike(flags, from, step, limit). Returns the primes
// counted in all rounds, 2 among them.
inline void addStrideSieve(ProgramBuilder& b) {
    {
        FunctionBuilder& f = b.function("strike", 4, 4);
        f.label("next").loadLocal(1).loadLocal(3).ltInt().jumpIfFalse("done");
        f.loadLocal(0).loadLocal(1).pushBool(false).arrStore().pop();
        f.loadLocal(1).loadLocal(2).addInt().storeLocal(1).jump("next");
        f.label("done").pushNil().ret();
    }
    // stridesieve(m): locals 0 m, 1 flags, 2 round, 3 i, 4 from, 5 total, 6 rounds
    FunctionBuilder& f = b.function("stridesieve", 1, 7);
    f.pushInt(10).storeLocal(6);
    filledArray(f, "fill", 1, 3, 0, [&] { f.pushBool(true); });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "round", 2, 0, 6, [&] {
        countedLoop(f, "set", 3, 0, 0, [&] { f.loadLocal(1).loadLocal(3).pushBool(true).arrStore().pop(); });
        f.loadLocal(1).pushInt(0).pushBool(false).arrStore().pop();
        f.pushInt(1).storeLocal(3);
        // The first multiple struck for p = 2i + 1 is p^2, flag 2i(i + 1).
        f.label("outer").pushInt(2).loadLocal(3).mulInt().loadLocal(3).pushInt(1).addInt().mulInt().storeLocal(4);
        f.loadLocal(4).loadLocal(0).ltInt().jumpIfFalse("sieved");
        f.loadLocal(1).loadLocal(3).arrLoad().jumpIfFalse("next");
        f.loadLocal(1)
            .loadLocal(4)
            .pushInt(2)
            .loadLocal(3)
            .mulInt()
            .pushInt(1)
            .addInt()
            .loadLocal(0)
            .call("strike")
            .pop();
        f.label("next").loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("outer");
        f.label("sieved").loadLocal(5).pushInt(1).addInt().storeLocal(5);
        countedLoop(f, "count", 3, 0, 0, [&] {
            f.loadLocal(1).loadLocal(3).arrLoad().jumpIfFalse("composite");
            f.loadLocal(5).pushInt(1).addInt().storeLocal(5).label("composite");
        });
    });
    f.loadLocal(5).ret();
}

// zigzag(n): zig(n, 1, 2) for two functions of three Ints that call each
// other twice a step down to a below 2:
//   zig(a, b, c) = a < 2 ? b + a : zag(a - 1, c, b) + zag(a - 2, b + 1, c)
//   zag(a, b, c) = a < 2 ? c - a : zig(a - 1, b, c + 1) - zig(a - 2, c, b)
inline void addZigZag(ProgramBuilder& b) {
    {
        FunctionBuilder& f = b.function("zig", 3, 3);
        f.loadLocal(0).pushInt(2).ltInt().jumpIfFalse("down").loadLocal(1).loadLocal(0).addInt().ret();
        f.label("down").loadLocal(0).pushInt(1).subInt().loadLocal(2).loadLocal(1).call("zag");
        f.loadLocal(0).pushInt(2).subInt().loadLocal(1).pushInt(1).addInt().loadLocal(2).call("zag").addInt().ret();
    }
    {
        FunctionBuilder& f = b.function("zag", 3, 3);
        f.loadLocal(0).pushInt(2).ltInt().jumpIfFalse("down").loadLocal(2).loadLocal(0).subInt().ret();
        f.label("down").loadLocal(0).pushInt(1).subInt().loadLocal(1).loadLocal(2).pushInt(1).addInt().call("zig");
        f.loadLocal(0).pushInt(2).subInt().loadLocal(2).loadLocal(1).call("zig").subInt().ret();
    }
    b.function("zigzag", 1, 1).loadLocal(0).pushInt(1).pushInt(2).call("zig").ret();
}

// recordcalls(n): n rounds over 1000 records (x, v) in an array, x = i and
// v = i mod 7 to begin with, handing each to step(p, limit), which moves x
// on by v modulo limit (1000) and returns the new x. Returns the sum of what
// step returned. Written while looking into handlervm: the loop's plainest
// form of handing records from an array to a small function.
inline void addRecordCalls(ProgramBuilder& b) {
    {
        FunctionBuilder& f = b.function("step", 2, 2);
        f.loadLocal(0).loadLocal(0).getField("x").loadLocal(0).getField("v").addInt().loadLocal(1).mod();
        f.setField("x").pop().loadLocal(0).getField("x").ret();
    }
    // recordcalls(n): locals 0 n, 1 ps, 2 i, 3 round, 4 count, 5 total
    FunctionBuilder& f = b.function("recordcalls", 1, 6);
    f.pushInt(1000).storeLocal(4).pushInt(0).storeLocal(5);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "make", 2, 0, 4, [&] {
        f.loadLocal(1).newStruct("Counter").loadLocal(2).setField("x").loadLocal(2).pushInt(7).mod().setField("v");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    countedLoop(f, "round", 3, 0, 0, [&] {
        countedLoop(f, "each", 2, 0, 4, [&] {
            f.loadLocal(5).loadLocal(1).loadLocal(2).arrLoad().pushInt(1000).call("step").addInt().storeLocal(5);
        });
    });
    f.loadLocal(5).ret();
}

}  // namespace VantaHollow::Bench
