// Handler tables with the JIT: a compiled function given a dictionary of
// structs reads the function value a named field of one entry holds and
// calls it (d[k].run(...)), checking each value as it reads it, so that a
// missing key, a value that is no struct, a struct without the field, a
// field that holds no function and a function of another argument count
// fail where and as the interpreter's do. Handlers take the caller's Int
// array and a struct read out of its array of structs. Each case runs with
// the JIT off and on; the cases name exactly the functions with native code.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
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

// main() builds items (structs {op, x}), d ({run: addX} at op 0, {run: subX}
// at op 1, each a handler(regs, item, i)) and regs [0, 0], and returns
// f(items, d, regs); f runs item i mod 4 for i below n through its op's
// handler and sums the answers. locals of f: 0 items, 1 d, 2 regs, 3 i,
// 4 s, 5 item.
std::function<void(ProgramBuilder&)> machine(std::int64_t n, std::int64_t lastOp) {
    return [=](ProgramBuilder& b) {
        FunctionBuilder& m = b.function("main", 0, 3);
        core(m, "newArray", 0).storeLocal(0);
        const std::int64_t ops[] = {0, 1, 0, lastOp};
        for (std::int64_t k = 0; k < 4; ++k) {
            m.loadLocal(0).newStruct("Item").pushInt(ops[k]).setField("op").pushInt(k + 2).setField("x");
            core(m, "arrayPush", 2).pop();
        }
        newDict(m, 1);
        m.loadLocal(1).pushInt(0).newStruct("H").makeFunction("addX").setField("run");
        core(m, "dictSet", 3).pop();
        m.loadLocal(1).pushInt(1).newStruct("H").makeFunction("subX").setField("run");
        core(m, "dictSet", 3).pop();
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
        core(f, "dictGet", 2).getField("run");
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
    });
}

// A host's function value in a record of the table: main(h, keys) puts
// {run: h} under key 3 beside three handlers and returns f(d, 9, keys); f
// reads key i mod keys. Entries with keys 3 never read it, and compile f;
// the entry with keys 4 then reaches it, and the CallValue fails with the
// interpreter's own text for a host's function, at the same place.
TEST(JitHandlerDicts, AHostsFunctionValueFailsAsInterpreted) {
    ProgramBuilder b;
    FunctionBuilder& m = b.function("main", 2, 3);
    newDict(m, 2);
    const char* handlers[] = {"sq", "twice", "sq"};
    for (std::int64_t k = 0; k < 3; ++k) {
        m.loadLocal(2).pushInt(k).newStruct("H").makeFunction(handlers[k]).setField("run");
        core(m, "dictSet", 3).pop();
    }
    m.loadLocal(2).pushInt(3).newStruct("H").loadLocal(0).setField("run");
    core(m, "dictSet", 3).pop();
    m.loadLocal(2).pushInt(9).loadLocal(1).call("f").ret();
    FunctionBuilder& f = b.function("f", 3, 5);
    f.pushInt(0).storeLocal(4);
    f.pushInt(0).storeLocal(3).label("round").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("done");
    f.loadLocal(4).loadLocal(0).loadLocal(3).loadLocal(2).mod();
    core(f, "dictGet", 2).getField("run");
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
    EXPECT_TRUE(on.outcomes.back().starts_with("error indirect call requires VM function value")) << on.outcomes.back();
    EXPECT_TRUE(hasName(on.compiled, "f"));
    EXPECT_GT(on.nativeCalls.back(), 0u);
}

// Random tables: each program's d holds up to four entries, mostly records
// of sq or twice, now and then one of add2 (another count), an Int, a
// record of another field or of an Int field; f reads key (a i + c) mod m,
// m up to one past the last key, so that a key may be missing. The JIT off
// and on answer and fail alike, and f compiles wherever every entry is a
// record of a handler of one argument.
TEST(JitHandlerDicts, RandomTablesAnswerAsInterpreted) {
    std::mt19937_64 rng(28);
    const auto draw = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    int compiled = 0;
    for (int program = 0; program < 40; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        const int keys = 1 + draw(4);
        std::vector<int> kinds;
        for (int k = 0; k < keys; ++k) kinds.push_back(draw(10) < 7 ? draw(2) : 2 + draw(4));
        const std::int64_t a = 1 + draw(5);
        const std::int64_t c = draw(3);
        const std::int64_t m = keys + draw(2);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 0, 1);
        newDict(main, 0);
        for (int k = 0; k < keys; ++k) {
            switch (kinds[static_cast<std::size_t>(k)]) {
                case 0:
                    putRecord(main, k, made("sq"));
                    break;
                case 1:
                    putRecord(main, k, made("twice"));
                    break;
                case 2:
                    putRecord(main, k, made("add2"));
                    break;
                case 3:
                    core(main.loadLocal(0).pushInt(k).pushInt(k), "dictSet", 3).pop();
                    break;
                case 4:
                    putRecord(main, k, made("sq"), "other");
                    break;
                default:
                    putRecord(main, k, [k](FunctionBuilder& v) { v.pushInt(k); });
                    break;
            }
        }
        main.loadLocal(0).pushInt(12).call("f").ret();
        FunctionBuilder& f = b.function("f", 2, 4);
        f.pushInt(0).storeLocal(3);
        f.pushInt(0).storeLocal(2).label("round").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done");
        f.loadLocal(3).loadLocal(0).loadLocal(2).pushInt(a).mulInt().pushInt(c).addInt().pushInt(m).mod();
        core(f, "dictGet", 2).getField("run");
        f.loadLocal(2).callValue(1).addInt().storeLocal(3);
        f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("round");
        f.label("done").loadLocal(3).ret();
        addHandlers(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        const bool fCompiled = std::ranges::find(runs.compiled.compiled, "f") != runs.compiled.compiled.end();
        if (std::ranges::all_of(kinds, [](int k) { return k < 2; })) {
            EXPECT_TRUE(fCompiled);
        }
        compiled += fCompiled ? 1 : 0;
    }
    EXPECT_GT(compiled, 20);
}

}  // namespace
}  // namespace VantaHollow::Testing
