// Script throws and handlers, uncaught throws through the entry points, and
// the call stacks that errors carry.

#include "script/vm/heap_objects.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

// Runs a function that takes no arguments and gives its result as text, so a String and a struct
// result can be compared the same way. A throw or VM error that no handler takes leaves as a C++
// exception and fails the test.
std::string stringResult(VirtualMachine& vm, const BytecodeProgram& program, std::string_view name) {
    const Value result = vm.callFunction(program, name, {});
    return BrackwenScript::Script::Runtime::valueToString(result);
}

// At the throw the operands are 10, 20, 30 and middle's 99. Unwinding must cut back to the two
// that were there when the handler was pushed, then push the thrown text: 10, 20, "deep". The
// handler stores "deep" away and adds 10 + 20, giving "30deep". A leftover 30 would give 20 + 30 =
// 50, and a leftover 99 as well would give 129.
TEST(InterpreterThrows, ThrowTwoFramesDeepLandsInEntryHandlerWithStackRestored) {
    ProgramBuilder b;
    b.function("inner", 0, 0).pushString("deep").throwValue();
    // The 99 is still on the stack during the call, so the unwinding has a value of an
    // intermediate frame to drop.
    b.function("middle", 0, 0).pushInt(99).call("inner").ret();
    // 10 and 20 lie below the handler; 30 and the callees' values must go.
    b.function("main", 0, 0)
        .pushInt(10)
        .pushInt(20)
        .pushHandler("caught")
        .pushInt(30)
        .call("middle")
        .ret()
        .label("caught")
        .storeGlobal("thrown")
        .addInt()
        .toString()
        .loadGlobal("thrown")
        .add()
        .ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    EXPECT_EQ(stringResult(vm, program, "main"), "30deep");
}

TEST(InterpreterThrows, HandlerChoice) {
    struct Case {
        std::string_view name;
        // Must define a "main" without parameters, since the loop below calls it with none.
        std::function<void(ProgramBuilder&)> build;
        std::string expected;
    };
    const Case cases[] = {
        {"throw of nil reaches the handler as nil",
         [](ProgramBuilder& b) {
             // The branch tests the value itself, so a nil replaced by some other value would
             // answer "not nil".
             b.function("main", 0, 0)
                 .pushHandler("h")
                 .pushNil()
                 .throwValue()
                 .label("h")
                 .jumpIfNil("nil")
                 .pushString("not nil")
                 .ret()
                 .label("nil")
                 .pushString("nil")
                 .ret();
         },
         "nil"},
        {"a popped handler passes the throw to the next outer one",
         [](ProgramBuilder& b) {
             // popHandler takes off the handler pushed last, so "inner" is gone and the throw must
             // land in "outer".
             b.function("main", 0, 0)
                 .pushHandler("outer")
                 .pushHandler("inner")
                 .popHandler()
                 .pushString("x")
                 .throwValue()
                 .label("inner")
                 .pushString("inner")
                 .ret()
                 .label("outer")
                 .pushString("outer")
                 .ret();
         },
         "outer"},
        {"a handler left by a callee that returned no longer catches",
         [](ProgramBuilder& b) {
             // The function returns with its handler still pushed, so the return itself has to
             // discard it. Were it kept, main's later throw would come out as "stale".
             b.function("leaves", 0, 0).pushHandler("stale").pushNil().ret().label("stale").pushString("stale").ret();
             b.function("main", 0, 0)
                 .pushHandler("mine")
                 .call("leaves")
                 .pop()
                 .pushString("x")
                 .throwValue()
                 .label("mine")
                 .pushString("mine")
                 .ret();
         },
         "mine"},
        {"Mod of Ints by zero throws a field-less Error struct",
         [](ProgramBuilder& b) {
             // The first ret is reached only if mod does not throw. The handler returns the thrown
             // value untouched, so the result is the Error itself.
             b.function("main", 0, 0).pushHandler("h").pushInt(5).pushInt(0).mod().ret().label("h").ret();
         },
         "<struct Error>"},
        {"Mod of Floats by zero throws the same",
         [](ProgramBuilder& b) {
             // Floating-point remainder by zero would ordinarily give NaN; here it must throw as
             // the Int form does.
             b.function("main", 0, 0).pushHandler("h").pushFloat(5.5).pushFloat(0.0).mod().ret().label("h").ret();
         },
         "<struct Error>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        // A fresh machine for each case keeps handlers and globals of one case from reaching the
        // next.
        VirtualMachine vm;
        const Value result = vm.callFunction(program, "main", {});
        EXPECT_EQ(BrackwenScript::Script::Runtime::valueToString(result), c.expected);
        // The text form shows only the type name, so the absence of fields needs its own check.
        // The other cases return Strings, on which asStruct() would not apply.
        if (c.expected == "<struct Error>") {
            EXPECT_EQ(result.asStruct()->fields.size(), 0u);
        }
    }
}

TEST(InterpreterThrows, UncaughtThrowThroughCallFunctionIsVMErrorWithCallStack) {
    ProgramBuilder b;
    b.function("inner", 0, 0).pushString("boom").label("throw").throwValue();
    // The 1 stays on the stack under the call, which gives the empty-stack check below something
    // to detect.
    b.function("main", 0, 0).pushInt(1).label("call").call("inner").ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;

    const auto error = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "unhandled thrown error: boom");
    // The reported ip is already past the one-byte throw, hence the + 1 from its label.
    EXPECT_EQ(error->ip, b.addressOf("inner", "throw") + 1);
    ASSERT_EQ(error->callStack.size(), 2u);
    EXPECT_EQ(error->callStack[0].functionName, "inner");
    EXPECT_EQ(error->callStack[0].ip, b.addressOf("inner", "throw") + 1);
    EXPECT_EQ(error->callStack[0].callSiteIp, b.addressOf("main", "call"));
    EXPECT_EQ(error->callStack[1].functionName, "main");
    // A calling frame's ip is where it would resume, five bytes past the start of its call, while
    // the callee's callSiteIp is that start itself.
    EXPECT_EQ(error->callStack[1].ip, b.addressOf("main", "call") + 5);
    // The entry function was called by the host, so it has no call site in the bytecode.
    EXPECT_FALSE(error->callStack[1].callSiteIp.has_value());
    EXPECT_TRUE(vm.valueStack.empty());

    // The raw entry point hands out the thrown Value itself, where callFunction turned it into a
    // message. Running on the same machine also shows that the earlier uncaught throw left it
    // usable.
    try {
        (void)vm.callFunctionRaw(program, "main", {});
        // Without this a normal return would skip the catch block and the test would pass.
        ADD_FAILURE() << "returned";
    } catch (const UncaughtThrow& thrown) {
        EXPECT_EQ(thrown.value.asString(), "boom");
        EXPECT_EQ(thrown.callStack.size(), 2u);
    }
}

TEST(InterpreterThrows, ModByZeroWithoutHandlerLeavesAsUncaughtErrorStruct) {
    ProgramBuilder b;
    // The label stands after both operands, so it marks the mod and not the start of the function.
    b.function("main", 0, 0).pushInt(5).pushInt(0).label("mod").mod().ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    try {
        (void)vm.callFunctionRaw(program, "main", {});
        ADD_FAILURE() << "returned";
    } catch (const UncaughtThrow& thrown) {
        // The kind is asserted first because the next line dereferences the struct.
        ASSERT_EQ(thrown.value.kind(), ValueKind::Struct);
        EXPECT_EQ(thrown.value.asStruct()->typeName, "Error");
        EXPECT_EQ(thrown.ip, b.addressOf("main", "mod") + 1);
    }
}

TEST(InterpreterThrows, ErrorThreeCallsDeepListsThreeFramesInnermostFirst) {
    ProgramBuilder b;
    b.function("leaf", 0, 0).pushInt(1).pushInt(0).label("div").div().ret();
    b.function("mid", 0, 0).label("call").call("leaf").ret();
    b.function("main", 0, 0).pushNil().label("call").call("mid").ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    const auto error = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(error);
    // The message has no "unhandled thrown error: " prefix, so Div by zero arrives as a VM error
    // of its own, unlike Mod, which throws an Error struct.
    EXPECT_EQ(error->message, "division by zero");
    ASSERT_EQ(error->callStack.size(), 3u);
    const std::string names[] = {"leaf", "mid", "main"};
    // The innermost frame stands one byte past its failing div; the two callers stand at their
    // return addresses, five bytes past their calls.
    const std::uint64_t ips[] = {b.addressOf("leaf", "div") + 1, b.addressOf("mid", "call") + 5,
                                 b.addressOf("main", "call") + 5};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(error->callStack[i].functionName, names[i]);
        EXPECT_EQ(error->callStack[i].ip, ips[i]);
        EXPECT_EQ(error->callStack[i].functionIndex, program.findFunction(names[i]));
    }
    // Each frame holds the call that entered it, so mid's call site lies in main.
    EXPECT_EQ(error->callStack[1].callSiteIp, b.addressOf("main", "call"));
    EXPECT_FALSE(error->callStack[2].callSiteIp.has_value());
}

// A thrown Ref to a local leaves the execution as the value it pointed at:
// the locals are gone by the time the caller sees it.
TEST(InterpreterThrows, ThrownRefToLocalLeavesAsItsValue) {
    ProgramBuilder b;
    b.function("main", 0, 1).pushString("local text").storeLocal(0).refLocal(0).throwValue();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    try {
        (void)vm.callFunctionRaw(program, "main", {});
        ADD_FAILURE() << "returned";
    } catch (const UncaughtThrow& thrown) {
        // A Ref that escaped unresolved would fail here by its kind, before its text is read.
        ASSERT_EQ(thrown.value.kind(), ValueKind::String);
        EXPECT_EQ(thrown.value.asString(), "local text");
    }
    // The message must likewise be built from the value pointed at.
    const auto error = vmErrorOf(vm, program, "main");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "unhandled thrown error: local text");
}

}  // namespace
}  // namespace VantaHollow::Testing
