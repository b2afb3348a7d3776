// Short texts a script makes are shared: an equal text made again (by a sum,
// a conversion, a library call) may be a share of the one made before. So
// texts made equal by different routes must answer alike wherever texts are
// compared (==, dictionary and set keys), texts that differ must not, and no
// append in place may ever reach a text the cache or another value holds: a
// text appended to must read as before through every other holder, and the
// same text made again afterwards must read as it was made. The plain body
// (fused and joined forms) must answer as the instrumented one.
//
// Texts made by every route read alike: an Int's text by ToString, by
// str.fromInt (on the operand stack or as a host call) and joined on either
// side of a constant; a sum whose right text no other value holds takes the
// left text in front of its own bytes, at every length on either side of
// the string's own buffer; and the blocks texts are made in, which each
// thread keeps for reuse once freed, never serve two texts at once nor
// outlive their thread's end unfreed (under the leak checker, a block left
// behind shows as a leak).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "script/vm/interp_operators.h"
#include "script/vm/value_text.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

FunctionBuilder& library(FunctionBuilder& f, const char* module, const char* function, std::uint32_t argCount) {
    const auto id = VM::findHostFunctionId(module, function);
    EXPECT_TRUE(id.has_value()) << module << "." << function;
    return f.callHostId(id->moduleId, id->fnId, argCount);
}

using Emit = std::function<void(FunctionBuilder&)>;

void runBothBodies(const BytecodeProgram& program, const std::string& expected) {
    for (const bool instrumented : {false, true}) {
        SCOPED_TRACE(instrumented ? "instrumented" : "plain");
        VirtualMachine vm;
        VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
        EXPECT_EQ(runOutcomeText(vm, [&] { return Runtime::valueToString(vm.callFunction(program, "main", {})); }),
                  expected + " stack 0");
    }
}

// Runs main in both bodies of the run loop; each outcome is expected. On a
// thread of its own, whose cache of short texts starts empty and in use
// (texts the other tests made may have put the test thread's cache out of
// use for a while).
void expectBothBodies(const BytecodeProgram& program, const std::string& expected) {
    std::thread([&] { runBothBodies(program, expected); }).join();
}

TEST(SharedTexts, TextsMadeEqualByDifferentRoutesAnswerAlike) {
    const auto text = [](std::string t) { return [t](FunctionBuilder& f) { f.pushString(t); }; };
    const auto sum = [](Emit a, Emit b) {
        return [a, b](FunctionBuilder& f) {
            a(f);
            b(f);
            f.add();
        };
    };
    const auto concat = [](Emit a, Emit b) {
        return [a, b](FunctionBuilder& f) {
            a(f);
            b(f);
            library(f, "str", "concat", 2);
        };
    };
    const auto intText = [](std::int64_t i) { return [i](FunctionBuilder& f) { f.pushInt(i).toString(); }; };
    const auto fromInt = [](std::int64_t i) {
        return [i](FunctionBuilder& f) { library(f.pushInt(i), "str", "fromInt", 1); };
    };
    const auto floatText = [](double d) { return [d](FunctionBuilder& f) { f.pushFloat(d).toString(); }; };
    const auto upper = [](std::string t) {
        return [t](FunctionBuilder& f) { library(f.pushString(t), "str", "upper", 1); };
    };
    const std::string twenty = "abcdefghijklmnopqrst";
    struct Case {
        std::string_view name;
        Emit a;      // made twice
        Emit b;      // equal to a, made another way
        Emit other;  // as long as a, differing
    };
    const Case cases[] = {
        {"a sum of constants and the constant", sum(text("key-"), text("12")), text("key-12"),
         sum(text("key-"), text("13"))},
        {"the sum split elsewhere", sum(text("key-"), intText(12)), sum(text("key-1"), intText(2)),
         sum(text("key-"), intText(21))},
        {"the number first", sum(intText(12), text("-key")), sum(text("1"), sum(intText(2), text("-key"))),
         sum(intText(13), text("-key"))},
        {"str.concat and str.fromInt beside Add and ToString", concat(text("w"), fromInt(7)),
         sum(text("w"), intText(7)), concat(text("w"), fromInt(8))},
        {"an Int's text and a constant", intText(-4096), text("-4096"), intText(-4097)},
        {"a Float's text and a sum", floatText(2.5), sum(text("2."), text("5")), floatText(3.5)},
        {"a library result and a constant", sum(upper("ab"), intText(1)), text("AB1"), sum(upper("ab"), intText(2))},
        {"empty texts", sum(text(""), text("")), text(""), text("")},
        {"as long as a shared text may be, differing inside", sum(text(twenty), text(twenty)), text(twenty + twenty),
         sum(text(twenty), text("aXcdefghijklmnopqrst"))},
        {"longer than a shared text may be", sum(text(twenty + "!"), text(twenty)), text(twenty + "!" + twenty),
         sum(text(twenty + "?"), text(twenty))},
        {"single bytes", sum(text(""), intText(7)), text("7"), intText(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // locals: 0 a, 1 again, 2 b, 3 other, 4 d, 5 s, 6 bits
        ProgramBuilder builder;
        FunctionBuilder& f = builder.function("main", 0, 7);
        c.a(f);
        f.storeLocal(0);
        c.a(f);
        f.storeLocal(1);
        c.b(f);
        f.storeLocal(2);
        c.other(f);
        f.storeLocal(3);
        library(f, "core", "newDict", 0).storeLocal(4);
        library(f.loadLocal(4).loadLocal(0).pushInt(5), "core", "dictSet", 3).pop();
        library(f, "core", "setNew", 0).storeLocal(5);
        library(f.loadLocal(5).loadLocal(0), "core", "setInsert", 2).pop();
        // Each answer as "1" or "0", in this order: a == again, a == b,
        // b == a, d[b], d has b, s has b, a == other, d has other, s has
        // other, a != b.
        const auto bit = [&f] { f.toInt().toString().add(); };
        f.pushString("");
        f.loadLocal(0).loadLocal(1).eq();
        bit();
        f.loadLocal(0).loadLocal(2).eq();
        bit();
        f.loadLocal(2).loadLocal(0).eq();
        bit();
        library(f.loadLocal(4).loadLocal(2), "core", "dictGet", 2).toString().add();
        library(f.loadLocal(4).loadLocal(2), "core", "dictContains", 2);
        bit();
        library(f.loadLocal(5).loadLocal(2), "core", "setContains", 2);
        bit();
        f.loadLocal(0).loadLocal(3).eq();
        bit();
        library(f.loadLocal(4).loadLocal(3), "core", "dictContains", 2);
        bit();
        library(f.loadLocal(5).loadLocal(3), "core", "setContains", 2);
        bit();
        f.loadLocal(0).loadLocal(2).neq();
        bit();
        f.ret();
        const std::string expected = std::string_view(c.name) == "empty texts" ? "1115111110" : "1115110000";
        expectBothBodies(builder.load(), "returned " + expected);
    }
}

TEST(SharedTexts, AppendsInPlaceNeverReachAnotherHoldersText) {
    const auto k1 = [](FunctionBuilder& f) { f.pushString("k").pushInt(1).toString().add(); };
    struct Case {
        std::string_view name;
        // main's body, locals 0 to 5, returning a text.
        Emit body;
        std::string_view expected;
    };
    const Case cases[] = {
        {"a sum appended to on the stack, then made again",
         [&](FunctionBuilder& f) {
             k1(f);
             f.pushString("x").add().storeLocal(0);
             k1(f);
             f.pushString("|").add().loadLocal(0).add().ret();
         },
         "k1|k1x"},
        {"a local's text appended to, then made again",
         [&](FunctionBuilder& f) {
             k1(f);
             f.storeLocal(0).loadLocal(0).pushString("x").add().storeLocal(0);
             k1(f);
             f.pushString("|").add().loadLocal(0).add().ret();
         },
         "k1|k1x"},
        {"a number's text joined after a prefix, then made again",
         [](FunctionBuilder& f) {
             f.pushString("p").pushInt(55).toString().add().storeLocal(0);
             f.pushInt(55).toString().pushString("|").add().loadLocal(0).add().ret();
         },
         "55|p55"},
        {"str.concat of a fresh sum, then the sum made again",
         [](FunctionBuilder& f) {
             f.pushString("c");
             library(f.pushInt(6), "str", "fromInt", 1);
             library(f, "str", "concat", 2).pushString("!");
             library(f, "str", "concat", 2).storeLocal(0);
             f.pushString("c").pushInt(6).toString().add().pushString("|").add().loadLocal(0).add().ret();
         },
         "c6|c6!"},
        {"a local appended to while an array element holds the same text",
         [&](FunctionBuilder& f) {
             library(f, "core", "newArray", 0).storeLocal(1);
             k1(f);
             f.storeLocal(0).loadLocal(1).loadLocal(0);
             library(f, "core", "arrayPush", 2).pop();
             k1(f);
             f.storeLocal(0).loadLocal(0).pushString("y").add().storeLocal(0);
             f.loadLocal(1).pushInt(0).arrLoad().pushString("|").add().loadLocal(0).add().ret();
         },
         "k1|k1y"},
        {"a local appended to while a dictionary holds the same text as key and value",
         [&](FunctionBuilder& f) {
             library(f, "core", "newDict", 0).storeLocal(1);
             f.loadLocal(1);
             k1(f);
             k1(f);
             library(f, "core", "dictSet", 3).pop();
             k1(f);
             f.storeLocal(0).loadLocal(0).pushString("z").add().storeLocal(0);
             f.loadLocal(1);
             k1(f);
             library(f, "core", "dictGet", 2).pushString("|").add().loadLocal(0).add().pushString("|").add();
             library(f.loadLocal(1).loadLocal(0), "core", "dictContains", 2).toInt().toString().add().ret();
         },
         "k1|k1z|0"},
        {"a building loop whose first pieces are short, each step kept",
         [](FunctionBuilder& f) {
             // s = ""; 30 times s = s + "ab" and a copy pushed; then each
             // element's length and the element made again compared.
             library(f, "core", "newArray", 0).storeLocal(1);
             f.pushString("").storeLocal(0).pushInt(0).storeLocal(2).label("build");
             f.loadLocal(0).pushString("ab").add().storeLocal(0);
             library(f.loadLocal(1).loadLocal(0), "core", "arrayPush", 2).pop();
             f.loadLocal(2).pushInt(1).addInt().storeLocal(2).loadLocal(2).pushInt(30).ltInt().jumpIfTrue("build");
             f.pushInt(0).storeLocal(2).pushInt(0).storeLocal(3).pushString("").storeLocal(4).label("check");
             f.loadLocal(4).pushString("ab").add().storeLocal(4);
             f.loadLocal(1).loadLocal(2).arrLoad().loadLocal(4).eq().jumpIfFalse("next");
             f.loadLocal(3).pushInt(1).addInt().storeLocal(3).label("next");
             f.loadLocal(2).pushInt(1).addInt().storeLocal(2).loadLocal(2).pushInt(30).ltInt().jumpIfTrue("check");
             f.loadLocal(3).toString().pushString("|").add();
             library(f.loadLocal(0), "str", "len", 1).toString().add().pushString("|").add();
             f.loadLocal(1).pushInt(1).arrLoad().add().ret();
         },
         "30|60|abab"},
        {"a text kept, then the local building it grows past the shared length",
         [](FunctionBuilder& f) {
             f.pushString("").storeLocal(0).pushInt(0).storeLocal(2).label("build");
             f.loadLocal(0).pushString("xyz").add().storeLocal(0);
             f.loadLocal(2).pushInt(3).eqInt().jumpIfFalse("skip").loadLocal(0).storeLocal(1).label("skip");
             f.loadLocal(2).pushInt(1).addInt().storeLocal(2).loadLocal(2).pushInt(20).ltInt().jumpIfTrue("build");
             f.loadLocal(1).pushString("|").add();
             library(f.loadLocal(0), "str", "len", 1).toString().add().pushString("|").add();
             f.pushString("xyzxyz").pushString("xyzxyz").add().add().ret();
         },
         "xyzxyzxyzxyz|60|xyzxyzxyzxyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder builder;
        c.body(builder.function("main", 0, 6));
        expectBothBodies(builder.load(), "returned " + std::string(c.expected));
    }
}

// Each thread keeps its own short texts; texts shared across threads (a
// program's constants) stay as they were, equal texts made on any thread
// compare equal, and every thread's cache is freed as the thread ends
// (under the leak checker, a cache left behind shows as a leak).
TEST(SharedTexts, ThreadsShareTextsOnlyWithThemselves) {
    const Value constant = Value::fromText("row-7");
    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < answers.size(); ++t) {
        threads.emplace_back([&constant, &answer = answers[t], t] {
            int equal = 0;
            for (int i = 0; i < 5000; ++i) {
                const Value made = Runtime::joinedString("row-", std::to_string(i % 10));
                const Value again = Value::fromString("row-" + std::to_string(i % 10));
                equal += Runtime::valuesEqual(made, again) ? 1 : 0;
                equal += Runtime::valuesEqual(made, constant) ? 100 : 0;
            }
            answer = std::to_string(t) + ":" + std::to_string(equal);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < answers.size(); ++t) {
        EXPECT_EQ(answers[t], std::to_string(t) + ":" + std::to_string(5000 + 500 * 100));
    }
    EXPECT_EQ(constant.asString(), "row-7");
}

// Every length an Int's text takes, both signs, and the ends of the range.
std::vector<std::int64_t> intsOfEveryLength() {
    std::vector<std::int64_t> ints{0, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    std::int64_t power = 1;
    for (int digits = 1; digits <= 18; ++digits) {
        power *= 10;
        for (const std::int64_t i : {power / 10, power - 1}) {
            ints.push_back(i);
            ints.push_back(-i);
        }
    }
    return ints;
}

TEST(TextMaking, AnIntsTextReadsAlikeByEveryRoute) {
    for (const std::int64_t i : intsOfEveryLength()) {
        const std::string text = std::to_string(i);
        SCOPED_TRACE(text);
        // locals: 0 by ToString, 1 by str.fromInt; the result lists the
        // routes' texts, then whether each equals the constant and the other.
        ProgramBuilder builder;
        FunctionBuilder& f = builder.function("main", 0, 2);
        f.pushInt(i).toString().storeLocal(0);
        library(f.pushInt(i), "str", "fromInt", 1).storeLocal(1);
        f.loadLocal(0).pushString("|").add().loadLocal(1).add().pushString("|").add();
        f.pushString("<").pushInt(i).toString().add().add().pushString("|").add();
        f.pushInt(i).toString().pushString(">").add().add().pushString("|").add();
        f.pushString("<");
        library(f.pushInt(i), "str", "fromInt", 1);
        library(f, "str", "concat", 2).add().pushString("|").add();
        f.loadLocal(0).pushString(text).eq().toInt().toString().add();
        f.loadLocal(1).pushString(text).eq().toInt().toString().add();
        f.loadLocal(1).loadLocal(0).eq().toInt().toString().add().ret();
        expectBothBodies(builder.load(),
                         "returned " + text + "|" + text + "|<" + text + "|" + text + ">|<" + text + "|111");
    }
}

TEST(TextMaking, AFloatsTextReadsAlikeJoinedOnEitherSide) {
    // Texts of 1 to 24 bytes, both signs; %.17g is the conversion's form.
    const double values[] = {0.0,
                             -0.0,
                             1.5,
                             -2.25,
                             123456789.0,
                             1e20,
                             -1e-7,
                             0.1,
                             -1.2345678901234567e-300,
                             1e308,
                             -1e16,
                             3.0e-5,
                             std::numeric_limits<double>::infinity()};
    for (const double value : values) {
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.17g", value);
        const std::string text(printed);
        SCOPED_TRACE(text);
        ProgramBuilder builder;
        FunctionBuilder& f = builder.function("main", 0, 1);
        f.pushFloat(value).toString().storeLocal(0);
        f.loadLocal(0).pushString("|").add();
        f.pushString("<").pushFloat(value).toString().add().add().pushString("|").add();
        f.pushFloat(value).toString().pushString(">").add().add().pushString("|").add();
        f.loadLocal(0).pushString(text).eq().toInt().toString().add().ret();
        expectBothBodies(builder.load(), "returned " + text + "|<" + text + "|" + text + ">|1");
    }
}

// A sum's right text no other value holds takes the left text in front of
// its bytes; a right text another value holds is copied instead, and that
// holder still reads it as before.
TEST(TextMaking, APrefixJoinedToAFreshTextAtEveryLength) {
    const auto bytes = [](std::size_t n, char first) {
        std::string s;
        for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<char>(first + k % 23));
        return s;
    };
    // The right text is made as a sum of two halves, so that it is fresh; at
    // 41 bytes and more it is never one the cache of short texts holds.
    for (const std::size_t prefixSize : {0, 1, 15, 16, 17, 40, 100}) {
        for (const std::size_t rightSize : {1, 15, 16, 41, 64, 300}) {
            for (const bool rightHeld : {false, true}) {
                const std::string prefix = bytes(prefixSize, 'a');
                const std::string right = bytes(rightSize, 'A');
                SCOPED_TRACE(std::to_string(prefixSize) + " before " + std::to_string(rightSize) +
                             (rightHeld ? ", held by a local" : ""));
                ProgramBuilder builder;
                FunctionBuilder& f = builder.function("main", 0, 2);  // 0 the right text, 1 the sum
                f.pushString("-").storeLocal(0).pushString(prefix);
                f.pushString(right.substr(0, rightSize / 2)).pushString(right.substr(rightSize / 2)).add();
                if (rightHeld) f.storeLocal(0).loadLocal(0);
                f.add().storeLocal(1);
                f.loadLocal(1).pushString("|").add().loadLocal(0).add().ret();
                expectBothBodies(builder.load(), "returned " + prefix + right + "|" + (rightHeld ? right : "-"));
            }
        }
    }
}

// The sum's own step, at every pair of lengths up to the shared length: a
// right text only its slot holds takes the left text in front of its
// bytes; texts held elsewhere too are left alone (the caller copies).
TEST(TextMaking, APrefixJoinedInPlaceAtEveryPairOfShortLengths) {
    const auto bytes = [](std::size_t n, char first) {
        std::string s;
        for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<char>(first + k % 26));
        return s;
    };
    std::string wrong;
    for (std::size_t prefixSize = 0; prefixSize <= Value::kSharedTextLimit; ++prefixSize) {
        for (std::size_t heldSize = 0; heldSize <= Value::kSharedTextLimit; ++heldSize) {
            const std::string prefix = bytes(prefixSize, 'a');
            const std::string held = bytes(heldSize, 'A');
            const std::string name = std::to_string(prefixSize) + "+" + std::to_string(heldSize) + " ";
            Value left = Value::fromText(prefix);
            Value right = Value::fromSharedString(std::make_shared<std::string>(held));
            if (!VM::InterpDetail::appendStringInPlace(left, right, nullptr) || left.asString() != prefix + held ||
                !right.isNil()) {
                wrong += name;
            }
            Value sharedLeft = Value::fromText(prefix);
            Value sharedRight = Value::fromSharedString(std::make_shared<std::string>(held));
            const Value other = sharedRight;
            const Value otherLeft = sharedLeft;
            if (VM::InterpDetail::appendStringInPlace(sharedLeft, sharedRight, nullptr) || other.asString() != held ||
                sharedLeft.asString() != prefix) {
                wrong += "shared " + name;
            }
        }
    }
    EXPECT_EQ(wrong, "");
}

// Short texts are cached by their own bytes up to the packed length and by
// a hash past it. At every length on either side of that limit (bytes of
// every kind, zero bytes too), the text made by each route (its bytes given
// or moved in, a sum split at every place) reads as made and is one block;
// and a text one byte away (each byte changed, a zero byte added, the last
// dropped) is a block of its own that reads as made. Each length on a
// thread of its own, whose cache starts empty and in use.
TEST(TextMaking, AShortTextIsOneBlockByEveryRouteAndNoOtherTextsBlock) {
    for (std::size_t n = 0; n <= Value::kPackedTextLimit + 2; ++n) {
        std::string text;
        for (std::size_t k = 0; k < n; ++k) {
            text.push_back(k % 5 == 3 ? '\0' : k % 7 == 6 ? '\xff' : static_cast<char>('a' + k));
        }
        SCOPED_TRACE(n);
        std::thread([&] {
            const Value made = Value::fromText(text);
            const std::string* const block = made.asSharedString().get();
            std::string wrong;
            const auto expect = [&](const Value& v, const std::string& as, const std::string& route) {
                if (v.asString() != as) wrong += route + " reads wrong; ";
                if ((v.asSharedString().get() == block) != (as == text)) wrong += route + " has the wrong block; ";
            };
            expect(made, text, "fromText");
            expect(Value::fromString(text), text, "fromString");
            for (std::size_t split = 0; split <= n; ++split) {
                const std::string_view whole(text);
                expect(Runtime::joinedString(whole.substr(0, split), whole.substr(split)), text,
                       "sum at " + std::to_string(split));
            }
            for (std::size_t k = 0; k < n; ++k) {
                std::string changed = text;
                changed[k] = static_cast<char>(changed[k] ^ 1);
                expect(Value::fromText(changed), changed, "byte " + std::to_string(k) + " changed");
            }
            expect(Runtime::joinedString(text, std::string_view("\0", 1)), text + '\0', "a zero byte added");
            if (n > 0) expect(Value::fromText(text.substr(0, n - 1)), text.substr(0, n - 1), "the last byte dropped");
            EXPECT_EQ(wrong, "");
        }).join();
    }
}

// Texts alike but for two bytes, twice as many as the cache has places:
// some two of them share a place whatever the place of each, so a lookup
// that told them apart by less than all of their bytes would answer one
// with the other. At each pair of places (both in a packed text's first
// word, both in its second, one in each, a text of three bytes, a long
// text), every text reads as made, by joins and given bytes alike, and is
// one block whenever made again. Each made five times in a row, so that the
// cache stays in use; each pair of places on a thread of its own.
TEST(TextMaking, TextsAlikeButForTwoBytesEachReadAsMade) {
    struct Places {
        std::size_t size;
        std::size_t first;
        std::size_t second;
    };
    const Places cases[] = {{8, 0, 7}, {15, 8, 14}, {15, 7, 8}, {3, 0, 2}, {12, 1, 11}, {20, 3, 19}};
    for (const Places& places : cases) {
        SCOPED_TRACE(std::to_string(places.size) + " bytes at " + std::to_string(places.first) + " and " +
                     std::to_string(places.second));
        std::thread([&] {
            std::string wrong;
            for (int k = 0; k < 64 * 64; ++k) {
                std::string text(places.size, 'q');
                text[places.first] = static_cast<char>('0' + k % 64);
                text[places.second] = static_cast<char>('0' + k / 64);
                const std::string_view whole(text);
                const Value first = Value::fromText(text);
                for (int again = 0; again < 4; ++again) {
                    const std::size_t split = (static_cast<std::size_t>(k) + 3 * again) % (places.size + 1);
                    const Value made = again % 2 == 0
                                           ? Runtime::joinedString(whole.substr(0, split), whole.substr(split))
                                           : Value::fromText(text);
                    if (made.asString() != text || made.asSharedString() != first.asSharedString()) {
                        wrong += text + " ";
                    }
                }
                if (first.asString() != text) wrong += text + " ";
            }
            EXPECT_EQ(wrong, "");
        }).join();
    }
}

// A text joined with an Int's digits, the number's own text and a sum of the
// two texts: at every length of the text in front and of the number, around
// the packed length, each reads as made and all are one block. A few numbers
// at a time on a thread of its own, as above (a quarter of the texts made
// are new: too few found for the cache to stay in use past a window).
TEST(TextMaking, ANumberJoinedToATextIsOneBlockWithTheSameTextMadeOtherwise) {
    const std::vector<std::int64_t> ints = intsOfEveryLength();
    for (std::size_t prefixSize = 0; prefixSize <= Value::kPackedTextLimit + 1; ++prefixSize) {
        const std::string prefix = std::string("w-\0xyz0123456789ab").substr(0, prefixSize);
        SCOPED_TRACE(prefixSize);
        for (std::size_t first = 0; first < ints.size(); first += 20) {
            std::thread([&] {
                std::string wrong;
                for (std::size_t k = first; k < std::min(first + 20, ints.size()); ++k) {
                    const std::int64_t i = ints[k];
                    const std::string digits = std::to_string(i);
                    const std::string text = prefix + digits;
                    const Value joined = Runtime::joinedIntText(prefix, i);
                    const Value made = Value::fromText(text);
                    const Value summed = Runtime::joinedString(prefix, digits);
                    if (joined.asString() != text || summed.asString() != text) wrong += text + " reads wrong; ";
                    if (text.size() <= Value::kSharedTextLimit && (joined.asSharedString() != made.asSharedString() ||
                                                                   summed.asSharedString() != made.asSharedString())) {
                        wrong += text + " has more than one block; ";
                    }
                    if (prefixSize == 0 && Value::fromIntText(i).asSharedString() != made.asSharedString()) {
                        wrong += digits + " by fromIntText has a block of its own; ";
                    }
                }
                EXPECT_EQ(wrong, "");
            }).join();
        }
    }
}

// Texts made, dropped and made again, on one thread and across threads:
// every text reads as it was made while others come and go around it.
TEST(TextMaking, BlocksFreedAndMadeAgainNeverServeTwoTexts) {
    const auto textOf = [](int round, int k) {
        return "r" + std::to_string(round) + "-" + std::to_string(k) +
               std::string(static_cast<std::size_t>(k % 50), 'z');
    };
    std::vector<Value> made;
    std::string wrong;
    for (int round = 0; round < 3; ++round) {
        // Some of the last round's texts dropped, on this thread or another.
        std::vector<Value> handed;
        for (std::size_t k = 0; k < made.size(); k += 2) handed.push_back(std::move(made[k]));
        std::thread([&handed] { handed.clear(); }).join();
        for (std::size_t k = 1; k < made.size(); k += 3) made[k] = Value();
        std::vector<Value> next;
        for (int k = 0; k < 1000; ++k) {
            next.push_back(k % 2 == 0 ? Value::fromString(textOf(round, k))
                                      : Runtime::joinedString("r", textOf(round, k).substr(1)));
        }
        for (int k = 0; k < 1000; ++k) {
            if (next[static_cast<std::size_t>(k)].asString() != textOf(round, k)) wrong += textOf(round, k) + " ";
        }
        made = std::move(next);
    }
    EXPECT_EQ(wrong, "");
    // Texts made on threads that end, some outliving their thread.
    std::vector<Value> outliving(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < outliving.size(); ++t) {
        threads.emplace_back([&kept = outliving[t], t] {
            std::vector<Value> texts;
            for (int k = 0; k < 600; ++k)
                texts.push_back(Value::fromIntText(static_cast<std::int64_t>(t) * 100000 + k));
            kept = texts[599];
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < outliving.size(); ++t) {
        EXPECT_EQ(outliving[t].asString(), std::to_string(t * 100000 + 599));
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
