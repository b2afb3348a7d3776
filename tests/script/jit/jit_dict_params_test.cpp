// Dictionaries handed to compiled functions: a callee given its caller's
// dictionary reads and writes it where the caller sees the change, passes
// it down a recursion, and the caller's own compiled lookups and keys stay
// right after the call; a callee compiled for a dictionary and then given
// something else (nil, an Int, an array, a reference, a dictionary of other
// values, of more entries than the entry scans, or one dictionary for two
// parameters of other value kinds) answers and fails as the
// interpreter does. Each case runs with the JIT off and on; the cases name
// exactly the functions that end up with native code.

#include <cstdint>
#include <functional>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitDictParamsTests {
namespace {

// d[k] = v, both Int constants.
void putInt(FunctionBuilder& fn, std::uint32_t dict, std::int64_t k, std::int64_t v) {
    fn.loadLocal(dict).pushInt(k).pushInt(v);
    core(fn, "dictSet", 3).pop();
}

// put(d, k, v): d[k] = v; answers 0. locals: 0 d, 1 k, 2 v.
void addPut(ProgramBuilder& b) {
    FunctionBuilder& p = b.function("put", 3, 3);
    p.loadLocal(0).loadLocal(1).loadLocal(2);
    core(p, "dictSet", 3).pop().pushInt(0).ret();
}

// f(d) = d[1]! + 1, compiled at main's first call with a dictionary of Ints,
// then called with what `other` pushes (locals of main: 0 d, 1 the first
// answer, 2 spare).
std::function<void(ProgramBuilder&)> calledAgainWith(const std::function<void(FunctionBuilder&)>& other) {
    return [other](ProgramBuilder& b) {
        FunctionBuilder& main = b.function("main", 0, 3);
        newDict(main, 0);
        putInt(main, 0, 1, 5);
        main.loadLocal(0).call("f").storeLocal(1);
        other(main);
        main.call("f").loadLocal(1).addInt().ret();
        FunctionBuilder& f = b.function("f", 1, 1);
        f.loadLocal(0).pushInt(1);
        core(f, "dictGet", 2).unwrap().pushInt(1).addInt().ret();
    };
}

TEST(JitDictParams, CallersDictionariesCompile) {
    checkJitCases<JitTableCase>({
        {"a read of a dictionary the function was given",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             newDict(main, 0);
             putInt(main, 0, 1, 7);
             main.loadLocal(0).call("f").ret();
             FunctionBuilder& f = b.function("f", 1, 1);
             f.loadLocal(0).pushInt(1);
             core(f, "dictGet", 2).unwrap().ret();
         },
         "value 2 7",
         {"f"}},
        {"stores a callee makes are the caller's: count * 1000 + d[3]",
         [](ProgramBuilder& b) {
             // main: locals 0 d, 1 i
             FunctionBuilder& main = b.function("main", 0, 2);
             newDict(main, 0);
             main.pushInt(0).storeLocal(1).label("top").loadLocal(1).pushInt(10).ltInt().jumpIfFalse("done");
             main.loadLocal(0).loadLocal(1).loadLocal(1).loadLocal(1).mulInt().call("put").pop();
             main.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("top").label("done");
             main.loadLocal(0);
             core(main, "dictCount", 1).pushInt(1000).mulInt().loadLocal(0).pushInt(3);
             core(main, "dictGet", 2).unwrap().addInt().ret();
             addPut(b);
         },
         "value 2 10009",
         {"put"}},
        {"a compiled caller's lookups after a callee removed and added keys",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("g").ret();
             // g: locals 0 d, 1 i. Fills 0..4, tests key 2, has rm remove it
             // and put add key 9, then reads key 2 again: nil, so
             // count * 10 + d[9].
             FunctionBuilder& g = b.function("g", 0, 2);
             newDict(g, 0);
             g.pushInt(0).storeLocal(1).label("fill").loadLocal(1).pushInt(5).ltInt().jumpIfFalse("filled");
             g.loadLocal(0).loadLocal(1).loadLocal(1);
             core(g, "dictSet", 3).pop();
             g.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("fill").label("filled");
             g.loadLocal(0).pushInt(2);
             core(g, "dictContains", 2).jumpIfFalse("absent");
             g.loadLocal(0).pushInt(2).call("rm").pop();
             g.loadLocal(0).pushInt(9).pushInt(4).call("put").pop();
             g.loadLocal(0).pushInt(2);
             core(g, "dictGet", 2).jumpIfNil("gone").pop().pushInt(-1).ret();
             g.label("gone").loadLocal(0);
             core(g, "dictCount", 1).pushInt(10).mulInt().loadLocal(0).pushInt(9);
             core(g, "dictGet", 2).unwrap().addInt().ret();
             g.label("absent").pushInt(-2).ret();
             FunctionBuilder& rm = b.function("rm", 2, 2);
             rm.loadLocal(0).loadLocal(1);
             core(rm, "dictRemove", 2).pop().pushInt(0).ret();
             addPut(b);
         },
         "value 2 54",
         {"g", "put", "rm"}},
        {"a memo passed down a recursion: fib(40)",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             newDict(main, 0);
             main.pushInt(40).loadLocal(0).call("memo").ret();
             // memo(n, d): locals 0 n, 1 d, 2 r
             FunctionBuilder& m = b.function("memo", 2, 3);
             m.loadLocal(0).pushInt(2).ltInt().jumpIfFalse("big").loadLocal(0).ret();
             m.label("big").loadLocal(1).loadLocal(0);
             core(m, "dictContains", 2).jumpIfFalse("work");
             m.loadLocal(1).loadLocal(0);
             core(m, "dictGet", 2).unwrap().ret();
             m.label("work").loadLocal(0).pushInt(1).subInt().loadLocal(1).call("memo");
             m.loadLocal(0).pushInt(2).subInt().loadLocal(1).call("memo").addInt().storeLocal(2);
             m.loadLocal(1).loadLocal(0).loadLocal(2);
             core(m, "dictSet", 3).pop();
             m.loadLocal(2).ret();
         },
         "value 2 102334155",
         {"memo"}},
        {"lookups after a test of the key in a table of sparse keys, given and built",
         [](ProgramBuilder& b) {
             // main: locals 0 d, 1 i. Keys i * 1000003 for i below 20 into a
             // table of its own, handed to g, which looks up twice as many.
             FunctionBuilder& main = b.function("main", 0, 2);
             newDict(main, 0);
             main.pushInt(0).storeLocal(1).label("fill").loadLocal(1).pushInt(20).ltInt().jumpIfFalse("filled");
             main.loadLocal(0).loadLocal(1).pushInt(1000003).mulInt().loadLocal(1);
             core(main, "dictSet", 3).pop();
             main.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("fill").label("filled");
             main.loadLocal(0).call("g").ret();
             // g(d): locals 0 d, 1 i, 2 k, 3 sum: where d holds k its value
             // plus 100, else 1 where a read finds nil.
             FunctionBuilder& g = b.function("g", 1, 4);
             g.pushInt(0).storeLocal(3).pushInt(0).storeLocal(1);
             g.label("top").loadLocal(1).pushInt(40).ltInt().jumpIfFalse("done");
             g.loadLocal(1).pushInt(1000003).mulInt().storeLocal(2).loadLocal(0).loadLocal(2);
             core(g, "dictContains", 2).jumpIfFalse("absent");
             g.loadLocal(3).loadLocal(0).loadLocal(2);
             core(g, "dictGet", 2).unwrap().addInt().pushInt(100).addInt().storeLocal(3).jump("next");
             g.label("absent").loadLocal(0).loadLocal(2);
             core(g, "dictGet", 2).jumpIfNil("nil").pop().jump("next");
             g.label("nil").loadLocal(3).pushInt(1).addInt().storeLocal(3);
             g.label("next").loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("top");
             g.label("done").loadLocal(3).ret();
         },
         "value 2 2210",
         {"g"}},
        {"Float values summed into by a callee",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             newDict(main, 0);
             main.loadLocal(0).pushInt(1).pushFloat(0.5);
             core(main, "dictSet", 3).pop();
             main.loadLocal(0).pushInt(1).pushFloat(2.0).call("addTo").pop();
             main.loadLocal(0).pushInt(1).pushFloat(1.25).call("addTo").pop();
             main.loadLocal(0).pushInt(1);
             core(main, "dictGet", 2).unwrap().ret();
             // addTo(d, k, x): d[k] = d[k] + x
             FunctionBuilder& f = b.function("addTo", 3, 3);
             f.loadLocal(0).loadLocal(1).loadLocal(0).loadLocal(1);
             core(f, "dictGet", 2).loadLocal(2).add();
             core(f, "dictSet", 3).pop().pushInt(0).ret();
         },
         "value 3 3.75",
         {"addTo"}},
        {"a callee may store a text key, so the caller's keys stay interpreted",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("g").ret();
             // g: locals 0 d, 1 keys
             FunctionBuilder& g = b.function("g", 0, 2);
             newDict(g, 0);
             putInt(g, 0, 1, 1);
             g.loadLocal(0).call("named").pop().loadLocal(0);
             core(g, "dictKeysSnapshot", 1).storeLocal(1).loadLocal(1);
             core(g, "arrayCount", 1).ret();
             FunctionBuilder& named = b.function("named", 1, 1);
             named.loadLocal(0).pushString("a").pushInt(2);
             core(named, "dictSet", 3).pop().pushInt(0).ret();
         },
         "value 2 2",
         {"named"}},
    });
}

// f compiled for a dictionary of Ints, then given something else: the
// machine runs that call interpreted, which answers or fails there.
TEST(JitDictParams, OtherArgumentsAnswerAsTheInterpreter) {
    checkJitCases<JitTableCase>({
        {"nil", calledAgainWith([](FunctionBuilder& m) { m.pushNil(); }), "error", {"f"}},
        {"an Int", calledAgainWith([](FunctionBuilder& m) { m.pushInt(1); }), "error", {"f"}},
        {"an array",
         calledAgainWith([](FunctionBuilder& m) {
             core(m, "newArray", 0).storeLocal(0).loadLocal(0).pushInt(4);
             core(m, "arrayPush", 2).pop().loadLocal(0);
         }),
         "error",
         {"f"}},
        {"a reference to the dictionary",
         calledAgainWith([](FunctionBuilder& m) { m.refLocal(0); }),
         "value 2 12",
         {"f"}},
        {"a dictionary holding a text",
         calledAgainWith([](FunctionBuilder& m) {
             m.loadLocal(0).pushInt(1).pushString("x");
             core(m, "dictSet", 3).pop().loadLocal(0);
         }),
         "exception",
         {"f"}},
        {"a dictionary of Floats",
         calledAgainWith([](FunctionBuilder& m) {
             m.loadLocal(0).pushInt(1).pushFloat(2.5);
             core(m, "dictSet", 3).pop().loadLocal(0);
         }),
         "exception",
         {"f"}},
        {"a dictionary missing the key",
         calledAgainWith([](FunctionBuilder& m) {
             newDict(m, 0);
             m.loadLocal(0);
         }),
         "error",
         {"f"}},
        {"more entries than the entry scans",
         calledAgainWith([](FunctionBuilder& m) {
             m.pushInt(0).storeLocal(2).label("top").loadLocal(2).pushInt(100).ltInt().jumpIfFalse("done");
             m.loadLocal(0).loadLocal(2).loadLocal(2);
             core(m, "dictSet", 3).pop();
             m.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("top").label("done").loadLocal(0);
         }),
         "value 2 8",
         {"f"}},
        {"one empty dictionary for parameters of Ints and of Floats",
         [](ProgramBuilder& b) {
             // main: locals 0 ints, 1 floats, 2 both
             FunctionBuilder& main = b.function("main", 0, 3);
             newDict(main, 0);
             putInt(main, 0, 1, 1);
             newDict(main, 1);
             main.loadLocal(1).pushInt(1).pushFloat(0.5);
             core(main, "dictSet", 3).pop();
             main.loadLocal(0).loadLocal(1).call("f").pop();
             newDict(main, 2);
             main.loadLocal(2).loadLocal(2).call("f").ret();
             // f(a, x): a[1] = 5; x[1] = 2.5; a[1] + 1 by a typed Int add
             FunctionBuilder& f = b.function("f", 2, 2);
             f.loadLocal(0).pushInt(1).pushInt(5);
             core(f, "dictSet", 3).pop();
             f.loadLocal(1).pushInt(1).pushFloat(2.5);
             core(f, "dictSet", 3).pop();
             f.loadLocal(0).pushInt(1);
             core(f, "dictGet", 2).pushInt(1).addInt().ret();
         },
         "exception",
         {"f"}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitDictParamsTests
