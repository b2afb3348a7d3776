// Arrays of Bools the interpreter made packed (pushed or filled while
// empty), handed to compiled functions that read, write and count them,
// then used by the interpreter again: the same results, errors (text,
// offset, call stack) with the JIT off and on.

#include <cstdint>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
namespace {

struct PackedArgumentCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;               // the interpreter's outcome, or its beginning
    std::vector<std::string> compiled;  // exactly the functions with native code
};

// Local `local` of fn becomes a new array of n copies of flag, pushed one by
// one (packed by the interpreter).
FunctionBuilder& pushedFlags(FunctionBuilder& fn, std::uint32_t local, std::int64_t n, bool flag) {
    fn.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(local);
    for (std::int64_t i = 0; i < n; ++i) {
        fn.loadLocal(local).pushBool(flag).callHostId(kCoreModule, kArrayPushId, 2).pop();
    }
    return fn;
}

// mark(a, i): 0 when a[i] is set already, else sets it and answers 1.
void addMark(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("mark", 2, 2);
    f.loadLocal(0).loadLocal(1).arrLoad().jumpIfFalse("unset").pushInt(0).ret();
    f.label("unset").loadLocal(0).loadLocal(1).pushBool(true).arrStore().pop().pushInt(1).ret();
}

// setCount(a): how many elements of a are true.
void addSetCount(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("setCount", 1, 3);
    f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2).label("loop");
    f.loadLocal(2).loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).ltInt().jumpIfFalse("done");
    f.loadLocal(0).loadLocal(2).arrLoad().jumpIfFalse("next").loadLocal(1).pushInt(1).addInt().storeLocal(1);
    f.label("next").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("loop");
    f.label("done").loadLocal(1).ret();
}

TEST(JitPackedBools, InterpretersPackedArraysGivenToCompiledCode) {
    const std::vector<PackedArgumentCase> cases = {
        {"marked by compiled calls, then pushed to and counted",
         [](ProgramBuilder& b) {
             // main: locals 0 flags, 1 j, 2 acc
             FunctionBuilder& main = b.function("main", 0, 3);
             pushedFlags(main, 0, 6, false).pushInt(0).storeLocal(2);
             loop(main, "calls", 1, 10, [&] {
                 main.loadLocal(2).loadLocal(0).loadLocal(1).pushInt(3).mod().call("mark").addInt().storeLocal(2);
             });
             main.loadLocal(0).pushBool(true).callHostId(kCoreModule, kArrayPushId, 2).pop();
             main.loadLocal(0).pushInt(5).pushBool(true).arrStore().pop();
             main.loadLocal(2).pushInt(100).mulInt().loadLocal(0).call("setCount").addInt().ret();
             addMark(b);
             addSetCount(b);
         },
         "value 2 305",
         {"mark", "setCount"}},
        {"filled by the library, an Int written after the compiled calls",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             main.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(0);
             main.loadLocal(0).pushInt(4).pushBool(true).callHostId(kCoreModule, kArrayFillId, 3).pop();
             main.loadLocal(0).call("setCount").storeLocal(1);
             main.loadLocal(0).pushInt(2).pushInt(7).arrStore().pop();
             main.loadLocal(1).pushInt(10).mulInt().loadLocal(0).pushInt(2).arrLoad().addInt().ret();
             addSetCount(b);
         },
         "value 2 47",
         {"setCount"}},
        {"read past the end by compiled code",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             pushedFlags(main, 0, 3, true).loadLocal(0).pushInt(3).call("mark").ret();
             addMark(b);
         },
         "error ArrLoad: index out of range @",
         {"mark"}},
    };
    checkJitCases<PackedArgumentCase>(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing
