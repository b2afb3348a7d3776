// Compiled code makes texts through the interpreter's own makers (sums,
// str.concat, str.fromInt, ToString), so a short text it makes may be a
// share of an equal one made before. Its sums into a text only their slot
// holds must then never reach a text the cache or another value holds: a
// text appended to reads as before through every other holder, and the same
// text made again afterwards reads as it was made. Compiled code returns no
// String, so each case prints its texts.

#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "script/stdlib/str_module.h"
#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitSharedTextsTests {
namespace {

void registerCoreDebugAndStr(VirtualMachine& vm) {
    registerCoreAndDebug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

FunctionBuilder& strCall(FunctionBuilder& f, std::string_view function, std::uint32_t argCount) {
    const auto id = BrackwenScript::Script::VM::findHostFunctionId("str", function);
    return f.callHostId(id->moduleId, id->fnId, argCount);
}

FunctionBuilder& printShown(FunctionBuilder& f) { return f.callHostId(kDebugModule, kPrintId, 1).pop(); }

// "k" + ToString(1)
FunctionBuilder& sumK1(FunctionBuilder& f) { return f.pushString("k").pushInt(1).toString().add(); }

struct PrintCase {
    std::string_view name;
    std::function<void(FunctionBuilder&)> body;  // f's, locals 0 to 3
    std::string printed;
    // False where f stays interpreted, as a StoreLocal into a local the
    // operand stack still reads keeps it.
    bool compiles = true;
};

// Each case's f, called by main, prints alike interpreted and compiled, and
// compiles where the case says. Each runs on a thread of its own, whose cache
// of short texts starts empty and in use (texts the other tests made may
// have put the test thread's cache out of use for a while).
void checkPrintsAlike(std::span<const PrintCase> cases) {
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto build = mainReturnsF(4, [&](FunctionBuilder& f) {
            c.body(f);
            f.pushInt(0).ret();
        });
        ProgramBuilder b;
        build(b);
        const BytecodeProgram program = b.load();
        std::thread([&] {
            const BothRuns runs = runBothWays(program, {}, registerCoreDebugAndStr);
            EXPECT_EQ(runs.interpreted.outcome, "value 2 0");
            EXPECT_EQ(runs.interpreted.printed, c.printed);
            EXPECT_EQ(sortedNames(runs.compiled.compiled),
                      c.compiles ? std::vector<std::string>{"f"} : std::vector<std::string>{});
        }).join();
    }
}

TEST(JitSharedTexts, SumsInPlaceNeverReachAnotherHoldersText) {
    const PrintCase cases[] = {
        {"a local's sum appended to, then made again",
         [](FunctionBuilder& f) {
             sumK1(f).storeLocal(0).loadLocal(0).pushString("x").add().storeLocal(0);
             printShown(sumK1(f));
             printShown(f.loadLocal(0));
         },
         "k1\nk1x\n"},
        {"str.concat of str.fromInt appended to, then made again",
         [](FunctionBuilder& f) {
             strCall(strCall(f.pushString("c").pushInt(6), "fromInt", 1), "concat", 2).storeLocal(0);
             strCall(f.loadLocal(0).pushString("!"), "concat", 2).storeLocal(0);
             printShown(strCall(strCall(f.pushString("c").pushInt(6), "fromInt", 1), "concat", 2));
             printShown(f.loadLocal(0));
         },
         "c6\nc6!\n"},
        {"a number's text joined after a prefix, then made again",
         [](FunctionBuilder& f) {
             f.pushString("p").pushInt(55).toString().add().storeLocal(0);
             printShown(f.pushInt(55).toString());
             printShown(f.loadLocal(0));
         },
         "55\np55\n"},
        {"a Float's text joined, then made again",
         [](FunctionBuilder& f) {
             f.pushFloat(2.5).toString().storeLocal(0).loadLocal(0).pushString("!").add().storeLocal(0);
             printShown(f.pushFloat(2.5).toString());
             printShown(f.loadLocal(0));
         },
         "2.5\n2.5!\n"},
        {"a local appended to while an array element holds the same text",
         [](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(1);
             core(sumK1(f.loadLocal(1)), "arrayPush", 2).pop();
             sumK1(f).storeLocal(0).loadLocal(0).pushString("y").add().storeLocal(0);
             printShown(f.loadLocal(1).pushInt(0).arrLoad());
             printShown(f.loadLocal(0));
         },
         "k1\nk1y\n"},
        {"a building loop whose first pieces are short, each step kept",
         [](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(1);
             f.pushString("").storeLocal(0);
             loop(f, "build", 2, 20, [&] {
                 f.loadLocal(0).pushString("ab").add().storeLocal(0);
                 core(f.loadLocal(1).loadLocal(0), "arrayPush", 2).pop();
             });
             for (std::int64_t i : {0, 1, 2}) printShown(f.loadLocal(1).pushInt(i).arrLoad());
             printShown(strCall(f.loadLocal(0), "len", 1));
         },
         "ab\nabab\nababab\n40\n"},
    };
    checkPrintsAlike(cases);
}

// ToString or str.fromInt of an Int that Add or str.concat takes at once, a
// String left of it, runs as one step that writes the number's digits
// after the left text (in it, where only its slot holds it). Every other
// holder of that text, and the hash it keeps as a key, must see the sum as
// the two steps make it.
TEST(JitSharedTexts, NumbersJoinedAtOnceReadAsTheTwoStepsMakeThem) {
    // Past the texts the cache shares, so that a sum's text is its slot's alone.
    const std::string kLong = "a text longer than the short texts shared, ";
    ASSERT_GT(kLong.size(), Value::kSharedTextLimit);
    const auto fromInt = [](FunctionBuilder& f) -> FunctionBuilder& { return strCall(f, "fromInt", 1); };
    const auto concat = [](FunctionBuilder& f) -> FunctionBuilder& { return strCall(f, "concat", 2); };
    const PrintCase cases[] = {
        {"a constant prefix before numbers in a loop, the constant left as it was",
         [&](FunctionBuilder& f) {
             loop(f, "words", 2, 3, [&] {
                 printShown(concat(fromInt(f.pushString("w").loadLocal(2).pushInt(-7).mulInt())));
                 printShown(f.pushString("v").loadLocal(2).toString().add());
             });
             printShown(f.pushString("w"));
         },
         "w0\nv0\nw-7\nv1\nw-14\nv2\nw\n"},
        {"the smallest Int after a prefix, by both joins",
         [&](FunctionBuilder& f) {
             printShown(concat(fromInt(f.pushString("n").pushInt(std::numeric_limits<std::int64_t>::min()))));
             printShown(f.pushString("n").pushInt(std::numeric_limits<std::int64_t>::min()).toString().add());
         },
         "n-9223372036854775808\nn-9223372036854775808\n"},
        {"a key's text appended to in place is found by its new text",
         [&](FunctionBuilder& f) {
             newDict(f, 1);
             f.pushString(kLong).pushInt(1).toString().add().storeLocal(0);
             core(f.loadLocal(1).loadLocal(0).pushInt(5), "dictSet", 3).pop();
             f.loadLocal(0).pushInt(2).toString().add().storeLocal(0);
             core(f.loadLocal(1).pushString(kLong + "12").pushInt(7), "dictSet", 3).pop();
             printShown(core(f.loadLocal(1).loadLocal(0), "dictGet", 2));
             printShown(core(f.loadLocal(1).loadLocal(0), "dictContains", 2));
         },
         "7\ntrue\n"},
        {"a copy in another local keeps its text",
         [&](FunctionBuilder& f) {
             f.pushString(kLong).pushInt(1).toString().add().storeLocal(0).loadLocal(0).storeLocal(1);
             f.loadLocal(0).pushInt(2).toString().add().storeLocal(0);
             printShown(strCall(f.loadLocal(1), "len", 1));
             printShown(strCall(f.loadLocal(0), "len", 1));
         },
         std::to_string(kLong.size() + 1) + "\n" + std::to_string(kLong.size() + 2) + "\n"},
        {"a sum the operand stack holds twice keeps its text below the join",
         [&](FunctionBuilder& f) {
             f.pushString(kLong).pushString("b").add().dup().pushInt(1);
             printShown(strCall(printShown(strCall(concat(fromInt(f)), "len", 1)), "len", 1));
             f.pushString(kLong).pushString("d").add().dup().pushInt(23).toString().add();
             printShown(strCall(printShown(strCall(f, "len", 1)), "len", 1));
         },
         std::to_string(kLong.size() + 2) + "\n" + std::to_string(kLong.size() + 1) + "\n" +
             std::to_string(kLong.size() + 3) + "\n" + std::to_string(kLong.size() + 1) + "\n"},
        {"a local's text still read below a sum stored into that local",
         [&](FunctionBuilder& f) {
             f.pushString(kLong).pushString("a").add().storeLocal(0).loadLocal(0);
             f.pushString("b").pushInt(7).toString().add().storeLocal(0);
             // A text of the same size made now takes the place of any text let go.
             f.pushString(kLong).pushString("zz").add().storeLocal(2);
             printShown(strCall(f, "len", 1));
             printShown(f.loadLocal(0));
         },
         std::to_string(kLong.size() + 1) + "\nb7\n", false},
        {"a library result appended to in place",
         [&](FunctionBuilder& f) { printShown(concat(fromInt(strCall(f.pushString("ab"), "upper", 1).pushInt(-5)))); },
         "AB-5\n"},
    };
    checkPrintsAlike(cases);
}

// A sum of a text and a number's text into a slot that alone holds a text
// is written over that text (no new one made). Texts past the cache's short
// ones, so that a sum's text is its slot's alone: every other holder of a
// text the slot held, the hash a key keeps and the room the text had must
// read as when each sum is a new text.
TEST(JitSharedTexts, NumbersJoinedOverASoleTextReadAsNewTexts) {
    const std::string kLong = "a text longer than the short texts shared, ";
    ASSERT_GT(kLong.size(), Value::kSharedTextLimit);
    const auto fromInt = [](FunctionBuilder& f) -> FunctionBuilder& { return strCall(f, "fromInt", 1); };
    const auto concat = [](FunctionBuilder& f) -> FunctionBuilder& { return strCall(f, "concat", 2); };
    // (i - 6) * i^7 for i in 0 .. 12: zero, both signs, one to nine digits.
    std::string numbers;
    std::string lengths;
    for (std::int64_t i = 0; i <= 12; ++i) {
        std::int64_t v = i - 6;
        for (int k = 0; k < 7; ++k) v *= i;
        numbers += kLong + std::to_string(v) + "\n" + "p" + std::to_string(v) + "\n";
    }
    for (std::size_t i = 0; i < 40; ++i)
        lengths += std::to_string(kLong.size() + 10 * (i + 1) + (i < 10 ? 1 : 2)) + "\n";
    const PrintCase cases[] = {
        {"numbers of each sign and length, by both joins, a short prefix after a long one",
         [&](FunctionBuilder& f) {
             loop(f, "numbers", 2, 13, [&] {
                 f.loadLocal(2).pushInt(6).subInt().storeLocal(3);
                 for (int k = 0; k < 7; ++k) f.loadLocal(3).loadLocal(2).mulInt().storeLocal(3);
                 printShown(f.pushString(kLong).loadLocal(3).toString().add().storeLocal(0).loadLocal(0));
                 printShown(concat(fromInt(f.pushString("p").loadLocal(3))).storeLocal(1).loadLocal(1));
                 f.pushString(kLong).pushString("!").add().storeLocal(1);
             });
         },
         numbers},
        {"the smallest Int, then one digit and an empty prefix over it",
         [&](FunctionBuilder& f) {
             f.pushString(kLong).pushInt(std::numeric_limits<std::int64_t>::min()).toString().add().storeLocal(0);
             printShown(f.loadLocal(0));
             printShown(f.pushString(kLong).pushInt(5).toString().add().storeLocal(0).loadLocal(0));
             printShown(concat(fromInt(f.pushString("").pushInt(-3))).storeLocal(0).loadLocal(0));
         },
         kLong + "-9223372036854775808\n" + kLong + "5\n-3\n"},
        {"a copy in another local keeps its text while the local's is written over",
         [&](FunctionBuilder& f) {
             f.pushString(kLong).pushInt(1).toString().add().storeLocal(0).loadLocal(0).storeLocal(1);
             f.pushString(kLong).pushInt(2).toString().add().storeLocal(0);
             concat(fromInt(f.pushString(kLong).pushInt(3))).storeLocal(0);
             printShown(f.loadLocal(1));
             printShown(f.loadLocal(0));
         },
         kLong + "1\n" + kLong + "3\n"},
        {"array elements keep the texts a local held in a loop",
         [&](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(1);
             loop(f, "push", 2, 3, [&] {
                 f.pushString(kLong).loadLocal(2).toString().add().storeLocal(0);
                 core(f.loadLocal(1).loadLocal(0), "arrayPush", 2).pop();
             });
             for (std::int64_t i : {0, 1, 2}) printShown(f.loadLocal(1).pushInt(i).arrLoad());
         },
         kLong + "0\n" + kLong + "1\n" + kLong + "2\n"},
        {"a text looked up as a key, written over, is found by its new text",
         [&](FunctionBuilder& f) {
             newDict(f, 1);
             core(f.loadLocal(1).pushString(kLong + "2").pushInt(7), "dictSet", 3).pop();
             f.pushString(kLong).pushInt(1).toString().add().storeLocal(0);
             printShown(core(f.loadLocal(1).loadLocal(0), "dictContains", 2));
             f.pushString(kLong).pushInt(2).toString().add().storeLocal(0);
             printShown(core(f.loadLocal(1).loadLocal(0), "dictContains", 2));
             concat(fromInt(f.pushString(kLong).pushInt(1))).storeLocal(0);
             printShown(core(f.loadLocal(1).loadLocal(0), "dictContains", 2));
         },
         "false\ntrue\nfalse\n"},
        {"a prefix growing across reallocations, then a short text where the long one was",
         [&](FunctionBuilder& f) {
             f.pushString(kLong).storeLocal(1);
             loop(f, "grow", 2, 40, [&] {
                 f.loadLocal(1).pushString("0123456789").add().storeLocal(1);
                 f.loadLocal(1).loadLocal(2).toString().add().storeLocal(0);
                 printShown(strCall(f.loadLocal(0), "len", 1));
             });
             printShown(f.pushString("x").pushInt(9).toString().add().storeLocal(0).loadLocal(0));
             printShown(strCall(f.loadLocal(1), "len", 1));
         },
         lengths + "x9\n" + std::to_string(kLong.size() + 400) + "\n"},
    };
    checkPrintsAlike(cases);
}

// s = s + t where another holder (a constant, another local, an array, the
// cache of short texts) shares s's text makes the sum a text of s's own,
// which the appends after it then change in place. No other holder may see
// those appends, and a key's hash is forgotten when its text grows.
TEST(JitSharedTexts, AppendsToASharedTextMakeATextOfTheLocalsOwn) {
    std::string grown;
    for (int i = 1; i <= 30; ++i) grown += std::to_string(5 + 10 * i) + "\n";
    const PrintCase cases[] = {
        {"a constant's text appended to in a loop, the constant kept",
         [](FunctionBuilder& f) {
             f.pushString("ab").storeLocal(0);
             loop(f, "grow", 2, 4,
                  [&] { printShown(f.loadLocal(0).pushString("c").add().storeLocal(0).loadLocal(0)); });
             printShown(f.pushString("ab"));
         },
         "abc\nabcc\nabccc\nabcccc\nab\n"},
        {"a copy in another local and an array element keep their texts across appends",
         [](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(3);
             sumK1(f).storeLocal(0).loadLocal(0).storeLocal(1);
             core(f.loadLocal(3).loadLocal(0), "arrayPush", 2).pop();
             loop(f, "grow", 2, 3, [&] { f.loadLocal(0).pushString("x").add().storeLocal(0); });
             printShown(f.loadLocal(1));
             printShown(f.loadLocal(3).pushInt(0).arrLoad());
             printShown(f.loadLocal(0));
             printShown(sumK1(f));
         },
         "k1\nk1\nk1xxx\nk1\n"},
        {"a text added to itself",
         [](FunctionBuilder& f) {
             f.pushString("ab").storeLocal(0);
             f.loadLocal(0).loadLocal(0).add().storeLocal(0).loadLocal(0).loadLocal(0).add().storeLocal(0);
             printShown(f.loadLocal(0));
         },
         "abababab\n"},
        {"a library result's own text takes the shared text in front",
         [](FunctionBuilder& f) {
             f.pushString("p").storeLocal(0);
             strCall(f.loadLocal(0).pushString("q"), "upper", 1).add().storeLocal(0);
             printShown(f.loadLocal(0).pushString("r").add().storeLocal(0).loadLocal(0));
             printShown(f.pushString("p"));
         },
         "pQr\np\n"},
        {"a key looked up, then appended to, is found by its new text",
         [](FunctionBuilder& f) {
             newDict(f, 1);
             core(f.loadLocal(1).pushString("k1x").pushInt(3), "dictSet", 3).pop();
             f.pushString("k").storeLocal(0).loadLocal(0).pushString("1").add().storeLocal(0);
             printShown(core(f.loadLocal(1).loadLocal(0), "dictContains", 2));
             f.loadLocal(0).pushString("x").add().storeLocal(0);
             printShown(core(f.loadLocal(1).loadLocal(0), "dictContains", 2));
         },
         "false\ntrue\n"},
        {"a text grown across reallocations from one another local keeps",
         [](FunctionBuilder& f) {
             f.pushString("start").storeLocal(1).loadLocal(1).storeLocal(0);
             loop(f, "grow", 2, 30, [&] {
                 f.loadLocal(0).pushString("0123456789").add().storeLocal(0);
                 printShown(strCall(f.loadLocal(0), "len", 1));
             });
             printShown(f.loadLocal(1));
         },
         grown + "start\n"},
    };
    checkPrintsAlike(cases);
}

// A new sum stored into a local is made over whatever the local held: a
// text another local holds too (which keeps it), an Int, nothing. Sums of
// two texts and of a text and an Int, short and long, each read back as
// made, and the other local's text as it was.
TEST(JitSharedTexts, NewSumsStoredOverWhatTheLocalHeldReadAsMade) {
    const std::string kLong = "a text longer than the short texts shared, ";
    ASSERT_GT(kLong.size(), Value::kSharedTextLimit);
    // locals: 0 the sum's, 1 the text it shares first, 2 i, 3 the left text
    const auto overEach = [](FunctionBuilder& f, const std::string& label, const std::function<void()>& sum) {
        loop(f, label, 2, 2, [&] {
            f.loadLocal(1).storeLocal(0);
            sum();
            printShown(f.storeLocal(0).loadLocal(0));
            f.loadLocal(2).storeLocal(0);
            sum();
            printShown(f.storeLocal(0).loadLocal(0));
            f.pushNil().storeLocal(0);
            sum();
            printShown(f.storeLocal(0).loadLocal(0));
        });
        printShown(f.loadLocal(1));
    };
    std::string texts;
    std::string numbers;
    for (const std::string& left : {std::string("ab"), kLong}) {
        for (int i = 0; i < 2; ++i) {
            for (int held = 0; held < 3; ++held) {
                texts += left + "cd" + std::to_string(i) + "\n";
                numbers += left + std::to_string(-31 * i) + "\n";
            }
        }
        texts += kLong + "\n";
        numbers += kLong + "\n";
    }
    const PrintCase cases[] = {
        {"two texts",
         [&](FunctionBuilder& f) {
             f.pushString(kLong).pushString("").add().storeLocal(1);
             for (const std::string& left : {std::string("ab"), kLong}) {
                 f.pushString(left).pushString("").add().storeLocal(3);
                 overEach(f, "over" + std::to_string(left.size()),
                          [&] { f.loadLocal(3).pushString("cd").loadLocal(2).toString().add().add(); });
             }
         },
         texts},
        {"a text and an Int",
         [&](FunctionBuilder& f) {
             f.pushString(kLong).pushString("").add().storeLocal(1);
             for (const std::string& left : {std::string("ab"), kLong}) {
                 f.pushString(left).pushString("").add().storeLocal(3);
                 overEach(f, "over" + std::to_string(left.size()),
                          [&] { f.loadLocal(3).loadLocal(2).pushInt(-31).mulInt().toString().add(); });
             }
         },
         numbers},
    };
    checkPrintsAlike(cases);
}

// s = s + a + b + ...: a chain of joins stored back into s appends to s's
// own text from its first sum on, numbers worked out on the way and joined
// as texts included. The chain must leave every other holder of that text
// as it was, and a chain that reads s again on the way (or whose operand
// stack holds s) must read s as it was before the chain.
TEST(JitSharedTexts, ChainsOfJoinsStoredBackReadAsTheirSteps) {
    const PrintCase cases[] = {
        {"a line of words and spaces grown in a loop, a word local kept",
         [](FunctionBuilder& f) {
             f.pushString("").storeLocal(0).pushString("or").storeLocal(1);
             loop(f, "grow", 2, 3, [&] {
                 f.loadLocal(0).loadLocal(1).add().pushString(" ").add().storeLocal(0);
                 printShown(f.loadLocal(0));
             });
             printShown(f.loadLocal(1));
         },
         "or \nor or \nor or or \nor\n"},
        {"a chain that reads the stored local again",
         [](FunctionBuilder& f) {
             sumK1(f).storeLocal(0);
             f.loadLocal(0).pushString("+").add().loadLocal(0).add().storeLocal(0);
             printShown(f.loadLocal(0));
             f.loadLocal(0).pushString("=").add().pushString("(").loadLocal(0).add().add().storeLocal(0);
             printShown(f.loadLocal(0));
         },
         "k1+k1\nk1+k1=(k1+k1\n"},
        {"a chain over a text an array element and another local share",
         [](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(3);
             sumK1(f).storeLocal(0).loadLocal(0).storeLocal(1);
             core(f.loadLocal(3).loadLocal(0), "arrayPush", 2).pop();
             loop(f, "grow", 2, 2,
                  [&] { f.loadLocal(0).pushString("a").add().pushString("b").loadLocal(1).add().add().storeLocal(0); });
             printShown(f.loadLocal(0));
             printShown(f.loadLocal(1));
             printShown(f.loadLocal(3).pushInt(0).arrLoad());
             printShown(sumK1(f));
         },
         "k1abk1abk1\nk1\nk1\nk1\n"},
        {"a chain onto a constant's text, the constant kept",
         [](FunctionBuilder& f) {
             f.pushString("ab").storeLocal(0);
             f.loadLocal(0).pushString("c").add().pushString("d").add().storeLocal(0);
             printShown(f.loadLocal(0));
             printShown(f.pushString("ab"));
         },
         "abcd\nab\n"},
        {"numbers worked out on the way joined as texts, another holder of the text kept",
         [](FunctionBuilder& f) {
             sumK1(f).storeLocal(0).loadLocal(0).storeLocal(1);
             loop(f, "grow", 2, 3, [&] {
                 f.loadLocal(0).loadLocal(2).toString().add().pushString(":").add();
                 f.loadLocal(2).pushInt(37).mulInt().pushInt(10).mod().pushInt(5).subInt().toString().add();
                 f.pushString(";").add().storeLocal(0);
             });
             printShown(f.loadLocal(0));
             printShown(f.loadLocal(1));
         },
         "k10:-5;1:2;2:-1;\nk1\n"},
        {"a chain from one local's text and numbers stored into another",
         [](FunctionBuilder& f) {
             f.pushString("a text longer than short").pushString("!").add().storeLocal(0);
             loop(f, "grow", 2, 2, [&] {
                 f.loadLocal(0).loadLocal(2).toString().add().pushString(";").add().storeLocal(1);
                 printShown(f.loadLocal(1));
             });
             printShown(f.loadLocal(0));
         },
         "a text longer than short!0;\na text longer than short!1;\na text longer than short!\n"},
        {"a number whose Mod could fail joined in a chain",
         [](FunctionBuilder& f) {
             f.pushString("").storeLocal(0).pushInt(7).storeLocal(3);
             loop(f, "grow", 2, 3, [&] {
                 f.loadLocal(0).pushString("<").add().loadLocal(2).pushInt(9).addInt().loadLocal(3).mod();
                 f.toString().add().storeLocal(0);
             });
             printShown(f.loadLocal(0));
         },
         "<2<3<4\n"},
        {"a key grown by a chain is found by its new text",
         [](FunctionBuilder& f) {
             newDict(f, 1);
             core(f.loadLocal(1).pushString("k1xy").pushInt(3), "dictSet", 3).pop();
             sumK1(f).storeLocal(0);
             printShown(core(f.loadLocal(1).loadLocal(0), "dictContains", 2));
             f.loadLocal(0).pushString("x").add().pushString("y").add().storeLocal(0);
             printShown(core(f.loadLocal(1).loadLocal(0), "dictContains", 2));
         },
         "false\ntrue\n"},
    };
    checkPrintsAlike(cases);
}

// A short sum is put together in registers and found in the cache by its
// own bytes up to the packed length, by a hash past it. Sums of every
// length around that limit made in a compiled loop (a text and a number's
// digits, two texts), each kept in an array, read as made and equal the
// same text made split elsewhere.
TEST(JitSharedTexts, ShortSumsAroundThePackedLengthReadAsMade) {
    ASSERT_EQ(Value::kPackedTextLimit, 15u);
    // locals: 0 kept, 1 grown text or number, 2 i
    const auto printKept = [](FunctionBuilder& f, std::int64_t count) {
        loop(f, "print", 2, count, [&] { printShown(f.loadLocal(0).loadLocal(2).arrLoad()); });
    };
    const PrintCase cases[] = {
        {"a text of 12 bytes and numbers of 1 to 5 digits, both signs",
         [&](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(0);
             f.pushInt(1).storeLocal(1);
             loop(f, "sums", 2, 6, [&] {
                 core(f.loadLocal(0).pushString("abcdefghijkl").loadLocal(1).toString().add(), "arrayPush", 2).pop();
                 f.loadLocal(0).pushString(std::string("ab\0defghijk", 12));
                 core(f.pushInt(0).loadLocal(1).subInt().toString().add(), "arrayPush", 2).pop();
                 f.loadLocal(1).pushInt(10).mulInt().pushInt(3).subInt().storeLocal(1);
             });
             printKept(f, 12);
         },
         [] {
             std::string printed;
             for (const std::string n : {"1", "7", "67", "667", "6667", "66667"}) {
                 printed += "abcdefghijkl" + n + "\n" + std::string("ab\0defghijk", 12) + "-" + n + "\n";
             }
             return printed;
         }()},
        {"two texts, 12 bytes before 1 to 6, each equal to the sum split one byte earlier",
         [&](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(0);
             f.pushString("").storeLocal(1);
             loop(f, "sums", 2, 6, [&] {
                 f.loadLocal(1).pushString("z").add().storeLocal(1);
                 core(f.loadLocal(0).pushString("0123456789ab").loadLocal(1).add(), "arrayPush", 2).pop();
                 f.pushString("0123456789ab").loadLocal(1).add();
                 f.pushString("0123456789a").pushString("b").loadLocal(1).add().add().eq();
                 printShown(f);
             });
             printKept(f, 6);
         },
         "true\ntrue\ntrue\ntrue\ntrue\ntrue\n0123456789abz\n0123456789abzz\n0123456789abzzz\n"
         "0123456789abzzzz\n0123456789abzzzzz\n0123456789abzzzzzz\n"},
    };
    checkPrintsAlike(cases);
}

// In a + b + c the inner sum a + b is written over the text its slot kept
// from the round before, where only that slot holds it. Every sum kept
// elsewhere (an array's element, a local) must read as made, whatever the
// lengths before and after: short and long, growing and shrinking, a text
// added to itself, and a number's text after the inner sum.
TEST(JitSharedTexts, InnerSumsWrittenOverReadAsTheirSteps) {
    const std::string kLong = "a text longer than the short texts shared, ";
    ASSERT_GT(kLong.size(), Value::kSharedTextLimit);
    // locals: 0 parts, 1 kept, 2 i, 3 part
    const auto parts = [&](FunctionBuilder& f) {
        core(f, "newArray", 0).storeLocal(0);
        for (const std::string& part : {std::string("ab"), kLong, std::string("c"), kLong + kLong, std::string("")})
            core(f.loadLocal(0).pushString(part), "arrayPush", 2).pop();
        core(f, "newArray", 0).storeLocal(1);
    };
    const auto part = [](FunctionBuilder& f, std::int64_t shift) -> FunctionBuilder& {
        return f.loadLocal(0).loadLocal(2).pushInt(shift).addInt().pushInt(5).mod().arrLoad();
    };
    const auto keepAndPrintLengths = [](FunctionBuilder& f) {
        loop(f, "print", 2, 10, [&] { printShown(strCall(f.loadLocal(1).loadLocal(2).arrLoad(), "len", 1)); });
    };
    // The lengths of parts[(i + x) % 5] for i in 0 .. 9 and the shifts given.
    const std::size_t lengths[] = {2, kLong.size(), 1, 2 * kLong.size(), 0};
    const auto expected = [&](std::initializer_list<std::int64_t> shifts, std::size_t extra) {
        std::string printed;
        for (std::int64_t i = 0; i < 10; ++i) {
            std::size_t n = extra;
            for (std::int64_t x : shifts) n += lengths[(i + x) % 5];
            printed += std::to_string(n) + "\n";
        }
        return printed;
    };
    const PrintCase cases[] = {
        {"three parts of every length, each sum kept in an array",
         [&](FunctionBuilder& f) {
             parts(f);
             loop(f, "fill", 2, 10, [&] {
                 f.loadLocal(1);
                 part(part(part(f, 0), 1).add(), 3).add();
                 core(f, "arrayPush", 2).pop();
             });
             keepAndPrintLengths(f);
         },
         expected({0, 1, 3}, 0)},
        {"four parts, a separator between the first two",
         [&](FunctionBuilder& f) {
             parts(f);
             loop(f, "fill", 2, 10, [&] {
                 f.loadLocal(1);
                 part(part(part(f, 4).pushString("-").add(), 2).add(), 1).add();
                 core(f, "arrayPush", 2).pop();
             });
             keepAndPrintLengths(f);
         },
         expected({4, 2, 1}, 1)},
        {"a part added to itself, then a number's text",
         [&](FunctionBuilder& f) {
             parts(f);
             loop(f, "fill", 2, 10, [&] {
                 part(f, 0).storeLocal(3);
                 f.loadLocal(1).loadLocal(3).loadLocal(3).add().loadLocal(2).toString().add();
                 core(f, "arrayPush", 2).pop();
             });
             keepAndPrintLengths(f);
         },
         expected({0, 0}, 1)},
        {"the last two sums' texts read back",
         [&](FunctionBuilder& f) {
             parts(f);
             loop(f, "fill", 2, 10, [&] {
                 f.loadLocal(1).pushString("<");
                 part(f, 2).add().pushString(">").add();
                 core(f, "arrayPush", 2).pop();
             });
             printShown(f.loadLocal(1).pushInt(8).arrLoad());
             printShown(f.loadLocal(1).pushInt(9).arrLoad());
         },
         "<ab>\n<" + kLong + ">\n"},
    };
    checkPrintsAlike(cases);
}

// The record f returns, {first = rows[0].label, again = rows[6].label} of
// the rows it filled, each label as its text and the address of the text
// block that holds it, from a run on a thread of its own (whose cache of
// short texts starts empty and in use), with main interpreted.
struct LabelPair {
    std::string first;
    std::string again;
    bool oneBlock = false;
    std::vector<std::string> compiled;
};

LabelPair labelsOfRows(const BytecodeProgram& program, bool jit) {
    LabelPair labels;
    std::thread([&] {
        VirtualMachine vm;
        registerCoreAndDebug(vm);
        std::uint64_t calls = 0;
        if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(calls, true));
        const Value pair = vm.callFunctionRaw(program, "main", {});
        ASSERT_TRUE(pair.is(BrackwenScript::Script::Runtime::ValueKind::Struct));
        const auto& fields = pair.asStruct()->fields;
        const std::string& first = fields.find(std::string_view("first"))->second.asString();
        const std::string& again = fields.find(std::string_view("again"))->second.asString();
        labels = {first, again, &first == &again, {}};
        if (jit) {
            const auto* table = vm.jit->dispatchTable();
            for (std::uint64_t i = 0; i < table->count; ++i) {
                if (table->entries[i].code != nullptr) labels.compiled.push_back(program.functions[i].name);
            }
        }
    }).join();
    return labels;
}

// A short text a chain of sums leaves in a record is shared with the equal
// text made before, as the interpreter shares it: a million rows with a
// few labels keep a few texts, not one block each. f fills 60 records
// {label = <chain>, id = i}, whose chain gives 6 labels in turn, and
// returns the labels of rows 0 and 6, which must be one text.
TEST(JitSharedTexts, ShortSumsLeftInRecordsShareTheEqualText) {
    const auto texts = [](FunctionBuilder& f, std::uint32_t local, std::initializer_list<std::string_view> items) {
        core(f, "newArray", 0).storeLocal(local);
        for (std::string_view item : items)
            core(f.loadLocal(local).pushString(std::string(item)), "arrayPush", 2).pop();
    };
    // locals: 0 rows, 1 i, 2 firsts, 3 lasts, 4 label
    const auto first = [](FunctionBuilder& f) -> FunctionBuilder& {
        return f.loadLocal(2).loadLocal(1).pushInt(3).mod().arrLoad();
    };
    const auto last = [](FunctionBuilder& f) -> FunctionBuilder& {
        return f.loadLocal(3).loadLocal(1).pushInt(2).mod().arrLoad();
    };
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> label;  // pushes the label
        std::string_view firstLabel;
    };
    const Case cases[] = {
        {"a first text, a space and a last text",
         [&](FunctionBuilder& f) { last(first(f).pushString(" ").add()).add(); }, "ada hart"},
        {"a first text, a dash and a number's text",
         [&](FunctionBuilder& f) { first(f).pushString("-").add().loadLocal(1).pushInt(2).mod().toString().add(); },
         "ada-0"},
        {"the chain stored in a local, then into the record",
         [&](FunctionBuilder& f) {
             last(first(f).pushString(" ").add()).add().storeLocal(4);
             f.loadLocal(4);
         },
         "ada hart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        b.function("main", 0, 0).call("f").ret();
        FunctionBuilder& f = b.function("f", 0, 5);
        texts(f, 2, {"ada", "brook", "cyd"});
        texts(f, 3, {"hart", "isle"});
        core(f, "newArray", 0).storeLocal(0);
        loop(f, "fill", 1, 60, [&] {
            f.loadLocal(0).newStruct("Row");
            c.label(f);
            core(f.setField("label").loadLocal(1).setField("id"), "arrayPush", 2).pop();
        });
        f.newStruct("Pair").loadLocal(0).pushInt(0).arrLoad().getField("label").setField("first");
        f.loadLocal(0).pushInt(6).arrLoad().getField("label").setField("again").ret();
        const BytecodeProgram program = b.load();
        const LabelPair interpreted = labelsOfRows(program, false);
        const LabelPair compiled = labelsOfRows(program, true);
        EXPECT_EQ(interpreted.first, c.firstLabel);
        EXPECT_EQ(interpreted.again, c.firstLabel);
        EXPECT_TRUE(interpreted.oneBlock);
        EXPECT_EQ(compiled.first, c.firstLabel);
        EXPECT_EQ(compiled.again, c.firstLabel);
        EXPECT_EQ(compiled.compiled, std::vector<std::string>{"f"});
        EXPECT_TRUE(compiled.oneBlock);
    }
}

// A failure after texts were written over reports the interpreter's offset
// and call stack: f, called by g, joins numbers into a local and divides by
// zero in its fourth round.
TEST(JitSharedTexts, FailureAfterTextsWrittenOverIsTheInterpreters) {
    const std::string kLong = "a text longer than the short texts shared, ";
    ProgramBuilder b;
    b.function("main", 0, 0).call("g").ret();
    b.function("g", 0, 0).call("f").pushInt(1).addInt().ret();
    FunctionBuilder& f = b.function("f", 0, 2);
    loop(f, "l", 1, 6, [&] {
        printShown(f.pushString(kLong).loadLocal(1).toString().add().storeLocal(0).loadLocal(0));
        f.pushInt(10).pushInt(3).loadLocal(1).subInt().div().pop();
    });
    f.pushInt(0).ret();
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {}, registerCoreDebugAndStr);
    EXPECT_TRUE(runs.interpreted.outcome.starts_with("error division by zero")) << runs.interpreted.outcome;
    EXPECT_EQ(runs.interpreted.printed, kLong + "0\n" + kLong + "1\n" + kLong + "2\n" + kLong + "3\n");
    EXPECT_TRUE(hasName(runs.compiled.compiled, "f"));
}

// An array of texts filled in a loop whose body holds the array on the
// operand stack through an inner loop that grows the text pushed, and whose
// elements are read after it, by str.len: the walk meets the pushes before
// the reads where it follows the code's order.
TEST(JitSharedTexts, TextsPushedAcrossAnInnerLoopAndMeasuredAfter) {
    const PrintCase cases[] = {
        {"lengths 1 to 4",
         [](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(0);
             loop(f, "fill", 1, 4, [&] {
                 f.loadLocal(0).pushString("t").storeLocal(2).pushInt(0).storeLocal(3);
                 f.label("grow").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("grown");
                 f.loadLocal(2).pushString("x").add().storeLocal(2);
                 f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("grow").label("grown");
                 core(f.loadLocal(2), "arrayPush", 2).pop();
             });
             loop(f, "read", 1, 4, [&] {
                 f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(2);
                 printShown(strCall(f.loadLocal(2), "len", 1));
             });
         },
         "1\n2\n3\n4\n"},
    };
    checkPrintsAlike(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitSharedTextsTests
