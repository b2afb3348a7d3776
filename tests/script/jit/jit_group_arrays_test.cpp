// Functions that call each other handing on arrays of Ints, Floats or Bools,
// compiled as one group, with the JIT off and on: the same answers, errors,
// offsets and call stacks; the group compiled where every array holds one
// kind, left to the interpreter where one does not.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitGroupArraysTests {
namespace {

enum class Elements { Ints, Floats, Bools };

// One element of the kind for i: Ints i * 3 - 7, Floats i * 0.5 + 0.25,
// Bools i % 3 == 0.
void pushElement(FunctionBuilder& f, Elements kind, std::uint32_t i) {
    if (kind == Elements::Bools) {
        f.loadLocal(i).pushInt(3).mod().pushInt(0).eqInt();
    } else if (kind == Elements::Floats) {
        f.loadLocal(i).toFloat().pushFloat(0.5).mul().pushFloat(0.25).add();
    } else {
        f.loadLocal(i).pushInt(3).mulInt().pushInt(7).subInt();
    }
}

// Local 1 of main becomes an array of n (local 0) elements of the kind;
// local 2 is its counter.
void buildArray(FunctionBuilder& f, Elements kind) {
    f.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(1).pushInt(0).storeLocal(2);
    f.label("fill").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("filled").loadLocal(1);
    pushElement(f, kind, 2);
    f.callHostId(kCoreModule, kArrayPushId, 2).pop().loadLocal(2).pushInt(1).addInt().storeLocal(2);
    f.jump("fill").label("filled");
}

struct Walk {
    Elements kind = Elements::Ints;
    std::vector<std::string> members{"a", "b"};
    // What a member answers below index 0, in place of the kind's zero.
    std::function<void(FunctionBuilder&)> bottom = {};
    // main pushes an element of another kind after the array is built.
    bool mixed = false;
    // main calls the first member a second time after pushing an element
    // of another kind (the first call compiled the group).
    bool mixedLater = false;
};

// Members m(a, i) = i < 0 ? zero : value(a[i]) + next(a, i - 1), next the
// member after m in a cycle; value is the element itself for Ints and
// Floats, 1 or 0 for a Bool. main(n) builds the array of n elements and
// answers the first member's walk from its end.
BytecodeProgram walk(const Walk& w) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 1, 4);
    buildArray(main, w.kind);
    const auto pushOther = [&](FunctionBuilder& f) {
        f.loadLocal(1).pushString("x").callHostId(kCoreModule, kArrayPushId, 2).pop();
    };
    if (w.mixed) pushOther(main);
    main.loadLocal(1).loadLocal(0).pushInt(1).subInt().call(w.members.front());
    if (w.mixedLater) {
        main.storeLocal(3);
        pushOther(main);
        main.loadLocal(1).loadLocal(0).pushInt(1).subInt().call(w.members.front()).loadLocal(3).add();
    }
    main.ret();
    for (std::size_t m = 0; m < w.members.size(); ++m) {
        FunctionBuilder& f = b.function(w.members[m], 2, 2);
        f.loadLocal(1).pushInt(0).ltInt().jumpIfFalse("more");
        if (w.bottom) {
            w.bottom(f);
        } else if (w.kind == Elements::Floats) {
            f.pushFloat(0.0);
        } else {
            f.pushInt(0);
        }
        f.ret().label("more").loadLocal(0).loadLocal(1).arrLoad();
        if (w.kind == Elements::Bools) f.jumpIfFalse("no").pushInt(1).jump("on").label("no").pushInt(0).label("on");
        f.loadLocal(0).loadLocal(1).pushInt(1).subInt().call(w.members[(m + 1) % w.members.size()]);
        f.add().ret();
    }
    return b.load();
}

// A reader of tokens like a parser's: take(t, p) reads t[p[0]] and moves
// p[0] on, the three members taking turns: a(t, p) = p[0] >= n ? 0 :
// take(t, p) + b(t, p), b likewise with twice the token and c, c with the
// token's negation and a. main(n) builds the Int tokens and a one-element
// position array.
BytecodeProgram reader() {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 1, 4);
    buildArray(main, Elements::Ints);
    main.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(3).loadLocal(3).pushInt(0);
    main.callHostId(kCoreModule, kArrayPushId, 2).pop();
    main.loadLocal(1).loadLocal(3).call("a").ret();
    const char* names[] = {"a", "b", "c"};
    for (int m = 0; m < 3; ++m) {
        FunctionBuilder& f = b.function(names[m], 2, 3);
        f.loadLocal(1).pushInt(0).arrLoad().storeLocal(2);
        f.loadLocal(2).loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).geInt().jumpIfFalse("more");
        f.pushInt(0).ret().label("more");
        f.loadLocal(1).pushInt(0).loadLocal(2).pushInt(1).addInt().arrStore().pop();
        f.loadLocal(0).loadLocal(2).arrLoad();
        if (m == 1) f.pushInt(2).mulInt();
        if (m == 2) f.pushInt(-1).mulInt();
        f.loadLocal(0).loadLocal(1).call(names[(m + 1) % 3]).addInt().ret();
    }
    return b.load();
}

// A member handing the other an array of another kind than its own caller
// gave: a(t, k) = k <= 0 ? 0 : t[0] + b(t, k - 1), b(t, k) = a(u, k) where
// u = [0.5]; main(n) = a of n Ints.
BytecodeProgram handsAnotherKind() {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 1, 4);
    buildArray(main, Elements::Ints);
    main.loadLocal(1).loadLocal(0).call("a").ret();
    FunctionBuilder& a = b.function("a", 2, 2);
    a.loadLocal(1).pushInt(0).leInt().jumpIfFalse("more").pushInt(0).ret().label("more");
    a.loadLocal(0).pushInt(0).arrLoad().loadLocal(0).loadLocal(1).pushInt(1).subInt().call("b").add().ret();
    FunctionBuilder& bf = b.function("b", 2, 3);
    bf.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(2).loadLocal(2).pushFloat(0.5);
    bf.callHostId(kCoreModule, kArrayPushId, 2).pop().loadLocal(2).loadLocal(1).call("a").ret();
    return b.load();
}

TEST(JitGroupArrays, MembersHandingArraysAnswerAlike) {
    struct Case {
        std::string_view name;
        std::function<BytecodeProgram()> program;
        std::int64_t n;
        std::string_view answer;  // the interpreted outcome's start
        std::vector<std::string> members;
        bool compiled;  // every member has code; else none has
    };
    const auto bottomReadsPastEnd = [](FunctionBuilder& f) { f.loadLocal(0).pushInt(1000).arrLoad(); };
    const Case cases[] = {
        {"two on Ints", [] { return walk({}); }, 9, "value 2 45", {"a", "b"}, true},
        {"two on Floats", [] { return walk({.kind = Elements::Floats}); }, 8, "value 3 16", {"a", "b"}, true},
        {"two on Bools", [] { return walk({.kind = Elements::Bools}); }, 10, "value 2 4", {"a", "b"}, true},
        {"three on Ints",
         [] {
             return walk({.members = {"a", "b", "c"}});
         },
         12,
         "value 2 114",
         {"a", "b", "c"},
         true},
        {"three on Bools",
         [] {
             return walk({.kind = Elements::Bools, .members = {"a", "b", "c"}});
         },
         12,
         "value 2 4",
         {"a", "b", "c"},
         true},
        {"a token reader of three", reader, 10, "value 2", {"a", "b", "c"}, true},
        {"a member handing on Floats where Ints came", handsAnotherKind, 6, "value 3", {"a", "b"}, false},
        {"a String among the Ints", [] { return walk({.mixed = true}); }, 9, "value 2 45", {"a", "b"}, false},
        {"a String pushed after the group compiled",
         [] { return walk({.mixedLater = true}); },
         9,
         "value 2 90",
         {"a", "b"},
         true},
        {"a read past the end at the bottom",
         [&] {
             return walk({.members = {"a", "b", "c"}, .bottom = bottomReadsPastEnd});
         },
         40,
         "error",
         {"a", "b", "c"},
         true},
        {"past the depth limit", [] { return walk({}); }, 120000, "error", {"a", "b"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BothRuns runs = runBothWays(c.program(), {Value::fromInt(c.n)}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome.rfind(c.answer, 0), 0u) << runs.interpreted.outcome;
        expectGroupCompiled(runs, c.members, c.compiled);
    }
}

// A read past the end deep down the cycle reports every member's frame, as
// the interpreter does.
TEST(JitGroupArrays, ReadPastTheEndDeepDownReportsEveryFrame) {
    Walk w{.members = {"a", "b", "c"}};
    w.bottom = [](FunctionBuilder& f) { f.loadLocal(0).pushInt(1000).arrLoad(); };
    const BothRuns runs = runBothWays(walk(w), {Value::fromInt(30)}, registerCoreAndDebug);
    // a(29) down to the member at -1, and main.
    ASSERT_EQ(runs.interpreted.stack.size(), 32u);
    EXPECT_EQ(runs.interpreted.stack.back().functionName, "main");
    EXPECT_GT(runs.compiled.nativeCalls, 0u);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitGroupArraysTests
