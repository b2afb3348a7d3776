// Int keys removed from dictionaries compiled code builds: a key tested,
// read and removed in one step, a removal's value taken or dropped, the key
// asked for again after it went, keys of both signs, keys of a dense run
// (its first, its last, one inside) and outside it, a removal by a callee
// between a lookup and a read of the same key, and a read of a removed key
// that fails in a callee. Each case runs with the JIT off and on and must
// answer, or fail (text, offset, call stack), alike.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitDictRemovalsTests {
namespace {

// total = total + d.remove(key) for a constant key: locals d, total.
void addRemoved(FunctionBuilder& fn, std::uint32_t dict, std::uint32_t total, std::int64_t key) {
    fn.loadLocal(total).loadLocal(dict).pushInt(key);
    core(fn, "dictRemove", 2).addInt().storeLocal(total);
}

// d.remove(key), its value dropped.
void dropKey(FunctionBuilder& fn, std::uint32_t dict, std::int64_t key) {
    fn.loadLocal(dict).pushInt(key);
    core(fn, "dictRemove", 2).pop();
}

TEST(JitDictRemovals, KeysRemovedAsTheInterpreterRemovesThem) {
    checkJitCases<JitTableCase>({
        {"ids of both signs tested, read and removed where held, stored where not",
         mainReturnsF(4,
                      [](FunctionBuilder& fn) {
                          // For i < 200: key = 37 i mod 41 - 20; where d holds
                          // it, total += 2 d[key] and the key goes, else
                          // d[key] = i mod 50. Returns 8 total + the count.
                          newDict(fn, 0);
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "step", 1, 200, [&] {
                              fn.loadLocal(1).pushInt(37).mulInt().pushInt(41).mod().pushInt(20).subInt().storeLocal(2);
                              fn.loadLocal(0).loadLocal(2);
                              core(fn, "dictContains", 2).jumpIfFalse("new");
                              fn.loadLocal(3).loadLocal(0).loadLocal(2);
                              core(fn, "dictGet", 2).pushInt(2).mulInt().addInt().storeLocal(3);
                              fn.loadLocal(0).loadLocal(2);
                              core(fn, "dictRemove", 2).pop().jump("next");
                              fn.label("new").loadLocal(0).loadLocal(2).loadLocal(1).pushInt(50).mod();
                              core(fn, "dictSet", 3).pop();
                              fn.label("next");
                          });
                          fn.loadLocal(3).pushInt(8).mulInt().loadLocal(0);
                          core(fn, "dictCount", 1).addInt().ret();
                      }),
         "value 2 28868",
         {"f"}},
        {"a removed key asked for again, and a missing key's removal answering nil",
         mainReturnsF(4,
                      [](FunctionBuilder& fn) {
                          // For i < 60, key = i mod 7 - 3: d[key] = i, total +=
                          // remove(d, key); 1000 more where d still holds it, 1
                          // where its read is nil, 10 where removing key + 100
                          // answers nil.
                          newDict(fn, 0);
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "step", 1, 60, [&] {
                              fn.loadLocal(1).pushInt(7).mod().pushInt(3).subInt().storeLocal(2);
                              fn.loadLocal(0).loadLocal(2).loadLocal(1);
                              core(fn, "dictSet", 3).pop();
                              fn.loadLocal(3).loadLocal(0).loadLocal(2);
                              core(fn, "dictRemove", 2).addInt().storeLocal(3);
                              fn.loadLocal(0).loadLocal(2);
                              core(fn, "dictContains", 2).jumpIfFalse("gone");
                              fn.loadLocal(3).pushInt(1000).addInt().storeLocal(3);
                              fn.label("gone").loadLocal(0).loadLocal(2);
                              core(fn, "dictGet", 2).jumpIfNil("nil").pop().jump("far");
                              fn.label("nil").loadLocal(3).pushInt(1).addInt().storeLocal(3);
                              fn.label("far").loadLocal(0).loadLocal(2).pushInt(100).addInt();
                              core(fn, "dictRemove", 2).jumpIfNil("none").pop().jump("next");
                              fn.label("none").loadLocal(3).pushInt(10).addInt().storeLocal(3);
                              fn.label("next");
                          });
                          fn.loadLocal(3).ret();
                      }),
         "value 2 2430",
         {"f"}},
        {"a dense run's first, last and inner keys removed, and keys outside it",
         mainReturnsF(4,
                      [](FunctionBuilder& fn) {
                          // d[k] = 10 k for k < 20; total = the values removed
                          // under 0, 19 and 12 (7 dropped), plus 1 for each of
                          // 100 and -5 missing; then the values left summed.
                          newDict(fn, 0);
                          loop(fn, "fill", 1, 20, [&] {
                              fn.loadLocal(0).loadLocal(1).loadLocal(1).pushInt(10).mulInt();
                              core(fn, "dictSet", 3).pop();
                          });
                          fn.pushInt(0).storeLocal(3);
                          addRemoved(fn, 0, 3, 0);
                          addRemoved(fn, 0, 3, 19);
                          dropKey(fn, 0, 7);
                          addRemoved(fn, 0, 3, 12);
                          for (const std::int64_t outside : {100, -5}) {
                              const std::string held = "held" + std::to_string(outside);
                              fn.loadLocal(0).pushInt(outside);
                              core(fn, "dictContains", 2).jumpIfTrue(held);
                              fn.loadLocal(3).pushInt(1).addInt().storeLocal(3).label(held);
                          }
                          fn.pushInt(0).storeLocal(2);
                          loop(fn, "sum", 1, 21, [&] {
                              fn.loadLocal(0).loadLocal(1);
                              core(fn, "dictContains", 2).jumpIfFalse("skip");
                              fn.loadLocal(2).loadLocal(0).loadLocal(1);
                              core(fn, "dictGet", 2).addInt().storeLocal(2).label("skip");
                          });
                          fn.loadLocal(3).pushInt(100000).mulInt().loadLocal(2).pushInt(10).mulInt().addInt();
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).addInt().ret();
                      }),
         "value 2 31215216",
         {"f"}},
        {"a run of keys a stride apart losing its ends and an inner key",
         mainReturnsF(4,
                      [](FunctionBuilder& fn) {
                          // d[5 k] = k for k < 30; the values under 0 and 145
                          // removed into total, 70 dropped; then the values
                          // under every j < 150 summed.
                          newDict(fn, 0);
                          loop(fn, "fill", 1, 30, [&] {
                              fn.loadLocal(0).loadLocal(1).pushInt(5).mulInt().loadLocal(1);
                              core(fn, "dictSet", 3).pop();
                          });
                          fn.pushInt(0).storeLocal(3);
                          addRemoved(fn, 0, 3, 0);
                          addRemoved(fn, 0, 3, 145);
                          dropKey(fn, 0, 70);
                          fn.pushInt(0).storeLocal(2);
                          loop(fn, "sum", 1, 150, [&] {
                              fn.loadLocal(0).loadLocal(1);
                              core(fn, "dictContains", 2).jumpIfFalse("skip");
                              fn.loadLocal(2).loadLocal(0).loadLocal(1);
                              core(fn, "dictGet", 2).addInt().storeLocal(2).label("skip");
                          });
                          fn.loadLocal(3).pushInt(10000).mulInt().loadLocal(2).pushInt(10).mulInt().addInt();
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).addInt().ret();
                      }),
         "value 2 293947",
         {"f"}},
    });
}

// g(d, k) removes k from d and answers 1.
void addRemovingCallee(ProgramBuilder& b) {
    FunctionBuilder& g = b.function("g", 2, 2);
    g.loadLocal(0).loadLocal(1);
    core(g, "dictRemove", 2).pop();
    g.pushInt(1).ret();
}

TEST(JitDictRemovals, ACalleesRemovalAndAFailingReadOfARemovedKey) {
    checkJitCases<JitTableCase>({
        {"a key found, removed by a callee, then read: nil",
         [](ProgramBuilder& b) {
             // For i < 12: d[i] = i; where d holds i - 1, g removes it, and
             // the read of it after counts 1 where nil (always), its value
             // otherwise. Returns 100 times that plus the count left.
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 4);
             newDict(f, 0);
             f.pushInt(0).storeLocal(3);
             loop(f, "step", 1, 12, [&] {
                 f.loadLocal(0).loadLocal(1).loadLocal(1);
                 core(f, "dictSet", 3).pop();
                 f.loadLocal(1).pushInt(1).subInt().storeLocal(2);
                 f.loadLocal(0).loadLocal(2);
                 core(f, "dictContains", 2).jumpIfFalse("next");
                 f.loadLocal(0).loadLocal(2).call("g").pop();
                 f.loadLocal(0).loadLocal(2);
                 core(f, "dictGet", 2).jumpIfNil("nil").loadLocal(3).addInt().storeLocal(3).jump("next");
                 f.label("nil").loadLocal(3).pushInt(1).addInt().storeLocal(3);
                 f.label("next");
             });
             f.loadLocal(3).pushInt(100).mulInt().loadLocal(0);
             core(f, "dictCount", 1).addInt().ret();
             addRemovingCallee(b);
         },
         "value 2 1101",
         {"f", "g"}},
        {"a removed key read by typed arithmetic in a callee fails there",
         [](ProgramBuilder& b) {
             // f stores d[i] = i for i < 10, then calls h(d, j) for j < 5; h
             // removes 2 j, then adds 1 to its read: the first call fails.
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 3);
             newDict(f, 0);
             loop(f, "fill", 1, 10, [&] {
                 f.loadLocal(0).loadLocal(1).loadLocal(1);
                 core(f, "dictSet", 3).pop();
             });
             f.pushInt(0).storeLocal(2);
             loop(f, "read", 1, 5, [&] { f.loadLocal(2).loadLocal(0).loadLocal(1).call("h").addInt().storeLocal(2); });
             f.loadLocal(2).ret();
             FunctionBuilder& h = b.function("h", 2, 3);
             h.loadLocal(1).pushInt(2).mulInt().storeLocal(2);
             h.loadLocal(0).loadLocal(2);
             core(h, "dictRemove", 2).pop();
             h.loadLocal(0).loadLocal(2);
             core(h, "dictGet", 2).pushInt(1).add().label("fail").ret();
         },
         "error ",
         {"f", "h"},
         0,
         "h"},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitDictRemovalsTests
