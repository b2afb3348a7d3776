// The text of a value and the sum of two texts in compiled code: exactly the
// interpreter's text, its failures at the same offsets, with the JIT off and
// on. Compiled code returns no String, so each case prints its text.

#include <cmath>
#include <limits>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitToStringTests {
namespace {

// Takes one value off the stack, hands it to the host's print and pops the answer, so the stack
// ends as it was before the value was pushed. The argument is evaluated first:
// print(f.loadLocal(1)) emits the load, then the call. It returns f so that the emitting chain can
// go on.
FunctionBuilder& print(FunctionBuilder& f) { return f.callHostId(kDebugModule, kPrintId, 1).pop(); }

// One row is used to build two programs, and push runs more than once within the first, so push
// must emit the same code each time and leave exactly one value on the stack.
struct ToStringCase {
    std::string_view name;
    std::function<void(FunctionBuilder&)> push;  // the value converted
    // Held without the line's end, which the comparison adds.
    std::string printed;
};

// f() { print(ToString(v)); print(TryToString(v)); return 0 }, compiled.
TEST(JitToString, TextOfEachKindIsTheInterpreters) {
    // It has to be constexpr: the lambdas below read it without capturing it, which a plain const
    // double would not allow.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The Ints sit on both sides of a change in digit count (9 and -10) and at both ends of the
    // 64-bit range, where the smallest has no positive counterpart. Floats are written with up to
    // 17 significant digits, so 0.1 gives 0.10000000000000001 while 2.0 gives just 2. The sign
    // survives where the number hardly shows it: -0.0 gives -0, and the NaN of inf - inf, negative
    // on x86, gives -nan where the constant gives nan.
    const ToStringCase cases[] = {
        {"Int zero", [](FunctionBuilder& f) { f.pushInt(0); }, "0"},
        {"Int -1", [](FunctionBuilder& f) { f.pushInt(-1); }, "-1"},
        {"largest Int", [](FunctionBuilder& f) { f.pushInt(std::numeric_limits<std::int64_t>::max()); },
         "9223372036854775807"},
        {"smallest Int", [](FunctionBuilder& f) { f.pushInt(std::numeric_limits<std::int64_t>::min()); },
         "-9223372036854775808"},
        {"Int of one digit below ten", [](FunctionBuilder& f) { f.pushInt(9); }, "9"},
        {"Int at ten", [](FunctionBuilder& f) { f.pushInt(-10); }, "-10"},
        {"Int of ten digits", [](FunctionBuilder& f) { f.pushInt(1000000000); }, "1000000000"},
        {"Int of eighteen nines", [](FunctionBuilder& f) { f.pushInt(-999999999999999999); }, "-999999999999999999"},
        {"Int computed in a register", [](FunctionBuilder& f) { f.pushInt(6).pushInt(-7).mulInt(); }, "-42"},
        {"integral Float", [](FunctionBuilder& f) { f.pushFloat(2.0); }, "2"},
        {"Float with 17 digits", [](FunctionBuilder& f) { f.pushFloat(0.1); }, "0.10000000000000001"},
        {"Float sum", [](FunctionBuilder& f) { f.pushFloat(0.1).pushFloat(0.2).add(); }, "0.30000000000000004"},
        {"smallest subnormal Float", [](FunctionBuilder& f) { f.pushFloat(5e-324); }, "4.9406564584124654e-324"},
        {"huge Float", [](FunctionBuilder& f) { f.pushFloat(1e300); }, "1.0000000000000001e+300"},
        {"Float past 2^63", [](FunctionBuilder& f) { f.pushFloat(1e21); }, "1e+21"},
        {"NaN", [](FunctionBuilder& f) { f.pushFloat(kInf).pushFloat(kInf).sub(); }, "-nan"},
        {"quiet NaN constant", [](FunctionBuilder& f) { f.pushFloat(std::numeric_limits<double>::quiet_NaN()); },
         "nan"},
        {"+inf", [](FunctionBuilder& f) { f.pushFloat(kInf); }, "inf"},
        {"-inf", [](FunctionBuilder& f) { f.pushFloat(-kInf); }, "-inf"},
        {"-0.0", [](FunctionBuilder& f) { f.pushFloat(-0.0); }, "-0"},
        {"true", [](FunctionBuilder& f) { f.pushBool(true); }, "true"},
        {"false from a comparison", [](FunctionBuilder& f) { f.pushInt(1).pushInt(2).gtInt(); }, "false"},
        {"String", [](FunctionBuilder& f) { f.pushString("text"); }, "text"},
        {"empty String", [](FunctionBuilder& f) { f.pushString(""); }, ""},
    };
    std::vector<JitTableCase> table;
    for (const ToStringCase& c : cases) {
        // The row carries no printed text, only the outcome and the demand that f be compiled; the
        // texts are compared in the second loop. The init-capture copies push, so the builder does
        // not depend on c.
        table.push_back({c.name,
                         mainReturnsF(0,
                                      [push = c.push](FunctionBuilder& f) {
                                          push(f);
                                          f.toString();
                                          print(f);
                                          // The first conversion and its print used the value up,
                                          // so it is pushed anew for TryToString.
                                          push(f);
                                          f.tryToString();
                                          print(f).pushInt(0).ret();
                                      }),
                         "value 2 0",
                         {"f"}});
    }
    checkJitCases(table);
    // The texts themselves, which the interpreter gives.
    for (const ToStringCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        // mainReturnsF gives back a function that fills a builder; here it is applied to b at
        // once. Only ToString is printed, so the output is a single line.
        mainReturnsF(0, [push = c.push](FunctionBuilder& f) {
            push(f);
            f.toString();
            print(f).pushInt(0).ret();
        })(b);
        // The row "Int -1" must therefore print exactly "-1\n"; an extra or missing line fails
        // too.
        EXPECT_EQ(runProgram(b.load(), {}, true, registerCoreAndDebug).printed, c.printed + "\n");
    }
}

// checkJitCases is given vectors of this type and of JitTableCase alike, so it reads the members
// by name: renaming one here breaks the calls. An empty compiled list means that f is expected to
// stay interpreted.
struct TextCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;
    std::vector<std::string> compiled;
    // Set only in rows that fail. There the label "fail" stands directly before the failing
    // instruction, and the 1 is counted from that label: the pushes before it differ from row to
    // row, while the number does not.
    std::optional<std::uint32_t> failAt = std::nullopt;
    std::string printed = "";
};

// ToString of nil is an error, while TryToString answers nil and the function goes on. A
// dictionary has no text either, so TryToString gives nil for it as well, but that function is not
// compiled.
TEST(JitToString, NilFailsOrAnswersNilAndOtherKindsStayInterpreted) {
    const std::vector<TextCase> cases = {
        {"ToString of nil fails just past itself",
         mainReturnsF(0, [](FunctionBuilder& f) { f.pushNil().label("fail").toString().pop().pushInt(0).ret(); }),
         "error type conversion failed",
         {"f"},
         1},
        {"TryToString of nil is nil",
         mainReturnsF(0, [](FunctionBuilder& f) { print(f.pushNil().tryToString()).pushInt(0).ret(); }),
         "value 2 0",
         {"f"},
         std::nullopt,
         "nil\n"},
        {"a dictionary stays interpreted",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          print(f.loadLocal(0).tryToString()).pushInt(0).ret();
                      }),
         "value 2 0",
         {},
         std::nullopt,
         "nil\n"},
        {"an Int read from a dictionary, which may be nil, stays interpreted",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          // Stores 5 under key 1, then asks for key 2, which was never set:
                          // dictGet answers nil and the line printed is "nil", not "5".
                          f.loadLocal(0).pushInt(1).pushInt(5);
                          core(f, "dictSet", 3).pop().loadLocal(0).pushInt(2);
                          print(core(f, "dictGet", 2).tryToString()).pushInt(0).ret();
                      }),
         "value 2 0",
         {},
         std::nullopt,
         "nil\n"},
    };
    checkJitCases(cases);
}

// Most rows guard against a sum written into a text that something else still holds: another
// local, the stack, or the other operand. The failing rows check that adding a text to a number or
// nil fails from compiled code with Add's own message; subtracting texts has a different message
// and leaves f interpreted.
TEST(JitToString, SumsOfTexts) {
    const std::vector<TextCase> cases = {
        {"two constants",
         mainReturnsF(0, [](FunctionBuilder& f) { print(f.pushString("ab").pushString("cd").add()).pushInt(0).ret(); }),
         "value 2 0",
         {"f"},
         std::nullopt,
         "abcd\n"},
        {"s = s + text of i, the local's text appended to",
         mainReturnsF(2,
                      [](FunctionBuilder& f) {
                          f.pushString("").storeLocal(1);
                          // Twelve appends, each stored back into the local it read: i runs from 0
                          // to 11, and the last two add two digits each, giving 14 characters.
                          loop(f, "l", 0, 12, [&] { f.loadLocal(1).loadLocal(0).toString().add().storeLocal(1); });
                          print(f.loadLocal(1)).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"},
         std::nullopt,
         "01234567891011\n"},
        {"a copy kept before the append keeps its text",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          // The text is summed at run time rather than taken from a constant, then
                          // locals 1 and 2 both hold it.
                          f.pushString("x").pushInt(1).toString().add().storeLocal(1).loadLocal(1).storeLocal(2);
                          // Growing local 1's text in place here would turn local 2's "x1" into
                          // "x1y"; the two prints tell them apart.
                          f.loadLocal(1).pushString("y").add().storeLocal(1);
                          print(f.loadLocal(2));
                          print(f.loadLocal(1)).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"},
         std::nullopt,
         "x1\nx1y\n"},
        {"a sum stored elsewhere leaves the local's text",
         mainReturnsF(2,
                      [](FunctionBuilder& f) {
                          f.pushString("x").pushInt(1).toString().add().storeLocal(0);
                          // The left operand is local 0 but the sum goes to local 1, so local 0
                          // must still read "x1" afterwards. The next line does the same with a
                          // sum that is only printed.
                          f.loadLocal(0).pushString("y").add().storeLocal(1);
                          print(f.loadLocal(0).pushString("z").add());
                          print(f.loadLocal(0));
                          print(f.loadLocal(1)).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"},
         std::nullopt,
         "x1z\nx1\nx1y\n"},
        {"a prefix before a fresh text, into another local",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          loop(f, "l", 0, 3, [&] {
                              f.pushString("item-").loadLocal(0).pushInt(10).mulInt().toString().add().storeLocal(1);
                              // Printed inside the loop, so each text is seen before the next
                              // round overwrites local 1.
                              print(f.loadLocal(1));
                          });
                          f.pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"},
         std::nullopt,
         "item-0\nitem-10\nitem-20\n"},
        {"a text added to itself",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          f.pushString("ab").pushString("c").add().storeLocal(0);
                          // Both operands and the target are one text. An append that changed or
                          // moved the left side before reading the right would not give "abcabc".
                          f.loadLocal(0).loadLocal(0).add().storeLocal(0);
                          print(f.loadLocal(0)).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"},
         std::nullopt,
         "abcabc\n"},
        {"the text of a sum read twice",
         mainReturnsF(0,
                      [](FunctionBuilder& f) {
                          // After dup the stack holds "ab" twice; the sum uses up only the upper
                          // one. The first print therefore takes "abc" and the second the
                          // untouched "ab" beneath it.
                          f.pushString("a").pushString("b").add().dup().pushString("c").add();
                          print(f);
                          print(f).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"},
         std::nullopt,
         "abc\nab\n"},
        {"String plus Int fails",
         mainReturnsF(
             0, [](FunctionBuilder& f) { f.pushString("a").pushInt(1).label("fail").add().pop().pushInt(0).ret(); }),
         "error Add requires (String, String) or numeric operands",
         {"f"},
         1},
        {"Float plus String fails",
         mainReturnsF(
             0,
             [](FunctionBuilder& f) { f.pushFloat(1.5).pushString("a").label("fail").add().pop().pushInt(0).ret(); }),
         "error Add requires (String, String) or numeric operands",
         {"f"},
         1},
        {"nil plus String fails",
         mainReturnsF(
             0, [](FunctionBuilder& f) { f.pushNil().pushString("a").label("fail").add().pop().pushInt(0).ret(); }),
         "error Add requires (String, String) or numeric operands",
         {"f"},
         1},
        {"String minus String stays interpreted",
         mainReturnsF(
             0,
             [](FunctionBuilder& f) { f.pushString("a").pushString("b").label("fail").sub().pop().pushInt(0).ret(); }),
         "error arithmetic requires numeric operands",
         {},
         1},
    };
    checkJitCases(cases);
}

// A text followed by an Int's text, for each length of text in front (up to
// and past the 16 bytes a key holds inline and the 40 up to which equal
// texts are shared) and each width and sign of Int: made into a local
// (written over the text the local alone held), appended to a local's own
// text, and used as a dictionary's key, inserted and found again (four of
// them made in a loop into one local).
TEST(JitToString, IntsJoinedToEachPrefix) {
    // In two groups: a function much larger is left to the interpreter.
    const std::vector<std::vector<std::int64_t>> groups = {
        {0, 7, -7, 99},
        {-100, 9999, 10000, 123456789},
        {-1000000000000, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}};
    // The widths of the Ints carry the sums across the limits: the 15-byte prefix makes 16 bytes
    // with 7 and 17 with -7. The 17-byte one reaches at most 37, with the 20 characters of the
    // smallest Int, so only the last prefix passes 40.
    const std::string prefixes[] = {"",
                                    "k",
                                    "fifteen-bytes--",
                                    "sixteen-bytes---",
                                    "seventeen-bytes--",
                                    "a-prefix-longer-than-any-text-shared-with-another"};
    std::vector<TextCase> cases;
    std::vector<std::string> names;
    // Each case's name is a view into this vector. Were it to grow, its strings would move and
    // earlier views could dangle, so room for every prefix and group is reserved first; names must
    // also outlive the check.
    names.reserve(std::size(prefixes) * groups.size());
    for (const std::string& prefix : prefixes) {
        for (const std::vector<std::int64_t>& ints : groups) {
            names.push_back("prefix '" + prefix + "', from " + std::to_string(ints.front()));
            // Built in the order f prints. For prefix "k" and the first group: k0, k7, k-7, k99,
            // then the texts joined without the prefix, 07-799, then the values read back, 0, 7,
            // -7, 99, and last the loop's 0 to 3.
            std::string printed;
            std::string sum;
            for (const std::int64_t v : ints) {
                printed += prefix + std::to_string(v) + "\n";
                sum += std::to_string(v);
            }
            printed += sum + "\n";
            for (const std::int64_t v : ints) printed += std::to_string(v) + "\n";
            printed += "0\n1\n2\n3\n";
            // f(): locals 0 i, 1 t, 2 s, 3 d.
            cases.push_back({names.back(),
                             mainReturnsF(4,
                                          [prefix, ints](FunctionBuilder& f) {
                                              newDict(f, 3);
                                              f.pushString("").storeLocal(2);
                                              for (const std::int64_t v : ints) {
                                                  // Local 1 is rewritten for each Int after its former
                                                  // text became a key, so the keys already in the
                                                  // dictionary must not change with it; the lookups
                                                  // further down would miss them.
                                                  f.pushString(prefix).pushInt(v).toString().add().storeLocal(1);
                                                  print(f.loadLocal(1));
                                                  f.loadLocal(2).pushInt(v).toString().add().storeLocal(2);
                                                  // dictSet takes dictionary, key and value in this
                                                  // order: d[prefix + v] = v.
                                                  f.loadLocal(3).loadLocal(1).pushInt(v);
                                                  core(f, "dictSet", 3).pop();
                                              }
                                              print(f.loadLocal(2));
                                              loop(f, "more", 0, 4, [&] {
                                                  // The numbers are i * 1000003 + 1, that is 1,
                                                  // 1000004, 2000007 and 3000010. None is among the
                                                  // groups' Ints, so no earlier entry is overwritten.
                                                  f.pushString(prefix).loadLocal(0).pushInt(1000003).mulInt();
                                                  f.pushInt(1).addInt().toString().add().storeLocal(1);
                                                  f.loadLocal(3).loadLocal(1).loadLocal(0);
                                                  core(f, "dictSet", 3).pop();
                                              });
                                              for (const std::int64_t v : ints) {
                                                  // The 0 waits beneath the lookup for the addInt that
                                                  // follows. dictGet may answer nil, and converting
                                                  // its answer directly keeps a function interpreted,
                                                  // as an earlier test shows; the sum is an Int, so f
                                                  // can compile. The key is joined afresh, so it must
                                                  // be found by its bytes.
                                                  f.pushInt(0).loadLocal(3).pushString(prefix).pushInt(v);
                                                  f.toString().add();
                                                  print(core(f, "dictGet", 2).addInt().toString());
                                              }
                                              loop(f, "again", 0, 4, [&] {
                                                  f.pushInt(0).loadLocal(3).pushString(prefix).loadLocal(0);
                                                  // Must repeat the arithmetic of the loop that stored
                                                  // these keys; the value found is i itself.
                                                  f.pushInt(1000003).mulInt().pushInt(1).addInt().toString().add();
                                                  print(core(f, "dictGet", 2).addInt().toString());
                                              });
                                              f.pushInt(0).ret();
                                          }),
                             "value 2 0",
                             {"f"},
                             std::nullopt,
                             printed});
        }
    }
    checkJitCases(cases);
}

// Texts compared by Eq and Neq: equal where they hold the same bytes,
// whichever objects hold them; a text is never equal to another kind. f
// returns 10 * (a == b) + (a != b), each through a branch, compiled.
TEST(JitToString, TextsCompared) {
    // left and right are each emitted twice, once for Eq and once for Neq, and must push one value
    // each time.
    struct Pair {
        std::string_view name;
        std::function<void(FunctionBuilder&)> left;
        std::function<void(FunctionBuilder&)> right;
        bool equal;
    };
    const auto text = [](std::string t) { return [t](FunctionBuilder& f) { f.pushString(t); }; };
    // Joins at run time, so the result is a text apart from a constant with the same bytes.
    const auto joined = [](std::string a, std::string b) {
        return [a, b](FunctionBuilder& f) { f.pushString(a).pushString(b).add(); };
    };
    const Pair pairs[] = {
        {"one constant twice", text("ab"), text("ab"), true},
        {"equal texts made apart", text("ab"), joined("a", "b"), true},
        {"same length, other bytes", joined("a", "b"), joined("a", "c"), false},
        {"a prefix", text("ab"), joined("ab", "c"), false},
        {"two empty texts", text(""), joined("", ""), true},
        {"a text and an Int", text("1"), [](FunctionBuilder& f) { f.pushInt(1); }, false},
        {"nil and a text", [](FunctionBuilder& f) { f.pushNil(); }, text(""), false},
        {"a local's text with itself", [](FunctionBuilder& f) { f.loadLocal(0); },
         [](FunctionBuilder& f) { f.loadLocal(0); }, true},
    };
    std::vector<JitTableCase> cases;
    std::vector<std::string> expected;
    expected.reserve(std::size(pairs));
    for (const Pair& p : pairs) {
        // Equal texts give 10 and others 1. An Eq and a Neq that contradict each other show as
        // well: both true would give 11, both false 0.
        expected.push_back(p.equal ? "value 2 10" : "value 2 1");
        cases.push_back({p.name,
                         mainReturnsF(2,
                                      [p](FunctionBuilder& f) {
                                          // Local 0 becomes "x7", which only the row comparing a
                                          // local with itself reads. Local 1 gathers the answer
                                          // and starts at 0, so a branch not taken adds nothing.
                                          f.pushString("x").pushInt(7).toString().add().storeLocal(0);
                                          f.pushInt(0).storeLocal(1);
                                          p.left(f);
                                          p.right(f);
                                          f.eq().jumpIfFalse("unequal").pushInt(10).storeLocal(1);
                                          f.label("unequal");
                                          // Eq used up both operands, so they are pushed again; a
                                          // joined text is thus made anew for Neq.
                                          p.left(f);
                                          p.right(f);
                                          f.neq().jumpIfFalse("equal").loadLocal(1).pushInt(1).addInt();
                                          f.storeLocal(1).label("equal").loadLocal(1).ret();
                                      }),
                         expected.back(),
                         {"f"}});
    }
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitToStringTests
