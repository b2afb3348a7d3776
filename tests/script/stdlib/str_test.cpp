// The `str` module through the registry: results and messages of every
// function group, and calls from small programs by name and by dense id.

#include <charconv>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "script/stdlib/str_module.h"
#include "script/vm/host_registry.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Stdlib::registerStdlibVM_str;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;

// Tests the str module by calling its registered function objects directly, so that each
// function's own check of count and kinds can be reached. A table row gives a function, its
// arguments and one expected text; the fixture makes the call, turns the result or the exception
// into text and compares. Strings are shown in quotes and error messages are not, so one field can
// hold either without confusion. The last tests look at the registration itself and at calls from
// assembled programs.
constexpr std::int64_t kStrIntMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kStrIntMax = std::numeric_limits<std::int64_t>::max();

// Unambiguous result text: Strings quoted, Floats as "f:" and their shortest
// round-trip form, arrays element by element.
std::string strShow(const Value& v) {
    switch (v.kind()) {
        case ValueKind::String:
            // The quotes keep the String 'nil' apart from nil and '3' from the Int 3, and they
            // make an empty String visible.
            return "'" + v.asString() + "'";
        case ValueKind::Float: {
            char buf[64];
            // Without a precision, to_chars writes the shortest digits that read back as the same
            // double, 24 characters at most, and no closing zero byte; the text therefore runs
            // from buf to r.ptr.
            const auto r = std::to_chars(buf, buf + sizeof(buf), v.asFloat());
            return "f:" + std::string(buf, r.ptr);
        }
        case ValueKind::Array: {
            std::string out = "[";
            const auto& elements = v.asArray()->values();
            for (std::size_t i = 0; i < elements.size(); ++i) {
                // Calls itself for each element, so Strings inside an array are quoted as well and
                // an empty piece shows up as ''.
                out += (i == 0 ? "" : ", ") + strShow(elements[i]);
            }
            return out + "]";
        }
        default:
            return text(v);
    }
}

class StrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registerStdlibVM_str(vm_)); }

    // Calls the registered function object itself, so its own count check
    // shows as well.
    Value call(std::string_view name, const Args& args) { return callRegistered(vm_, "str", name, args); }
    // A std::exception of whatever type becomes its bare message. The type is lost, so the test of
    // result sizes uses call() instead.
    std::string outcome(std::string_view name, const Args& args) {
        try {
            return strShow(call(name, args));
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;  // strShow() of the result, or the error text
    };
    void check(std::initializer_list<Case> cases) {
        // The trace names the failing row, and EXPECT_EQ lets the remaining rows run after a
        // failure.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(outcome(c.function, c.args), c.expected);
        }
    }

    VirtualMachine vm_;
};

TEST_F(StrTest, SearchAndTests) {
    // Kept alive for the whole table, as one row holds a reference to it.
    Value prefix = S("ab");
    // A search without a match answers nil from indexOf but -1 from find. Matches are taken from
    // the left and do not overlap: in "aaaa" the pair "aa" is found at 0 and 2, so countOf gives
    // 2, and replaceAll turns "aaa" into "b" and the left-over "a". startsWithAny looks at an
    // element's kind only when it gets there, so a 5 after the match goes unnoticed.
    check({
        {"indexOf with an empty needle", "indexOf", {S("abc"), S("")}, "0"},
        {"find with an empty needle", "find", {S("abc"), S("")}, "0"},
        {"lastIndexOf with an empty needle is the length", "lastIndexOf", {S("abc"), S("")}, "3"},
        {"indexOf absent is nil", "indexOf", {S("abc"), S("x")}, "nil"},
        {"find absent is -1", "find", {S("abc"), S("x")}, "-1"},
        {"lastIndexOf finds the last", "lastIndexOf", {S("abcabc"), S("bc")}, "4"},
        {"contains an empty needle", "contains", {S(""), S("")}, "true"},
        {"hasPrefix longer than the text", "hasPrefix", {S("ab"), S("abc")}, "false"},
        {"hasSuffix", "hasSuffix", {S("abc"), S("bc")}, "true"},
        {"concat", "concat", {S("ab"), S("cd")}, "'abcd'"},
        {"len counts bytes", "len", {S("\xC3\xA9")}, "2"},
        {"isEmpty", "isEmpty", {S("")}, "true"},
        {"countOf does not overlap", "countOf", {S("aaaa"), S("aa")}, "2"},
        {"replaceAll resumes after the match", "replaceAll", {S("aaa"), S("aa"), S("b")}, "'ba'"},
        {"replaceAll never rescans its output", "replaceAll", {S("abc"), S("b"), S("bb")}, "'abbc'"},
        {"replaceFirst", "replaceFirst", {S("a-b-c"), S("-"), S("+")}, "'a+b-c'"},
        {"replaceFirst without a match", "replaceFirst", {S("abc"), S("x"), S("y")}, "'abc'"},
        {"replaceAll empty needle", "replaceAll", {S("a"), S(""), S("x")}, "str.replaceAll expected non-empty needle"},
        {"replaceFirst empty needle",
         "replaceFirst",
         {S("a"), S(""), S("x")},
         "str.replaceFirst expected non-empty needle"},
        {"countOf empty needle", "countOf", {S("a"), S("")}, "str.countOf expected non-empty needle"},
        {"startsWithAny stops at the first match", "startsWithAny", {S("abc"), Arr({S("a"), I(5)})}, "true"},
        {"startsWithAny checks elements it reaches",
         "startsWithAny",
         {S("abc"), Arr({I(5), S("a")})},
         "str.startsWithAny expected Array<String>"},
        {"startsWithAny of nothing", "startsWithAny", {S("abc"), Arr({})}, "false"},
        {"startsWithAny follows element references",
         "startsWithAny",
         {S("abc"), Arr({Value::fromRef(&prefix)})},
         "true"},
        {"startsWithAny with an empty array reference",
         "startsWithAny",
         {S("abc"), EmptyRefOf(Arr({}))},
         "str.startsWithAny expected non-null Array prefixes"},
        {"endsWithAny", "endsWithAny", {S("abc"), Arr({S("x"), S("bc")})}, "true"},
        {"endsWithAny with an empty array reference",
         "endsWithAny",
         {S("abc"), EmptyRefOf(Arr({}))},
         "str.endsWithAny expected non-null Array suffixes"},
        {"endsWithAny element kind", "endsWithAny", {S("abc"), Arr({Nil()})}, "str.endsWithAny expected Array<String>"},
    });
}

TEST_F(StrTest, ShapeChecksTakeArgumentsAsPassed) {
    Value s = S("abc");
    // Kinds are settled before values: repeat with -1.0 complains about the Float, not about the
    // negative count. len refuses a reference, while startsWithAny follows one that is an array
    // element. The elements are no part of the shape, which is why join has a second message for
    // them in the next test.
    check({
        {"a reference to a String is refused", "len", {Value::fromRef(&s)}, "str.len expected (String)"},
        {"an Int is no String", "concat", {S("a"), I(1)}, "str.concat expected (String, String)"},
        {"own count check", "concat", {S("a")}, "str.concat expected (String, String)"},
        {"an empty String reference is no String", "len", {EmptyRefOf(S("x"))}, "str.len expected (String)"},
        {"shape before domain", "repeat", {S("a"), F(-1.0)}, "str.repeat expected (String, Int)"},
        {"the array kind alone passes the shape",
         "join",
         {S("a"), S(",")},
         "str.join expected (Array<String>, String)"},
    });
}

TEST_F(StrTest, LinesSplitAndJoin) {
    Value part = S("b");
    // lines keeps empty pieces and split drops them: "\n" gives two empty lines, "a,,b," only a
    // and b. Of two CR bytes before a line feed just one goes, and the last line loses its closing
    // CR even with no line feed after it, as "c\r" shows. join keeps empty parts, hence the ", "
    // at the end of its result.
    check({
        {"lines of nothing", "lines", {S("")}, "[]"},
        {"lines drops one CR before each LF and keeps the last empty line", "lines", {S("a\r\nb\n")}, "['a', 'b', '']"},
        {"a lone line feed is two empty lines", "lines", {S("\n")}, "['', '']"},
        {"a CR elsewhere stays", "lines", {S("a\rb\r\r\nc\r")}, "['a\rb\r', 'c']"},
        {"split drops empty pieces", "split", {S("a,,b,"), S(",")}, "['a', 'b']"},
        {"split of nothing", "split", {S(""), S(",")}, "[]"},
        {"split with a long separator", "split", {S("ab"), S("abc")}, "['ab']"},
        {"split on a multi-byte separator", "split", {S("::a::::b"), S("::")}, "['a', 'b']"},
        {"split with an empty separator", "split", {S("a"), S("")}, "str.split expected non-empty separator"},
        {"join", "join", {Arr({S("a"), Value::fromRef(&part), S("")}), S(", ")}, "'a, b, '"},
        {"join of nothing", "join", {Arr({}), S(",")}, "''"},
        {"join of a non-String", "join", {Arr({S("a"), I(1)}), S(",")}, "str.join expected Array<String>"},
        {"join of an empty reference", "join", {EmptyRefOf(Arr({})), S(",")}, "str.join expected non-null Array parts"},
    });
}

TEST_F(StrTest, SlicingClampsOrAnswersNil) {
    // sub takes a start and a count and answers nil when the range does not fit: in "hello" 3 + 3
    // = 6 is past the length 5, while 5 + 0 just fits. substring takes a start and an end and
    // clamps both, so -2 to 2 gives "he". The rows with kStrIntMax and kStrIntMin rule out plain
    // arithmetic: 1 + kStrIntMax and -kStrIntMin do not fit in an Int.
    check({
        {"sub", "sub", {S("hello"), I(1), I(3)}, "'ell'"},
        {"sub past the end", "sub", {S("hello"), I(3), I(3)}, "nil"},
        {"sub empty at the end", "sub", {S("hello"), I(5), I(0)}, "''"},
        {"sub negative start", "sub", {S("hello"), I(-1), I(1)}, "nil"},
        {"sub huge count", "sub", {S("hello"), I(1), I(kStrIntMax)}, "nil"},
        {"substring clamps a negative start", "substring", {S("hello"), I(-2), I(2)}, "'he'"},
        {"substring with end before start", "substring", {S("hello"), I(4), I(1)}, "''"},
        {"substring clamps the end", "substring", {S("hello"), I(3), I(kStrIntMax)}, "'lo'"},
        {"take cuts a UTF-8 character", "take", {S("\xC3\xA9"), I(1)}, "'\xC3'"},
        {"take negative", "take", {S("abc"), I(-1)}, "''"},
        {"take past the end", "take", {S("abc"), I(kStrIntMax)}, "'abc'"},
        {"drop past the end", "drop", {S("abc"), I(5)}, "''"},
        {"drop negative", "drop", {S("abc"), I(-1)}, "'abc'"},
        {"drop", "drop", {S("abc"), I(1)}, "'bc'"},
        {"takeLast", "takeLast", {S("abc"), I(2)}, "'bc'"},
        {"takeLast of the smallest Int", "takeLast", {S("abc"), I(kStrIntMin)}, "''"},
        {"dropLast everything", "dropLast", {S("abc"), I(3)}, "''"},
        {"dropLast", "dropLast", {S("abc"), I(1)}, "'ab'"},
    });
}

TEST_F(StrTest, PaddingRepetitionTrimAndCase) {
    // The width is the size of the result in bytes, so "7" at width 3 gets two fill bytes and
    // "abcd" at width 2 comes back whole. With width -1 and the fill "ab" both are wrong, and the
    // width is reported. Case mapping and trimming touch ASCII bytes only, so the bytes of a
    // multi-byte character pass unchanged.
    check({
        {"padLeft", "padLeft", {S("7"), I(3), S("0")}, "'007'"},
        {"padRight", "padRight", {S("7"), I(3), S(".")}, "'7..'"},
        {"pad never cuts", "padRight", {S("abcd"), I(2), S(" ")}, "'abcd'"},
        {"fill of two bytes", "padLeft", {S("a"), I(3), S("ab")}, "str.pad expected fill string of length 1"},
        {"negative width is tested first", "padRight", {S("a"), I(-1), S("ab")}, "str.pad expected non-negative width"},
        {"repeat", "repeat", {S("ab"), I(3)}, "'ababab'"},
        {"repeat zero times", "repeat", {S("ab"), I(0)}, "''"},
        {"repeat an empty text any number of times", "repeat", {S(""), I(kStrIntMax)}, "''"},
        {"repeat a negative count", "repeat", {S("ab"), I(-1)}, "str.repeat count must be non-negative"},
        {"trim all six white-space bytes", "trim", {S(" \t\v\fa b\r\n")}, "'a b'"},
        {"trim leaves a UTF-8 no-break space", "trim", {S("\xC2\xA0x\xC2\xA0")}, "'\xC2\xA0x\xC2\xA0'"},
        {"trim white space only", "trim", {S(" \n ")}, "''"},
        {"upper maps ASCII letters only", "upper", {S("az\xC3\xA9\xFF{")}, "'AZ\xC3\xA9\xFF{'"},
        {"lower maps ASCII letters only", "lower", {S("AZ\xC3\x89\x80@")}, "'az\xC3\x89\x80@'"},
    });
}

TEST_F(StrTest, ResultSizesFromScriptsAreCheckedBeforeAnyReservation) {
    struct SizeCase {
        std::string_view name;
        Args args;
    };
    // A product checked after the multiplication could mislead: 1000 times 2^60 is 62.5 times
    // 2^64, which leaves 2^63 in 64 bits. 2 times 2^62 is 2^63 and fits an unsigned 64-bit number,
    // but it is longer than a string can be.
    const SizeCase cases[] = {
        {"length times count wraps", {S("ab"), I(kStrIntMax)}},
        {"length times count exceeds the largest string", {S("ab"), I(std::int64_t{1} << 62)}},
        {"a long text many times", {S(std::string(1000, 'x')), I(std::int64_t{1} << 60)}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            call("repeat", c.args);
            ADD_FAILURE() << "no error";
        } catch (const std::length_error& e) {
            // std::string throws a std::length_error of its own when asked for too much, so the
            // text is compared to know that the check in repeat answered.
            EXPECT_STREQ(e.what(), "str.repeat result too large");
        }
    }
}

TEST_F(StrTest, Conversions) {
    // The code of 'h'; with 105 for 'i' after it, fromBytes gives "hi".
    Value byte = I(104);
    // The parsers take the whole text or answer nil: a plus sign, a leading space or one left-over
    // byte is enough, and so is a value out of range. For Floats this holds at both ends: 1e400 is
    // too large and 1e-400 would become zero, but 5e-324, the smallest subnormal, is accepted.
    // fromCode stops at 127, while fromBytes takes 0 to 255. unhex removes one prefix, so "0x0x"
    // leaves "0x", whose x is no digit.
    check({
        {"fromInt of the smallest Int", "fromInt", {I(kStrIntMin)}, "'-9223372036854775808'"},
        {"parseInt of the smallest Int", "parseInt", {S("-9223372036854775808")}, std::to_string(kStrIntMin)},
        {"parseInt of the largest Int", "parseInt", {S("9223372036854775807")}, std::to_string(kStrIntMax)},
        {"parseInt leading zeros", "parseInt", {S("007")}, "7"},
        {"parseInt just past the range", "parseInt", {S("9223372036854775808")}, "nil"},
        {"parseInt below the range", "parseInt", {S("-9223372036854775809")}, "nil"},
        {"parseInt far past the range", "parseInt", {S("99999999999999999999999")}, "nil"},
        {"parseInt overflow then junk", "parseInt", {S("99999999999999999999x")}, "nil"},
        {"parseInt plus sign", "parseInt", {S("+1")}, "nil"},
        {"parseInt leading space", "parseInt", {S(" 1")}, "nil"},
        {"parseInt minus alone", "parseInt", {S("-")}, "nil"},
        {"parseInt empty", "parseInt", {S("")}, "nil"},
        {"parseInt base prefix", "parseInt", {S("0x10")}, "nil"},
        {"parseFloat exponent", "parseFloat", {S("1e3")}, "f:1000"},
        {"parseFloat forms", "parseFloat", {S("-.5")}, "f:-0.5"},
        {"parseFloat trailing point", "parseFloat", {S("5.")}, "f:5"},
        {"parseFloat signed exponent", "parseFloat", {S("25E-1")}, "f:2.5"},
        {"parseFloat rounds correctly", "parseFloat", {S("0.1")}, "f:0.1"},
        {"parseFloat too large", "parseFloat", {S("1e400")}, "nil"},
        {"parseFloat too small to be non-zero", "parseFloat", {S("1e-400")}, "nil"},
        {"parseFloat subnormal", "parseFloat", {S("5e-324")}, "f:5e-324"},
        {"parseFloat inf", "parseFloat", {S("inf")}, "nil"},
        {"parseFloat nan", "parseFloat", {S("nan")}, "nil"},
        {"parseFloat left-over bytes", "parseFloat", {S("1.5x")}, "nil"},
        {"parseFloat exponent without digits", "parseFloat", {S("1e")}, "nil"},
        {"parseFloat point alone", "parseFloat", {S(".")}, "nil"},
        {"parseFloat plus sign", "parseFloat", {S("+1")}, "nil"},
        {"parseFloat hexadecimal", "parseFloat", {S("0x1p3")}, "nil"},
        {"parseFloat with a comma", "parseFloat", {S("1,5")}, "nil"},
        {"codeAt", "codeAt", {S("A"), I(0)}, "65"},
        {"codeAt a high byte", "codeAt", {S("\xFF"), I(0)}, "255"},
        {"codeAt past the end", "codeAt", {S("A"), I(1)}, "nil"},
        {"codeAt negative", "codeAt", {S("A"), I(-1)}, "nil"},
        {"fromCode of 0 is one zero byte", "len", {call("fromCode", {I(0)})}, "1"},
        {"fromCode 127", "fromCode", {I(127)}, "'\x7F'"},
        {"fromCode 128", "fromCode", {I(128)}, "nil"},
        {"fromCode -1", "fromCode", {I(-1)}, "nil"},
        {"bytes", "bytes", {S("a\xFF")}, "[97, 255]"},
        {"fromBytes", "fromBytes", {Arr({Value::fromRef(&byte), I(105)})}, "'hi'"},
        {"fromBytes out of range", "fromBytes", {Arr({I(-1)})}, "str.fromBytes expected bytes in range 0..255"},
        {"fromBytes kind before range", "fromBytes", {Arr({F(1.0), I(300)})}, "str.fromBytes expected Array<Byte>"},
        {"fromBytes empty reference",
         "fromBytes",
         {EmptyRefOf(Arr({}))},
         "str.fromBytes expected non-null Array bytes"},
        {"hex", "hex", {Arr({I(0), I(15), I(255)})}, "'000fff'"},
        {"hex out of range", "hex", {Arr({I(256)})}, "str.hex expected bytes in range 0..255"},
        {"hex element kind", "hex", {Arr({S("a")})}, "str.hex expected Array<Byte>"},
        {"hex empty reference", "hex", {EmptyRefOf(Arr({}))}, "str.hex expected non-null Array bytes"},
        {"unhex mixed case", "unhex", {S("Ff0a")}, "[255, 10]"},
        {"unhex with 0x", "unhex", {S("0xFF")}, "[255]"},
        {"unhex with 0X", "unhex", {S("0X0a")}, "[10]"},
        {"unhex 0x alone", "unhex", {S("0x")}, "[]"},
        {"unhex empty", "unhex", {S("")}, "[]"},
        {"unhex odd length", "unhex", {S("abc")}, "nil"},
        {"unhex non-digits", "unhex", {S("zz")}, "nil"},
        {"unhex takes one prefix only", "unhex", {S("0x0x")}, "nil"},
    });
}

TEST_F(StrTest, RegistersEveryFunctionWithItsIds) {
    std::size_t count = 0;
    for (const std::string& name : vm_.listHostModuleFunctions()) {
        count += name.starts_with("str.") ? 1 : 0;
    }
    EXPECT_EQ(count, 39u);
    for (std::uint32_t fn = 1; fn <= 39; ++fn) {
        // Module id 2 is str. 39 names and 39 filled slots from 1 on show that its ids have no
        // gaps.
        EXPECT_NE(vm_.hostRegistry.boundSlot(2, fn), nullptr) << "fnId " << fn;
    }
    EXPECT_EQ(vm_.hostFunctionArity("str", "padLeft"), 3u);
    // SetUp has registered the module already, so this second attempt has to be refused.
    EXPECT_FALSE(registerStdlibVM_str(vm_));
}

TEST_F(StrTest, CallsFromProgramsByNameAndById) {
    ProgramBuilder b;
    b.function("byName", 0, 0).pushString("ab").pushString("cd").callHost("str", "concat", 2).ret();
    // str.len is id 2, str.upper id 34, str.split id 10.
    b.function("byId", 0, 0).pushString("abc").callHostId(2, 34, 1).callHostId(2, 2, 1).ret();
    b.function("split", 0, 0).pushString("a,,b").pushString(",").callHostId(2, 10, 2).ret();
    b.function("fails", 0, 0).pushString("a").pushString("").callHostId(2, 10, 2).ret();
    const BytecodeProgram p = b.load();
    EXPECT_EQ(strShow(vm_.callFunction(p, "byName", {})), "'abcd'");
    // Id 34 turns "abc" into "ABC", and its result goes straight on to id 2, which counts 3 bytes.
    EXPECT_EQ(strShow(vm_.callFunction(p, "byId", {})), "3");
    EXPECT_EQ(strShow(vm_.callFunction(p, "split", {})), "['a', 'b']");
    try {
        vm_.callFunction(p, "fails", {});
        ADD_FAILURE() << "no error";
    } catch (const VMError& e) {
        // The machine puts its own text about the call in front of the function's message, so only
        // the end is compared.
        EXPECT_TRUE(e.message.ends_with("str.split expected non-empty separator")) << e.message;
    }
}

}  // namespace
