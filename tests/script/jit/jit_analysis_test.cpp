// Functions the analysis must keep interpreted, and the shapes it accepts.

#include <map>
#include <random>

#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_opcode_rules.h"
#include "script/jit/jit_request.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitAnalysisTests {
namespace {

using BrackwenScript::Script::VM::JitFunctionAnalysis;
using BrackwenScript::Script::VM::JitKind;
using BrackwenScript::Script::VM::JitOffsetMap;
using BrackwenScript::Script::VM::Opcode;

// One row of the rejection table: `body` writes the code of a function with the given arity and
// local count. `compilable` defaults to false, so a row that stops early expects a rejection.
struct Case {
    std::string_view name;
    std::function<void(FunctionBuilder&)> body;
    std::uint16_t arity = 0;
    std::uint16_t locals = 0;
    bool compilable = false;
};

// Each row is analysed on its own, without compiling or running it, and only the verdict is
// compared. The reason for a rejection is printed on a mismatch but not checked.
TEST(JitAnalysis, RejectionTable) {
    const Case cases[] = {
        {"plain Int loop",
         [](FunctionBuilder& f) {
             // Counts local 0 from 0 up to 3. The jump back to "l" meets the entry path with the
             // same kinds and an empty stack, so the loop settles.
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
             // Local 0 arrives at "j" as a Float on one path and an Int on the other. The merge
             // alone would be accepted, as KindsBeforeInstructions shows; reading the local
             // afterwards is what gets the function rejected.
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
        // Added after f so that f keeps index 0, the one analysed below. It gives the row that
        // calls "other" a real target.
        b.function("other", 0, 0).pushInt(1).ret();
        const BytecodeProgram program = b.load();
        JitFunctionAnalysis analysis;
        const bool ok = analyzeAlone(program, 0, analysis);
        EXPECT_EQ(ok, c.compilable) << analysis.rejection;
    }
}

// The state recorded at a join merges both incoming paths: the Bool parameter stays a Bool, while
// local 1, an Int on one side and a Float on the other, becomes Unknown. Nothing reads local 1
// after the join, so the function is still accepted.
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
    JitFunctionAnalysis analysis;
    ASSERT_TRUE(analyzeAlone(program, 0, analysis)) << analysis.rejection;
    // Bit 0 stands for parameter 0, which the signature declares as Bool.
    EXPECT_EQ(analysis.boolArgMask, 1u);
    const std::uint64_t join = b.addressOf("f", "join");
    ASSERT_TRUE(analysis.before.contains(join));
    EXPECT_EQ(analysis.before.at(join).locals[0], JitKind::Bool);
    EXPECT_EQ(analysis.before.at(join).locals[1], JitKind::Unknown);
}

// The analysis keeps its per-instruction records in a dense map by offset;
// every answer must be the ordered map's it replaces, slots reused after an
// erase included, and a record must not move while others are added.
TEST(JitOffsetMap, AnswersAsAnOrderedMapDoes) {
    // Offsets run from `base` up to but not including `base + span`; the fixed seed makes a
    // failing sequence repeat on the next run.
    struct Case {
        std::string_view name;
        std::uint64_t base;
        std::size_t span;
        unsigned seed;
    };
    const Case cases[] = {
        {"a function at offset 0", 0, 40, 1},
        {"a function further in", 1000, 64, 2},
        {"one byte", 7, 1, 3},
        {"a long function", 300, 2000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JitOffsetMap<int> dense;
        dense.reset(c.base, c.span, c.span);
        std::map<std::uint64_t, int> model;
        std::mt19937 random(c.seed);
        const auto inside = [&] { return c.base + random() % c.span; };
        // Creates the record at the base offset with value 0 and keeps its address. The model gets
        // the same entry, and the address is compared again after all the insertions.
        const int* first = &dense[c.base];
        model[c.base] = 0;
        for (int step = 0; step < 4000; ++step) {
            const std::uint64_t pos = inside();
            const int value = static_cast<int>(random() % 1000) + 1;
            switch (random() % 4) {
                case 0: {
                    // An existing record must keep its old value here; both maps then report that
                    // nothing was added.
                    const auto [at, added] = dense.try_emplace(pos, value);
                    const auto [expected, expectedAdded] = model.try_emplace(pos, value);
                    ASSERT_EQ(added, expectedAdded);
                    ASSERT_EQ(at->first, pos);
                    ASSERT_EQ(at->second, expected->second);
                    break;
                }
                case 1:
                    // The base record is never erased, or the address kept in `first` would no
                    // longer stand for a live record.
                    if (pos != c.base) {
                        ASSERT_EQ(dense.erase(pos), model.erase(pos));
                    }
                    break;
                case 2:
                    // A missing record has to start from 0, also in a slot used before. After an
                    // erase of a record holding 5, adding 3 must give 3 and not 8.
                    dense[pos] += value;
                    model[pos] += value;
                    break;
                default:
                    ASSERT_EQ(dense.contains(pos), model.contains(pos));
                    break;
            }
        }
        EXPECT_EQ(first, &dense.at(c.base)) << "a record moved";
        ASSERT_EQ(dense.size(), model.size());
        // Comparing from both ends checks the offsets, the values, their ascending order and the
        // length in one go.
        EXPECT_TRUE(std::equal(dense.begin(), dense.end(), model.begin(), model.end()));
        // Walked back from the end, as a look back over instructions walks.
        EXPECT_TRUE(std::equal(std::make_reverse_iterator(dense.end()), std::make_reverse_iterator(dense.begin()),
                               model.rbegin(), model.rend()));
        // Probes two offsets to either side of the span as well: base 7 with span 1 covers 5 to 9.
        // A base below 2 starts at 0, since the subtraction would wrap around in unsigned
        // arithmetic.
        for (std::uint64_t pos = c.base >= 2 ? c.base - 2 : 0; pos < c.base + c.span + 2; ++pos) {
            const auto found = dense.find(pos);
            ASSERT_EQ(found != dense.end(), model.contains(pos)) << pos;
            if (found != dense.end()) {
                ASSERT_EQ(found->second, model.at(pos));
            }
            // The first record strictly above `pos`, which also has to work from a position before
            // the base or in a gap left by an erase.
            const auto above = dense.upper_bound(pos);
            const auto expected = model.upper_bound(pos);
            ASSERT_EQ(above == dense.end(), expected == model.end()) << pos;
            if (expected != model.end()) {
                ASSERT_EQ(above->first, expected->first) << pos;
            }
            // Reading an absent record through at() has to throw, whether the offset lies inside
            // the span or outside it.
            if (!model.contains(pos)) {
                EXPECT_THROW((void)dense.at(pos), std::out_of_range);
            }
        }
        // The first offset after the span: operator[] creates records inside the span but must
        // refuse to grow beyond it.
        EXPECT_THROW(dense[c.base + c.span], std::out_of_range);
    }
}

// States wider than one block of the analysis' memory: a thousand locals and
// an operand stack over a thousand deep (its owners alone 4 KB a state).
TEST(JitAnalysis, StatesWiderThanAMemoryBlock) {
    constexpr std::uint16_t kLocals = 1000;
    constexpr int kDepth = 1100;
    ProgramBuilder b;
    FunctionBuilder& f = b.function("f", 0, kLocals);
    // Stores an Int in locals 0, 100, up to 900, ten in all. The other 990 are never written,
    // which the check on the locals below relies on.
    for (std::uint16_t i = 0; i < kLocals; i += 100) f.pushInt(i).storeLocal(i);
    // Raises the stack to 1100 Ints, the state that "deepest" records.
    for (int i = 0; i < kDepth; ++i) f.pushInt(i);
    f.label("deepest");
    // Each addition takes two values and leaves one, so 1099 of them bring 1100 values down to the
    // single sum that is returned.
    for (int i = 1; i < kDepth; ++i) f.addInt();
    f.label("sum").ret();
    const BytecodeProgram program = b.load();
    JitFunctionAnalysis analysis;
    (void)analyzeAlone(program, 0, analysis);
    // The function is turned down for its size, yet the states before its instructions must
    // already be filled in, because the checks below read them. A limit applied before the walk
    // would leave nothing to look at.
    EXPECT_EQ(analysis.rejection, "more than 64 frame slots");
    const auto& deepest = analysis.before.at(b.addressOf("f", "deepest"));
    ASSERT_EQ(deepest.stack.size(), static_cast<std::size_t>(kDepth));
    EXPECT_TRUE(std::all_of(deepest.stack.begin(), deepest.stack.end(), [](JitKind k) { return k == JitKind::Int; }));
    ASSERT_EQ(deepest.stackOwners.size(), static_cast<std::size_t>(kDepth));
    EXPECT_TRUE(std::all_of(deepest.stackOwners.begin(), deepest.stackOwners.end(), [](int o) { return o == -1; }));
    ASSERT_EQ(deepest.locals.size(), kLocals);
    // Locals that no instruction has stored to hold Nil, not Unknown: the analysis knows what they
    // contain.
    for (std::uint16_t i = 0; i < kLocals; ++i) {
        ASSERT_EQ(deepest.locals[i], i % 100 == 0 ? JitKind::Int : JitKind::Nil) << i;
    }
    const auto& sum = analysis.before.at(b.addressOf("f", "sum"));
    ASSERT_EQ(sum.stack.size(), 1u);
    EXPECT_EQ(sum.stack.back(), JitKind::Int);
}

// Each family file checks its own rules when it compiles; only the gathering
// of the families into one table by opcode byte is left to check here.
TEST(JitAnalysis, EveryOpcodeTheJitReadsFindsItsOwnRule) {
    using namespace BrackwenScript::Script::VM;
    // Covers each possible opcode byte, including those without an instruction. The counter is an
    // int because an 8-bit one would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        const OpcodeInfo* info = findOpcodeInfo(static_cast<std::uint8_t>(byte));
        const JitOpcodeRule* rule = findJitOpcodeRule(static_cast<std::uint8_t>(byte));
        SCOPED_TRACE(info == nullptr ? "byte " + std::to_string(byte) : std::string(info->name));
        // Bytes without an instruction, and instructions the JIT does not compile, must have no
        // rule at all; a leftover rule is as much an error as a missing one.
        if (info == nullptr || !info->jitCompiles()) {
            EXPECT_EQ(rule, nullptr);
            continue;
        }
        ASSERT_NE(rule, nullptr);
        // Finding some rule is not enough: one filed under another opcode's byte would also be
        // non-null.
        EXPECT_EQ(rule->opcode, info->opcode);
    }
}

// local = [1, 3], or [0.5, 2.25] where `floats`.
FunctionBuilder& twoElements(FunctionBuilder& fn, std::uint32_t local, bool floats) {
    // Leaves the operand stack as it found it and returns the builder, so calls can be chained.
    // The array lives in `local` alone, and each push loads it again from there.
    fn.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(local);
    for (const double x : {0.5, 2.25}) {
        fn.loadLocal(local);
        if (floats) {
            fn.pushFloat(x);
        } else {
            // Turns 0.5 into 0 + 1 = 1 and 2.25 into 2 + 1 = 3, so the Int array differs from the
            // Float one in value as well as in kind.
            fn.pushInt(static_cast<std::int64_t>(x) + 1);
        }
        // The push takes two arguments, the array and the element, and its result is dropped.
        fn.callHostId(kCoreModule, kArrayPushId, 2).pop();
    }
    return fn;
}

// Shapes whose compiled code would read an array's elements as another kind
// than they hold, or lose the array a local was given: the function stays
// interpreted and answers as the interpreter does. A compiled caller enters
// a compiled callee without the machine's check of element kinds, and takes
// an array result's elements as the kind the callee's entry names.
TEST(JitAnalysis, ArraysKeptToTheirKindsAndLocals) {
    // The last list of a row names the functions expected to be compiled, and an empty list means
    // that none may be. The text before it is the answer the program has to give either way.
    checkJitCases<JitTableCase>({
        {"an array of Floats given to a callee compiled for Ints",
         [](ProgramBuilder& b) {
             // second is compiled for arrays of Ints by main's call.
             FunctionBuilder& m = b.function("main", 0, 1);
             // main calls second with [1, 3] first and drops the answer, so second is already
             // bound to Int elements when f turns up with Floats.
             twoElements(m, 0, false).loadLocal(0).call("second").pop().call("f").ret();
             FunctionBuilder& fn = b.function("f", 0, 1);
             // Element 1 of [0.5, 2.25] has to come back as 2.25. Code reading it as an Int would
             // misread the stored element.
             twoElements(fn, 0, true).loadLocal(0).call("second").ret();
             b.function("second", 1, 1).loadLocal(0).pushInt(1).arrLoad().ret();
         },
         "value 3 2.25",
         {"second"}},
        {"arrays of Ints and of Floats returned on two paths",
         [](ProgramBuilder& b) {
             // either(n): n < 1 ? [1, 3] : [0.5, 2.25]
             b.function("main", 0, 0).pushInt(0).call("either").pop().call("f").ret();
             // n is local 0; locals 1 and 2 hold the two arrays, both built before the test so
             // that each path only has to choose one.
             FunctionBuilder& e = b.function("either", 1, 3);
             twoElements(e, 1, false);
             // main's n = 0 is below 1 and returns the Ints, while f's n = 5 goes to "floats". The
             // two returns disagree on the element kind, so there is no single kind a caller could
             // rely on.
             twoElements(e, 2, true).loadLocal(0).pushInt(1).ltInt().jumpIfFalse("floats").loadLocal(1).ret();
             e.label("floats").loadLocal(2).ret();
             // Reads element 1 of the Float array, the path main did not take, so a kind settled
             // by main's call would be wrong here.
             b.function("f", 0, 1).pushInt(5).call("either").storeLocal(0).loadLocal(0).pushInt(1).arrLoad().ret();
         },
         "value 3 2.25",
         {}},
        {"an array stored into a local that held an Int",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // Local 1 reads as the array from the store on.
                          fn.pushInt(7).storeLocal(1);
                          // The array is built in local 0 and copied over the 7 in local 1.
                          // Returning local 1 shows whether the store replaced both the value and
                          // the kind.
                          twoElements(fn, 0, true).loadLocal(0).storeLocal(1).loadLocal(1).ret();
                      }),
         "value 7 <array size=2>",
         {"f"}},
        {"an array stored back into its own local, written meanwhile with an Int",
         mainReturnsF(
             1,
             [](FunctionBuilder& fn) {
                 // Compiled, local 0 would still read as the Int.
                 twoElements(fn, 0, true).loadLocal(0).pushInt(7).storeLocal(0).storeLocal(0).loadLocal(0).ret();
             }),
         "value 7 <array size=2>",
         {}},
        {"a struct stored into a local that held a struct of a Float field",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // Compiled, local 1's x would still read as the Float.
                          fn.newStruct("Q").pushFloat(0.5).setField("x").storeLocal(1);
                          // Built in local 0, so that local 1 still holds the Q when the P is
                          // stored over it.
                          fn.newStruct("P").pushInt(3).setField("x").storeLocal(0);
                          // After the copy local 1 is the P, and its x has to read as the Int 3
                          // instead of Q's 0.5.
                          fn.loadLocal(0).storeLocal(1).loadLocal(1).getField("x").ret();
                      }),
         "value 2 3",
         {}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitAnalysisTests
