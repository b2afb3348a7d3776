// Handler tables with the JIT: a compiled function given a dictionary of
// structs reads the function value a named field of one entry holds and
// calls it (d[k].run(...)), checking each value as it reads it, so that a
// missing key, a value that is no struct, a struct without the field, a
// field that holds no function and a function of another argument count
// fail where and as the interpreter's do. Handlers take the caller's Int
// array and a struct read out of its array of structs. Each case runs with
// the JIT off and on; the cases name exactly the functions with native code.
// An array of such structs read as a[i].run(...) is called through alike,
// an index outside it failing as the interpreter's element read does.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitValueTablesTests {
namespace {

// sq(x) = x * x, twice(x) = x + x, add2(x, y) = x + y.
void addHandlers(ProgramBuilder& b) {
    b.function("sq", 1, 1).loadLocal(0).loadLocal(0).mulInt().ret();
    b.function("twice", 1, 1).loadLocal(0).loadLocal(0).addInt().ret();
    b.function("add2", 2, 2).loadLocal(0).loadLocal(1).addInt().ret();
}

// d[key] = {run: <what value pushes>}
void putRecord(FunctionBuilder& m, std::int64_t key, const std::function<void(FunctionBuilder&)>& value,
               const char* field = "run") {
    m.loadLocal(0).pushInt(key).newStruct("H");
    value(m);
    core(m.setField(field), "dictSet", 3).pop();
}

std::function<void(FunctionBuilder&)> made(const char* name) {
    return [name](FunctionBuilder& m) { m.makeFunction(name); };
}

// main() builds d (keys 0 to 2 from puts, each a record {run: ...}) and
// returns f(d, n); f sums d[i mod keys].run(i) for i below n. locals of f:
// 0 d, 1 n, 2 i, 3 s.
std::function<void(ProgramBuilder&)> dispatched(std::int64_t n, std::int64_t keys,
                                                const std::function<void(FunctionBuilder&)>& puts) {
    return [=](ProgramBuilder& b) {
        FunctionBuilder& m = b.function("main", 0, 1);
        newDict(m, 0);
        puts(m);
        m.loadLocal(0).pushInt(n).call("f").ret();
        FunctionBuilder& f = b.function("f", 2, 4);
        f.pushInt(0).storeLocal(3);
        f.pushInt(0).storeLocal(2).label("round").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done");
        f.loadLocal(3).loadLocal(0).loadLocal(2).pushInt(keys).mod();
        core(f, "dictGet", 2).getField("run");
        f.loadLocal(2).label("fail").callValue(1).addInt().storeLocal(3);
        f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("round");
        f.label("done").loadLocal(3).ret();
        addHandlers(b);
    };
}

TEST(JitHandlerDicts, CallsThroughAFieldOfADictionarysStructs) {
    const auto three = [](FunctionBuilder& m) {
        putRecord(m, 0, made("sq"));
        putRecord(m, 1, made("twice"));
        putRecord(m, 2, made("sq"));
    };
    // With the fourth entry as given, after three good ones.
    const auto fourth = [three](std::function<void(FunctionBuilder&)> last) {
        return [three, last](FunctionBuilder& m) {
            three(m);
            last(m);
        };
    };
    checkJitCases<JitTableCase>({
        {"handlers picked by key", dispatched(9, 3, three), "value 2 162", {"f", "sq", "twice"}},
        // The field's slot is remembered where it is read: a record of
        // another shape must find its own field, not what the slot holds.
        {"records with the field among others",
         dispatched(9, 3,
                    [](FunctionBuilder& m) {
                        putRecord(m, 0, made("sq"));
                        putRecord(m, 1, [](FunctionBuilder& v) {
                            v.pushInt(1).setField("alpha").pushInt(2).setField("beta").pushInt(3).setField("gamma");
                            v.makeFunction("twice");
                        });
                        putRecord(m, 2, made("sq"));
                    }),
         "value 2 162",
         {"f", "sq", "twice"}},
        {"a key missing", dispatched(9, 4, three), "error StructGetField requires Struct base", {"f", "sq", "twice"}},
        {"a value that is no struct",
         dispatched(9, 4,
                    fourth([](FunctionBuilder& m) { core(m.loadLocal(0).pushInt(3).pushInt(7), "dictSet", 3).pop(); })),
         "error StructGetField requires Struct base",
         {"f", "sq", "twice"}},
        {"a struct without the field",
         dispatched(9, 4, fourth([](FunctionBuilder& m) { putRecord(m, 3, made("sq"), "other"); })),
         "error unknown struct field: run",
         {"f", "sq", "twice"}},
        {"a field that holds no function",
         dispatched(9, 4,
                    fourth([](FunctionBuilder& m) { putRecord(m, 3, [](FunctionBuilder& v) { v.pushInt(4); }); })),
         "error indirect call requires function value",
         {"f", "sq", "twice"},
         0},
        {"a function of another argument count",
         dispatched(9, 4, fourth([](FunctionBuilder& m) { putRecord(m, 3, made("add2")); })),
         "error indirect call arity mismatch",
         {"f", "sq", "twice"},
         0},
    });
}

// a.push({run: <what value pushes>}), a being main's local 0.
void pushRecord(FunctionBuilder& m, const std::function<void(FunctionBuilder&)>& value, const char* field = "run") {
    m.loadLocal(0).newStruct("H");
    value(m);
    core(m.setField(field), "arrayPush", 2).pop();
}

// main() builds a (from pushes, each as pushRecord's) and returns
// f(a, n); f sums a[i mod count].run(i) for i below n, the element read
// labelled "fail". locals of f: 0 a, 1 n, 2 i, 3 s.
std::function<void(ProgramBuilder&)> arrayDispatched(std::int64_t n, std::int64_t count,
                                                     const std::function<void(FunctionBuilder&)>& pushes) {
    return [=](ProgramBuilder& b) {
        FunctionBuilder& m = b.function("main", 0, 1);
        core(m, "newArray", 0).storeLocal(0);
        pushes(m);
        m.loadLocal(0).pushInt(n).call("f").ret();
        FunctionBuilder& f = b.function("f", 2, 4);
        f.pushInt(0).storeLocal(3);
        f.pushInt(0).storeLocal(2).label("round").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done");
        f.loadLocal(3).loadLocal(0).loadLocal(2).pushInt(count).mod();
        f.label("fail").arrLoad().getField("run");
        f.loadLocal(2).callValue(1).addInt().storeLocal(3);
        f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("round");
        f.label("done").loadLocal(3).ret();
        addHandlers(b);
    };
}

TEST(JitHandlerArrays, CallsThroughAFieldOfAnArraysStructs) {
    const auto three = [](FunctionBuilder& m) {
        pushRecord(m, made("sq"));
        pushRecord(m, made("twice"));
        pushRecord(m, made("sq"));
    };
    const auto fourth = [three](std::function<void(FunctionBuilder&)> last) {
        return [three, last](FunctionBuilder& m) {
            three(m);
            last(m);
        };
    };
    // Where failures are reported past the element read (1 byte): the
    // field read's past itself (5 bytes), the CallValue's at itself, past a
    // LoadLocal (5).
    constexpr std::uint32_t kFieldRead = 1 + 5;
    constexpr std::uint32_t kCall = 1 + 5 + 5;
    checkJitCases<JitTableCase>({
        {"handlers picked by index", arrayDispatched(9, 3, three), "value 2 162", {"f", "sq", "twice"}},
        {"records with the field among others",
         arrayDispatched(9, 3,
                         [](FunctionBuilder& m) {
                             pushRecord(m, made("sq"));
                             pushRecord(m, [](FunctionBuilder& v) {
                                 v.pushInt(1).setField("alpha").pushInt(2).setField("beta");
                                 v.makeFunction("twice");
                             });
                             pushRecord(m, made("sq"));
                         }),
         "value 2 162",
         {"f", "sq", "twice"}},
        {"an index past the last element",
         arrayDispatched(9, 4, three),
         "error ArrLoad: index out of range",
         {"f", "sq", "twice"},
         0},
        {"an element that is no struct",
         arrayDispatched(9, 4,
                         fourth([](FunctionBuilder& m) { core(m.loadLocal(0).pushInt(7), "arrayPush", 2).pop(); })),
         "error StructGetField requires Struct base",
         {"f", "sq", "twice"},
         kFieldRead},
        {"an element that is nil",
         arrayDispatched(9, 4,
                         fourth([](FunctionBuilder& m) { core(m.loadLocal(0).pushNil(), "arrayPush", 2).pop(); })),
         "error StructGetField requires Struct base",
         {"f", "sq", "twice"},
         kFieldRead},
        {"a struct without the field",
         arrayDispatched(9, 4, fourth([](FunctionBuilder& m) { pushRecord(m, made("sq"), "other"); })),
         "error unknown struct field: run",
         {"f", "sq", "twice"},
         kFieldRead},
        {"a field that holds no function",
         arrayDispatched(9, 4,
                         fourth([](FunctionBuilder& m) { pushRecord(m, [](FunctionBuilder& v) { v.pushInt(4); }); })),
         "error indirect call requires function value",
         {"f", "sq", "twice"},
         kCall},
        {"a function of another argument count",
         arrayDispatched(9, 4, fourth([](FunctionBuilder& m) { pushRecord(m, made("add2")); })),
         "error indirect call arity mismatch",
         {"f", "sq", "twice"},
         kCall},
        // Its first element no struct: the array is no handler table.
        {"an array whose first element is no struct",
         arrayDispatched(9, 3,
                         [](FunctionBuilder& m) {
                             core(m.loadLocal(0).pushInt(7), "arrayPush", 2).pop();
                             pushRecord(m, made("sq"));
                             pushRecord(m, made("twice"));
                         }),
         "error StructGetField requires Struct base",
         {},
         kFieldRead},
    });
}

// The array used other than by a[i].run and a callee's parameter of its
// kind keeps f interpreted; handed on to g, it is read there.
TEST(JitHandlerArrays, UsedOnlyByFieldReadsAndCallees) {
    const auto build = [](const std::function<void(FunctionBuilder&)>& extra) {
        return [extra](ProgramBuilder& b) {
            FunctionBuilder& m = b.function("main", 0, 1);
            core(m, "newArray", 0).storeLocal(0);
            pushRecord(m, made("sq"));
            pushRecord(m, made("twice"));
            m.loadLocal(0).pushInt(9).call("f").ret();
            // f(a, n): s = g(a, n) + <extra>; locals 0 a, 1 n, 2 s.
            FunctionBuilder& f = b.function("f", 2, 3);
            f.loadLocal(0).loadLocal(1).call("g").storeLocal(2);
            extra(f);
            f.loadLocal(2).ret();
            // g(a, n) sums a[i mod 2].run(i); locals 2 i, 3 s.
            FunctionBuilder& g = b.function("g", 2, 4);
            g.pushInt(0).storeLocal(3);
            g.pushInt(0).storeLocal(2).label("round").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done");
            g.loadLocal(3).loadLocal(0).loadLocal(2).pushInt(2).mod().arrLoad().getField("run");
            g.loadLocal(2).callValue(1).addInt().storeLocal(3);
            g.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("round");
            g.label("done").loadLocal(3).ret();
            addHandlers(b);
        };
    };
    checkJitCases<JitTableCase>({
        {"handed to a callee", build([](FunctionBuilder&) {}), "value 2 152", {"f", "g", "sq", "twice"}},
        {"counted as well",
         build([](FunctionBuilder& f) { core(f.loadLocal(2).loadLocal(0), "arrayCount", 1).addInt().storeLocal(2); }),
         "value 2 154",
         {"g", "sq", "twice"}},
        {"an element read on its own as well",
         build([](FunctionBuilder& f) { f.loadLocal(0).pushInt(0).arrLoad().pop(); }),
         "value 2 152",
         {"g", "sq", "twice"}},
    });
}

// main() builds items (structs {op, x}), d ({run: addX} at op 0, {run: subX}
// at op 1, each a handler(regs, item, i); an array of the two where `array`)
// and regs [0, 0], and returns f(items, d, regs); f runs item i mod 4 for i
// below n through its op's handler and sums the answers. locals of f: 0
// items, 1 d, 2 regs, 3 i, 4 s, 5 item.
std::function<void(ProgramBuilder&)> machine(std::int64_t n, std::int64_t lastOp, bool array = false) {
    return [=](ProgramBuilder& b) {
        FunctionBuilder& m = b.function("main", 0, 3);
        core(m, "newArray", 0).storeLocal(0);
        const std::int64_t ops[] = {0, 1, 0, lastOp};
        for (std::int64_t k = 0; k < 4; ++k) {
            m.loadLocal(0).newStruct("Item").pushInt(ops[k]).setField("op").pushInt(k + 2).setField("x");
            core(m, "arrayPush", 2).pop();
        }
        if (array) {
            core(m, "newArray", 0).storeLocal(1);
        } else {
            newDict(m, 1);
        }
        const char* handlers[] = {"addX", "subX"};
        for (std::int64_t op = 0; op < 2; ++op) {
            m.loadLocal(1);
            if (!array) m.pushInt(op);
            m.newStruct("H").makeFunction(handlers[op]).setField("run");
            core(m, array ? "arrayPush" : "dictSet", array ? 2 : 3).pop();
        }
        core(m, "newArray", 0).storeLocal(2);
        core(m.loadLocal(2).pushInt(0), "arrayPush", 2).pop();
        core(m.loadLocal(2).pushInt(0), "arrayPush", 2).pop();
        m.loadLocal(0).loadLocal(1).loadLocal(2).pushInt(n).call("f").ret();
        FunctionBuilder& f = b.function("f", 4, 6);
        f.pushInt(0).storeLocal(4);
        f.pushInt(0).storeLocal(5);
        f.label("round").loadLocal(5).loadLocal(3).ltInt().jumpIfFalse("done");
        f.loadLocal(0).loadLocal(5).pushInt(4).mod().arrLoad().storeLocal(4);
        f.loadLocal(1).loadLocal(4).getField("op");
        if (array) {
            f.arrLoad().getField("run");
        } else {
            core(f, "dictGet", 2).getField("run");
        }
        f.loadLocal(2).loadLocal(4).loadLocal(5).label("fail").callValue(3);
        f.pop();
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5).jump("round");
        f.label("done").loadLocal(2).pushInt(0).arrLoad().loadLocal(2).pushInt(1).arrLoad().mulInt().ret();
        // addX: regs[0] = regs[0] + item.x; subX: regs[1] = regs[1] - item.x + i.
        FunctionBuilder& add = b.function("addX", 3, 3);
        add.loadLocal(0).pushInt(0).loadLocal(0).pushInt(0).arrLoad().loadLocal(1).getField("x").addInt();
        add.arrStore().pop().pushInt(0).ret();
        FunctionBuilder& sub = b.function("subX", 3, 3);
        sub.loadLocal(0).pushInt(1).loadLocal(0).pushInt(1).arrLoad().loadLocal(1).getField("x").subInt();
        sub.loadLocal(2).addInt().arrStore().pop().pushInt(0).ret();
    };
}

TEST(JitHandlerDicts, HandlersTakeTheCallersArrayAndItsStructs) {
    checkJitCases<JitTableCase>({
        {"every op has its handler", machine(10, 1), "value 2 84", {"addX", "f", "subX"}},
        {"an op no entry has", machine(10, 2), "error StructGetField requires Struct base", {"addX", "f", "subX"}},
        {"every op has its handler in an array", machine(10, 1, true), "value 2 84", {"addX", "f", "subX"}},
        {"an op past the array", machine(10, 2, true), "error ArrLoad: index out of range", {"addX", "f", "subX"}},
    });
}

// A host's function value in a record of the table: main(h, keys) puts
// {run: h} under key 3 (or at index 3 of an array) beside three handlers
// and returns f(d, 9, keys); f reads key i mod keys. Entries with keys 3
// never read it, and compile f; the entry with keys 4 then reaches it, and
// the CallValue fails with the interpreter's own text for a host's
// function, at the same place.
TEST(JitHandlerDicts, AHostsFunctionValueFailsAsInterpreted) {
    for (const bool array : {false, true}) {
        SCOPED_TRACE(array ? "array" : "dictionary");
        ProgramBuilder b;
        FunctionBuilder& m = b.function("main", 2, 3);
        if (array) {
            core(m, "newArray", 0).storeLocal(2);
        } else {
            newDict(m, 2);
        }
        // Entry k of the table, the record on top.
        const auto put = [&m, array](std::int64_t k, const std::function<void()>& record) {
            m.loadLocal(2);
            if (!array) m.pushInt(k);
            record();
            core(m, array ? "arrayPush" : "dictSet", array ? 2 : 3).pop();
        };
        const char* handlers[] = {"sq", "twice", "sq"};
        for (std::int64_t k = 0; k < 3; ++k) {
            put(k, [&m, &handlers, k] { m.newStruct("H").makeFunction(handlers[k]).setField("run"); });
        }
        put(3, [&m] { m.newStruct("H").loadLocal(0).setField("run"); });
        m.loadLocal(2).pushInt(9).loadLocal(1).call("f").ret();
        FunctionBuilder& f = b.function("f", 3, 5);
        f.pushInt(0).storeLocal(4);
        f.pushInt(0).storeLocal(3).label("round").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("done");
        f.loadLocal(4).loadLocal(0).loadLocal(3).loadLocal(2).mod();
        if (array) {
            f.arrLoad().getField("run");
        } else {
            core(f, "dictGet", 2).getField("run");
        }
        f.loadLocal(3).callValue(1).addInt().storeLocal(4);
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("round");
        f.label("done").loadLocal(4).ret();
        addHandlers(b);
        const BytecodeProgram program = b.load();
        const auto entries = [] {
            auto object = std::make_shared<BrackwenScript::Script::Runtime::FunctionObject>();
            object->isVmFunction = false;
            const Value host = Value::fromFunction(std::move(object));
            std::vector<Entry> all(40, Entry{"main", {host, Value::fromInt(3)}});
            all.push_back(Entry{"main", {host, Value::fromInt(4)}});
            return all;
        };
        const EntriesRun on = expectSameEntries(program, entries, registerCoreAndDebug);
        EXPECT_TRUE(on.outcomes.back().starts_with("error indirect call requires VM function value"))
            << on.outcomes.back();
        EXPECT_TRUE(hasName(on.compiled, "f"));
        EXPECT_GT(on.nativeCalls.back(), 0u);
    }
}

// Random tables: each program's d holds up to four entries, mostly records
// of sq or twice, now and then one of add2 (another count), an Int, a
// record of another field or of an Int field; f reads key (a i + c) mod m,
// m up to one past the last key, so that a key may be missing. Each runs
// with d a dictionary and with d an array of the same entries in their
// order (an index past the last failing the element read). The JIT off and
// on answer and fail alike, and f compiles wherever every entry is a record
// of a handler of one argument.
TEST(JitHandlerDicts, RandomTablesAnswerAsInterpreted) {
    std::mt19937_64 rng(28);
    const auto draw = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    int compiled[2] = {0, 0};
    for (int program = 0; program < 40; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        const int keys = 1 + draw(4);
        std::vector<int> kinds;
        for (int k = 0; k < keys; ++k) kinds.push_back(draw(10) < 7 ? draw(2) : 2 + draw(4));
        const std::int64_t a = 1 + draw(5);
        const std::int64_t c = draw(3);
        const std::int64_t m = keys + draw(2);
        for (const bool array : {false, true}) {
            SCOPED_TRACE(array ? "array" : "dictionary");
            ProgramBuilder b;
            FunctionBuilder& main = b.function("main", 0, 1);
            if (array) {
                core(main, "newArray", 0).storeLocal(0);
            } else {
                newDict(main, 0);
            }
            // Entry k: a record of `made`'s function in field `field`, or
            // the value `value` pushes.
            const auto put = [&main, array](int k, const std::function<void(FunctionBuilder&)>& value) {
                main.loadLocal(0);
                if (!array) main.pushInt(k);
                value(main);
                core(main, array ? "arrayPush" : "dictSet", array ? 2 : 3).pop();
            };
            const auto record = [](std::function<void(FunctionBuilder&)> value, const char* field = "run") {
                return [value, field](FunctionBuilder& v) {
                    v.newStruct("H");
                    value(v);
                    v.setField(field);
                };
            };
            for (int k = 0; k < keys; ++k) {
                switch (kinds[static_cast<std::size_t>(k)]) {
                    case 0:
                        put(k, record(made("sq")));
                        break;
                    case 1:
                        put(k, record(made("twice")));
                        break;
                    case 2:
                        put(k, record(made("add2")));
                        break;
                    case 3:
                        put(k, [k](FunctionBuilder& v) { v.pushInt(k); });
                        break;
                    case 4:
                        put(k, record(made("sq"), "other"));
                        break;
                    default:
                        put(k, record([k](FunctionBuilder& v) { v.pushInt(k); }));
                        break;
                }
            }
            main.loadLocal(0).pushInt(12).call("f").ret();
            FunctionBuilder& f = b.function("f", 2, 4);
            f.pushInt(0).storeLocal(3);
            f.pushInt(0).storeLocal(2).label("round").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done");
            f.loadLocal(3).loadLocal(0).loadLocal(2).pushInt(a).mulInt().pushInt(c).addInt().pushInt(m).mod();
            if (array) {
                f.arrLoad().getField("run");
            } else {
                core(f, "dictGet", 2).getField("run");
            }
            f.loadLocal(2).callValue(1).addInt().storeLocal(3);
            f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("round");
            f.label("done").loadLocal(3).ret();
            addHandlers(b);
            const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
            const bool fCompiled = std::ranges::find(runs.compiled.compiled, "f") != runs.compiled.compiled.end();
            if (std::ranges::all_of(kinds, [](int k) { return k < 2; })) {
                EXPECT_TRUE(fCompiled);
            }
            compiled[array ? 1 : 0] += fCompiled ? 1 : 0;
        }
    }
    EXPECT_GT(compiled[0], 20);
    EXPECT_GT(compiled[1], 20);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitValueTablesTests
