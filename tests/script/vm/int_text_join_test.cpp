// A text followed by an Int's text (ToString, then Add): the plain run loop
// joins the two at once, writing the digits in place. Its sums must be the
// ones the instrumented body makes step by step: for every length of text in
// front, every width and sign of Int, texts appended to in place, texts
// still shared elsewhere, and texts whose key hash a dictionary kept.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "script/vm/host_function_ids.h"
#include "script/vm/value_text.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;

constexpr std::int64_t kInts[] = {0,
                                  7,
                                  -7,
                                  10,
                                  99,
                                  -100,
                                  9999,
                                  10000,
                                  123456789,
                                  -1000000000000,
                                  std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()};

// Empty, short, up to and past the 16 bytes a key holds inline, and past
// the 40 bytes up to which texts are shared with an equal one made before.
const std::string kPrefixes[] = {"",
                                 "k",
                                 "sku-",
                                 "fifteen-bytes--",
                                 "sixteen-bytes---",
                                 "seventeen-bytes--",
                                 "a-prefix-of-exactly-forty-bytes-long----",
                                 "a-prefix-longer-than-any-text-shared-with-another"};

TEST(IntTextJoin, SumsOfEachPrefixAndIntAreTheStepwiseOnes) {
    for (const std::string& prefix : kPrefixes) {
        SCOPED_TRACE("prefix '" + prefix + "'");
        // main(): acc = acc + "|" + (prefix + str(v)) for each v, the prefix
        // a constant (shared) or a sum of its own (prefix + "", only the
        // stack holds it).
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 0, 1);
        f.pushString("").storeLocal(0);
        std::string expected;
        for (const bool own : {false, true}) {
            for (const std::int64_t v : kInts) {
                f.loadLocal(0).pushString("|").add().pushString(prefix);
                if (own) f.pushString("").add();
                f.pushInt(v).toString().add().add().storeLocal(0);
                expected += "|" + prefix + std::to_string(v);
            }
        }
        f.loadLocal(0).ret();
        EXPECT_EQ(outcomeOnBothBodies(b.load(), {}), "returned " + expected + " stack 0");
    }
}

TEST(IntTextJoin, AppendsInPlaceOnlyWhereNoOtherValueSeesTheText) {
    ProgramBuilder b;
    // s = s + str(i) for i in 0 .. 29 (the text soon past the shared
    // limit, then appended to in place), with t = s kept at i = 20: t keeps
    // the text it had. Returns t + "/" + s.
    FunctionBuilder& grow = b.function("main", 0, 3);
    grow.pushString("").storeLocal(0).pushInt(0).storeLocal(1);
    grow.label("loop").loadLocal(1).pushInt(30).ltInt().jumpIfFalse("done");
    grow.loadLocal(0).loadLocal(1).toString().add().storeLocal(0);
    grow.loadLocal(1).pushInt(20).eqInt().jumpIfFalse("next").loadLocal(0).storeLocal(2);
    grow.label("next").loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("loop");
    grow.label("done").loadLocal(2).pushString("/").add().loadLocal(0).add().ret();
    // The left text through a Ref to the local: the local keeps its text.
    FunctionBuilder& ref = b.function("throughRef", 0, 2);
    ref.pushString("abc").pushString("").add().storeLocal(0);
    ref.refLocal(0).pushInt(-5).toString().add().storeLocal(1);
    ref.loadLocal(0).pushString("/").add().loadLocal(1).add().ret();
    // The sum stored into another local: the first keeps its text.
    FunctionBuilder& other = b.function("otherLocal", 0, 2);
    other.pushString("a-text-longer-than-those-shared-with-another-one").storeLocal(0);
    other.loadLocal(0).pushString("").add().storeLocal(0);
    other.loadLocal(0).pushInt(12).toString().add().storeLocal(1);
    other.loadLocal(0).pushString("/").add().loadLocal(1).add().ret();
    const BytecodeProgram program = b.load();

    std::string s;
    std::string t;
    for (int i = 0; i < 30; ++i) {
        s += std::to_string(i);
        if (i == 20) t = s;
    }
    EXPECT_EQ(outcomeOnBothBodies(program, {}), "returned " + t + "/" + s + " stack 0");
    const std::string longText = "a-text-longer-than-those-shared-with-another-one";
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"throughRef", "abc/abc-5"}, {"otherLocal", longText + "/" + longText + "12"}}) {
        SCOPED_TRACE(name);
        VirtualMachine vm;
        EXPECT_EQ(vm.callFunction(program, name, {}).asString(), expected);
        VirtualMachine traced;
        traced.traceSink = [](std::string_view) {};
        EXPECT_EQ(traced.callFunction(program, name, {}).asString(), expected);
    }
}

// A text used as a key keeps its key hash; appended to in place it must not
// keep the old one, or looking the new text up would search for the old.
TEST(IntTextJoin, TextAppendedInPlaceLosesItsKeptHash) {
    const std::string prefix = "a-key-text-longer-than-those-shared-with-another-";
    ProgramBuilder b;
    // d[prefix + "1"] = 1 by s, s = s + str(2), d[prefix + "12"] = 12 by a
    // text of its own; returns d[s] (12) * 100 + count(d).
    FunctionBuilder& f = b.function("main", 0, 3);
    callCore(f, "newDict", 0);
    f.storeLocal(1);
    f.pushString(prefix).pushInt(1).toString().add().storeLocal(0);
    f.loadLocal(1).loadLocal(0).pushInt(1);
    callCore(f, "dictSet", 3);
    f.pop().loadLocal(0).pushInt(2).toString().add().storeLocal(0);
    f.loadLocal(1).pushString(prefix + "1").pushString("2").add().pushInt(12);
    callCore(f, "dictSet", 3);
    f.pop().loadLocal(1).loadLocal(0);
    callCore(f, "dictGet", 2);
    f.pushInt(100).mulInt().loadLocal(1);
    callCore(f, "dictCount", 1);
    f.addInt().ret();
    EXPECT_EQ(outcomeOnBothBodies(b.load(), {}), "returned 1202 stack 0");
}

// The digits of an Int are counted before they are written (each join
// sizes its text first), so a count one short or long at any width cuts a
// digit off or leaves a byte unwritten. Every width's first and last
// number, either sign, and numbers either side of each power of two (where
// the bit width the count starts from changes), each made by every maker
// that writes digits in place.
TEST(IntTextJoin, EveryWidthOfIntHasAllItsDigits) {
    namespace Runtime = BrackwenScript::Script::Runtime;
    std::vector<std::int64_t> ints = {0, std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min()};
    std::int64_t ten = 1;
    for (int width = 1; width <= 18; ++width, ten *= 10) {
        for (const std::int64_t v : {ten - 1, ten, ten + 1, 10 * ten - 1}) {
            ints.push_back(v);
            ints.push_back(-v);
        }
    }
    for (int bits = 1; bits < 63; ++bits) {
        const std::int64_t power = std::int64_t{1} << bits;
        for (const std::int64_t v : {power - 1, power, power + 1}) {
            ints.push_back(v);
            ints.push_back(-v);
        }
    }
    // A packed sum, one on the stack and one allocated, for each number.
    const std::string prefixes[] = {"k", "sku-", std::string(30, 'p'), std::string(41, 'q')};
    for (const std::int64_t v : ints) {
        const std::string digits = std::to_string(v);
        SCOPED_TRACE(digits);
        EXPECT_EQ(Runtime::Value::fromIntText(v).asString(), digits);
        std::string appended = "x";
        Runtime::IntText(v).appendTo(appended);
        EXPECT_EQ(appended, "x" + digits);
        for (const std::string& prefix : prefixes) {
            EXPECT_EQ(Runtime::joinedIntText(prefix, v).asString(), prefix + digits);
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
