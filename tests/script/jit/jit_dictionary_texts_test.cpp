// Dictionaries whose values are Strings in compiled code: filled with
// constants and made texts under Int and text keys, read into locals (a
// share of the text each), compared, measured, counted and tested, read
// where the key is missing (nil, which fails or answers as the interpreter
// does), and overwritten or removed while a text read from them is still in
// use. Each case runs with the JIT off and on and must answer, fail (text,
// offset, call stack) and print alike; the cases name exactly the functions
// that end up with native code.

#include <cstdint>
#include <string>
#include <vector>

#include "script/stdlib/str_module.h"
#include "script/vm/value.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::Runtime::ValueKind;

constexpr std::uint32_t kTextModule = 2;
constexpr std::uint32_t kTextLen = 2;
constexpr std::uint32_t kTextContains = 3;

// The modules the programs call: core, debug (print) and str.
void registerTextModules(VirtualMachine& vm) {
    registerCoreAndDebug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

// d[key] = text, both constants.
FunctionBuilder& putText(FunctionBuilder& fn, std::uint32_t dict, std::int64_t key, const std::string& text) {
    fn.loadLocal(dict).pushInt(key).pushString(text);
    return core(fn, "dictSet", 3).pop();
}
// Pushes d[key] for a constant key.
FunctionBuilder& textAt(FunctionBuilder& fn, std::uint32_t dict, std::int64_t key) {
    fn.loadLocal(dict).pushInt(key);
    return core(fn, "dictGet", 2);
}
FunctionBuilder& lengthOf(FunctionBuilder& fn) { return fn.callHostId(kTextModule, kTextLen, 1); }

TEST(JitDictionaryTexts, FilledReadMeasuredAndCompared) {
    checkJitCases<JitTableCase>(
        {
            {"texts made in a loop under Int keys, read back and measured",
             mainReturnsF(4,
                          [](FunctionBuilder& fn) {
                              // d[i] = "item-" + i for i < 12; then the lengths of
                              // d[(i * 5) % 12] summed, times 100, plus the count.
                              newDict(fn, 0);
                              loop(fn, "fill", 1, 12, [&] {
                                  fn.loadLocal(0).loadLocal(1).pushString("item-").loadLocal(1).toString().add();
                                  core(fn, "dictSet", 3).pop();
                              });
                              fn.pushInt(0).storeLocal(3);
                              loop(fn, "read", 1, 30, [&] {
                                  fn.loadLocal(0).loadLocal(1).pushInt(5).mulInt().pushInt(12).mod();
                                  core(fn, "dictGet", 2).storeLocal(2);
                                  fn.loadLocal(3).loadLocal(2);
                                  lengthOf(fn).addInt().storeLocal(3);
                              });
                              fn.loadLocal(3).pushInt(100).mulInt().loadLocal(0);
                              core(fn, "dictCount", 1).addInt().ret();
                          }),
             "value 2 18512",
             {"f"}},
            {"texts under text keys compared with a probe, present and missing",
             mainReturnsF(3,
                          [](FunctionBuilder& fn) {
                              // Bits: d["a"] == "x", d["b"] != "x", d["z"] == "x"
                              // (nil), d["z"] != "x", d["y"] == d["z"] (both
                              // nil), d["a"] == d["c"] (equal texts).
                              newDict(fn, 0);
                              for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
                                       {"a", "x"}, {"b", "y"}, {"c", "x"}}) {
                                  fn.loadLocal(0).pushString(key).pushString(text);
                                  core(fn, "dictSet", 3).pop();
                              }
                              const auto read = [&](const char* key) {
                                  fn.loadLocal(0).pushString(key);
                                  core(fn, "dictGet", 2);
                              };
                              fn.pushInt(0).storeLocal(1);
                              const auto bit = [&](int shift) {
                                  fn.jumpIfFalse("no" + std::to_string(shift))
                                      .loadLocal(1)
                                      .pushInt(1 << shift)
                                      .bitOr()
                                      .storeLocal(1)
                                      .label("no" + std::to_string(shift));
                              };
                              read("a");
                              fn.pushString("x").eq();
                              bit(0);
                              read("b");
                              fn.pushString("x").neq();
                              bit(1);
                              read("z");
                              fn.pushString("x").eq();
                              bit(2);
                              read("z");
                              fn.pushString("x").neq();
                              bit(3);
                              read("y");
                              read("z");
                              fn.eq();
                              bit(4);
                              read("a");
                              fn.storeLocal(2);
                              read("c");
                              fn.loadLocal(2).eq();
                              bit(5);
                              fn.loadLocal(1).ret();
                          }),
             "value 2 59",
             {"f"}},
            {"a read with a default where the key is missing, and the library's tests",
             mainReturnsF(4,
                          [](FunctionBuilder& fn) {
                              // For k < 6: t = d[k] or "none"; n += len(t), and
                              // 100 more where t contains "o".
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              putText(fn, 0, 3, "three");
                              putText(fn, 0, 4, "four");
                              fn.pushInt(0).storeLocal(3);
                              loop(fn, "keys", 1, 6, [&] {
                                  fn.loadLocal(0).loadLocal(1);
                                  core(fn, "dictGet", 2).storeLocal(2);
                                  fn.loadLocal(2).jumpIfNil("missing").pop().jump("present");
                                  fn.label("missing").pushString("none").storeLocal(2).label("present");
                                  fn.loadLocal(3).loadLocal(2);
                                  lengthOf(fn).addInt().storeLocal(3);
                                  fn.loadLocal(2).pushString("o").callHostId(kTextModule, kTextContains, 2);
                                  fn.jumpIfFalse("noO").loadLocal(3).pushInt(100).addInt().storeLocal(3).label("noO");
                              });
                              fn.loadLocal(3).ret();
                          }),
             "value 2 524",
             {"f"}},
            {"reads over a text only the local holds, present and missing",
             mainReturnsF(4,
                          [](FunctionBuilder& fn) {
                              // For i < 4: d[1] = "made-" + i, t = d[1], d[1] =
                              // "x" (t alone holds its text), t = d[1 + i % 2]
                              // (missing for odd i), n += len(t) or 100 for nil.
                              newDict(fn, 0);
                              fn.pushInt(0).storeLocal(3);
                              loop(fn, "rounds", 1, 4, [&] {
                                  fn.loadLocal(0).pushInt(1).pushString("made-").loadLocal(1).toString().add();
                                  core(fn, "dictSet", 3).pop();
                                  textAt(fn, 0, 1).storeLocal(2);
                                  putText(fn, 0, 1, "x");
                                  fn.loadLocal(0).pushInt(1).loadLocal(1).pushInt(2).mod().addInt();
                                  core(fn, "dictGet", 2).storeLocal(2);
                                  fn.loadLocal(2).jumpIfNil("none");
                                  lengthOf(fn).loadLocal(3).addInt().storeLocal(3).jump("next");
                                  fn.label("none").loadLocal(3).pushInt(100).addInt().storeLocal(3).label("next");
                              });
                              fn.loadLocal(3).ret();
                          }),
             "value 2 202",
             {"f"}},
            {"a line built from reads under text keys, in a loop",
             mainReturnsF(4,
                          [](FunctionBuilder& fn) {
                              // line = "" then, 3 times, line = line + tr["hi"] +
                              // " " + tr["bye"] + "; " (an append to the local's
                              // own text); its length, and whether it starts
                              // with the first translation.
                              newDict(fn, 0);
                              fn.loadLocal(0).pushString("hi").pushString("salut");
                              core(fn, "dictSet", 3).pop();
                              fn.loadLocal(0).pushString("bye").pushString("au revoir");
                              core(fn, "dictSet", 3).pop();
                              fn.pushString("").storeLocal(2);
                              loop(fn, "words", 1, 3, [&] {
                                  fn.loadLocal(2).loadLocal(0).pushString("hi");
                                  core(fn, "dictGet", 2).add().pushString(" ").add().loadLocal(0).pushString("bye");
                                  core(fn, "dictGet", 2).add().pushString("; ").add().storeLocal(2);
                              });
                              fn.loadLocal(2);
                              lengthOf(fn).pushInt(10).mulInt();
                              fn.loadLocal(2).pushString("salut").callHostId(kTextModule, 5, 2);
                              fn.jumpIfFalse("other").pushInt(1).addInt().label("other").ret();
                          }),
             "value 2 511",
             {"f"}},
            {"texts printed, nil among them",
             mainReturnsF(1,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "shown");
                              textAt(fn, 0, 1);
                              fn.callHostId(kDebugModule, kPrintId, 1).pop();
                              textAt(fn, 0, 2);
                              fn.callHostId(kDebugModule, kPrintId, 1).pop();
                              fn.pushInt(0).ret();
                          }),
             "value 2 0",
             {"f"}},
        },
        registerTextModules);
}

TEST(JitDictionaryTexts, MissingKeysFailAsTheInterpreterDoes) {
    checkJitCases<JitTableCase>(
        {
            {"the length of a missing key's nil, read into a local",
             mainReturnsF(2,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              textAt(fn, 0, 2).storeLocal(1);
                              fn.loadLocal(1).label("fail");
                              lengthOf(fn).ret();
                          }),
             "error host module id call failed: moduleId=2, fnId=2: str.len expected (String)",
             {"f"},
             0},
            {"a test of a missing key's nil, straight from the read, in a callee",
             [](ProgramBuilder& b) {
                 b.function("main", 0, 0).call("g").ret();
                 b.function("g", 0, 0).call("f").ret();
                 FunctionBuilder& fn = b.function("f", 0, 1);
                 newDict(fn, 0);
                 putText(fn, 0, 1, "one");
                 textAt(fn, 0, 9).pushString("o").label("fail").callHostId(kTextModule, kTextContains, 2).ret();
             },
             "error host module id call failed: moduleId=2, fnId=3: str.contains expected (String, String)",
             {"f", "g"},
             0},
            {"a missing key's nil forced",
             mainReturnsF(1,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              textAt(fn, 0, 3).label("fail").unwrap();
                              lengthOf(fn).ret();
                          }),
             "error forced unwrap of nil",
             {"f"},
             1},
            {"a missing key's nil added to a text",
             mainReturnsF(1,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              fn.pushString("n: ");
                              textAt(fn, 0, 2).label("fail").add();
                              lengthOf(fn).ret();
                          }),
             "error Add requires (String, String) or numeric operands",
             {"f"},
             1},
            {"a text added to a missing key's nil",
             mainReturnsF(1,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              textAt(fn, 0, 1);
                              textAt(fn, 0, 2).label("fail").add();
                              lengthOf(fn).ret();
                          }),
             "error Add requires (String, String) or numeric operands",
             {"f"},
             1},
            {"two missing keys' nils added",
             mainReturnsF(1,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              textAt(fn, 0, 3);
                              textAt(fn, 0, 2).label("fail").add();
                              lengthOf(fn).ret();
                          }),
             "error arithmetic requires numeric operands",
             {"f"},
             1},
            {"a missing key's nil added to a present key's text",
             mainReturnsF(1,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              textAt(fn, 0, 3);
                              textAt(fn, 0, 1).label("fail").add();
                              lengthOf(fn).ret();
                          }),
             "error Add requires (String, String) or numeric operands",
             {"f"},
             1},
            {"a removal whose text is used stays interpreted",
             mainReturnsF(1,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              fn.loadLocal(0).pushInt(1);
                              lengthOf(core(fn, "dictRemove", 2)).ret();
                          }),
             "value 2 3",
             {}},
            {"a number stored among the texts stays interpreted",
             mainReturnsF(1,
                          [](FunctionBuilder& fn) {
                              newDict(fn, 0);
                              putText(fn, 0, 1, "one");
                              fn.loadLocal(0).pushInt(2).pushInt(5);
                              core(fn, "dictSet", 3).pop();
                              fn.loadLocal(0);
                              core(fn, "dictCount", 1).ret();
                          }),
             "value 2 2",
             {}},
        },
        registerTextModules);
}

// A text read from the dictionary lives on in its local while the entry is
// overwritten (by a made text, whose share moves in, and by a constant) and
// removed; every share is given back when the machine is gone, the
// constants' counts as they were.
TEST(JitDictionaryTexts, TextsReadOutliveTheirEntries) {
    ProgramBuilder b;
    b.function("main", 0, 0).call("f").ret();
    FunctionBuilder& fn = b.function("f", 0, 5);
    // locals: 0 d, 1 i, 2 kept, 3 total, 4 k
    newDict(fn, 0);
    fn.pushInt(0).storeLocal(3);
    loop(fn, "rounds", 1, 20, [&] {
        fn.loadLocal(1).pushInt(3).mod().storeLocal(4);
        fn.loadLocal(0).loadLocal(4).pushString("first-").loadLocal(1).toString().add();
        core(fn, "dictSet", 3).pop();
        fn.loadLocal(0).loadLocal(4);
        core(fn, "dictGet", 2).storeLocal(2);
        fn.loadLocal(0).loadLocal(4).pushString("constant, longer than a key's inline text");
        core(fn, "dictSet", 3).pop();
        fn.loadLocal(0).loadLocal(4).pushString("made-").loadLocal(1).toString().add();
        core(fn, "dictSet", 3).pop();
        fn.loadLocal(0).loadLocal(4);
        core(fn, "dictRemove", 2).pop();
        fn.loadLocal(3).loadLocal(2);
        lengthOf(fn).addInt().storeLocal(3);
        fn.loadLocal(2).pushString("first-").loadLocal(1).toString().add().eq();
        fn.jumpIfFalse("wrong").loadLocal(3).pushInt(1000).addInt().storeLocal(3).label("wrong");
    });
    fn.loadLocal(0).pushInt(7).pushString("constant, longer than a key's inline text");
    core(fn, "dictSet", 3).pop();
    fn.loadLocal(0).pushInt(7);
    core(fn, "dictGet", 2).storeLocal(2);
    fn.loadLocal(0).pushInt(7).pushString("other");
    core(fn, "dictSet", 3).pop();
    fn.loadLocal(3).loadLocal(2);
    lengthOf(fn).addInt().ret();
    const BytecodeProgram program = b.load();
    std::vector<long> before;
    for (const Value& c : program.constants) {
        if (c.is(ValueKind::String)) before.push_back(c.asSharedString().use_count());
    }
    const BothRuns runs = runBothWays(program, {}, registerTextModules);
    EXPECT_EQ(runs.interpreted.outcome, "value 2 20191");
    EXPECT_EQ(sortedNames(runs.compiled.compiled), std::vector<std::string>{"f"});
    std::vector<long> after;
    for (const Value& c : program.constants) {
        if (c.is(ValueKind::String)) after.push_back(c.asSharedString().use_count());
    }
    EXPECT_EQ(after, before);
}

// Texts joined from a constant and an Int in a function whose dictionaries
// take text keys: the join keeps the sum's key hash as it writes the text
// (the constant's hash carried over the digits), and the lookups take that
// hash. Constants below and above the lengths whose hash is carried, two
// constants of one length told apart by one byte, Ints of both signs, keys
// present and missing, and texts written over every round while the
// dictionary holds the keys made from them.

// local 2 = front + (counter * 37 - 300)
void keyedJoin(FunctionBuilder& fn, const std::string& front, std::uint32_t counter) {
    fn.pushString(front).loadLocal(counter).pushInt(37).mulInt().pushInt(300).subInt().toString().add().storeLocal(2);
}

// The constants the keys start with: short ones whose hash is not carried,
// two of one length that differ in one byte, and the longest carried (16
// bytes) and one past it.
const std::vector<std::string> kKeyedFronts{"ab", "item:", "item;", "sixteen-byte-key", "a-front-of-17-byt"};

TEST(JitDictionaryTexts, JoinedKeysFoundAsTheInterpreterFindsThem) {
    checkJitCases<JitTableCase>(
        {
            {"keys of each front stored, then probed by contains and read",
             mainReturnsF(4,
                          [](FunctionBuilder& fn) {
                              // d[front_k + n(i)] = i + 1000 k for i < 40; then for
                              // j < 60 each front's key, where present, adds its
                              // value: the sum over i < 40 of 5 i + 10000.
                              newDict(fn, 0);
                              loop(fn, "fill", 1, 40, [&] {
                                  for (std::size_t k = 0; k < kKeyedFronts.size(); ++k) {
                                      keyedJoin(fn, kKeyedFronts[k], 1);
                                      fn.loadLocal(0)
                                          .loadLocal(2)
                                          .loadLocal(1)
                                          .pushInt(static_cast<std::int64_t>(1000 * k))
                                          .addInt();
                                      core(fn, "dictSet", 3).pop();
                                  }
                              });
                              fn.pushInt(0).storeLocal(3);
                              loop(fn, "probe", 1, 60, [&] {
                                  for (std::size_t k = 0; k < kKeyedFronts.size(); ++k) {
                                      const std::string absent = "absent" + std::to_string(k);
                                      keyedJoin(fn, kKeyedFronts[k], 1);
                                      fn.loadLocal(0).loadLocal(2);
                                      core(fn, "dictContains", 2).jumpIfFalse(absent);
                                      fn.loadLocal(3).loadLocal(0).loadLocal(2);
                                      core(fn, "dictGet", 2).addInt().storeLocal(3);
                                      fn.label(absent);
                                  }
                              });
                              // The keys of i = 10 asked by constants, whose hashes
                              // are the bytes' own: 10 + 1000 k each.
                              for (const std::string& front : kKeyedFronts) {
                                  fn.loadLocal(3).loadLocal(0).pushString(front + "70");
                                  core(fn, "dictGet", 2).addInt().storeLocal(3);
                              }
                              fn.loadLocal(3).ret();
                          }),
             "value 2 413950",
             {"f"}},
            {"a key read straight from the join, and one sum kept under two fronts",
             mainReturnsF(4,
                          [](FunctionBuilder& fn) {
                              // d["item:" + n(i)] = i for i < 30; then for j < 45
                              // total += d["item;" + n(j)] or -1 where missing (a
                              // text front of one length, another byte), and
                              // d["item:" + n(j)] counted where present.
                              newDict(fn, 0);
                              loop(fn, "fill", 1, 30, [&] {
                                  keyedJoin(fn, "item:", 1);
                                  fn.loadLocal(0).loadLocal(2).loadLocal(1);
                                  core(fn, "dictSet", 3).pop();
                              });
                              fn.pushInt(0).storeLocal(3);
                              loop(fn, "probe", 1, 45, [&] {
                                  keyedJoin(fn, "item;", 1);
                                  fn.loadLocal(0).loadLocal(2);
                                  core(fn, "dictContains", 2).jumpIfTrue("wrong");
                                  fn.loadLocal(3).pushInt(1).subInt().storeLocal(3);
                                  fn.label("wrong");
                                  fn.loadLocal(0)
                                      .pushString("item:")
                                      .loadLocal(1)
                                      .pushInt(37)
                                      .mulInt()
                                      .pushInt(300)
                                      .subInt()
                                      .toString()
                                      .add();
                                  core(fn, "dictContains", 2).jumpIfFalse("next");
                                  fn.loadLocal(3).pushInt(100).addInt().storeLocal(3);
                                  fn.label("next");
                              });
                              fn.loadLocal(3).ret();
                          }),
             "value 2 2955",
             {"f"}},
        },
        registerCoreAndDebug);
}

// A table of at most 8 text keys looked up by texts read from an array into
// a local: texts that keep their hash walk the table's one chain by each
// key's first word, beside texts of a key's length differing in one byte,
// the empty text, a text of 16 bytes and a prefix of a key.
TEST(JitDictionaryTexts, SmallTablesFoundByTextsReadFromAnArray) {
    checkJitCases<JitTableCase>(
        {
            {"names read into a local, counted where present",
             mainReturnsF(
                 5,
                 [](FunctionBuilder& fn) {
                     // d = {north 1, east 2, south 3, west 4, "" 5,
                     // exactly-sixteen! 6}; for i < 50, name =
                     // names[i mod 10]: d[name] * (i + 1) where
                     // present, else 1000.
                     newDict(fn, 0);
                     std::int64_t code = 1;
                     for (const char* key : {"north", "east", "south", "west", "", "exactly-sixteen!"}) {
                         fn.loadLocal(0).pushString(key).pushInt(code++);
                         core(fn, "dictSet", 3).pop();
                     }
                     core(fn, "newArray", 0).storeLocal(1);
                     for (const char* name : {"north", "east", "up", "west", "south", "", "east", "exactly-sixteen?",
                                              "exactly-sixteen!", "nort"}) {
                         fn.loadLocal(1).pushString(name);
                         core(fn, "arrayPush", 2).pop();
                     }
                     fn.pushInt(0).storeLocal(4);
                     loop(fn, "probe", 2, 50, [&] {
                         fn.loadLocal(1).loadLocal(2).pushInt(10).mod().arrLoad().storeLocal(3);
                         fn.loadLocal(0).loadLocal(3);
                         core(fn, "dictContains", 2).jumpIfFalse("missing");
                         fn.loadLocal(4).loadLocal(0).loadLocal(3);
                         core(fn, "dictGet", 2).loadLocal(2).pushInt(1).addInt().mulInt().addInt().storeLocal(4);
                         fn.jump("next");
                         fn.label("missing").loadLocal(4).pushInt(1000).addInt().storeLocal(4);
                         fn.label("next");
                     });
                     fn.loadLocal(4).ret();
                 }),
             "value 2 17970",
             {"f"}},
        },
        registerCoreAndDebug);
}

}  // namespace
}  // namespace VantaHollow::Testing
