// Dictionaries whose values are Strings in compiled code: filled with
// constants and made texts under Int and text keys, read into locals (a
// share of the text each), compared, measured, counted and tested, read
// where the key is missing (nil, which fails or answers as the interpreter
// does), and overwritten or removed while a text read from them is still in
// use. Each case runs with the JIT off and on and must answer, fail (text,
// offset, call stack) and print alike; the cases name exactly the functions
// that end up with native code.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "script/stdlib/str_module.h"
#include "script/vm/value.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitDictionaryTextsTests {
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

// Keys joined from a text and an Int that only the dictionary or set lookup
// right after the join asks for: compiled code asks the table by the key's
// bytes and makes no text, except where the table's own code must have one
// (a front too long for the bytes' room, a key missing where a read fails).
// Keys of every length from 2 to past 40 bytes, Ints of both signs, keys
// present and missing, keys also stored or kept in a local, and a failing
// read inside a callee.

// Fronts whose keys run from 2 bytes ("k" and a one-digit Int) to past the
// room a lookup writes the bytes in (a front of 45 bytes and up).
const std::vector<std::string> kFronts{
    "",
    "k",
    "ab",
    "item",
    "item:",
    "sku-0000-",
    "a-front-of-16-by",
    "a-front-of-17-byt",
    "a front of twenty-eight byte",
    "a front that with its digits is 40 b",
};

// Some of them, for a function that joins each twice a round (one frame
// slot a join).
const std::vector<std::string> kSetFronts{kFronts[1], kFronts[3], kFronts[4], kFronts[7], kFronts[9]};

// Made in a local (a constant this long keeps its function interpreted):
// past the room a lookup writes a key's bytes in, so its keys are made as
// texts and asked for by the table's own code.
const std::string kLongFront = "a front longer than the room ";
const std::string kLongerFront = "a lookup writes a key's bytes in: ";

// local `into` = front + (local `counter` * step + shift)
void joinKey(FunctionBuilder& fn, const std::string& front, std::uint32_t counter, std::int64_t step,
             std::int64_t shift) {
    fn.pushString(front).loadLocal(counter).pushInt(step).mulInt().pushInt(shift).addInt().toString().add();
}

// Σ over fronts k < count, probes j < 60 with key front + (2 j - 50)
// present among front + (3 i - 40), i < 30, of the value i + 100 k.
std::int64_t expectedProbeTotal(std::size_t count) {
    std::int64_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
        for (std::int64_t j = 0; j < 60; ++j) {
            const std::int64_t n = 2 * j - 50;
            if ((n + 40) % 3 == 0 && n + 40 >= 0 && (n + 40) / 3 < 30) total += (n + 40) / 3 + 100 * std::int64_t(k);
        }
    }
    return total;
}

TEST(JitJoinedKeys, LookupsByTheKeysBytesAnswerAsTheInterpreter) {
    const std::string probeTotal = std::to_string(expectedProbeTotal(kFronts.size()));
    const std::string longProbeTotal = std::to_string(expectedProbeTotal(1));
    checkJitCases<JitTableCase>({
        {"keys of every front stored, then asked by contains and read by typed arithmetic",
         mainReturnsF(4,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          loop(fn, "fill", 1, 30, [&] {
                              for (std::size_t k = 0; k < kFronts.size(); ++k) {
                                  // A key built and stored: made once, as a text.
                                  fn.loadLocal(0);
                                  joinKey(fn, kFronts[k], 1, 3, -40);
                                  fn.loadLocal(1).pushInt(static_cast<std::int64_t>(100 * k)).addInt();
                                  core(fn, "dictSet", 3).pop();
                              }
                          });
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "probe", 1, 60, [&] {
                              for (std::size_t k = 0; k < kFronts.size(); ++k) {
                                  const std::string absent = "absent" + std::to_string(k);
                                  fn.loadLocal(0);
                                  joinKey(fn, kFronts[k], 1, 2, -50);
                                  core(fn, "dictContains", 2).jumpIfFalse(absent);
                                  fn.loadLocal(3).loadLocal(0);
                                  joinKey(fn, kFronts[k], 1, 2, -50);
                                  core(fn, "dictGet", 2).addInt().storeLocal(3);
                                  fn.label(absent);
                              }
                          });
                          fn.loadLocal(3).ret();
                      }),
         "value 2 " + probeTotal,
         {"f"}},
        {"keys of a front past the room, made as texts where asked",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          fn.pushString(kLongFront).pushString(kLongerFront).add().storeLocal(4);
                          newDict(fn, 0);
                          loop(fn, "fill", 1, 30, [&] {
                              fn.loadLocal(0).loadLocal(4).loadLocal(1).pushInt(3).mulInt().pushInt(-40).addInt();
                              fn.toString().add().loadLocal(1);
                              core(fn, "dictSet", 3).pop();
                          });
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "probe", 1, 60, [&] {
                              fn.loadLocal(0).loadLocal(4).loadLocal(1).pushInt(2).mulInt().pushInt(-50).addInt();
                              fn.toString().add();
                              core(fn, "dictContains", 2).jumpIfFalse("absent");
                              fn.loadLocal(3).loadLocal(0).loadLocal(4).loadLocal(1).pushInt(2).mulInt().pushInt(-50);
                              fn.addInt().toString().add();
                              core(fn, "dictGet", 2).addInt().storeLocal(3);
                              fn.label("absent");
                          });
                          fn.loadLocal(3).ret();
                      }),
         "value 2 " + longProbeTotal,
         {"f"}},
        {"a set asked by joined keys, and reads that may be nil, unwrapped where present",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          // s holds front + (5 i - 20) for i < 20, d the same keys
                          // holding i; then for j < 50 and each front, 1000 where
                          // s holds front + (j - 25), and d's value read as an
                          // optional Int, nil counting 1.
                          core(fn, "setNew", 0).storeLocal(0);
                          newDict(fn, 4);
                          loop(fn, "fill", 1, 20, [&] {
                              for (const std::string& front : kSetFronts) {
                                  fn.loadLocal(0);
                                  joinKey(fn, front, 1, 5, -20);
                                  core(fn, "setInsert", 2).pop();
                                  fn.loadLocal(4);
                                  joinKey(fn, front, 1, 5, -20);
                                  fn.loadLocal(1);
                                  core(fn, "dictSet", 3).pop();
                              }
                          });
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "ask", 1, 50, [&] {
                              for (std::size_t k = 0; k < kSetFronts.size(); ++k) {
                                  const std::string absent = "absent" + std::to_string(k);
                                  const std::string nil = "nil" + std::to_string(k);
                                  const std::string next = "next" + std::to_string(k);
                                  fn.loadLocal(0);
                                  joinKey(fn, kSetFronts[k], 1, 1, -25);
                                  core(fn, "setContains", 2).jumpIfFalse(absent);
                                  fn.loadLocal(3).pushInt(1000).addInt().storeLocal(3);
                                  fn.label(absent);
                                  fn.loadLocal(4);
                                  joinKey(fn, kSetFronts[k], 1, 1, -25);
                                  core(fn, "dictGet", 2).jumpIfNil(nil).loadLocal(3).addInt().storeLocal(3).jump(next);
                                  fn.label(nil).loadLocal(3).pushInt(1).addInt().storeLocal(3);
                                  fn.label(next);
                              }
                          });
                          fn.loadLocal(3).ret();
                      }),
         "value 2 45385",
         {"f"}},
        {"a key kept in a local past its lookups, then stored",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          // For i < 40: key = "seen:" + (i mod 7 - 3); where d
                          // lacks it, d[key] = i; the count plus the values.
                          newDict(fn, 0);
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "step", 1, 40, [&] {
                              fn.pushString("seen:").loadLocal(1).pushInt(7).mod().pushInt(3).subInt().toString().add();
                              fn.storeLocal(2).loadLocal(0).loadLocal(2);
                              core(fn, "dictContains", 2).jumpIfTrue("held");
                              fn.loadLocal(0).loadLocal(2).loadLocal(1);
                              core(fn, "dictSet", 3).pop();
                              fn.label("held");
                          });
                          loop(fn, "sum", 1, 7, [&] {
                              fn.loadLocal(3).loadLocal(0);
                              joinKey(fn, "seen:", 1, 1, -3);
                              core(fn, "dictGet", 2).addInt().storeLocal(3);
                          });
                          fn.loadLocal(3).loadLocal(0);
                          core(fn, "dictCount", 1).pushInt(100).mulInt().addInt().ret();
                      }),
         "value 2 721",
         {"f"}},
    });
}

// Stores whose key is joined for them alone, the value pushed between the
// join and the store: asked by the key's bytes where the value's code cannot
// fail, made as a text where it can. For i < 24 and each front, d[front +
// (step i + shift)] = value(i); then for j < 30, where d holds front + j,
// the value read (Ints) or 1 (other kinds) added. Returns that total times
// 100 plus the count.
struct JoinedStoreCase {
    std::string_view name;
    std::int64_t step = 1;
    std::int64_t shift = 0;
    std::function<void(FunctionBuilder&)> value;  // of local 1, the counter
    bool readsInt = true;
    std::int64_t perFront = 0;  // the answer for one front
};

TEST(JitJoinedKeys, StoresOfKeysJoinedForThemAloneAnswerAsTheInterpreter) {
    const std::vector<JoinedStoreCase> stores{
        {"Int values of typed arithmetic on the counter", 1, -5,
         [](FunctionBuilder& fn) { fn.loadLocal(1).pushInt(3).mulInt().pushInt(7).subInt(); }, true,
         // j = i - 5 for i < 24: the values 3 (j + 5) - 7 for j < 19.
         [] {
             std::int64_t t = 0;
             for (std::int64_t j = 0; j < 19; ++j) t += 3 * (j + 5) - 7;
             return t * 100 + 24;
         }()},
        {"Float constants", 1, 0, [](FunctionBuilder& fn) { fn.pushFloat(2.5); }, false, 24 * 100 + 24},
        {"Bool constants under every second key", 2, 0, [](FunctionBuilder& fn) { fn.pushBool(true); }, false,
         15 * 100 + 24},
        {"Ints a Mod makes between the join and the store", 1, 0,
         [](FunctionBuilder& fn) { fn.loadLocal(1).pushInt(4).mod(); }, true, 36 * 100 + 24},
    };
    std::vector<JitTableCase> cases;
    for (const JoinedStoreCase& c : stores) {
        cases.push_back({c.name,
                         mainReturnsF(4,
                                      [c](FunctionBuilder& fn) {
                                          newDict(fn, 0);
                                          loop(fn, "fill", 1, 24, [&] {
                                              for (const std::string& front : kSetFronts) {
                                                  fn.loadLocal(0);
                                                  joinKey(fn, front, 1, c.step, c.shift);
                                                  c.value(fn);
                                                  core(fn, "dictSet", 3).pop();
                                              }
                                          });
                                          fn.pushInt(0).storeLocal(3);
                                          loop(fn, "ask", 1, 30, [&] {
                                              for (std::size_t k = 0; k < kSetFronts.size(); ++k) {
                                                  const std::string absent = "absent" + std::to_string(k);
                                                  fn.loadLocal(0);
                                                  joinKey(fn, kSetFronts[k], 1, 1, 0);
                                                  core(fn, "dictContains", 2).jumpIfFalse(absent);
                                                  fn.loadLocal(3);
                                                  if (c.readsInt) {
                                                      fn.loadLocal(0);
                                                      joinKey(fn, kSetFronts[k], 1, 1, 0);
                                                      core(fn, "dictGet", 2);
                                                  } else {
                                                      fn.pushInt(1);
                                                  }
                                                  fn.addInt().storeLocal(3).label(absent);
                                              }
                                          });
                                          fn.loadLocal(3).pushInt(100).mulInt().loadLocal(0);
                                          core(fn, "dictCount", 1).addInt().ret();
                                      }),
                         "value 2 " + std::to_string(c.perFront * static_cast<std::int64_t>(kSetFronts.size())),
                         {"f"}});
    }
    checkJitCases(cases);
}

TEST(JitJoinedKeys, AMissingKeysReadFailsWithTheInterpretersOffsetAndCallStack) {
    // f fills d["item:" + 2 i] for i < 10, then calls g(d, j) for j < 30;
    // g reads d["item:" + j] into typed arithmetic: j = 1 is missing.
    checkJitCases<JitTableCase>({
        {"the read in the callee fails at its arithmetic",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 3);
             newDict(f, 0);
             loop(f, "fill", 1, 10, [&] {
                 f.loadLocal(0);
                 joinKey(f, "item:", 1, 2, 0);
                 f.loadLocal(1);
                 core(f, "dictSet", 3).pop();
             });
             f.pushInt(0).storeLocal(2);
             loop(f, "read", 1, 30, [&] { f.loadLocal(2).loadLocal(0).loadLocal(1).call("g").addInt().storeLocal(2); });
             f.loadLocal(2).ret();
             FunctionBuilder& g = b.function("g", 2, 2);
             g.loadLocal(0).pushString("item:").loadLocal(1).toString().add();
             core(g, "dictGet", 2).pushInt(1).add().label("fail").ret();
         },
         "error ",
         {"f", "g"},
         0,
         "g"},
    });
}

// Random functions f(a, b) whose loops ask a dictionary and a set by keys
// joined from fronts of every length and Int expressions of both signs:
// contains, reads by typed arithmetic, reads that may be nil, set asks, and
// now and then a store of the joined key or a key kept in a local. Run with
// the JIT off and on, which must answer alike.
class JoinedKeysFunction {
public:
    // Locals: 0-1 parameters, 2 the dictionary, 3 the set, 4 the total, 5-6
    // loop counters, 7 a kept key.
    static constexpr std::uint16_t kLocals = 8;

    JoinedKeysFunction(std::mt19937_64& rng, FunctionBuilder& f) : rng_(rng), f_(f) {}

    void build() {
        newDict(f_, 2);
        core(f_, "setNew", 0).storeLocal(3);
        f_.pushInt(0).storeLocal(4);
        f_.pushString("none").storeLocal(7);
        const int loops = 1 + pick(3);
        for (int l = 0; l < loops; ++l) {
            const std::string name = "loop" + std::to_string(labels_++);
            const std::uint32_t counter = 5 + static_cast<std::uint32_t>(pick(2));
            loop(f_, name, counter, 5 + pick(30), [&] {
                const int statements = 1 + pick(4);
                for (int s = 0; s < statements; ++s) statement(counter);
            });
        }
        f_.loadLocal(4).pushInt(1000).mulInt().loadLocal(2);
        core(f_, "dictCount", 1).addInt().pushInt(100).mulInt().loadLocal(3);
        core(f_, "setCount", 1).addInt().ret();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // front + an Int expression of the counter and the parameters.
    void key(std::uint32_t counter) {
        f_.pushString(kFronts[static_cast<std::size_t>(pick(static_cast<int>(kFronts.size())))]);
        switch (pick(4)) {
            case 0:
                f_.loadLocal(counter);
                break;
            case 1:
                f_.loadLocal(counter)
                    .pushInt(pick(7) - 3)
                    .mulInt()
                    .loadLocal(static_cast<std::uint32_t>(pick(2)))
                    .addInt();
                break;
            case 2:
                f_.loadLocal(counter).pushInt(3 + pick(5)).mod().pushInt(pick(4) - 2).subInt();
                break;
            default:
                f_.pushInt(pick(2) == 0 ? -pick(100000) : pick(10));
                break;
        }
        f_.toString().add();
    }

    void statement(std::uint32_t counter) {
        const std::string n = std::to_string(labels_++);
        switch (pick(7)) {
            case 0:  // d[key] = an Int expression of the counter
                f_.loadLocal(2);
                key(counter);
                switch (pick(3)) {
                    case 0:
                        f_.loadLocal(counter);
                        break;
                    case 1:  // straight arithmetic that cannot fail
                        f_.loadLocal(counter).pushInt(1 + pick(5)).mulInt();
                        f_.loadLocal(static_cast<std::uint32_t>(pick(2))).subInt();
                        break;
                    default:  // a Mod between the key and its store
                        f_.loadLocal(counter).pushInt(3 + pick(4)).mod();
                        break;
                }
                core(f_, "dictSet", 3).pop();
                break;
            case 1:  // set insert
                f_.loadLocal(3);
                key(counter);
                core(f_, "setInsert", 2).pop();
                break;
            case 2:  // if contains(d, key): total += 1
                f_.loadLocal(2);
                key(counter);
                core(f_, "dictContains", 2).jumpIfFalse("c" + n);
                f_.loadLocal(4).pushInt(1).addInt().storeLocal(4).label("c" + n);
                break;
            case 3:  // if set holds key: total += 7
                f_.loadLocal(3);
                key(counter);
                core(f_, "setContains", 2).jumpIfFalse("s" + n);
                f_.loadLocal(4).pushInt(7).addInt().storeLocal(4).label("s" + n);
                break;
            case 4:  // total += d[key] ?? -1
                f_.loadLocal(2);
                key(counter);
                core(f_, "dictGet", 2).jumpIfNil("n" + n).loadLocal(4).addInt().storeLocal(4).jump("e" + n);
                f_.label("n" + n).loadLocal(4).pushInt(1).subInt().storeLocal(4).label("e" + n);
                break;
            case 5:  // total += d[key] by typed arithmetic: a missing key fails
                if (pick(4) != 0) break;
                f_.loadLocal(4).loadLocal(2);
                key(counter);
                core(f_, "dictGet", 2).addInt().storeLocal(4);
                break;
            default:  // a key kept in a local, asked for, then stored in the set
                key(counter);
                f_.storeLocal(7).loadLocal(2).loadLocal(7);
                core(f_, "dictContains", 2).jumpIfFalse("k" + n);
                f_.loadLocal(3).loadLocal(7);
                core(f_, "setInsert", 2).pop();
                f_.label("k" + n);
                break;
        }
    }

    std::mt19937_64& rng_;
    FunctionBuilder& f_;
    int labels_ = 0;
};

TEST(JitJoinedKeys, RandomJoinedKeyLookupsAnswerAlikeBothWays) {
    constexpr int kPrograms = 150;
    const int compiled = runCalledBothWays<JoinedKeysFunction>(kPrograms, 7919, registerCoreAndDebug);
    EXPECT_GE(compiled, kPrograms * 9 / 10) << compiled;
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

// A small table's entries counted by texts read from an array (`if d has
// name: d[name] = d[name] + x`, the contains' entry taken by the update),
// and by a text grown in place between the contains and the update, which
// must count the grown text's entry, not the one the contains found. Keys
// of 0, 4, 5, 16, 17 and 40 bytes; texts of a key's length differing in its
// last byte, a prefix of a key and a key's bytes made by a sum.
TEST(JitDictionaryTexts, SmallTablesCountedByTextsTheContainsFound) {
    const std::string longKey = std::string(39, 'k') + "a";
    const std::vector<std::string> keys = {"", "east", "east!", "exactly-sixteen!", "seventeen-bytes-1", longKey};
    const auto fill = [keys](FunctionBuilder& fn) {
        newDict(fn, 0);
        for (const std::string& key : keys) {
            fn.loadLocal(0).pushString(key).pushInt(0);
            core(fn, "dictSet", 3).pop();
        }
    };
    // The answer: d[keys[k]] * (k + 1) summed, plus 1000 * misses (local 4).
    const auto answer = [keys](FunctionBuilder& fn) {
        fn.loadLocal(4).pushInt(1000).mulInt();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            fn.loadLocal(0).pushString(keys[k]);
            core(fn, "dictGet", 2).pushInt(static_cast<std::int64_t>(k + 1)).mulInt().addInt();
        }
        fn.ret();
    };
    // if d has local 3: d[local 3] = d[local 3] + x, else one more miss;
    // between the contains and the update, `between`.
    const auto count = [](FunctionBuilder& fn, const std::function<void()>& between, const std::function<void()>& x) {
        fn.loadLocal(0).loadLocal(3);
        core(fn, "dictContains", 2).jumpIfFalse("missing");
        between();
        fn.loadLocal(0).loadLocal(3).loadLocal(0).loadLocal(3);
        core(fn, "dictGet", 2);
        x();
        fn.addInt();
        core(fn, "dictSet", 3).pop();
        fn.jump("next");
        fn.label("missing").loadLocal(4).pushInt(1).addInt().storeLocal(4);
        fn.label("next");
    };
    checkJitCases<JitTableCase>(
        {
            {"names read into a local, counted where present",
             mainReturnsF(6,
                          [=](FunctionBuilder& fn) {
                              fill(fn);
                              core(fn, "newArray", 0).storeLocal(1);
                              for (const std::string& name :
                                   {std::string("east"), std::string("exactly-sixteen?"), std::string(""),
                                    std::string("seventeen-bytes-1"), std::string("seventeen-bytes-2"), longKey,
                                    std::string(39, 'k') + "b", std::string("exactly-sixteen!"), std::string("eas")}) {
                                  fn.loadLocal(1).pushString(name);
                                  core(fn, "arrayPush", 2).pop();
                              }
                              // The bytes of "east" in a block of their own.
                              fn.loadLocal(1).pushString("ea").pushString("st").add();
                              core(fn, "arrayPush", 2).pop();
                              fn.pushInt(0).storeLocal(4);
                              loop(fn, "probe", 2, 60, [&] {
                                  fn.loadLocal(1).loadLocal(2).pushInt(10).mod().arrLoad().storeLocal(3);
                                  fn.loadLocal(2).pushInt(1).addInt().storeLocal(5);
                                  count(
                                      fn, [] {}, [&] { fn.loadLocal(5); });
                              });
                              answer(fn);
                          }),
             "value 2 27678",
             {"f"}},
            {"a text grown in place after the contains",
             mainReturnsF(6,
                          [=](FunctionBuilder& fn) {
                              fill(fn);
                              fn.pushInt(0).storeLocal(4);
                              loop(fn, "probe", 2, 12, [&] {
                                  // A fresh "east" only local 3 holds, grown
                                  // to "east!" on odd rounds.
                                  fn.pushString("east").pushString("").add().storeLocal(3);
                                  count(
                                      fn,
                                      [&] {
                                          fn.loadLocal(2).pushInt(2).mod().pushInt(0).eqInt().jumpIfTrue("even");
                                          fn.loadLocal(3).pushString("!").add().storeLocal(3);
                                          fn.label("even");
                                      },
                                      [&] { fn.pushInt(1); });
                              });
                              answer(fn);
                          }),
             "value 2 30",
             {"f"}},
        },
        registerCoreAndDebug);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitDictionaryTextsTests
