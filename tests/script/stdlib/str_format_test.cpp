// str.fmt: placeholders, escapes, specifiers by kind, and the errors in
// the order the scan meets them.

#include "script/stdlib/str_format.h"

#include <limits>
#include <locale>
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
using BrackwenScript::Script::Stdlib::formatFloatSpec;
using BrackwenScript::Script::Stdlib::registerStdlibVM_str;
using BrackwenScript::Script::VM::HostRegistry;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;

// Tests str.fmt mostly by calling the registered function object with argument vectors, which
// reaches the function's own checks and not the machine's check of the argument count. A format is
// read from left to right, each placeholder takes one value out of an array, and either the
// finished text or the first error comes out. The tables therefore compare text and error through
// one field, while tests that care about the type of an exception, or about how the machine wraps
// it, catch it themselves.
class StrFormatTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registerStdlibVM_str(vm_)); }

    Value fmt(const Args& args) {
        const HostRegistry::FunctionMap* module = vm_.hostRegistry.findModule("str");
        const auto* entry = module == nullptr ? nullptr : HostRegistry::findFunction(*module, "fmt");
        if (entry == nullptr) {
            throw std::logic_error("str.fmt not registered");
        }
        return entry->function(vm_, args);
    }
    // The formatted text, or the error text.
    std::string outcome(std::string format, Value args) {
        // Catches std::exception and not just std::runtime_error, since an index beyond the
        // unsigned range comes out as a std::out_of_range.
        try {
            return fmt({S(std::move(format)), std::move(args)}).asString();
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    VirtualMachine vm_;
};

struct StrFormatCase {
    std::string_view name;
    std::string format;
    // The second argument as a whole, so an array of the values to format and not one of them.
    Value args;
    std::string expected;
};

TEST_F(StrFormatTest, PlaceholdersAndEscapes) {
    // Has to outlive the table, because the reference case stores its address.
    Value five = I(5);
    // In "{1} {} {}" only the empty placeholders advance the counter, so they take arguments 0 and
    // 1 and the result is "b a b". "{1:}{:}" works the same way: argument 1 is 2 and argument 0 is
    // 1, giving "21".
    const StrFormatCase cases[] = {
        {"automatic indices", "{} and {}", Arr({I(1), S("x")}), "1 and x"},
        {"explicit indices leave the counter alone", "{1} {} {}", Arr({S("a"), S("b")}), "b a b"},
        {"an index may repeat", "{0}{0}", Arr({S("ab")}), "abab"},
        {"surplus arguments are ignored", "{}", Arr({I(1), I(2)}), "1"},
        {"empty format", "", Arr({}), ""},
        {"other bytes pass, UTF-8 included", "\xC3\xA9:{}", Arr({I(1)}), "\xC3\xA9:1"},
        {"escaped braces", "{{}}", Arr({}), "{}"},
        {"escaped closing brace", "a}}b", Arr({}), "a}b"},
        {"empty specifier after the colon", "{1:}{:}", Arr({I(1), I(2)}), "21"},
        {"a reference argument is followed", "{}", Arr({Value::fromRef(&five)}), "5"},
        {"index past the arguments", "{}", Arr({}), "str.fmt placeholder index out of range"},
        {"explicit index past the arguments", "{2}", Arr({I(1), I(2)}), "str.fmt placeholder index out of range"},
        {"lone closing brace", "a}b", Arr({}), "str.fmt unexpected '}'"},
        {"opening brace at the end", "{", Arr({}), "str.fmt missing closing '}'"},
        {"unclosed placeholder", "{0", Arr({I(1)}), "str.fmt missing closing '}'"},
        {"name in braces", "{x}", Arr({I(1)}), "str.fmt invalid placeholder"},
        {"space before the index", "{ 0}", Arr({I(1)}), "str.fmt invalid placeholder"},
        {"space after the index", "{0 }", Arr({I(1)}), "str.fmt invalid placeholder"},
        {"negative index", "{-1}", Arr({I(1)}), "str.fmt invalid placeholder"},
        {"the first error in the format wins", "{:x}}", Arr({S("s")}), "str.fmt unsupported String format spec"},
        {"earlier output does not leak into an error", "ok {} {", Arr({I(1)}), "str.fmt missing closing '}'"},
    };
    for (const StrFormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.format, c.args), c.expected);
    }
}

TEST_F(StrFormatTest, SpecifiersByKind) {
    // A Float specifier is judged by its shape first and its digits second: ".2x" has the wrong
    // last byte and is unsupported, while ".2xf" ends in f and fails as a precision. The precision
    // is limited by value, not by length, so "0001000" counts as 1000 and passes while 1001 is
    // refused.
    const StrFormatCase cases[] = {
        {"lowercase hex", "{:x}", Arr({I(255)}), "ff"},
        {"uppercase hex", "{:X}", Arr({I(255)}), "FF"},
        {"binary", "{:b}", Arr({I(5)}), "101"},
        {"binary zero", "{:b}", Arr({I(0)}), "0"},
        {"hex of -1 is the 64-bit pattern", "{:x}", Arr({I(-1)}), "ffffffffffffffff"},
        {"binary of the smallest Int", "{:b}", Arr({I(std::numeric_limits<std::int64_t>::min())}),
         "1" + std::string(63, '0')},
        {"decimal", "{:d}", Arr({I(-12)}), "-12"},
        {"fixed two digits", "{:.2f}", Arr({F(2.0)}), "2.00"},
        {"2.675 lies just below", "{:.2f}", Arr({F(2.675)}), "2.67"},
        {"exact tie to even, down", "{:.0f}", Arr({F(2.5)}), "2"},
        {"exact tie to even, up", "{:.0f}", Arr({F(3.5)}), "4"},
        {"default 0.1", "{}", Arr({F(0.1)}), "0.1"},
        {"default drops the point", "{}", Arr({F(2.0)}), "2"},
        {"default small exponent", "{}", Arr({F(0.00001)}), "1e-05"},
        {"default large exponent", "{:f}", Arr({F(1234567.0)}), "1.23457e+06"},
        {"Float spec on an Int", "{:.2f}", Arr({I(2)}), "str.fmt unsupported Int format spec"},
        {"two-byte Int spec", "{:xx}", Arr({I(2)}), "str.fmt unsupported Int format spec"},
        {"d on a Float", "{:d}", Arr({F(1.0)}), "str.fmt unsupported Float format spec"},
        {"no precision digits", "{:.f}", Arr({F(1.0)}), "str.fmt unsupported Float format spec"},
        {"wrong final byte", "{:.2x}", Arr({F(1.0)}), "str.fmt unsupported Float format spec"},
        {"non-digit precision", "{:.2xf}", Arr({F(1.0)}), "str.fmt invalid Float precision"},
        {"precision 1001", "{:.1001f}", Arr({F(1.0)}), "str.fmt Float precision too large"},
        {"precision 1000 written with leading zeros", "{:.0001000f}", Arr({F(1.0)}), "1." + std::string(1000, '0')},
        {"s on a String", "{:s}", Arr({S("text")}), "text"},
        {"other spec on a String", "{:q}", Arr({S("text")}), "str.fmt unsupported String format spec"},
        {"Bool", "{}", Arr({B(true)}), "true"},
        {"nil", "{:s}", Arr({Nil()}), "nil"},
        {"an array prints its display form", "{}", Arr({Arr({I(1)})}), text(Arr({I(1)}))},
        {"spec on a Bool", "{:x}", Arr({B(true)}), "str.fmt unsupported format spec for value type"},
    };
    for (const StrFormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.format, c.args), c.expected);
    }
}

TEST_F(StrFormatTest, LargestPrecisionOnTheLargestDouble) {
    // The specifier is passed without its colon. The largest double, about 1.8e308, has 309 digits
    // before the point; the point and 1000 decimals make 1310 bytes, and a minus sign 1311.
    const std::string out = formatFloatSpec(std::numeric_limits<double>::max(), ".1000f");
    EXPECT_EQ(out.size(), 309u + 1u + 1000u);
    EXPECT_TRUE(out.starts_with("17976931348623157")) << out.substr(0, 20);
    EXPECT_EQ(formatFloatSpec(-std::numeric_limits<double>::max(), ".1000f").size(), 1311u);
}

TEST_F(StrFormatTest, IndexAboveTheUnsignedRangeIsTheStandardOutOfRangeError) {
    // Twenty nines exceed 18446744073709551615, the largest unsigned 64-bit value, which has
    // twenty digits itself, so the number of digits alone cannot tell them apart.
    const std::string twentyNines(20, '9');
    for (const std::string& format : {"{" + twentyNines + "}", "{" + twentyNines + ":x}"}) {
        SCOPED_TRACE(format);
        try {
            fmt({S(format), Arr({I(1)})});
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& e) {
            // This error is a std::logic_error by type and has no str.fmt prefix; a
            // std::runtime_error would escape the handler and fail the test.
            EXPECT_STREQ(e.what(), "stoull argument out of range");
        }
    }
    // The largest unsigned 64-bit index parses and is simply out of range.
    EXPECT_EQ(outcome("{18446744073709551615}", Arr({I(1)})), "str.fmt placeholder index out of range");
}

TEST_F(StrFormatTest, ShapeAndArrayChecks) {
    // The two arguments have to be a String and an Array as passed: references are refused here,
    // although one inside the array is followed. Both values live in variables because the
    // references point at them.
    Value format = S("{}");
    Value array = Arr({I(1)});
    struct ShapeCase {
        std::string_view name;
        Args args;
        std::string expected;
    };
    const ShapeCase cases[] = {
        {"reference to the format", {Value::fromRef(&format), array}, "str.fmt expected (String, Array<Any>)"},
        {"reference to the array", {format, Value::fromRef(&array)}, "str.fmt expected (String, Array<Any>)"},
        {"one argument", {format}, "str.fmt expected (String, Array<Any>)"},
        {"empty array reference", {format, EmptyRefOf(Arr({}))}, "str.fmt expected non-null Array args"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // errorOf catches std::runtime_error only, so the type of these errors is checked along
        // with the text.
        EXPECT_EQ(errorOf([&] { fmt(c.args); }), c.expected);
    }
}

// A global C++ locale with a decimal comma and digit grouping, as a host
// application might install: numbers still read and write the C way.
struct CommaPunctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits counted from the right: a stream using this locale writes 1234567 as
    // 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(StrFormatTest, NumbersIgnoreTheGlobalLocale) {
    // The new locale takes over the facet and deletes it with its last copy, so nothing has to be
    // freed here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunctuation));
    const std::string formatted = outcome("{:.1f} {} {} {:x}", Arr({F(1.5), F(0.25), I(1234567), I(1234567)}));
    // Restored before anything is compared, since the global locale belongs to the whole process
    // and would reach later tests. outcome() turns an error into text, so this line also runs when
    // str.fmt reports one.
    std::locale::global(previous);
    EXPECT_EQ(formatted, "1.5 0.25 1234567 12d687");
}

TEST_F(StrFormatTest, ThroughProgramsByNameAndById) {
    ProgramBuilder b;
    b.function("byName", 0, 0)
        .pushString("{}-{:x}")
        .pushInt(7)
        .pushInt(255)
        .callHost("core", "newArray", 2)
        .callHost("str", "fmt", 2)
        .ret();
    // Module id 2 with function id 36 is str.fmt. The indices are swapped, so a and b come out as
    // "ba".
    b.function("byId", 0, 1)
        .pushString("{1}{0}")
        .storeLocal(0)
        .loadLocal(0)
        .pushString("a")
        .pushString("b")
        .callHost("core", "newArray", 2)
        .callHostId(2, 36, 2)
        .ret();
    b.function("outOfRange", 0, 0)
        .pushString("{99999999999999999999}")
        .pushInt(1)
        .callHost("core", "newArray", 1)
        .callHostId(2, 36, 2)
        .ret();
    // newArray comes from a stand-in; `core` is not what is under test here.
    ASSERT_TRUE(
        vm_.registerHostModuleFunction("core", "newArray", BrackwenScript::Script::VM::kAnyArity, [](const Args& args) {
            // Gathers however many arguments the program passes, two in byName and one in
            // outOfRange, into a new array.
            auto a = BrackwenScript::Script::Runtime::makeArrayObject();
            a->values().assign(args.begin(), args.end());
            return Value::fromArray(std::move(a));
        }));
    const BytecodeProgram p = b.load();
    EXPECT_EQ(vm_.callFunction(p, "byName", {}).asString(), "7-ff");
    EXPECT_EQ(vm_.callFunction(p, "byId", {}).asString(), "ba");
    try {
        vm_.callFunction(p, "outOfRange", {});
        ADD_FAILURE() << "no error";
    } catch (const VMError& e) {
        // Only the end is compared because the machine puts its own text about the call in front.
        // The std::out_of_range from the index thus reaches the caller as a VMError.
        EXPECT_TRUE(e.message.ends_with("stoull argument out of range")) << e.message;
    }
}

}  // namespace
