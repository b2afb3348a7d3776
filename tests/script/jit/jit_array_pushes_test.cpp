// core.arrayPush in compiled code: a push onto storage with room writes the
// new Value in line, one onto full storage grows it through the helper. Each
// case pushes past several growths (the storage doubles from one Value) and
// hands what it built to the interpreter: the array returned and its
// elements printed, which shows each one's kind, or its texts printed, or
// its records' fields summed. A text a local holds
// gets a second share; a made text's share moves into the array. A text of
// more than 40 bytes is never a cached text's share, so one the array failed
// to count is let go when its local is written over, and the texts made
// after take its place.

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitArrayPushesTests {
namespace {

FunctionBuilder& showText(FunctionBuilder& f) { return f.callHostId(kDebugModule, kPrintId, 1).pop(); }

// Prints every element of the array in local `array`, counter in local `i`.
FunctionBuilder& showAll(FunctionBuilder& f, std::uint32_t array, std::uint32_t i, const std::string& name) {
    f.pushInt(0).storeLocal(i).label(name).loadLocal(i).loadLocal(array);
    core(f, "arrayCount", 1).ltInt().jumpIfFalse(name + "End");
    showText(f.loadLocal(array).loadLocal(i).arrLoad());
    return f.loadLocal(i).pushInt(1).addInt().storeLocal(i).jump(name).label(name + "End");
}

// A program whose main() prints each element of the array f() returns (by
// the interpreter's own conversion, which shows a Float's point or a Bool's
// word) and answers its count. f takes no parameters, has `locals` locals
// and is made by body.
std::function<void(ProgramBuilder&)> mainShowsF(std::uint16_t locals, std::function<void(FunctionBuilder&)> body) {
    return [locals, body = std::move(body)](ProgramBuilder& b) {
        FunctionBuilder& main = b.function("main", 0, 2);
        main.call("f").storeLocal(0);
        showAll(main, 0, 1, "show").loadLocal(0);
        core(main, "arrayCount", 1).ret();
        body(b.function("f", 0, locals));
    };
}

constexpr const char* kLongText = "a text longer than any the thread's cache of short texts keeps #";

struct PushCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;
    std::vector<std::string> compiled;
    std::string printed;
};

TEST(JitArrayPushes, ValuesPushedAreTheLibrarys) {
    const std::vector<PushCase> cases = {
        {"Ints, a variable's and a constant's, returned",
         mainShowsF(2,
                    [](FunctionBuilder& f) {
                        core(f, "newArray", 0).storeLocal(0);
                        loop(f, "push", 1, 5, [&] {
                            core(f.loadLocal(0).loadLocal(1).pushInt(-3).mulInt(), "arrayPush", 2).pop();
                            core(f.loadLocal(0).pushInt(7), "arrayPush", 2).pop();
                        });
                        f.loadLocal(0).ret();
                    }),
         "value 2 10",
         {"f"},
         "0\n7\n-3\n7\n-6\n7\n-9\n7\n-12\n7\n"},
        {"Floats, a variable's and a constant's, returned",
         mainShowsF(2,
                    [](FunctionBuilder& f) {
                        core(f, "newArray", 0).storeLocal(0);
                        loop(f, "push", 1, 5, [&] {
                            core(f.loadLocal(0).loadLocal(1).toFloat().pushFloat(0.5).mul(), "arrayPush", 2).pop();
                            core(f.loadLocal(0).pushFloat(-1.25), "arrayPush", 2).pop();
                        });
                        f.loadLocal(0).ret();
                    }),
         "value 2 10",
         {"f"},
         "0\n-1.25\n0.5\n-1.25\n1\n-1.25\n1.5\n-1.25\n2\n-1.25\n"},
        {"Bools, a comparison's and a constant's, returned",
         mainShowsF(2,
                    [](FunctionBuilder& f) {
                        core(f, "newArray", 0).storeLocal(0);
                        loop(f, "push", 1, 3, [&] {
                            core(f.loadLocal(0).loadLocal(1).pushInt(1).ltInt(), "arrayPush", 2).pop();
                            core(f.loadLocal(0).pushBool(true), "arrayPush", 2).pop();
                        });
                        f.loadLocal(0).ret();
                    }),
         "value 2 6",
         {"f"},
         "true\ntrue\nfalse\ntrue\nfalse\ntrue\n"},
        {"records built on the operand stack, their fields read back",
         mainReturnsF(4,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          loop(f, "push", 1, 9, [&] {
                              f.loadLocal(0).newStruct("R").loadLocal(1).pushInt(3).mulInt().setField("n");
                              core(f, "arrayPush", 2).pop();
                          });
                          f.pushInt(0).storeLocal(3);
                          loop(f, "sum", 1, 9, [&] {
                              f.loadLocal(3).pushInt(10).mulInt().loadLocal(0).loadLocal(1).arrLoad().getField("n");
                              f.addInt().storeLocal(3);
                          });
                          f.loadLocal(3).ret();
                      }),
         "value 2 37037034",
         {"f"},
         ""},
        {"long texts a local holds, each pushed before the local is written over",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          loop(f, "push", 2, 9, [&] {
                              f.pushString(kLongText).loadLocal(2).toString().add().storeLocal(1);
                              core(f.loadLocal(0).loadLocal(1), "arrayPush", 2).pop();
                          });
                          f.pushString("after").storeLocal(1);
                          showAll(f, 0, 2, "show").loadLocal(0);
                          core(f, "arrayCount", 1).ret();
                      }),
         "value 2 9",
         {"f"},
         [] {
             std::string lines;
             for (int i = 0; i < 9; ++i) lines += kLongText + std::to_string(i) + "\n";
             return lines;
         }()},
        {"made texts, long and short, and a constant pushed; the made ones summed onto after",
         mainReturnsF(
             4,
             [](FunctionBuilder& f) {
                 f.pushString("").storeLocal(3);
                 core(f, "newArray", 0).storeLocal(0);
                 loop(f, "push", 1, 3, [&] {
                     core(f.loadLocal(0).pushString(kLongText).loadLocal(1).toString().add(), "arrayPush", 2).pop();
                     core(f.loadLocal(0).pushString("s").loadLocal(1).toString().add(), "arrayPush", 2).pop();
                     core(f.loadLocal(0).pushString("k"), "arrayPush", 2).pop();
                 });
                 loop(f, "sum", 1, 9,
                      [&] { f.loadLocal(0).loadLocal(1).arrLoad().pushString("+").add().storeLocal(3); });
                 showText(f.loadLocal(3));
                 showAll(f, 0, 2, "show").loadLocal(0);
                 core(f, "arrayCount", 1).ret();
             }),
         "value 2 9",
         {"f"},
         std::string("k+\n") + kLongText + "0\ns0\nk\n" + kLongText + "1\ns1\nk\n" + kLongText + "2\ns2\nk\n"},
    };
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome, c.expected);
        EXPECT_EQ(runs.interpreted.printed, c.printed);
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames(c.compiled));
    }
}

// core.arrayCount of an array of Values in line: the count a loop that
// holds the array keeps, else the storage's bytes over 24, read as the
// array grows under the loop (a worklist) and of an empty array.
TEST(JitArrayCounts, CountsAreTheLibrarys) {
    const std::vector<JitTableCase> cases = {
        {"a sum whose loop tests the index against the count",
         mainReturnsF(4,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          loop(f, "fill", 1, 37, [&] { core(f.loadLocal(0).loadLocal(1), "arrayPush", 2).pop(); });
                          f.pushInt(0).storeLocal(2).pushInt(0).storeLocal(3);
                          f.label("sum").loadLocal(3).loadLocal(0);
                          core(f, "arrayCount", 1).ltInt().jumpIfFalse("summed");
                          f.loadLocal(2).loadLocal(0).loadLocal(3).arrLoad().addInt().storeLocal(2);
                          f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("sum").label("summed");
                          f.loadLocal(2).pushInt(1000).mulInt().loadLocal(0);
                          core(f, "arrayCount", 1).addInt().ret();
                      }),
         "value 2 666037",
         {"f"}},
        {"a worklist read while it grows, each value below 50 leading to two more",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          core(f.loadLocal(0).pushFloat(1.0), "arrayPush", 2).pop();
                          f.pushInt(0).storeLocal(1).label("walk").loadLocal(1).loadLocal(0);
                          core(f, "arrayCount", 1).ltInt().jumpIfFalse("walked");
                          f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(2);
                          f.loadLocal(1).pushInt(1).addInt().storeLocal(1);
                          f.loadLocal(2).pushFloat(50.0).lt().jumpIfFalse("walk");
                          core(f.loadLocal(0).loadLocal(2).pushFloat(2.0).mul(), "arrayPush", 2).pop();
                          core(f.loadLocal(0).loadLocal(2).pushFloat(3.0).mul(), "arrayPush", 2).pop();
                          f.jump("walk").label("walked").loadLocal(1).ret();
                      }),
         "value 2 65",
         {"f"}},
        {"new arrays counted in a loop, one element more each round",
         mainReturnsF(4,
                      [](FunctionBuilder& f) {
                          f.pushInt(0).storeLocal(2);
                          loop(f, "rounds", 1, 4, [&] {
                              core(f, "newArray", 0).storeLocal(0);
                              f.loadLocal(2).pushInt(10).mulInt().loadLocal(0);
                              core(f, "arrayCount", 1).addInt().storeLocal(2);
                              f.pushInt(0).storeLocal(3).label("push").loadLocal(3).loadLocal(1).ltInt();
                              f.jumpIfFalse("pushed");
                              core(f.loadLocal(0).loadLocal(3), "arrayPush", 2).pop();
                              f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("push").label("pushed");
                              f.loadLocal(2).pushInt(10).mulInt().loadLocal(0);
                              core(f, "arrayCount", 1).addInt().storeLocal(2);
                          });
                          f.loadLocal(2).ret();
                      }),
         "value 2 10203",
         {"f"}},
    };
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitArrayPushesTests
