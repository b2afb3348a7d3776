// Values read where they stand and stored straight into a local by the
// interpreter (a dictionary's or array's entry from the library gets, a
// field of a record a local holds, an element over a text): with the JIT off
// and on, the answers, failures (offset, call stack) and what compiles are
// the same, whatever the local held before, the container included.

#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitReadsIntoLocalsTests {
namespace {

// f's locals: 0 the container, 1 counter, 2 x (read into), 3 total, 4 id.
// Ten records {v: i, next: (i + 3) mod 10} keyed by i in a dictionary.
void tenRecords(FunctionBuilder& fn) {
    core(fn, "newDict", 0).storeLocal(0);
    loop(fn, "fill", 1, 10, [&] {
        fn.loadLocal(0).loadLocal(1).newStruct("Node").loadLocal(1).setField("v");
        fn.loadLocal(1).pushInt(3).addInt().pushInt(10).mod().setField("next");
        core(fn, "dictSet", 3).pop();
    });
}

TEST(JitReadsIntoLocals, AnswerAndFailAsInterpreted) {
    const std::vector<JitTableCase> cases = {
        {"records from a dictionary and their fields read into locals along a walk",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          tenRecords(fn);
                          fn.pushInt(0).storeLocal(3).pushInt(0).storeLocal(4);
                          loop(fn, "walk", 1, 25, [&] {
                              fn.loadLocal(0).loadLocal(4);
                              core(fn, "dictGet", 2).storeLocal(2);
                              fn.loadLocal(3).loadLocal(2).getField("v").addInt().storeLocal(3);
                              fn.loadLocal(2).getField("next").storeLocal(4);
                          });
                          fn.loadLocal(3).ret();
                      }),
         "value 2 110",
         {"f"}},
        {"texts read over texts from an array's elements by arrayGet and indexGet",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          core(fn, "newArray", 0).storeLocal(0);
                          loop(fn, "fill", 1, 4, [&] {
                              fn.loadLocal(0).pushString("w").loadLocal(1).toString().add();
                              core(fn, "arrayPush", 2).pop();
                          });
                          fn.pushString("none").storeLocal(2);
                          loop(fn, "read", 1, 4, [&] {
                              fn.loadLocal(0).loadLocal(1);
                              core(fn, "arrayGet", 2).storeLocal(2);
                              fn.loadLocal(0).pushInt(3).loadLocal(1).subInt();
                              core(fn, "indexGet", 2).storeLocal(4);
                          });
                          fn.loadLocal(2).loadLocal(4).add().ret();
                      }),
         "value 4 w3w0",
         {}},
        {"a dictionary only the local holds, replaced by its entry and refilled",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "again", 4, 3, [&] {
                              tenRecords(fn);
                              // The last host call's arguments are kept until
                              // the next one: the local is left the only holder.
                              core(fn, "newArray", 0).pop();
                              fn.loadLocal(0).loadLocal(4);
                              core(fn, "dictGet", 2).storeLocal(0);
                              fn.loadLocal(3).loadLocal(0).getField("next").addInt().storeLocal(3);
                          });
                          fn.loadLocal(3).ret();
                      }),
         "value 2 12",
         {}},
        {"a missing entry read into a local fails at the field read after it",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          tenRecords(fn);
                          fn.loadLocal(0).pushInt(99);
                          core(fn, "dictGet", 2).storeLocal(2);
                          fn.loadLocal(2).label("fail").getField("v").ret();
                      }),
         "error StructGetField requires Struct base",
         {"f"},
         5},
    };
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitReadsIntoLocalsTests
