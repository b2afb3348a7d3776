// Elements of arrays of Strings read as the key of the dictionary or set
// lookup right after: the lookup reads the element where the array holds
// it, without a share. Each case runs with the JIT off and on and must
// answer and fail alike, at the interpreter's offsets and frames. Keys are
// made at run time (each a text of its own, equal to a table's key only as
// text), so a lookup that took the element's address for its text, or the
// wrong element, answers wrongly; under ASan a key read after its text went
// shows as a use after free.

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitLentElementsTests {
namespace {

// Locals of f: 0 the texts, 1 the table, 2 i, 3 the sum.
constexpr std::uint16_t kLentLocals = 4;

// How the keys in the array are made.
enum class Keys : std::uint8_t {
    Made,      // by sums at run time: texts that keep their key hash
    Constant,  // the program's constants, pushed as they are: compiled code
               // holds them without a share, so they keep no hash
};

// Local 0: "k" + n for each n (made by sums, or the program's constants);
// -1 gives "zz", in no table.
FunctionBuilder& madeTexts(FunctionBuilder& f, std::initializer_list<std::int64_t> ns, Keys keys = Keys::Made) {
    core(f, "newArray", 0).storeLocal(0);
    for (const std::int64_t n : ns) {
        f.loadLocal(0);
        if (keys == Keys::Constant) {
            f.pushString(n < 0 ? "zz" : "k" + std::to_string(n));
        } else if (n < 0) {
            f.pushString("z").pushString("z").add();
        } else {
            f.pushString("k").pushInt(n).toString().add();
        }
        core(f, "arrayPush", 2).pop();
    }
    return f;
}

// Local 1: a dictionary of "k<n>" -> value(n) for n below count, or a set
// of those texts (constants, so not the array's texts).
FunctionBuilder& keyedTable(FunctionBuilder& f, std::int64_t count, bool set, bool floats = false) {
    if (set) {
        core(f, "setNew", 0).storeLocal(1);
    } else {
        newDict(f, 1);
    }
    for (std::int64_t n = 0; n < count; ++n) {
        f.loadLocal(1).pushString("k" + std::to_string(n));
        if (set) {
            core(f, "setInsert", 2).pop();
            continue;
        }
        if (floats) {
            f.pushFloat(0.5 + static_cast<double>(n));
        } else {
            f.pushInt(10 * (n + 1));
        }
        core(f, "dictSet", 3).pop();
    }
    return f;
}

// Keys k2 k0 zz k2 k1 k0 asked of a table of k0 and k1 through `row`: the
// answers as the bits of a tally, first key highest, times 10, plus the
// table's count.
std::function<void(ProgramBuilder&)> tallyOverTexts(const char* row, bool set, Keys keys = Keys::Made) {
    return mainReturnsF(kLentLocals, [row, set, keys](FunctionBuilder& f) {
        keyedTable(madeTexts(f, {2, 0, -1, 2, 1, 0}, keys), 2, set).pushInt(0).storeLocal(3);
        loop(f, "walk", 2, 6, [&] {
            core(f.loadLocal(1).loadLocal(0).loadLocal(2).arrLoad(), row, 2).jumpIfFalse("no");
            f.loadLocal(3).pushInt(2).mulInt().pushInt(1).addInt().storeLocal(3).jump("next");
            f.label("no").loadLocal(3).pushInt(2).mulInt().storeLocal(3).label("next");
        });
        core(f.loadLocal(3).pushInt(10).mulInt().loadLocal(1), set ? "setCount" : "dictCount", 1).addInt().ret();
    });
}

TEST(JitLentElements, AnswersOfContainsInsertAndRemove) {
    checkJitCases<JitTableCase>({
        {"dictContains", tallyOverTexts("dictContains", false), "value 2 192", {"f"}},
        {"setContains", tallyOverTexts("setContains", true), "value 2 192", {"f"}},
        {"setInsert", tallyOverTexts("setInsert", true), "value 2 404", {"f"}},
        {"setRemove", tallyOverTexts("setRemove", true), "value 2 180", {"f"}},
        {"dictContains, constant keys", tallyOverTexts("dictContains", false, Keys::Constant), "value 2 192", {"f"}},
        {"setContains, constant keys", tallyOverTexts("setContains", true, Keys::Constant), "value 2 192", {"f"}},
        {"setInsert, constant keys", tallyOverTexts("setInsert", true, Keys::Constant), "value 2 404", {"f"}},
        {"setRemove, constant keys", tallyOverTexts("setRemove", true, Keys::Constant), "value 2 180", {"f"}},
    });
}

// Keys that keep no hash (constants compiled code holds without a share):
// the entries a read finds, the nil of a missing key (which fails where it
// is used, at the interpreter's offset), and keys inserted into a set found
// again by texts made at run time (which look for them at the hash they
// keep).
TEST(JitLentElements, ConstantKeysKeepNoHashYetAnswerAsInterpreted) {
    checkJitCases<JitTableCase>({
        {"reads through a nil test, a table grown past one chain",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          madeTexts(f, {2, 0, -1, 11, 1, 7}, Keys::Constant);
                          keyedTable(f, 12, false).pushInt(0).storeLocal(3);
                          loop(f, "sum", 2, 6, [&] {
                              f.loadLocal(1).loadLocal(0).loadLocal(2).arrLoad();
                              core(f, "dictGet", 2).jumpIfNil("none").loadLocal(3).addInt().storeLocal(3);
                              f.jump("next").label("none").loadLocal(3).pushInt(1000).addInt().storeLocal(3);
                              f.label("next");
                          });
                          f.loadLocal(3).ret();
                      }),
         "value 2 1260",
         {"f"}},
        {"a missing key's nil added to an Int",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          madeTexts(f, {1, -1}, Keys::Constant);
                          keyedTable(f, 2, false).pushInt(0).storeLocal(3);
                          loop(f, "sum", 2, 2, [&] {
                              f.loadLocal(3).loadLocal(1).loadLocal(0).loadLocal(2).arrLoad();
                              core(f, "dictGet", 2).label("fail").add().storeLocal(3);
                          });
                          f.loadLocal(3).ret();
                      }),
         "error arithmetic requires numeric operands",
         {"f"},
         1},
        {"constant keys inserted into a set, asked for by made texts",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          madeTexts(f, {3, 0, 3, 9, 5, 0, 12, 4, 8, 1}, Keys::Constant);
                          core(f, "setNew", 0).storeLocal(1);
                          loop(f, "fill", 2, 10,
                               [&] { core(f.loadLocal(1).loadLocal(0).loadLocal(2).arrLoad(), "setInsert", 2).pop(); });
                          // Bit n set where "k" + n is in the set.
                          f.pushInt(0).storeLocal(3);
                          loop(f, "ask", 2, 14, [&] {
                              f.loadLocal(1).pushString("k").loadLocal(2).toString().add();
                              core(f, "setContains", 2).jumpIfFalse("no");
                              f.loadLocal(3).pushInt(1).loadLocal(2).shl().bitOr().storeLocal(3);
                              f.label("no");
                          });
                          core(f.loadLocal(3).pushInt(100).mulInt().loadLocal(1), "setCount", 1).addInt().ret();
                      }),
         // k0 k1 k3 k4 k5 k8 k9 k12: 0b1001100111011 = 4923, 8 keys.
         "value 2 492308",
         {"f"}},
    });
}

TEST(JitLentElements, LookupsAnswerAsInterpreted) {
    checkJitCases<JitTableCase>({
        {"reads taken by an Int sum in a loop",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          madeTexts(f, {2, 0, 2, 1});
                          keyedTable(f, 3, false).pushInt(0).storeLocal(3);
                          loop(f, "sum", 2, 4, [&] {
                              f.loadLocal(3).loadLocal(1).loadLocal(0).loadLocal(2).arrLoad();
                              core(f, "dictGet", 2).addInt().storeLocal(3);
                          });
                          f.loadLocal(3).ret();
                      }),
         "value 2 90",
         {"f"}},
        {"reads through a nil test, one key missing",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          madeTexts(f, {1, -1, 0});
                          keyedTable(f, 2, false).pushInt(0).storeLocal(3);
                          loop(f, "sum", 2, 3, [&] {
                              f.loadLocal(1).loadLocal(0).loadLocal(2).arrLoad();
                              core(f, "dictGet", 2).jumpIfNil("none").loadLocal(3).addInt().storeLocal(3);
                              f.jump("next").label("none").loadLocal(3).pushInt(1000).addInt().storeLocal(3);
                              f.label("next");
                          });
                          f.loadLocal(3).ret();
                      }),
         "value 2 1030",
         {"f"}},
        {"Float reads taken by generic arithmetic, outside a loop",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          madeTexts(f, {1, 0});
                          keyedTable(f, 2, false, true);
                          f.loadLocal(1).loadLocal(0).pushInt(0).arrLoad();
                          core(f, "dictGet", 2).pushFloat(0.25).mul().loadLocal(1).loadLocal(0).pushInt(1).arrLoad();
                          core(f, "dictGet", 2).add().ret();
                      }),
         "value 3 0.875",
         {"f"}},
        {"records read by field",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          madeTexts(f, {2, 0, 2, 1});
                          newDict(f, 1);
                          for (std::int64_t n = 0; n < 3; ++n) {
                              f.loadLocal(1).pushString("k" + std::to_string(n)).newStruct("Entry");
                              core(f.pushInt(10 * (n + 1)).setField("score"), "dictSet", 3).pop();
                          }
                          f.pushInt(0).storeLocal(3);
                          loop(f, "sum", 2, 4, [&] {
                              f.loadLocal(3).loadLocal(1).loadLocal(0).loadLocal(2).arrLoad();
                              core(f, "dictGet", 2).getField("score").addInt().storeLocal(3);
                          });
                          f.loadLocal(3).ret();
                      }),
         "value 2 90",
         {"f"}},
        {"a set keeps its own key when the element it took is replaced",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          madeTexts(f, {5});
                          core(f, "setNew", 0).storeLocal(1);
                          core(f.loadLocal(1).loadLocal(0).pushInt(0).arrLoad(), "setInsert", 2).pop();
                          f.loadLocal(0).pushInt(0).pushString("k").pushInt(6).toString().add().arrStore().pop();
                          core(f.loadLocal(1).pushString("k5"), "setContains", 2).jumpIfFalse("lost");
                          core(f.loadLocal(1).loadLocal(0).pushInt(0).arrLoad(), "setContains", 2).jumpIfTrue("lost");
                          f.pushInt(1).ret().label("lost").pushInt(0).ret();
                      }),
         "value 2 1",
         {"f"}},
    });
}

// An element read, then replaced while the read waits on the operand stack
// for its lookup: the lookup must still see the old text, which only the
// read's share keeps alive (texts past 40 bytes, which no cache shares, made
// in a loop whose slot moves on). Lent instead, the lookup would read a text
// already freed.
TEST(JitLentElements, ElementReplacedBeforeItsLookup) {
    const std::string stem(44, 'x');
    const auto replacedThenAsked = [stem](const char* row) {
        return mainReturnsF(kLentLocals, [stem, row](FunctionBuilder& f) {
            core(f, "newArray", 0).storeLocal(0);
            loop(f, "make", 2, 2,
                 [&] { core(f.loadLocal(0).pushString(stem).loadLocal(2).toString().add(), "arrayPush", 2).pop(); });
            keyedTable(f, 0, false);
            core(f.loadLocal(1).pushString(stem + "0").pushInt(7), "dictSet", 3).pop();
            f.loadLocal(1).loadLocal(0).pushInt(0).arrLoad();
            f.loadLocal(0).pushInt(0).pushString("y").pushInt(1).toString().add().arrStore().pop();
            core(f, row, 2);
            if (std::string_view(row) == "dictGet") f.pushInt(1).addInt();
            f.ret();
        });
    };
    checkJitCases<JitTableCase>({
        {"dictContains", replacedThenAsked("dictContains"), "value 1 true", {"f"}},
        {"dictGet", replacedThenAsked("dictGet"), "value 2 8", {"f"}},
    });
}

TEST(JitLentElements, FailuresAsInterpreted) {
    checkJitCases<JitTableCase>({
        {"an element past the end",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          keyedTable(madeTexts(f, {0, 1}), 2, false);
                          f.loadLocal(1).loadLocal(0).pushInt(2).label("fail").arrLoad();
                          core(f, "dictContains", 2).ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"an element at -1",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          keyedTable(madeTexts(f, {0, 1}), 2, true);
                          f.loadLocal(1).loadLocal(0).pushInt(-1).label("fail").arrLoad();
                          core(f, "setContains", 2).ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"past the end in a loop of a callee",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             b.function("f", 0, 0).call("g").ret();
             FunctionBuilder& g = b.function("g", 0, kLentLocals);
             keyedTable(madeTexts(g, {1, 0, 1}), 2, true);
             loop(g, "walk", 2, 5, [&] {
                 g.loadLocal(1).loadLocal(0).loadLocal(2).label("fail").arrLoad();
                 core(g, "setContains", 2).pop();
             });
             g.pushInt(0).ret();
         },
         "error ArrLoad: index out of range",
         {"f", "g"},
         0,
         "g"},
        {"a missing key taken by a typed Int sum",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          keyedTable(madeTexts(f, {0, -1}), 2, false).pushInt(0).storeLocal(3);
                          loop(f, "sum", 2, 2, [&] {
                              f.loadLocal(3).loadLocal(1).loadLocal(0).loadLocal(2).arrLoad();
                              core(f, "dictGet", 2).addInt().storeLocal(3);
                          });
                          f.loadLocal(3).ret();
                      }),
         "exception bad variant access",
         {"f"}},
        {"a missing key taken by generic arithmetic",
         mainReturnsF(kLentLocals,
                      [](FunctionBuilder& f) {
                          keyedTable(madeTexts(f, {0, -1}), 2, false, true);
                          f.loadLocal(1).loadLocal(0).pushInt(1).arrLoad();
                          core(f, "dictGet", 2).pushFloat(1.0).add().label("fail").ret();
                      }),
         "error arithmetic requires numeric operands",
         {"f"},
         0},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitLentElementsTests
