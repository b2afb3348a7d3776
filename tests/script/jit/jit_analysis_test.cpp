// Functions the analysis must keep interpreted, and the shapes it accepts.

#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_opcode_rules.h"
#include "script/jit/jit_request.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::VM::analyzeFunction;
using BrackwenScript::Script::VM::JitDispatchTable;
using BrackwenScript::Script::VM::JitFunctionAnalysis;
using BrackwenScript::Script::VM::JitKind;
using BrackwenScript::Script::VM::JitRequest;
using BrackwenScript::Script::VM::Opcode;

struct Case {
    std::string_view name;
    std::function<void(FunctionBuilder&)> body;
    std::uint16_t arity = 0;
    std::uint16_t locals = 0;
    bool compilable = false;
};

TEST(JitAnalysis, RejectionTable) {
    const Case cases[] = {
        {"plain Int loop",
         [](FunctionBuilder& f) {
             f.pushInt(0)
                 .storeLocal(0)
                 .label("l")
                 .loadLocal(0)
                 .pushInt(3)
                 .ltInt()
                 .jumpIfFalse("e")
                 .loadLocal(0)
                 .pushInt(1)
                 .addInt()
                 .storeLocal(0)
                 .jump("l")
                 .label("e")
                 .loadLocal(0)
                 .ret();
         },
         0, 1, true},
        {"stacks differ across a jump target",
         [](FunctionBuilder& f) { f.pushBool(true).jumpIfFalse("j").pushInt(1).label("j").pushInt(2).ret(); }},
        {"a value kept across a join is accepted",
         [](FunctionBuilder& f) { f.pushInt(1).pushBool(true).jumpIfFalse("j").pushInt(1).addInt().label("j").ret(); },
         0, 0, true},
        {"Float reassigned parameter",
         [](FunctionBuilder& f) { f.pushFloat(1.5).storeLocal(0).loadLocal(0).toInt().ret(); }, 1, 1, true},
        {"local of differing kinds read after a join",
         [](FunctionBuilder& f) {
             f.pushBool(true)
                 .jumpIfFalse("a")
                 .pushFloat(1.0)
                 .storeLocal(0)
                 .jump("j")
                 .label("a")
                 .pushInt(1)
                 .storeLocal(0)
                 .label("j")
                 .loadLocal(0)
                 .toInt()
                 .ret();
         },
         0, 1},
        {"jump into the middle of an instruction",
         [](FunctionBuilder& f) { f.pushInt(1).emit(Opcode::Jump, {2}).ret(); }},
        {"call of a function index beyond the table", [](FunctionBuilder& f) { f.emit(Opcode::Call, {99}).ret(); }},
        {"call of a function that is not compiled", [](FunctionBuilder& f) { f.call("other").ret(); }},
        {"ToString of an Int", [](FunctionBuilder& f) { f.pushInt(1).toString().pop().pushInt(0).ret(); }, 0, 0, true},
        {"ToString of a struct",
         [](FunctionBuilder& f) { f.newStruct("P").storeLocal(0).loadLocal(0).toString().pop().pushInt(0).ret(); }, 0,
         1},
        {"a host call that is not an intrinsic", [](FunctionBuilder& f) { f.pushInt(1).callHostId(77, 1, 1).ret(); }},
        {"returning a Float", [](FunctionBuilder& f) { f.pushFloat(1.0).ret(); }, 0, 0, true},
        {"returning Nil", [](FunctionBuilder& f) { f.pushNil().ret(); }, 0, 0, true},
        {"returning a Bool without a Bool signature", [](FunctionBuilder& f) { f.pushBool(true).ret(); }, 0, 0, true},
        {"returning an Int and a Float",
         [](FunctionBuilder& f) { f.pushBool(true).jumpIfTrue("a").pushInt(1).ret().label("a").pushFloat(1.0).ret(); }},
        {"popping an empty stack", [](FunctionBuilder& f) { f.pop().pushInt(0).ret(); }},
        {"falling off the end", [](FunctionBuilder& f) { f.pushInt(0).pop(); }},
        {"local index out of range", [](FunctionBuilder& f) { f.loadLocal(5).ret(); }, 0, 1},
        {"Int instruction on a Bool", [](FunctionBuilder& f) { f.pushBool(true).pushInt(1).addInt().ret(); }},
        {"a global read (globals start Nil in every execution)", [](FunctionBuilder& f) { f.loadGlobal("g").ret(); }},
        {"try instructions", [](FunctionBuilder& f) { f.pushHandler("h").popHandler().label("h").pushInt(0).ret(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("f", c.arity, c.locals);
        c.body(f);
        b.function("other", 0, 0).pushInt(1).ret();
        const BytecodeProgram program = b.load();
        JitDispatchTable table;
        std::vector<BrackwenScript::Script::VM::JitEntry> entries(program.functions.size());
        table.entries = entries.data();
        table.count = entries.size();
        JitFunctionAnalysis analysis;
        const bool ok = analyzeFunction(JitRequest{.program = program, .functionIndex = 0, .table = table}, analysis);
        EXPECT_EQ(ok, c.compilable) << analysis.rejection;
    }
}

TEST(JitAnalysis, KindsBeforeInstructions) {
    ProgramBuilder b;
    b.function("f", 1, 2)
        .signature("Int", {{"flag", "Bool", false}})
        .loadLocal(0)
        .jumpIfFalse("no")
        .pushInt(1)
        .storeLocal(1)
        .jump("join")
        .label("no")
        .pushFloat(2.0)
        .storeLocal(1)
        .label("join")
        .pushInt(0)
        .ret();
    const BytecodeProgram program = b.load();
    JitDispatchTable table;
    JitFunctionAnalysis analysis;
    ASSERT_TRUE(analyzeFunction(JitRequest{.program = program, .functionIndex = 0, .table = table}, analysis))
        << analysis.rejection;
    EXPECT_EQ(analysis.boolArgMask, 1u);
    const std::uint64_t join = b.addressOf("f", "join");
    ASSERT_TRUE(analysis.before.contains(join));
    EXPECT_EQ(analysis.before.at(join).locals[0], JitKind::Bool);
    EXPECT_EQ(analysis.before.at(join).locals[1], JitKind::Unknown);
}

// Each family file checks its own rules when it compiles; only the gathering
// of the families into one table by opcode byte is left to check here.
TEST(JitAnalysis, EveryOpcodeTheJitReadsFindsItsOwnRule) {
    using namespace BrackwenScript::Script::VM;
    for (int byte = 0; byte < 256; ++byte) {
        const OpcodeInfo* info = findOpcodeInfo(static_cast<std::uint8_t>(byte));
        const JitOpcodeRule* rule = findJitOpcodeRule(static_cast<std::uint8_t>(byte));
        SCOPED_TRACE(info == nullptr ? "byte " + std::to_string(byte) : std::string(info->name));
        if (info == nullptr || !info->jitCompiles()) {
            EXPECT_EQ(rule, nullptr);
            continue;
        }
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->opcode, info->opcode);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
