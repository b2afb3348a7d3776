// A String parameter that compiled code only reads for the length of one
// instruction (a library row answering a number or a Bool, a comparison, a
// compiled callee that borrows it in turn) is borrowed: compiled callers pass
// its text's address and take no share, and the callee keeps no frame for
// it. Any other use keeps it in the frame. Borrowed or not, the answers,
// failures and call stacks are the interpreter's.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/vm_compare_programs.h"
#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_request.h"
#include "script/stdlib/str_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitBorrowedTextsTests {
namespace {

using BrackwenScript::Script::VM::JitFunctionAnalysis;

void withStr(VirtualMachine& vm) {
    registerCoreAndDebug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

FunctionBuilder& str(FunctionBuilder& f, std::string_view name, std::uint32_t argCount) {
    return libraryRow(f, "str", name, argCount);
}

struct BorrowCase {
    std::string_view name;
    std::function<void(FunctionBuilder&)> body;  // of f(a: String, b: String), locals 0 a, 1 b, 2 spare
    std::uint8_t borrowed;
    bool usesFrame;
};

TEST(JitBorrowedTexts, OnlyParametersReadForOneInstructionAreBorrowed) {
    const std::vector<BorrowCase> cases = {
        {"lengths",
         [](FunctionBuilder& f) {
             str(f.loadLocal(0), "len", 1).loadLocal(1);
             str(f, "len", 1).addInt().ret();
         },
         0b11, false},
        {"compared with a constant and with each other",
         [](FunctionBuilder& f) {
             f.loadLocal(0).pushString("x").eq().jumpIfFalse("no").pushInt(1).ret();
             f.label("no").loadLocal(1).loadLocal(0).neq().jumpIfFalse("same").pushInt(2).ret();
             f.label("same").pushInt(3).ret();
         },
         0b11, false},
        {"both arguments of one library row, a constant between",
         [](FunctionBuilder& f) {
             str(f.loadLocal(1).loadLocal(0), "contains", 2).jumpIfFalse("no").pushInt(1).ret();
             str(f.label("no").loadLocal(0).pushString("a"), "find", 2).ret();
         },
         0b11, false},
        {"one joined to a constant",
         [](FunctionBuilder& f) {
             str(f.loadLocal(0).pushString("!").add(), "len", 1).loadLocal(1);
             str(f, "len", 1).addInt().ret();
         },
         0b10, true},
        {"one given to a library row answering a text",
         [](FunctionBuilder& f) { str(str(f.loadLocal(1), "upper", 1), "len", 1).ret(); }, 0b01, true},
        {"one copied into another local",
         [](FunctionBuilder& f) { str(f.loadLocal(0).storeLocal(2).loadLocal(2), "len", 1).ret(); }, 0b10, true},
        {"one replaced", [](FunctionBuilder& f) { str(f.pushString("y").storeLocal(1).loadLocal(1), "len", 1).ret(); },
         0b01, true},
        {"one kept on the stack across another instruction",
         [](FunctionBuilder& f) {
             f.loadLocal(0).pushInt(1).pushInt(2).addInt().pop();
             str(f, "len", 1).ret();
         },
         0b10, true},
    };
    VirtualMachine vm;
    withStr(vm);
    for (const BorrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("f", 2, 3).signature("Int", {{"a", "String", false}, {"b", "String", false}});
        c.body(f);
        const BytecodeProgram program = b.load();
        JitFunctionAnalysis analysis;
        ASSERT_TRUE(analyzeAlone(program, 0, analysis, &vm.hostRegistry)) << analysis.rejection;
        EXPECT_EQ(analysis.stringArgMask, 0b11);
        EXPECT_EQ(analysis.borrowedStringMask, c.borrowed);
        EXPECT_EQ(analysis.usesFrame, c.usesFrame);
    }
}

// main(n): t = t + weight(w, i mod 4) for i below n, w the text "w" joined
// to i mod 7 (a text of this round only), then, where failAt is not
// negative, t / (failAt - i). weight(tag: String, k: Int) = mark(tag) + k +
// len(tag), or the length of tag joined to "!" with `joins`; mark(tag:
// String) = 7 for "w3", else 100 / (len(tag) - markZeroAt). other(x) =
// weight(x, 1), entered by the host.
BytecodeProgram weights(bool joins, std::int64_t markZeroAt, std::int64_t failAt) {
    ProgramBuilder b;
    // locals: 0 n, 1 i, 2 t
    FunctionBuilder& f = b.function("main", 1, 3);
    f.pushInt(0).storeLocal(2);
    Bench::countedLoop(f, "loop", 1, 0, 0, [&] {
        f.loadLocal(2).pushString("w").loadLocal(1).pushInt(7).mod().toString().add();
        f.loadLocal(1).pushInt(4).mod().call("weight").addInt().storeLocal(2);
        if (failAt >= 0) f.loadLocal(2).pushInt(failAt).loadLocal(1).subInt().div().pop();
    });
    f.loadLocal(2).ret();
    // locals: 0 tag, 1 k
    FunctionBuilder& g = b.function("weight", 2, 2).signature("Int", {{"tag", "String", false}, {"k", "Int", false}});
    g.loadLocal(0).call("mark").loadLocal(1).addInt().loadLocal(0);
    if (joins) g.pushString("!").add();
    str(g, "len", 1).addInt().ret();
    // locals: 0 tag
    FunctionBuilder& h = b.function("mark", 1, 1).signature("Int", {{"tag", "String", false}});
    h.loadLocal(0).pushString("w3").eq().jumpIfFalse("other").pushInt(7).ret();
    str(h.label("other").pushInt(100).loadLocal(0), "len", 1).pushInt(markZeroAt).subInt().div().ret();
    b.function("other", 1, 1).loadLocal(0).pushInt(1).call("weight").ret();
    return b.load();
}

struct ChainCase {
    std::string_view name;
    bool joins;
    std::int64_t markZeroAt;
    std::int64_t failAt;
    std::uint8_t weightBorrows;
    std::vector<std::string> stack;  // the frames of main's failure, innermost first
};

TEST(JitBorrowedTexts, PassedOnThroughCompiledCallsAndFailingAsInterpreted) {
    const std::vector<ChainCase> cases = {
        {"borrowed twice over", false, -1, -1, 0b01, {}},
        {"borrowed by mark only", true, -1, -1, 0b00, {}},
        {"division by zero in mark", false, 2, -1, 0b01, {"mark", "weight", "main"}},
        {"division by zero in mark, weight's text in its frame", true, 2, -1, 0b00, {"mark", "weight", "main"}},
        {"division by zero in main after the Call", false, -1, 9, 0b01, {"main"}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = weights(c.joins, c.markZeroAt, c.failAt);
        const auto entries = [] {
            return std::vector<Entry>{{"main", {Value::fromInt(30)}},
                                      {"main", {Value::fromInt(30)}},
                                      {"other", {Value::fromString("w3")}},
                                      {"other", {Value::fromInt(5)}}};
        };
        const EntriesRun on = expectSameEntries(program, entries, withStr);
        EXPECT_EQ(sortedNames(on.compiled), sortedNames({"main", "weight", "mark"}));
        if (!c.stack.empty()) {
            ASSERT_FALSE(on.callStacks.empty());
            std::string names;
            const std::string& got = on.callStacks[0];
            for (std::size_t at = got.find("\n  "); at != std::string::npos; at = got.find("\n  ", at + 1)) {
                names += got.substr(at + 3, got.find(' ', at + 3) - at - 3) + ";";
            }
            std::string expected;
            for (const std::string& name : c.stack) expected += name + ";";
            EXPECT_EQ(names, expected);
        }
        // What the compiled callers were told.
        VirtualMachine vm;
        withStr(vm);
        std::uint64_t nativeCalls = 0;
        vm.enableJit(std::make_unique<CountingJitBackend>(nativeCalls));
        try {
            (void)vm.callFunctionRaw(program, "main", {Value::fromInt(30)});
        } catch (...) {
            // The failing cases fail here as they did above.
        }
        const auto* table = vm.jit->dispatchTable();
        ASSERT_NE(table, nullptr);
        const auto index = [&](std::string_view name) { return *program.findFunction(name); };
        EXPECT_EQ(table->entries[index("weight")].borrowedStringMask, c.weightBorrows);
        EXPECT_EQ(table->entries[index("mark")].borrowedStringMask, 0b1);
        EXPECT_EQ(table->entries[index("mark")].compiledFrame, 0);
        // The machine passes every text in the frame.
        EXPECT_EQ(table->entries[index("mark")].needsFrame, 1);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitBorrowedTextsTests
